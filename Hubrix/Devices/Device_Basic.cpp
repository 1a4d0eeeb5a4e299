#include "Devices/Device_Basic.h"

#include "NotBuilt.h"

namespace HX
{
Device_Basic::Device_Basic(JobHandler_Hubrix* pJobHandler_Hubrix, int iDevice_Num, json_object* pJson)
    : m_iDevice_Num(iDevice_Num)
{
    HX_NOT_BUILT("Device_Basic::Device_Basic");
}

Device_Basic::~Device_Basic() {}

void Device_Basic::AddJob(nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("Device_Basic::AddJob");
}

void Device_Basic::RemoveJob(nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("Device_Basic::RemoveJob");
}

void Device_Basic::m_iLastContactFailed_set(int iState, const char* sReason, bool bQuiet)
{
    HX_NOT_BUILT("Device_Basic::m_iLastContactFailed_set");
}

int Device_Basic::GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault)
{
    HX_NOT_BUILT("Device_Basic::GetVariable_int");
    return iDefault;
}

void Device_Basic::JobChanged(nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("Device_Basic::JobChanged");
}

void Device_Basic::Delete(bool bPurge)
{
    HX_NOT_BUILT("Device_Basic::Delete");
    m_bDeleted = true;
}

void Device_Basic::m_iDataVersion_Variables_set(int iVersion)
{
    HX_NOT_BUILT("Device_Basic::m_iDataVersion_Variables_set");
}

void Device_Basic::UpdateShortData()
{
    HX_NOT_BUILT("Device_Basic::UpdateShortData");
}

void Device_Basic::SetVariable(const char* sServiceID, const char* sVariable, const char* sValue)
{
    HX_NOT_BUILT("Device_Basic::SetVariable");
}

void Device_Basic::GetStates(std::vector<std::array<std::string, 3>>& vectStates)
{
    HX_NOT_BUILT("Device_Basic::GetStates");
}

void Device_Basic::ProcessSensorTrip(Device_Variable* pVariable, bool bDelayed)
{
    HX_NOT_BUILT("Device_Basic::ProcessSensorTrip");
}
}  // namespace HX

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
}  // namespace HX

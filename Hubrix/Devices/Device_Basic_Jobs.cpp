// The device's jobs, status messages, short-data entry and communication state.
#include "Devices/Device_Basic.h"
#include "NotBuilt.h"

namespace HX
{
void Device_Basic::AddJob(nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("Device_Basic::AddJob");
}

void Device_Basic::RemoveJob(nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("Device_Basic::RemoveJob");
}

void Device_Basic::JobChanged(nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("Device_Basic::JobChanged");
}

void Device_Basic::m_iLastContactFailed_set(int iState, const char* sReason, bool bQuiet)
{
    HX_NOT_BUILT("Device_Basic::m_iLastContactFailed_set");
}

void Device_Basic::UpdateShortData()
{
    HX_NOT_BUILT("Device_Basic::UpdateShortData");
}
}  // namespace HX

#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"
#include "USB_UIRT/MultiCodeIr.h"

namespace HX
{
void JobHandler_Hubrix::FetchIrCodesets()
{
    HX_NOT_BUILT("JobHandler_Hubrix::FetchIrCodesets");
}

void JobHandler_Hubrix::IdentifyLearned()
{
    HX_NOT_BUILT("JobHandler_Hubrix::IdentifyLearned");
}

void JobHandler_Hubrix::SimulateIrLearn(int iCode)
{
    HX_NOT_BUILT("JobHandler_Hubrix::SimulateIrLearn");
}

bool JobHandler_Hubrix::SendIR(Device_Basic* pDevice, const char* sIr)
{
    HX_NOT_BUILT("JobHandler_Hubrix::SendIR");
    return false;
}

void JobHandler_Hubrix::DoMultiCodeIr(MultiCodeIr* pMultiCodeIr)
{
    HX_NOT_BUILT("JobHandler_Hubrix::DoMultiCodeIr");
}
}  // namespace HX

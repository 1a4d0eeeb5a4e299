#include "USB_UIRT/USB_UIRT.h"

#include "NotBuilt.h"

namespace HX
{
USB_UIRT::USB_UIRT(JobHandler_Hubrix* pJobHandler) : m_pJobHandler(pJobHandler), m_pDevice_Hubrix(nullptr)
{
    HX_NOT_BUILT("USB_UIRT::USB_UIRT");
}

USB_UIRT::~USB_UIRT() {}

bool USB_UIRT::Start()
{
    HX_NOT_BUILT("USB_UIRT::Start");
    return false;
}

void USB_UIRT::Reload()
{
    HX_NOT_BUILT("USB_UIRT::Reload");
}

void USB_UIRT::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper)
{
    HX_NOT_BUILT("USB_UIRT::HandleActionRequest");
}

bool USB_UIRT::SendIR(const char* sCode, int iRepeat)
{
    HX_NOT_BUILT("USB_UIRT::SendIR");
    return false;
}

bool USB_UIRT::StartLearning(int iTimeout)
{
    HX_NOT_BUILT("USB_UIRT::StartLearning");
    return false;
}
}  // namespace HX

#include "Devices/UPnPDevice.h"

#include "NotBuilt.h"

namespace HX
{
UPnPDevice::~UPnPDevice() {}

const char* UPnPDevice::m_szIp_get()
{
    HX_NOT_BUILT("UPnPDevice::m_szIp_get");
    return nullptr;
}
}  // namespace HX

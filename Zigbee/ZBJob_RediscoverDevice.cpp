#include "Zigbee/ZBJob_RediscoverDevice.h"

#include "NotBuilt.h"

namespace HX
{
ZBJob_RediscoverDevice::ZBJob_RediscoverDevice(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                                               unsigned short iShortAddr, unsigned int iTimeout)
    : ZBJob_Base(pHandler, sName, sKey, nullptr)
{
    HX_NOT_BUILT("ZBJob_RediscoverDevice::ZBJob_RediscoverDevice");
}

void ZBJob_RediscoverDevice::Run()
{
    HX_NOT_BUILT("ZBJob_RediscoverDevice::Run");
    JobFailed();
}
}  // namespace HX

#include "ZWave/CustomDeviceType.h"

#include "NotBuilt.h"

namespace HX
{
void CustomDeviceType::SetupNewDevice(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix,
                                      ZWaveNode* pZWaveNode)
{
    HX_NOT_BUILT("CustomDeviceType::SetupNewDevice");
}
}  // namespace HX

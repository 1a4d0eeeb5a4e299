// Sensor trips, arming and breach, and the device's house-mode settings.
#include "Devices/Device_Basic.h"
#include "NotBuilt.h"

namespace HX
{
bool Device_Basic::ProcessTripAlarm(bool bTripped, bool bFromTimer)
{
    HX_NOT_BUILT("Device_Basic::ProcessTripAlarm");
    return true;
}

bool Device_Basic::ProcessSensorTrip(Device_Variable* pVariable, bool bFromTimer)
{
    HX_NOT_BUILT("Device_Basic::ProcessSensorTrip");
    return false;
}

bool Device_Basic::SetHouseMode(uint8_t cMode, const char* sSetting, bool bDefault)
{
    HX_NOT_BUILT("Device_Basic::SetHouseMode");
    return false;
}
}  // namespace HX

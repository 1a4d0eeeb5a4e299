// The service ids that the Insteon nodes read and write.
#ifndef INSTEON_INSTEONSERVICES_H
#define INSTEON_INSTEONSERVICES_H

namespace HX
{
namespace insteon
{
inline constexpr char kHaDeviceId[] = "urn:domovia-com:serviceId:HaDevice1";
inline constexpr char kInsteonDeviceId[] = "urn:domovia-com:serviceId:InsteonDevice1";
inline constexpr char kSwitchPowerId[] = "urn:upnp-org:serviceId:SwitchPower1";
inline constexpr char kDimmingId[] = "urn:upnp-org:serviceId:Dimming1";
inline constexpr char kHvacFanModeId[] = "urn:upnp-org:serviceId:HVAC_FanOperatingMode1";
inline constexpr char kHvacUserModeId[] = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1";
inline constexpr char kTemperatureSetpointId[] = "urn:upnp-org:serviceId:TemperatureSetpoint1";
inline constexpr char kTemperatureSensorId[] = "urn:upnp-org:serviceId:TemperatureSensor1";
inline constexpr char kSecuritySensorId[] = "urn:domovia-com:serviceId:SecuritySensor1";
inline constexpr char kSceneControllerId[] = "urn:domovia-com:serviceId:SceneController1";
}  // namespace insteon
}  // namespace HX

#endif

// The ids of the device model's standard services and device types, one definition each for
// every part of the engine that reads or sets their variables.
#ifndef HUBRIX_DEVICES_SERVICEIDS_H
#define HUBRIX_DEVICES_SERVICEIDS_H

namespace HX
{

inline constexpr char kAlarmPartition[] = "urn:domovia-com:serviceId:AlarmPartition2";
inline constexpr char kCamera[] = "urn:domovia-com:serviceId:Camera1";
inline constexpr char kColor[] = "urn:domovia-com:serviceId:Color1";
inline constexpr char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
inline constexpr char kDoorLock[] = "urn:domovia-com:serviceId:DoorLock1";
inline constexpr char kEnergyMetering[] = "urn:domovia-com:serviceId:EnergyMetering1";
inline constexpr char kFanMode[] = "urn:upnp-org:serviceId:HVAC_FanOperatingMode1";
inline constexpr char kGateway[] = "urn:domovia-com:serviceId:HomeAutomationGateway1";
inline constexpr char kGenericSensor[] = "urn:domovia-com:serviceId:GenericSensor1";
inline constexpr char kHaDevice[] = "urn:domovia-com:serviceId:HaDevice1";
inline constexpr char kHumiditySensor[] = "urn:domovia-com:serviceId:HumiditySensor1";
inline constexpr char kHvacUserMode[] = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1";
inline constexpr char kIrrigation[] = "urn:domovia-com:serviceId:Irrigation1";
inline constexpr char kLightSensor[] = "urn:domovia-com:serviceId:LightSensor1";
inline constexpr char kOperatingState[] = "urn:domovia-com:serviceId:HVAC_OperatingState1";
inline constexpr char kProtection[] = "urn:domovia-com:serviceId:Protection1";
inline constexpr char kSceneController[] = "urn:domovia-com:serviceId:SceneController1";
inline constexpr char kSceneControllerLED[] = "urn:domovia-com:serviceId:SceneControllerLED1";
inline constexpr char kSchedule[] = "urn:domovia-com:serviceId:Schedule1";
inline constexpr char kSecuritySensor[] = "urn:domovia-com:serviceId:SecuritySensor1";
inline constexpr char kSerialPort[] = "urn:domovia-org:serviceId:SerialPort1";
inline constexpr char kSetpoint[] = "urn:upnp-org:serviceId:TemperatureSetpoint1";
inline constexpr char kSetpointCool[] = "urn:upnp-org:serviceId:TemperatureSetpoint1_Cool";
inline constexpr char kSetpointHeat[] = "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat";
inline constexpr char kSwitchPower[] = "urn:upnp-org:serviceId:SwitchPower1";
inline constexpr char kTemperatureSensor[] = "urn:upnp-org:serviceId:TemperatureSensor1";
inline constexpr char kWindowCovering[] = "urn:upnp-org:serviceId:WindowCovering1";
inline constexpr char kBinaryLightType[] = "urn:schemas-upnp-org:device:BinaryLight:1";
inline constexpr char kComboDeviceType[] = "urn:schemas-domovia-com:device:ComboDevice:1";
inline constexpr char kDigitalSecurityCameraType[] = "urn:schemas-upnp-org:device:DigitalSecurityCamera:1";
inline constexpr char kDimmableLightType[] = "urn:schemas-upnp-org:device:DimmableLight:1";
inline constexpr char kDimmableRGBLightType[] = "urn:schemas-upnp-org:device:DimmableRGBLight:1";
inline constexpr char kGatewayType[] = "urn:schemas-domovia-com:device:HomeAutomationGateway:1";
inline constexpr char kGenericIOType[] = "urn:schemas-domovia-com:device:GenericIO:1";
inline constexpr char kGenericSensorType[] = "urn:schemas-domovia-com:device:GenericSensor:1";
inline constexpr char kHaDeviceServiceType[] = "urn:schemas-domovia-com:service:HaDevice:1";
inline constexpr char kHvacZoneThermostatType[] = "urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1";
inline constexpr char kMotionSensorType[] = "urn:schemas-domovia-com:device:MotionSensor:1";
inline constexpr char kSceneControllerType[] = "urn:schemas-domovia-com:device:SceneController:1";
inline constexpr char kSceneType[] = "urn:schemas-domovia-com:device:Scene:1";
inline constexpr char kSerialPortRootType[] = "urn:domovia-org:device:SerialPortRoot:1";
inline constexpr char kSerialPortType[] = "urn:domovia-org:device:SerialPort:1";
inline constexpr char kWindowCoveringType[] = "urn:schemas-domovia-com:device:WindowCovering:1";

}  // namespace HX

#endif

// The ids of the infrared services (IR devices, transmitters, the transceiver) and of the
// transceiver's device type.
#ifndef USB_UIRT_IRSERVICEIDS_H
#define USB_UIRT_IRSERVICEIDS_H

namespace HX
{

inline constexpr char kIrDevice[] = "urn:domovia-com:serviceId:IrDevice1";
inline constexpr char kIrDeviceType[] = "urn:schemas-domovia-com:device:IrDevice:1";
inline constexpr char kIrTransmitter[] = "urn:domovia-com:serviceId:IrTransmitter1";
inline constexpr char kUsbUirt[] = "urn:domovia-com:serviceId:USBUIRT1";
inline constexpr char kUsbUirtType[] = "urn:schemas-domovia-com:device:USBUIRT:1";

}  // namespace HX

#endif

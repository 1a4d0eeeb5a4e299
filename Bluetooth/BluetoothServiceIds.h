// The ids of the Bluetooth network's own service and of its device type.
#ifndef BLUETOOTH_BLUETOOTHSERVICEIDS_H
#define BLUETOOTH_BLUETOOTHSERVICEIDS_H

namespace HX
{

inline constexpr char kBluetoothNetwork[] = "urn:domovia-com:serviceId:BluetoothNetwork1";
inline constexpr char kBluetoothNetworkType[] = "urn:schemas-domovia-com:device:BluetoothNetwork:1";

}  // namespace HX

#endif

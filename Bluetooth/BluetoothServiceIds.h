// The ids of the Bluetooth network's and Bluetooth devices' own services and of the network's device type.
#ifndef BLUETOOTH_BLUETOOTHSERVICEIDS_H
#define BLUETOOTH_BLUETOOTHSERVICEIDS_H

namespace HX
{

inline constexpr char kBluetoothDevice[] = "urn:domovia-com:serviceId:BluetoothDevice1";
inline constexpr char kBluetoothNetwork[] = "urn:domovia-com:serviceId:BluetoothNetwork1";
inline constexpr char kBluetoothNetworkType[] = "urn:schemas-domovia-com:device:BluetoothNetwork:1";

}  // namespace HX

#endif

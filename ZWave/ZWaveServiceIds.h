// The ids of the Z-Wave network's and Z-Wave devices' own services and of the network's device type.
#ifndef ZWAVE_ZWAVESERVICEIDS_H
#define ZWAVE_ZWAVESERVICEIDS_H

namespace HX
{

inline constexpr char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";
inline constexpr char kZWaveNetwork[] = "urn:domovia-com:serviceId:ZWaveNetwork1";
inline constexpr char kZWaveNetworkType[] = "urn:schemas-domovia-com:device:ZWaveNetwork:1";

}  // namespace HX

#endif

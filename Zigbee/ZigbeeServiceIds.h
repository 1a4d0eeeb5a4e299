// The ids of the Zigbee network's and Zigbee devices' own services and of the network's device type.
#ifndef ZIGBEE_ZIGBEESERVICEIDS_H
#define ZIGBEE_ZIGBEESERVICEIDS_H

namespace HX
{

inline constexpr char kZigbeeDevice[] = "urn:domovia-com:serviceId:ZigbeeDevice1";
inline constexpr char kZigbeeNetwork[] = "urn:domovia-com:serviceId:ZigbeeNetwork1";
inline constexpr char kZigbeeNetworkType[] = "urn:schemas-domovia-com:device:ZigbeeNetwork:1";

}  // namespace HX

#endif

// The ids of the Insteon network's and Insteon devices' own services and of the network's device type.
#ifndef INSTEON_INSTEONSERVICEIDS_H
#define INSTEON_INSTEONSERVICEIDS_H

namespace HX
{

inline constexpr char kInsteonDevice[] = "urn:domovia-com:serviceId:InsteonDevice1";
inline constexpr char kInsteonNetwork[] = "urn:domovia-com:serviceId:InsteonNetwork1";
inline constexpr char kInsteonNetworkType[] = "urn:schemas-domovia-com:device:InsteonNetwork:1";

}  // namespace HX

#endif

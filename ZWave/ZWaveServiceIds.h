// The ids of the Z-Wave network's and Z-Wave devices' own services and of the network's device type,
// and of the AV services a Z-Wave AV control point maps to keys.
#ifndef ZWAVE_ZWAVESERVICEIDS_H
#define ZWAVE_ZWAVESERVICEIDS_H

namespace HX
{

inline constexpr char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";
inline constexpr char kZWaveNetwork[] = "urn:domovia-com:serviceId:ZWaveNetwork1";
inline constexpr char kZWaveNetworkType[] = "urn:schemas-domovia-com:device:ZWaveNetwork:1";

// The services of an AV device driven through Simple AV Control: each maps its actions to keys.
inline constexpr char kAvDiscretePower[] = "urn:domovia-com:serviceId:DiscretePower1";
inline constexpr char kAvInputSelection[] = "urn:domovia-com:serviceId:InputSelection1";
inline constexpr char kAvMediaNavigation[] = "urn:domovia-com:serviceId:MediaNavigation1";
inline constexpr char kAvMenuNavigation[] = "urn:domovia-com:serviceId:MenuNavigation1";
inline constexpr char kAvMisc[] = "urn:domovia-com:serviceId:Misc1";
inline constexpr char kAvNumericEntry[] = "urn:domovia-com:serviceId:NumericEntry1";
inline constexpr char kAvPIP[] = "urn:domovia-com:serviceId:PIP1";
inline constexpr char kAvTogglePower[] = "urn:domovia-com:serviceId:TogglePower1";
inline constexpr char kAvTuning[] = "urn:domovia-com:serviceId:Tuning1";
inline constexpr char kAvTV[] = "urn:domovia-com:serviceId:TV1";
inline constexpr char kAvVideoAdjustment[] = "urn:domovia-com:serviceId:VideoAdjustment1";
inline constexpr char kAvVolume[] = "urn:domovia-com:serviceId:Volume1";
inline constexpr char kAvWMC[] = "urn:domovia-com:serviceId:WMC1";

}  // namespace HX

#endif

// HX::PnPDefinition: one kit-device type that describes a device found on the network (MAC
// prefixes, UPnP manufacturer and model, a probe URL, credentials, a Lua probe) and what a device
// made for it gets (files, plug-in, variables).
#ifndef HUBRIX_DEVICES_PNPDEFINITION_H
#define HUBRIX_DEVICES_PNPDEFINITION_H

#include <string>

namespace HX
{
class PnPDefinition
{
public:
    PnPDefinition() = default;
    PnPDefinition(const PnPDefinition&) = delete;
    PnPDefinition& operator=(const PnPDefinition&) = delete;

    std::string m_sMacPrefixes;     // MAC prefixes it matches
    std::string m_sUpnpManufacturer;
    std::string m_sUpnpModel;
    std::string m_sModelNumber;
    std::string m_sURN;
    std::string m_sUpnpFriendlyName;
    std::string m_sProbeUrl;        // ":port/path" asked of the device's IP
    std::string m_sProbeResponse;   // text the probe's answer must hold
    std::string m_sHttpAuth;        // credential pairs for the probe; never logged
    std::string m_sDeviceFile;
    std::string m_sJsonFile;
    std::string m_sImplFile;
    std::string m_sName;
    std::string m_sVariables;       // "service,variable=value" entries, each ended by a tab
    std::string m_sManufacturer;
    std::string m_sModel;
    std::string m_sLuaProbe;        // name of the Lua probe function; "" for none
    std::string m_sDeviceType;
    int m_iPlugin_Num = 0;
    int m_iPK_KitDevice = 0;
    int m_iCloneKey = 0;            // PK_KitDevice of the definition to hand out instead; 0 for none
    bool m_bUpnp = false;           // Protocol 4
    bool m_bExclude = false;
};
}  // namespace HX

#endif

// HX::PnPDefinition: one plug-and-play definition, made at start-up from an entry of the
// device-type table for devices found by IP address or by UPnP. Owned by the engine's
// definitions list; never changed after start-up, so it is read without a lock.
#ifndef HUBRIX_LUA_PNPDEFINITION_H
#define HUBRIX_LUA_PNPDEFINITION_H

#include <string>

namespace HX
{
class PnPDefinition
{
public:
    PnPDefinition() = default;
    PnPDefinition(const PnPDefinition&) = delete;
    PnPDefinition& operator=(const PnPDefinition&) = delete;

    std::string m_sMacPrefixes;     // comma-separated MAC prefixes
    std::string m_sManufacturerUPnP;
    std::string m_sModelUPnP;
    std::string m_sModelNumber;
    std::string m_sURN;
    std::string m_sUPnPFriendlyName;
    std::string m_sURL;             // probe path
    std::string m_sURLResponse;     // text the probe's answer must contain
    std::string m_sHttpAuth;        // "user,password;..." pairs for the probe
    std::string m_sDeviceFile;
    std::string m_sJsonFile;
    std::string m_sImplFile;
    std::string m_sName;
    std::string m_sVariables;       // "service,variable=value" entries, each ended by a tab
    std::string m_sManufacturer;
    std::string m_sModel;
    std::string m_sLua;             // probe function of the plug-and-play Lua code
    std::string m_sDeviceType;
    int m_iPlugin_Num = 0;
    int m_iPK_KitDevice = 0;
    int m_iPK_KitDevice_Clone = 0;
    bool m_bUPnP = false;           // found by UPnP only
    bool m_bExclude = false;        // a matching device is ignored
};
}  // namespace HX

#endif

// Plug-and-play definitions: the kit-device types of "/www/vesk/kit/KitDevice.json" that describe
// devices found on the network, their default variables, the "pnp" Lua probes, and the search for
// the definition a found device matches.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Devices/PnPDefinition.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/JsonPtr.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Devices/KitDeviceRow.h"
#include "Lua/LuaInterface.h"
#include "Lua/PluginServer.h"
#include "StringUtils.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
const char* const kPnpLua = "/etc/vesk/network_pnp.lua";

// The text of the localised "Name": its member "text".
std::string LocalisedName(json_object* pEntry)
{
    json_object* pName = nullptr;
    if (!json_object_object_get_ex(pEntry, "Name", &pName) || !json_object_is_type(pName, json_type_object))
        return "";
    return PluginServer::Text(pName, "text");
}
}  // namespace

void JobHandler_Hubrix::ParsePnPFile()
{
    auto* pLog = LoggerWrapper::GetInstance();
    std::string sJson;
    FileUtils::ReadTextFile(KitFiles::kKitDevice, sJson);
    json_object* pArray = nullptr;
    JsonPtr pDoc;
    if (sJson.empty())
        pLog->Write(1, "JobHandler_Hubrix::ParsePnPFile no json");
    else
    {
        pDoc.reset(json_tokener_parse(sJson.c_str()));
        if (pDoc && (!json_object_object_get_ex(pDoc.get(), "KitDevice", &pArray) ||
                     !json_object_is_type(pArray, json_type_array)))
        {
            pLog->Write(1, "JobHandler_Hubrix::ParsePnPFile bad json");
            pArray = nullptr;
        }
    }

    std::string sCode;
    FileUtils::ReadTextFile(kPnpLua, sCode);
    if (!sCode.empty())
    {
        auto* pLua = new LuaInterface(this, nullptr, "pnp");
        const bool bLoaded = pLua->LoadCode(sCode.c_str());
        const bool bResult = bLoaded && pLua->StartEngine();
        pLog->Write(25, "JobHandler_Hubrix::ParsePnPFile created global %p code size %d result %d",
                    static_cast<void*>(pLua), int(sCode.size()), int(bResult));
        if (!bLoaded)
        {
            AddStartupTask("GET_LANG(error_lua_pnp,Error in lua for plug and play)", 2, "ERROR");
            pLog->Write(1, "JobHandler_Hubrix::ParsePnPFile cannot start lua with code:\n%s", sCode.c_str());
            delete pLua;
        }
        else
            m_pLuaInterface_Pnp = pLua;
    }
    else
        pLog->Write(1, "JobHandler_Hubrix::ParsePnPFile missing network_pnp.lua");

    const size_t iCount = pArray ? json_object_array_length(pArray) : 0;
    for (size_t i = 0; i < iCount; ++i)
    {
        json_object* pEntry = json_object_array_get_idx(pArray, i);
        const int iKey = SceneJson::Int(pEntry, "PK_KitDevice", 0);
        const int iProtocol = SceneJson::Int(pEntry, "Protocol", 0);
        if (!json_object_is_type(pEntry, json_type_object) || iKey == 0 || (iProtocol != 0 && iProtocol != 4))
            continue;
        auto* p = new PnPDefinition;
        p->m_sMacPrefixes = PluginServer::Text(pEntry, "MacPrefix");
        p->m_sUpnpManufacturer = PluginServer::Text(pEntry, "ManufacturerUPnP");
        p->m_sUpnpModel = PluginServer::Text(pEntry, "ModelUPnP");
        p->m_sModelNumber = PluginServer::Text(pEntry, "ModelNumber");
        p->m_sURN = PluginServer::Text(pEntry, "URN");
        p->m_sUpnpFriendlyName = PluginServer::Text(pEntry, "UPnPFriendlyName");
        p->m_sProbeUrl = PluginServer::Text(pEntry, "URL");
        p->m_sProbeResponse = PluginServer::Text(pEntry, "URLResponse");
        p->m_sHttpAuth = PluginServer::Text(pEntry, "HttpAuth");
        p->m_sDeviceFile = PluginServer::Text(pEntry, "DeviceFile");
        p->m_sJsonFile = PluginServer::Text(pEntry, "JsonFile");
        p->m_sImplFile = PluginServer::Text(pEntry, "ImplFile");
        p->m_sName = LocalisedName(pEntry);
        p->m_sManufacturer = PluginServer::Text(pEntry, "Manufacturer");
        p->m_sModel = PluginServer::Text(pEntry, "Model");
        p->m_sLuaProbe = PluginServer::Text(pEntry, "Lua");
        p->m_sDeviceType = PluginServer::Text(pEntry, "DeviceType");
        p->m_iPlugin_Num = SceneJson::Int(pEntry, "Plugin", 0);
        p->m_iPK_KitDevice = iKey;
        p->m_iCloneKey = SceneJson::Int(pEntry, "FK_KitDevice_Clone", 0);
        p->m_bUpnp = iProtocol == 4;
        p->m_bExclude = SceneJson::Int(pEntry, "Exclude", 0) == 1;
        if ((p->m_sMacPrefixes.empty() && p->m_sUpnpManufacturer.empty() && p->m_sProbeUrl.empty()) ||
            m_hxc_PnPDefinitions.Assign(p, iKey, nullptr, false, 0) < 0)
            delete p;
    }
    ParseCustomDeviceVariables();
}

void JobHandler_Hubrix::ParseCustomDeviceVariables()
{
    KitFiles::ReadDefaultVariables(this, "JobHandler_Hubrix::ParseCustomDeviceVariables", [&](int iKey) -> std::string* {
        auto* p = static_cast<PnPDefinition*>(m_hxc_PnPDefinitions.GetInt(iKey));
        return p ? &p->m_sVariables : nullptr;
    });
}

void JobHandler_Hubrix::FixPnpVariables(int iPnp, const char* sService, const char* sVariable, const char* sValue)
{
    if (!m_pUserData)
        return;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    hxc& list = m_pUserData->m_hxc_Device_Basic;
    for (int i = 0; i < list.m_iCount; ++i)
    {
        auto* p = static_cast<Device_Basic*>(list.m_pPointers[i]);
        if (p && p->m_iPnpID == iPnp)
            m_pUserData->UpdateStateList(p->m_iDevice_Num, sService, sVariable, sValue, true, true);
    }
}

PnPDefinition* JobHandler_Hubrix::FindPnPDefinition(const char* sIP, const char* sMac, const char* sManufacturer,
                                                    const char* sModel, const char* sModelNumber,
                                                    const char* sDeviceType, const char* sFriendlyName,
                                                    std::string& sUser, std::string& sPassword)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sIp = sIP ? sIP : "";
    const std::string sMacText = sMac ? sMac : "";
    const std::string sMfr = sManufacturer ? sManufacturer : "";
    const std::string sMdl = sModel ? sModel : "";
    const std::string sNumber = sModelNumber ? sModelNumber : "";
    const std::string sType = sDeviceType ? sDeviceType : "";
    const std::string sName = sFriendlyName ? sFriendlyName : "";
    bool bMacHit = false;
    // The list is built once at start and never changed after, so it is read without a lock.
    for (int iPass = 0; iPass < 2 && !(iPass == 1 && bMacHit); ++iPass)
    {
        for (int i = 0; i < m_hxc_PnPDefinitions.m_iCount; ++i)
        {
            auto* p = static_cast<PnPDefinition*>(m_hxc_PnPDefinitions.m_pPointers[i]);
            if (!p || p->m_bUpnp == sType.empty() || p->m_sMacPrefixes.empty() != (iPass == 1))
                continue;
            if (iPass == 0)
            {
                bool bPrefix = false;
                for (const std::string& sPrefix : StringUtils::Split(p->m_sMacPrefixes, ",", true))
                    bPrefix = bPrefix || StringUtils::StartsWith(sMacText, sPrefix, false);
                if (!bPrefix)
                    continue;
                bMacHit = true;
            }
            if ((!p->m_sUpnpManufacturer.empty() && p->m_sUpnpManufacturer != sMfr) ||
                (!p->m_sUpnpModel.empty() && p->m_sUpnpModel != sMdl) ||
                (!p->m_sModelNumber.empty() && p->m_sModelNumber != sNumber) ||
                (!p->m_sURN.empty() && sType.find(p->m_sURN) == std::string::npos) ||
                (!p->m_sUpnpFriendlyName.empty() && sName.find(p->m_sUpnpFriendlyName) == std::string::npos))
                continue;
            std::string sFoundUser;
            std::string sFoundPassword;
            if (!p->m_sProbeUrl.empty() && !p->m_sProbeResponse.empty())
            {
                const char* sSlash = p->m_sProbeUrl[0] == ':' || p->m_sProbeUrl[0] == '/' ? "" : "/";
                const std::string sUrl = "http://" + sIp + sSlash + p->m_sProbeUrl;
                const auto Answers = [&](const std::string& sU, const std::string& sP) {
                    unsigned int iSize = 0;
                    char* pAnswer = FileUtils::ReadURL(sUrl, iSize, true, sU, sP);
                    const bool bMatch = pAnswer && strstr(pAnswer, p->m_sProbeResponse.c_str());
                    free(pAnswer);
                    return bMatch;
                };
                bool bMatch = Answers("", "");
                // Credentials are tried in order and never logged.
                for (const std::string& sPair : StringUtils::Split(p->m_sHttpAuth, ";", true))
                {
                    if (bMatch)
                        break;
                    const size_t iComma = sPair.find(',');
                    const std::string sU = sPair.substr(0, iComma);
                    const std::string sP = iComma == std::string::npos ? "" : sPair.substr(iComma + 1);
                    if (Answers(sU, sP))
                    {
                        bMatch = true;
                        sFoundUser = sU;
                        sFoundPassword = sP;
                    }
                }
                if (!bMatch)
                    continue;
            }
            bool bVerdict = true;
            if (m_pLuaInterface_Pnp && !p->m_sLuaProbe.empty())
            {
                const char* psTexts[9] = {sIp.c_str(),      sMacText.c_str(),  sMfr.c_str(),
                                          sMdl.c_str(),     sNumber.c_str(),   sType.c_str(),
                                          sName.c_str(),    sFoundUser.c_str(), sFoundPassword.c_str()};
                bVerdict = m_pLuaInterface_Pnp->CallFunction_Pnp(p->m_iPK_KitDevice, p->m_sLuaProbe.c_str(), psTexts);
            }
            pLog->Write(9,
                        "JobHandler_Hubrix::FindPnPDefinition pnp:%d ip %s mac %s mfr %s model %s upnp %d has custom "
                        "file %s desc %s exc %d lua %p=%d",
                        p->m_iPK_KitDevice, sIp.c_str(), sMacText.c_str(), sMfr.c_str(), sMdl.c_str(), int(p->m_bUpnp),
                        p->m_sDeviceFile.c_str(), p->m_sName.c_str(), int(p->m_bExclude),
                        static_cast<void*>(m_pLuaInterface_Pnp), int(bVerdict));
            if (p->m_bExclude || !bVerdict)
                return nullptr;
            if (p->m_iCloneKey)
                p = static_cast<PnPDefinition*>(m_hxc_PnPDefinitions.GetInt(p->m_iCloneKey));
            if (p)
            {
                sUser = sFoundUser;
                sPassword = sFoundPassword;
            }
            return p;
        }
    }
    pLog->Write(10, "JobHandler_Hubrix::FindPnPDefinition ip %s mac %s mfr %s model %s not found machit: %d",
                sIp.c_str(), sMacText.c_str(), sMfr.c_str(), sMdl.c_str(), int(bMacHit));
    return nullptr;
}
}  // namespace HX

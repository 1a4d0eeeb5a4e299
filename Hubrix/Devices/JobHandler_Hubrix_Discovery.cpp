// Discovery and import of the network's UPnP devices: the three stages that turn advertisements
// into records, model devices and child devices, the description files they bring, and the
// gateway action "ImportUpnpDevice".
//
// Locking: the stages serialise on the engine's own (recursive) job mutex and take "Variable"
// only around the lists, the user data and the model devices, always after the job mutex.
// "Variable" is never held across a fetch from the network; the job mutex is given back for the
// fetches of stages 1 and 2, but stage 3 (the service and child files) fetches under it.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <ixml.h>
#include <json-c/json.h>
#include <upnp.h>
#include <upnptools.h>

#include "Lua/PluginServer.h"
#include "Devices/Child_Devices.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/PnPDefinition.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/UPnPDevice.h"
#include "Devices/UPnPService.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "arpcache.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const size_t kMaxUrl = 1023;

struct DocFree
{
    void operator()(IXML_Document* p) const { ixmlDocument_free(p); }
};

// The text of the direct child element sName of pNode; null when there is none or it is empty.
const char* ChildText(IXML_Element* pNode, const char* sName)
{
    if (!pNode)
        return nullptr;
    const char* s = UPnPService::ElementText(
        JobHandler_Hubrix::GetChildNodeByName(reinterpret_cast<IXML_Node*>(pNode), sName, false));
    return s && s[0] ? s : nullptr;
}

bool IsHttpUrl(const std::string& s)
{
    return StringUtils::StartsWith(s, "http://", true) || StringUtils::StartsWith(s, "https://", true);
}

// A number text equal to 1 ("1", " 1", "01"): the user data's and descriptions' true.
bool IsOne(const char* s)
{
    return s && StringUtils::BoundedInt(s) == 1;
}

// Resolves a reference against an absolute base as the control point resolves the URLs of a
// description; "" when the library cannot.
std::string ResolveUrl(const std::string& sBase, const std::string& sReference)
{
    char* pAbsolute = nullptr;
    if (UpnpResolveURL2(sBase.c_str(), sReference.c_str(), &pAbsolute) != UPNP_E_SUCCESS || !pAbsolute)
        return "";
    std::string s = pAbsolute;
    free(pAbsolute);
    return s;
}

// True for the names a network device may have stored in the download folder: description files.
// The folder also holds the implementations and Lua the engine runs at start; those are never
// taken from the network.
bool StorableName(const std::string& sName)
{
    std::string s = sName;
    if (StringUtils::EndsWith(s, ".lzo", true))
        s = s.substr(0, s.size() - 4);
    const bool bPrefix = StringUtils::StartsWith(s, "D_", false) || StringUtils::StartsWith(s, "S_", false);
    const bool bSuffix = StringUtils::EndsWith(s, ".xml", true) || StringUtils::EndsWith(s, ".json", true);
    return bPrefix && bSuffix && s.size() > 6 && s.find('/') == std::string::npos && s.find("..") == std::string::npos;
}

// The file name a text of a description names: its last path component made valid.
std::string FileNameOf(const char* sFile)
{
    return FileUtils::ValidFileName(FileUtils::FilenameWithoutPath(sFile, true), false, true);
}
}  // namespace

void JobHandler_Hubrix::HandleUPnPDiscovery1(const UpnpDiscovery* pDiscovery)
{
    if (!pDiscovery || !m_bUpnpScanning || m_bAbortUPnP || !m_pUserData)
        return;
    const char* sUDN = UpnpDiscovery_get_DeviceID_cstr(pDiscovery);
    if (!sUDN || !sUDN[0] || m_szUDN == sUDN)
        return;
    auto* pLog = LoggerWrapper::GetInstance();
    const char* sLocation = UpnpDiscovery_get_Location_cstr(pDiscovery);
    const char* sDeviceType = UpnpDiscovery_get_DeviceType_cstr(pDiscovery);
    const char* sServiceType = UpnpDiscovery_get_ServiceType_cstr(pDiscovery);

    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    const time_t tNow = KolderClock::Now();
    UPnPDevice* pDevice = nullptr;
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        // The engine's own devices and scenes advertise beside the root: they are not foreign.
        if (m_hxc_Device_Hubrix_ByUDN(sUDN))
            return;
        pDevice = static_cast<UPnPDevice*>(m_hxc_UPnPDevice.GetString(sUDN));
    }
    pLog->Write(10,
                "JobHandler_Hubrix::HandleUPnPDiscovery1 start device id %s location %s devtype %s servtype %s ptr "
                "%p/%s device %d last %d pMem %p/%d diff: %d",
                sUDN, StringUtils::Or(sLocation, ""), StringUtils::Or(sDeviceType, ""),
                StringUtils::Or(sServiceType, ""), static_cast<void*>(pDevice),
                pDevice ? pDevice->m_sUDN.c_str() : "", pDevice ? pDevice->m_iDevice_Num : 0,
                pDevice ? int(pDevice->m_tDiscoveryDate) : 0, nullptr, 0, 0);
    if (pDevice)
    {
        const long iAgo = long(tNow - pDevice->m_tDiscoveryDate);
        if (iAgo < m_iUpnpDiscoveryInterval)
        {
            pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery1-end recently processed %d seconds ago", int(iAgo));
            return;
        }
    }
    else
    {
        pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery1 new device id %s location %s devtype %s servtype %s ",
                    sUDN, StringUtils::Or(sLocation, ""), StringUtils::Or(sDeviceType, ""),
                    StringUtils::Or(sServiceType, ""));
        pDevice = new UPnPDevice(this, sUDN, nullptr, nullptr, nullptr, nullptr, nullptr);
        pDevice->m_tDiscoveryDate = tNow;
        if (!m_pUserData->AddUPnPDevice(pDevice))
        {
            // Refused before it entered the engine's list: nobody else holds it.
            delete pDevice;
            m_bAbortUPnP = true;
            pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery1-end abortdevice");
            return;
        }
    }
    pDevice->m_tDiscoveryDate = tNow;
    pDevice->Update(pDiscovery);

    Device_Basic* pBasic = nullptr;
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        if (!pDevice->m_sIP.empty())
        {
            pDevice->m_sMAC = arpcache_MACfromIP(pDevice->m_sIP);
            if (!pDevice->m_pDevice_Basic && !pDevice->m_sMAC.empty())
            {
                Device_Basic* pFound = m_pUserData->m_hxc_Device_Basic_FindByMac(pDevice->m_sMAC.c_str());
                if (pFound && !pFound->m_bDeleted)
                {
                    pDevice->m_pDevice_Basic = pFound;
                    pFound->m_pUPnPDevice = pDevice;
                    pDevice->m_iDevice_Num = pFound->m_iDevice_Num;
                }
                pLog->Write(35, "UserData::HandleUPnPDiscovery1 updating device basic %p %s",
                            static_cast<void*>(pFound), pDevice->m_sMAC.c_str());
            }
        }
        pBasic = pDevice->m_pDevice_Basic;
        if (!pBasic && !pDevice->m_sFriendlyName.empty() && pDevice->m_bPnpTried)
        {
            pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery1-end skipping %p/%s loc:%s type %s",
                        static_cast<void*>(pDevice), pDevice->m_sUDN.c_str(), pDevice->m_sURL.c_str(),
                        pDevice->m_sDeviceType.c_str());
            return;
        }
        if (pBasic && pBasic->m_pDevice_Basic_Parent)
        {
            pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery1-end skipping child device %d",
                        pBasic->m_iDevice_Num);
            return;
        }
        if (pBasic && pBasic->m_sDeviceType == kGatewayType)
        {
            pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery1-end skipping foreign quelo %d",
                        pBasic->m_iDevice_Num);
            return;
        }
    }
    pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery1 process %p device %d", static_cast<void*>(pDevice),
                pBasic ? pBasic->m_iDevice_Num : 0);
    lock.Release();
    HandleUPnPDiscovery2(pDevice, false);
    pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery1-end pMem %p/%d diff: %d", nullptr, 0, 0);
}

namespace
{
// The texts of a device's description that identify it to the plug-and-play definitions.
struct DescriptionTexts
{
    const char* sFriendlyName;
    const char* sManufacturer;
    const char* sModelName;
    const char* sModelNumber;
    const char* sDeviceType;
};

// A known device whose description file is not recorded yet: the file the description names is
// recorded and confirmed, or a foreign device's is made. True when a file changed the device.
bool ConfirmDescriptionFile(JobHandler_Hubrix& hx, UPnPDevice* pDevice, Device_Basic* pBasic,
                            IXML_Element* pElement)
{
    const char* sFile = ChildText(pElement, "UpnpDevFilename");
    if (!sFile)
    {
        hx.ConfirmForeignUpnpDeviceFile(pDevice, pElement);
        return false;
    }
    // The model device gets the name only when it is a description file the folder
    // may hold; anything else would make the engine look for code under that name.
    const std::string sName = FileNameOf(sFile);
    if (StorableName(sName))
    {
        KolderLock lockVariable(&hx.m_mutexVariable, __FILE__, __LINE__);
        pBasic->m_sUpnpDevFilename_set(sName, true);
    }
    return hx.ConfirmUpnpFile(pDevice, sFile) == 1;
}

// The devices the description added after the first iCountBefore are tied to the UPnP devices
// of the same id.
void LinkNewDevices(JobHandler_Hubrix& hx, int iCountBefore)
{
    KolderLock lockVariable(&hx.m_mutexVariable, __FILE__, __LINE__);
    hxc& list = hx.m_pUserData->m_hxc_Device_Basic;
    for (int i = iCountBefore; i < list.m_iCount; ++i)
    {
        auto* pNew = static_cast<Device_Basic*>(list.m_pPointers[i]);
        if (!pNew || pNew->m_sID.empty())
            continue;
        auto* pOwn = static_cast<UPnPDevice*>(hx.m_hxc_UPnPDevice.GetString(pNew->m_sID.c_str()));
        if (pOwn)
        {
            pOwn->m_pDevice_Basic = pNew;
            pNew->m_pUPnPDevice = pOwn;
        }
    }
}

// A device marked for a new plug-and-play look-up takes the definition found, and the mark goes.
void ApplyDefinitionAgain(JobHandler_Hubrix& hx, Device_Basic* pBasic, const PnPDefinition* pDefinition)
{
    LoggerWrapper::GetInstance()->Write(
        10, "JobHandler_Hubrix::HandleUPnPDiscovery2 Updating device %d, needed to pnp again old %d new %d",
        pBasic->m_iDevice_Num, pBasic->m_iPnpID, pDefinition->m_iPK_KitDevice);
    KolderLock lockVariable(&hx.m_mutexVariable, __FILE__, __LINE__);
    if (pDefinition->m_iPK_KitDevice && pDefinition->m_iPK_KitDevice != pBasic->m_iPnpID)
        pBasic->m_iPnpID_set(pDefinition->m_iPK_KitDevice, true);
    if (!pDefinition->m_sDeviceType.empty())
        pBasic->m_sDeviceType_set(pDefinition->m_sDeviceType, true);
    if (!pDefinition->m_sDeviceFile.empty())
        pBasic->m_sUpnpDevFilename_set(pDefinition->m_sDeviceFile, true);
    if (!pDefinition->m_sJsonFile.empty())
        pBasic->m_sDevJsonFilename_set(pDefinition->m_sJsonFile, true);
    if (!pDefinition->m_sImplFile.empty())
        pBasic->m_sUpnpImplFilename_set(pDefinition->m_sImplFile, true);
    if (pDefinition->m_iPlugin_Num)
        pBasic->m_iPlugin_Num_set(pDefinition->m_iPlugin_Num, true);
    pBasic->SetVariables(pDefinition->m_sVariables.c_str(), true, pDefinition->m_iPK_KitDevice != 0);
    hx.m_pUserData->SetDeviceAttributeInDB(pBasic, "UPnPRescan", "0");
    lockVariable.Release();
    hx.m_pUserData->CommitToDatabase(false, false);
}

// A new device or a rescan: the plug-and-play definitions are asked by address and description,
// and the device found is made (or the marked one updated), read again, and given the
// definition's credentials.
void PlugAndPlay(JobHandler_Hubrix& hx, UPnPDevice* pDevice, Device_Basic* pBasic, bool bRescan,
                 const DescriptionTexts& texts)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pDevice->m_bPnpTried = true;
    pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery2 need to check %p pnp %s pMem %p/%d diff: %d",
                static_cast<void*>(pDevice), pDevice->m_sUDN.c_str(), nullptr, 0, 0);
    const std::string sIP = pDevice->m_sIP;
    const std::string sMac = arpcache_MACfromIP(sIP);
    std::string sUser;
    std::string sPassword;
    PnPDefinition* pDefinition = hx.FindPnPDefinition(
        sIP.c_str(), sMac.c_str(), StringUtils::Or(texts.sManufacturer, ""), StringUtils::Or(texts.sModelName, ""),
        StringUtils::Or(texts.sModelNumber, ""), StringUtils::Or(texts.sDeviceType, ""),
        StringUtils::Or(texts.sFriendlyName, ""), sUser, sPassword);
    pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery2 need to pnp %s ret %p pMem %p/%d diff: %d",
                pDevice->m_sUDN.c_str(), static_cast<void*>(pDefinition), nullptr, 0, 0);
    if (!pDefinition)
        return;
    Device_Basic* pMade = nullptr;
    if (bRescan)
    {
        ApplyDefinitionAgain(hx, pBasic, pDefinition);
        pMade = pBasic;
    }
    else
    {
        pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery2 Creating device");
        const std::string sName = pDefinition->m_sName.empty() ? pDevice->m_sDeviceType : pDefinition->m_sName;
        pMade = hx.CreateDevice(pDefinition->m_sDeviceType.empty() ? nullptr : pDefinition->m_sDeviceType.c_str(),
                                nullptr, sName.c_str(), pDefinition->m_sDeviceFile.c_str(),
                                pDefinition->m_sJsonFile.c_str(), pDefinition->m_sImplFile.c_str(), sIP.c_str(),
                                sMac.c_str(), nullptr, nullptr, 0, 0, pDefinition->m_iPlugin_Num,
                                pDefinition->m_sVariables.c_str(), pDefinition->m_iPK_KitDevice, nullptr, nullptr,
                                false, true);
    }
    if (!pMade)
        return;
    {
        KolderLock lockVariable(&hx.m_mutexVariable, __FILE__, __LINE__);
        pDevice->m_pDevice_Basic = pMade;
        pDevice->m_iDevice_Num = pMade->m_iDevice_Num;
        pMade->m_pUPnPDevice = pDevice;
    }
    hx.HandleUPnPDiscovery2(pDevice, true);
    KolderLock lockVariable(&hx.m_mutexVariable, __FILE__, __LINE__);
    // Credentials are handed over, never logged.
    if (!sUser.empty())
        pMade->m_sUsername_set(sUser, true);
    if (!sPassword.empty())
        pMade->m_sPassword_set(sPassword, true);
    pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery2 created %d reload %d", pMade->m_iDevice_Num, 0);
}
}  // namespace

int JobHandler_Hubrix::HandleUPnPDiscovery2(UPnPDevice* pDevice, bool bSecondPass)
{
    if (!pDevice || !m_pUserData)
        return 0;
    auto* pLog = LoggerWrapper::GetInstance();
    std::string sLocation;
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        sLocation = pDevice->m_sURL;
    }
    IXML_Document* pRaw = nullptr;
    // Only descriptions served over http(s) are read: a location is whatever a LAN device says.
    if (!IsHttpUrl(sLocation) || UpnpDownloadXmlDoc(sLocation.c_str(), &pRaw) != UPNP_E_SUCCESS || !pRaw)
    {
        if (pRaw)
            ixmlDocument_free(pRaw);
        if (!IsQuitting())
            pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery2 %s can't get doc from %s", pDevice->m_sUDN.c_str(),
                        sLocation.c_str());
        return 0;
    }
    std::unique_ptr<IXML_Document, DocFree> pDoc(pRaw);
    if (IsQuitting())
        return 0;

    IXML_Element* pRoot = GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDoc.get()), "root", false);
    IXML_Element* pTop = pRoot ? GetChildNodeByName(reinterpret_cast<IXML_Node*>(pRoot), "device", false) : nullptr;
    IXML_Element* pElement = pTop ? FindDeviceByUdn(pTop, pDevice->m_sUDN.c_str()) : nullptr;
    // A description that does not describe this device changes nothing, not even the URL base.
    if (!pElement)
    {
        pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery2 %s no device tag from from %s",
                    pDevice->m_sUDN.c_str(), sLocation.c_str());
        return 0;
    }
    if (const char* sUrlBase = ChildText(pRoot, "URLBase"))
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        if (pDevice->m_sUrlBase.empty())
            pDevice->m_sUrlBase = sUrlBase;
    }
    const DescriptionTexts texts{ChildText(pElement, "friendlyName"), ChildText(pElement, "manufacturer"),
                                 ChildText(pElement, "modelName"), ChildText(pElement, "modelNumber"),
                                 ChildText(pElement, "deviceType")};
    if (pDevice->m_sDeviceType.empty())
        pDevice->m_szDeviceType_set(texts.sDeviceType);

    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    if (IsQuitting())
        return 0;
    int iCountBefore = 0;
    bool bRescan = false;
    Device_Basic* pBasic = nullptr;
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        iCountBefore = m_pUserData->m_hxc_Device_Basic.m_iCount;
        pBasic = pDevice->m_pDevice_Basic;
        if (pBasic && pBasic->m_pJson_UserData)
        {
            json_object* pRescan = nullptr;
            bRescan = json_object_object_get_ex(pBasic->m_pJson_UserData, "UPnPRescan", &pRescan) &&
                      IsOne(json_object_get_string(pRescan));
        }
    }
    pLog->Write(35, "JobHandler_Hubrix::HandleUPnPDiscovery2 device %d, UPnP Rescan? %d",
                pBasic ? pBasic->m_iDevice_Num : 0, int(bRescan));
    bool bChanged = bSecondPass;

    if (!pBasic || bRescan)
    {
        pDevice->m_szName_set(texts.sFriendlyName);
        pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery2 found %p id:%s name: %s", static_cast<void*>(pDevice),
                    pDevice->m_sUDN.c_str(), StringUtils::Or(texts.sFriendlyName, ""));
    }
    else
    {
        std::string sDevFile;
        {
            KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
            sDevFile = pBasic->m_sUpnpDevFilename;
        }
        if (sDevFile.empty())
        {
            lock.Release();
            if (ConfirmDescriptionFile(*this, pDevice, pBasic, pElement))
                bChanged = true;
            lock.Relock();
        }
        if (HandleUPnPDiscovery3(pDevice, pElement, nullptr, false, pBasic->m_iDevice_Num))
            bChanged = true;
    }

    if (bChanged)
    {
        LinkNewDevices(*this, iCountBefore);
        lock.Release();
        HandleUPnPDiscovery3(pDevice, pElement, nullptr, true, pBasic ? pBasic->m_iDevice_Num : 0);
        // The new child devices and files take effect at the next start; the delayed reload
        // writes the user data first.
        if (m_pAlarmManager)
            m_pAlarmManager->AddRelativeAlarm(1, this, ALARM_DELAYED_RELOAD, const_cast<char*>("UPnP Child Devices"),
                                              false, false);
        return 0;
    }

    if ((!pBasic || bRescan) && !pDevice->m_sIP.empty())
    {
        lock.Release();
        PlugAndPlay(*this, pDevice, pBasic, bRescan, texts);
    }
    return 0;
}

bool JobHandler_Hubrix::HandleUPnPDiscovery3(UPnPDevice* pDevice, IXML_Element* pElement,
                                             Child_Devices* pChild_Devices, bool bSecondPass, int iDevice_Num_Topmost)
{
    if (!pDevice || !pElement || !m_pUserData)
        return false;
    auto* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_ThreadMutex, __FILE__, __LINE__);
    Device_Basic* pBasic = pDevice->m_pDevice_Basic;
    pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery3 process device %d udn %s",
                pBasic ? pBasic->m_iDevice_Num : 0, pDevice->m_sUDN.c_str());
    bool bChanged = false;

    if (pBasic)
    {
        std::vector<std::string> vectScpd;
        {
            KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
            if (!pDevice->m_sIP.empty() && pDevice->m_sIP != pBasic->m_sIP)
            {
                pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery3 device %d changing ip from %s to %s",
                            pBasic->m_iDevice_Num, pBasic->m_sIP.c_str(), pDevice->m_sIP.c_str());
                pBasic->m_sIP_set(pDevice->m_sIP, true);
                bChanged = true;
            }
            std::string sLocation = pDevice->m_sURL;
            if (sLocation.empty())
            {
                Device_Basic* pTop = pBasic->m_pDevice_Basic_TopMost();
                if (pTop && pTop->m_pUPnPDevice)
                    sLocation = pTop->m_pUPnPDevice->m_sURL;
            }
            std::string sBase = StringUtils::BaseUrl(sLocation.c_str());
            if (sBase.empty() || sBase.back() != '/')
                sBase += "/";
            if (!pBasic->m_pJson_UserData || pBasic->m_bDeleted)
                return bChanged;
            json_object* pControlURLs = nullptr;
            if (!json_object_object_get_ex(pBasic->m_pJson_UserData, "ControlURLs", &pControlURLs) ||
                !json_object_is_type(pControlURLs, json_type_object))
            {
                pControlURLs = json_object_new_object();
                json_object_object_add(pBasic->m_pJson_UserData, "ControlURLs", pControlURLs);
            }
            Device_Basic::HoldJson(pBasic->m_pJson_ControlURLs, pControlURLs);
            IXML_Element* pServiceList =
                GetChildNodeByName(reinterpret_cast<IXML_Node*>(pElement), "serviceList", false);
            for (IXML_Node* pNode = pServiceList ? ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(pServiceList))
                                                 : nullptr;
                 pNode; pNode = ixmlNode_getNextSibling(pNode))
            {
                if (ixmlNode_getNodeType(pNode) != eELEMENT_NODE || strcmp(ixmlNode_getNodeName(pNode), "service") != 0)
                    continue;
                auto* pService = reinterpret_cast<IXML_Element*>(pNode);
                const char* sServiceId = ChildText(pService, "serviceId");
                const char* sControl = ChildText(pService, "controlURL");
                const char* sEvent = ChildText(pService, "eventSubURL");
                if (!sServiceId || !sControl || !sEvent)
                    continue;
                json_object* pEntry = nullptr;
                json_object_object_foreach(pControlURLs, sKey, pValue)
                {
                    (void)sKey;
                    json_object* pId = nullptr;
                    if (!pEntry && json_object_is_type(pValue, json_type_object) &&
                        json_object_object_get_ex(pValue, "service", &pId) &&
                        strcmp(StringUtils::Or(json_object_get_string(pId), ""), sServiceId) == 0)
                        pEntry = pValue;
                }
                if (!pEntry)
                {
                    pEntry = json_object_new_object();
                    const std::string sName = "service_" + std::to_string(m_iNextServiceNum++);
                    json_object_object_add(pControlURLs, sName.c_str(), pEntry);
                }
                const auto Absolute = [&sBase](const char* s) { return sBase + (s[0] == '/' ? s + 1 : s); };
                json_object_object_add(pEntry, "service", json_object_new_string(sServiceId));
                json_object_object_add(pEntry, "serviceType",
                                       json_object_new_string(StringUtils::Or(ChildText(pService, "serviceType"), "")));
                json_object_object_add(pEntry, "Foreign_ControlURL", json_object_new_string(Absolute(sControl).c_str()));
                json_object_object_add(pEntry, "Foreign_EventURL", json_object_new_string(Absolute(sEvent).c_str()));
                if (const char* sScpd = ChildText(pService, "SCPDURL"))
                    vectScpd.push_back(sScpd);
            }
        }
        for (const std::string& sScpd : vectScpd)
        {
            if (ConfirmUpnpFile(pDevice, sScpd.c_str()) == 1)
                bChanged = true;
        }
    }

    IXML_Element* pDeviceList = GetChildNodeByName(reinterpret_cast<IXML_Node*>(pElement), "deviceList", false);
    pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery3 process device %d found children %p",
                pBasic ? pBasic->m_iDevice_Num : 0, static_cast<void*>(pDeviceList));
    std::unique_ptr<Child_Devices> pOwnCollector;
    for (IXML_Node* pNode = pDeviceList ? ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(pDeviceList)) : nullptr;
         pNode; pNode = ixmlNode_getNextSibling(pNode))
    {
        if (!pChild_Devices && !bSecondPass && pBasic)
        {
            pOwnCollector = std::make_unique<Child_Devices>(this, pBasic);
            pChild_Devices = pOwnCollector.get();
        }
        if (ixmlNode_getNodeType(pNode) != eELEMENT_NODE || strcmp(ixmlNode_getNodeName(pNode), "device") != 0)
            continue;
        auto* pChild = reinterpret_cast<IXML_Element*>(pNode);
        const char* sType = ChildText(pChild, "deviceType");
        const char* sUDN = ChildText(pChild, "UDN");
        const char* sName = ChildText(pChild, "friendlyName");
        const char* sDevFile = ChildText(pChild, "UpnpDevFilename");
        const char* sInvisible = ChildText(pChild, "invisible");
        const char* sHidden = ChildText(pChild, "hidden");
        const char* sDeviceNum = ChildText(pChild, "Device_Num");
        const char* sStaticJson = ChildText(pChild, "staticJson");
        const char* sPlugin = ChildText(pChild, "plugin");
        pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery3 process device %d child %s",
                    pBasic ? pBasic->m_iDevice_Num : 0, StringUtils::Or(sUDN, "none"));
        // Another controller's scenes are its own; they are not mirrored here.
        if (!sType || !sName || !sUDN || strcmp(sType, kSceneType) == 0)
            continue;
        if (!bSecondPass && pChild_Devices && m_szUDN != sUDN)
            pChild_Devices->AddChild(pDevice->m_pUPnPDevice_Parent ? pDevice->m_sUDN.c_str() : nullptr, sUDN, sName,
                                     nullptr, sType, sDevFile, nullptr, nullptr, nullptr, 0, false, false);
        if (sStaticJson)
            ConfirmUpnpFile(pDevice, sStaticJson);

        UPnPDevice* pChildDevice = nullptr;
        {
            KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
            pChildDevice = static_cast<UPnPDevice*>(m_hxc_UPnPDevice.GetString(sUDN));
        }
        if (!pChildDevice)
        {
            pChildDevice = new UPnPDevice(this, sUDN, sType, nullptr, nullptr, sName, nullptr);
            pChildDevice->m_tDiscoveryDate = KolderClock::Now();
            if (!m_pUserData->AddUPnPDevice(pChildDevice))
            {
                delete pChildDevice;
                m_bAbortUPnP = true;
                continue;
            }
        }
        pChildDevice->m_pUPnPDevice_Parent = pDevice;
        Device_Basic* pChildBasic = pChildDevice->m_pDevice_Basic;
        if (!pChildBasic || pChildBasic->m_sUpnpDevFilename.empty())
        {
            if (sDevFile)
                ConfirmUpnpFile(pChildDevice, sDevFile);
            else
                ConfirmForeignUpnpDeviceFile(pChildDevice, pChild);
        }
        if (sDeviceNum)
        {
            const int iNum = StringUtils::BoundedInt(sDeviceNum);
            if (iNum != pChildDevice->m_iDevice_Num)
            {
                pChildDevice->m_iDevice_Num = iNum;
                pChildDevice->m_iDevice_Num_Topmost = iDevice_Num_Topmost;
                pChildDevice->m_tDiscoveryDate = KolderClock::Now();
                m_pUserData->AddUPnPDevice(pChildDevice);
            }
        }
        if (pChildBasic)
        {
            KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
            const bool bInvisible = IsOne(sInvisible);
            const bool bHidden = IsOne(sHidden);
            if (pChildBasic->m_bInvisible != bInvisible)
            {
                pChildBasic->m_bInvisible = bInvisible;
                m_pUserData->SetDeviceAttributeInDB(pChildBasic, "invisible", bInvisible ? "1" : "0");
            }
            if (pChildBasic->m_bHidden != bHidden)
            {
                pChildBasic->m_bHidden = bHidden;
                m_pUserData->SetDeviceAttributeInDB(pChildBasic, "hidden", bHidden ? "1" : "0");
            }
            if (sPlugin && StringUtils::BoundedInt(sPlugin) != pChildBasic->m_iPlugin_Num)
                pChildBasic->m_iPlugin_Num_set(StringUtils::BoundedInt(sPlugin), true);
        }
        if (HandleUPnPDiscovery3(pChildDevice, pChild, pChild_Devices, bSecondPass, iDevice_Num_Topmost))
            bChanged = true;
    }
    pLog->Write(10, "JobHandler_Hubrix::HandleUPnPDiscovery3 process device %d bCreatedChildDevices %d",
                pBasic ? pBasic->m_iDevice_Num : 0, int(bool(pOwnCollector)));
    if (pOwnCollector)
    {
        if (pOwnCollector->Synchronize(false))
            bChanged = true;
        pOwnCollector.reset();
    }
    return bChanged;
}

std::string JobHandler_Hubrix::UpnpFileUrl(UPnPDevice* pDevice, const char* sFile)
{
    std::string sText = sFile ? sFile : "";
    const bool bUnderHxvd = StringUtils::StartsWith(sText, "/hxvd/", false);
    if (bUnderHxvd)
        sText = sText.substr(6);
    std::string sUrlBase;
    std::string sLocation;
    std::string sIP;
    bool bPeer = bUnderHxvd;
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        UPnPDevice* pTop = pDevice;
        while (pTop->m_pUPnPDevice_Parent)
            pTop = pTop->m_pUPnPDevice_Parent;
        bPeer = bPeer || pDevice->m_sDeviceType == kGatewayType || pTop->m_sDeviceType == kGatewayType;
        if (const char* s = pDevice->m_szUrlBase_get())
            sUrlBase = s;
        for (UPnPDevice* p = pDevice; p && sLocation.empty(); p = p->m_pUPnPDevice_Parent)
            sLocation = p->m_sURL;
        if (const char* s = pDevice->m_szIp_get())
            sIP = s;
    }
    std::string sUrl;
    if (bPeer)
    {
        // A peer controller serves its downloaded and built-in files alike under its virtual folder.
        if (!sIP.empty())
            sUrl = "http://" + sIP + ":3480/hxvd/" + FileUtils::FilenameWithoutPath(sText, true);
    }
    else if (!sUrlBase.empty())
        sUrl = ResolveUrl(sUrlBase, sText);
    else if (!sLocation.empty())
        sUrl = ResolveUrl(sLocation, sText);
    if (sUrl.empty())
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::ConfirmUpnpFile no base url for %s",
                                            pDevice->m_sUDN.c_str());
        return "";
    }
    if (sUrl.size() > kMaxUrl || !IsHttpUrl(sUrl))
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::ConfirmUpnpFile refused url for %s",
                                            pDevice->m_sUDN.c_str());
        return "";
    }
    return sUrl;
}

int JobHandler_Hubrix::ConfirmUpnpFile(UPnPDevice* pDevice, const char* sFile)
{
    if (!pDevice || !sFile || !sFile[0])
        return 0;
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sName = FileNameOf(sFile);
    if (sName == "tovan.xml" || HublFileExists(sName.c_str()))
        return -1;
    if (!StorableName(sName) || FileUtils::FilenameWithoutPath(sFile, true) != sName)
    {
        pLog->Write(1, "JobHandler_Hubrix::ConfirmUpnpFile refused %s of %s", sName.c_str(), pDevice->m_sUDN.c_str());
        return 0;
    }
    const std::string sUrl = UpnpFileUrl(pDevice, sFile);
    if (sUrl.empty())
        return 0;
    unsigned int iSize = 0;
    char* pData = FileUtils::ReadURL(sUrl, iSize);
    if (!pData || iSize == 0)
    {
        free(pData);
        pLog->Write(1, "JobHandler_Hubrix::ConfirmUpnpFile can't retrieve %s basefile %s", sUrl.c_str(), sName.c_str());
        return 0;
    }
    std::string sPath = PluginServer::kDownloadFolder + FileUtils::ValidFileName(sName, false, false);
    if (!StringUtils::EndsWith(sPath, ".lzo", true))
        sPath += ".lzo";
    const bool bWritten = FileUtils::WriteCompressedBufferIntoFile(sPath, pData, iSize);
    free(pData);
    if (!bWritten)
    {
        pLog->Write(1, "JobHandler_Hubrix::ConfirmUpnpFile can't write %s", sPath.c_str());
        return 0;
    }
    pLog->Write(10, "JobHandler_Hubrix::ConfirmUpnpFile retrieved %s to %s basefile %s", sUrl.c_str(), sPath.c_str(),
                sName.c_str());
    return 1;
}

int JobHandler_Hubrix::ConfirmForeignUpnpDeviceFile(UPnPDevice* pDevice, IXML_Element* pElement)
{
    if (!pDevice || !pElement)
        return 0;
    const std::string sName = "D_FUP_" + FileUtils::ValidFileName(pDevice->m_sUDN, false, true) + ".xml";
    // A UDN that makes no plain file name (a "/" or "..") is not written.
    if (!StorableName(sName))
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::ConfirmForeignUpnpDeviceFile refused %s",
                                            sName.c_str());
        return 0;
    }
    if (HublFileExists(sName.c_str()))
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        if (pDevice->m_pDevice_Basic && pDevice->m_pDevice_Basic->m_sUpnpDevFilename.empty())
            pDevice->m_pDevice_Basic->m_sUpnpDevFilename_set(sName, true);
        return -1;
    }
    std::string sText =
        "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
        "<minor>0</minor></specVersion>";
    DOMString sElement = ixmlPrintNode(reinterpret_cast<IXML_Node*>(pElement));
    if (sElement)
    {
        sText += sElement;
        ixmlFreeDOMString(sElement);
    }
    sText += "</root>";
    if (!FileUtils::WriteCompressedBufferIntoFile(PluginServer::kDownloadFolder + sName + ".lzo", sText.data(),
                                                  unsigned(sText.size())))
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::ConfirmForeignUpnpDeviceFile can't write %s",
                                            sName.c_str());
        return 0;
    }
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        if (pDevice->m_pDevice_Basic)
            pDevice->m_pDevice_Basic->m_sUpnpDevFilename_set(sName, true);
    }
    LoggerWrapper::GetInstance()->Write(10, "JobHandler_Hubrix::ConfirmForeignUpnpDeviceFile wrote %d into %s",
                                        int(sText.size()), sName.c_str());
    return 1;
}

int JobHandler_Hubrix::ImportUpnpDevice(UPnPActionWrapper* pWrapper)
{
    if (!pWrapper || !pWrapper->m_pUpnp_Action_Request || !m_pUserData)
        return 0;
    auto* pLog = LoggerWrapper::GetInstance();
    UpnpActionRequest* pRequest = pWrapper->m_pUpnp_Action_Request;
    const auto Fail = [pRequest](const char* sText) {
        UpnpActionRequest_set_ErrCode(pRequest, ACTION_BAD_REQUEST);
        UpnpActionRequest_strcpy_ErrStr(pRequest, sText);
        return 0;
    };
    const char* sUDN = pWrapper->m_Variable_Find("UDN", false);
    const int iRoom = pWrapper->m_Variable_int_Find("RoomNum", 0);
    const bool bReload = pWrapper->m_Variable_int_Find("Reload", 0) != 0;
    UPnPDevice* pDevice = nullptr;
    if (sUDN)
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        pDevice = static_cast<UPnPDevice*>(m_hxc_UPnPDevice.GetString(sUDN));
    }
    if (!pDevice)
    {
        pLog->Write(2, "JobHandler_Hubrix::ImportUpnpDevice bad udn %s", StringUtils::Or(sUDN, ""));
        return Fail("UPnP device not found");
    }
    if (pDevice->m_sDeviceType.empty())
        HandleUPnPDiscovery2(pDevice, false);

    std::string sType;
    std::string sName;
    std::string sIP;
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        hxc& list = m_pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < list.m_iCount; ++i)
        {
            auto* p = static_cast<Device_Basic*>(list.m_pPointers[i]);
            if (p && !p->m_bDeleted && p->m_pUPnPDevice && p->m_pUPnPDevice->m_sUDN == sUDN)
            {
                pLog->Write(2, "JobHandler_Hubrix::ImportUpnpDevice existing device %d %s", p->m_iDevice_Num, sUDN);
                return Fail("Device already exists");
            }
        }
        sType = pDevice->m_sDeviceType;
        sName = pDevice->m_sFriendlyName;
        sIP = pDevice->m_sIP;
    }
    const std::string sMac = arpcache_MACfromIP(sIP);
    Device_Basic* pBasic = m_pUserData->CreateDevice(sType.c_str(), nullptr, sName.c_str(), nullptr, nullptr, nullptr,
                                                     sIP.c_str(), sMac.c_str(), 0, iRoom, 0, nullptr, 0);
    if (!pBasic)
        return Fail("Failed to create device");
    {
        KolderLock lockVariable(&m_mutexVariable, __FILE__, __LINE__);
        pDevice->m_pDevice_Basic = pBasic;
        pDevice->m_iDevice_Num = pBasic->m_iDevice_Num;
        pBasic->m_pUPnPDevice = pDevice;
        pLog->Write(10, "JobHandler_Hubrix::ImportUpnpDevice created %d reload %d %p %s", pBasic->m_iDevice_Num,
                    int(bReload), static_cast<void*>(pDevice), sUDN);
        m_pUserData->SetDeviceAttributeInDB(pBasic, "udn", sUDN);
    }
    m_pUserData->CommitToDatabase(false, false);
    HandleUPnPDiscovery2(pDevice, false);
    pWrapper->AddResponse("DeviceNum", std::to_string(pBasic->m_iDevice_Num).c_str());
    if (bReload)
        Reload("ImportDevice", false);
    return 0;
}

}  // namespace HX

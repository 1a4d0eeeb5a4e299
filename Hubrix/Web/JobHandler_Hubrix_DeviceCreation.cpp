// Creating devices at run time, and the two gateway actions that declare devices: one device
// ("CreateDevice") or the whole list of a parent's children ("ProcessChildDevices").
#include <stdlib.h>
#include <string.h>
#include <upnp/upnp.h>

#include <string>
#include <vector>

#include "Devices/Child_Device.h"
#include "Devices/Child_Devices.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/ServiceIds.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/ActionError.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Devices/ActionRequest.h"
#include "json-c/json.h"

namespace HX
{
namespace
{
using ActionRequest::Text;

bool Given(const char* s)
{
    return s != nullptr;
}

// The flags of the request are texts holding a number; any non-zero number sets them.
bool NonZero(const char* s)
{
    return s && atoi(s) != 0;
}

// The host part of an address, without ":" and port.
std::string Host(const std::string& sIP)
{
    return sIP.substr(0, sIP.find(':'));
}

// Sets the flag attribute to "1" when the request asks for it.
void SetFlag(UserData* pUserData, Device_Basic* pDevice, const char* sAttribute, const char* sValue, bool& bFlag)
{
    if (!NonZero(sValue))
        return;
    bFlag = true;
    pUserData->SetDeviceAttributeInDB(pDevice, sAttribute, "1");
}

// One "Argument,<service>,<variable>=<value>" field: the service runs from after "Argument," to
// the first "," from the eleventh character on, and a "=" must follow there as well.
bool ParseArgument(const std::string& sField, std::string& sService, std::string& sVariable, std::string& sValue)
{
    static const size_t kStart = strlen("Argument,");
    const size_t iComma = sField.find(',', kStart + 1);
    if (iComma == std::string::npos)
        return false;
    const size_t iEquals = sField.find('=', iComma + 1);
    if (iEquals == std::string::npos)
        return false;
    sService = sField.substr(kStart, iComma - kStart);
    sVariable = sField.substr(iComma + 1, iEquals - iComma - 1);
    sValue = sField.substr(iEquals + 1);
    return true;
}

// The value of a field that begins with sPrefix, or false.
bool Field(const std::string& sField, const char* sPrefix, std::string& sValue)
{
    const size_t n = strlen(sPrefix);
    if (sField.compare(0, n, sPrefix) != 0)
        return false;
    sValue = sField.substr(n);
    return true;
}

// Adds one child per line of the list whose first field is "ID=..."; other lines and fields with
// an unknown prefix are ignored.
void ParseDeviceList(Child_Devices& children, const std::string& sList)
{
    for (const std::string& sLine : StringUtils::Split(sList, "\n"))
    {
        const auto vectFields = StringUtils::Split(sLine, "\t");
        std::string sID;
        if (vectFields.empty() || !Field(vectFields[0], "ID=", sID))
            continue;
        Child_Device* pChild = children.AddChild(nullptr, sID.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, 0, false, false);
        if (!pChild)
            continue;
        for (size_t i = 1; i < vectFields.size(); ++i)
        {
            const std::string& f = vectFields[i];
            std::string v, sService, sVariable;
            if (Field(f, "ParentID=", v))
                pChild->m_sParentID = v;
            else if (Field(f, "Description=", v))
                pChild->m_sDescription = v;
            else if (Field(f, "RoomName=", v))
                pChild->m_sFourth = v;
            else if (Field(f, "DeviceType=", v))
                pChild->m_sDeviceType = v;
            else if (Field(f, "UpnpDevFilename=", v))
                pChild->m_sDeviceFile = v;
            else if (Field(f, "UpnpImplFilename=", v))
                pChild->m_sImplFile = v;
            else if (Field(f, "Parameters=", v))
                pChild->m_sParameters = v;
            else if (Field(f, "Embedded=", v))
                pChild->m_bEmbedded = atoi(v.c_str()) == 1;
            else if (Field(f, "Invisible=", v))
                pChild->m_bInvisible = atoi(v.c_str()) == 1;
            else if (f.compare(0, strlen("Argument,"), "Argument,") == 0 && ParseArgument(f, sService, sVariable, v))
                pChild->AddVariable(sService, sVariable, v);
        }
    }
}
}  // namespace

Device_Basic* JobHandler_Hubrix::CreateDevice(const char* sDeviceType, const char* sAltID, const char* sDescription,
                                              const char* sUpnpDevFilename, const char* sDevJsonFilename,
                                              const char* sUpnpImplFilename, const char* sIP, const char* sMac,
                                              const char* sHidden, const char* sInvisible, int iDevice_Num_Parent,
                                              int iRoom_Num, int iPlugin_Num, const char* sVariables, int iPnpID,
                                              const char* sNoChildSync, const char* sReserved, bool bReload,
                                              bool bNoDupId)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    UserData* pUserData = m_pUserData;
    if (!pUserData)
        return nullptr;
    // An update changes several attributes one by one: the texts are checked all together first,
    // so that a refused one leaves the device as it was.
    if (pUserData->AdmitNewDevice("JobHandler_Hubrix::CreateDevice", sDeviceType, sAltID, sDescription,
                                  sUpnpDevFilename, sDevJsonFilename, sUpnpImplFilename, sIP, sMac, sVariables))
        return nullptr;
    Device_Basic* pDevice = nullptr;
    bool bNew = false;
    const bool bByAltID = bNoDupId && sAltID && *sAltID;
    const bool bByMac = !bByAltID && sMac && *sMac;
    const bool bByIP = !bByAltID && !bByMac && sIP && bNoDupId;
    if (bByAltID || bByMac || bByIP)
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        const std::string sUpperMac = bByMac ? StringUtils::ToUpper(sMac) : "";
        hxc& devices = pUserData->m_hxc_Device_Basic;
        for (int i = 0; i < devices.m_iCount && !pDevice; ++i)
        {
            auto* p = static_cast<Device_Basic*>(devices.m_pPointers[i]);
            // A deleted device waits for the restart in memory only: it is not there to update.
            if (!p || p->m_bDeleted)
                continue;
            if ((bByAltID && p->m_sID == sAltID && p->m_iDevice_Num_Parent == iDevice_Num_Parent) ||
                (bByMac && p->m_sMacAddress == sUpperMac) || (bByIP && p->m_sIP == sIP))
                pDevice = p;
        }
        if (pDevice)
        {
            pLog->Write(10, "JobHandler_Hubrix::CreateDevice updating device %d %s %s old ip: %s", pDevice->m_iDevice_Num,
                        Text(sIP), Text(sMac), pDevice->m_sIP.c_str());
            if (Given(sDeviceType))
                pDevice->m_sDeviceType_set(sDeviceType, true);
            if (Given(sAltID))
                pDevice->m_sID_set(sAltID, true);
            if (Given(sDescription))
                pDevice->m_sDescription_set(sDescription, true);
            if (Given(sUpnpDevFilename))
                pDevice->m_sUpnpDevFilename_set(sUpnpDevFilename, true);
            if (Given(sDevJsonFilename))
                pDevice->m_sDevJsonFilename_set(sDevJsonFilename, true);
            if (Given(sUpnpImplFilename))
                pDevice->m_sUpnpImplFilename_set(sUpnpImplFilename, true);
            if (Given(sIP))
            {
                // The same host keeps its address (and a camera its port): nothing to restart for.
                const std::string sOld = pDevice->m_sIP;
                if (Host(sOld) != Host(sIP))
                {
                    std::string sNew = sIP;
                    const size_t iPort = sOld.find(':');
                    const char* sKeepPort = pDevice->GetVariable(kCamera, "KeepPort", false);
                    if (iPort != std::string::npos && sNew.find(':') == std::string::npos && sKeepPort &&
                        strcmp(sKeepPort, "1") == 0)
                        sNew += sOld.substr(iPort);
                    pUserData->SetDeviceAttributeInDB(pDevice, "ip", sNew.c_str());
                }
                else
                    bReload = false;
            }
            SetFlag(pUserData, pDevice, "hidden", sHidden, pDevice->m_bHidden);
            SetFlag(pUserData, pDevice, "invisible", sInvisible, pDevice->m_bInvisible);
            if (iPlugin_Num)
                pDevice->m_iPlugin_Num_set(iPlugin_Num, true);
            if (sVariables)
                pDevice->SetVariables(sVariables, false, iPnpID != 0);
        }
    }
    if (!pDevice)
    {
        pDevice = pUserData->CreateDevice(sDeviceType, sAltID, sDescription, sUpnpDevFilename, sDevJsonFilename,
                                          sUpnpImplFilename, sIP, sMac, iDevice_Num_Parent, iRoom_Num, iPlugin_Num,
                                          sVariables, iPnpID);
        if (!pDevice)
            return nullptr;
        bNew = true;
    }
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        SetFlag(pUserData, pDevice, "hidden", sHidden, pDevice->m_bHidden);
        SetFlag(pUserData, pDevice, "invisible", sInvisible, pDevice->m_bInvisible);
        SetFlag(pUserData, pDevice, "no_child_sync", sNoChildSync, pDevice->m_bNoChildSync);
    }
    pLog->Write(10, "JobHandler_Hubrix::CreateDevice created %d new %d reload %d plugin %d", pDevice->m_iDevice_Num,
                int(bNew), int(bReload), iPlugin_Num);

    if (iPlugin_Num)
    {
        pDevice->m_iPlugin_Num_set(iPlugin_Num, true);
        json_object* pRecord = nullptr;
        if (DownloadPlugin(iPlugin_Num, nullptr, &pRecord, false) && pRecord &&
            ListNewPlugin(iPlugin_Num, nullptr, sUpnpDevFilename))
        {
            pLog->Write(10, "JobHandler_Hubrix::CreateDevice created %d new plugin %d", pDevice->m_iDevice_Num,
                        iPlugin_Num);
            bNew = true;
            bReload = true;
        }
    }
    pUserData->CommitToDatabase(false, false);
    if (bReload && bNew)
        Reload("CreateDevice", false);
    return pDevice;
}

void JobHandler_Hubrix::CreateDevice(UPnPActionWrapper* pWrapper)
{
    auto arg = [pWrapper](const char* sName) { return pWrapper->m_Variable_Find(sName, false); };
    const char* sInternalID = arg("internalID");
    const bool bNoDupId = pWrapper->m_Variable_int_Find("NoDupId", 0) != 0 && sInternalID && *sInternalID;
    const char* sUsername = arg("Username");
    const char* sPassword = arg("Password");
    // An edit of the house: refused whole while the flash refuses the saves, so that a client that
    // retries the error never makes the device twice.
    const std::string sSaveRefusal = m_pUserData ? m_pUserData->EditRefusal() : std::string();
    if (!sSaveRefusal.empty())
    {
        SetError(pWrapper, ACTION_NOT_IMPLEMENTED, sSaveRefusal.c_str());
        return;
    }
    UserData::TakeRefusal();
    if (m_pUserData && (m_pUserData->AdmitText("JobHandler_Hubrix::CreateDevice", "username", sUsername, 0) ||
                        m_pUserData->AdmitText("JobHandler_Hubrix::CreateDevice", "password", sPassword, 0)))
    {
        SetError(pWrapper, ACTION_BAD_REQUEST, UserData::TakeRefusal());
        return;
    }
    Device_Basic* pDevice =
        CreateDevice(arg("deviceType"), sInternalID, arg("Description"), arg("UpnpDevFilename"), arg("DevJsonFilename"),
                     arg("UpnpImplFilename"), arg("IpAddress"), arg("MacAddress"), arg("hidden"), arg("invisible"),
                     pWrapper->m_Variable_int_Find("DeviceNumParent", 0), pWrapper->m_Variable_int_Find("RoomNum", 0),
                     pWrapper->m_Variable_int_Find("PluginNum", 0), arg("StateVariables"), 0, arg("NoChildSync"),
                     nullptr, pWrapper->m_Variable_int_Find("Reload", 0) != 0, bNoDupId);
    if (!pDevice)
    {
        // A device the document's rules refused says why.
        const char* sRefusal = UserData::TakeRefusal();
        SetError(pWrapper, ACTION_BAD_REQUEST, sRefusal ? sRefusal : "Failed to create device");
        return;
    }
    // The setters store them; the user data logs a password as "***".
    if (sUsername && *sUsername)
        pDevice->m_sUsername_set(sUsername, true);
    if (sPassword && *sPassword)
        pDevice->m_sPassword_set(sPassword, true);
    pWrapper->AddResponse("DeviceNum", std::to_string(pDevice->m_iDevice_Num).c_str());
}

void JobHandler_Hubrix::ProcessChildDevices(UPnPActionWrapper* pWrapper)
{
    Device_Basic* pParent = nullptr;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (m_pUserData)
            pParent = m_pUserData->m_hxc_Device_Basic_Find(pWrapper->m_Variable_int_Find("DeviceNumParent", 0));
    }
    if (!pParent)
    {
        SetError(pWrapper, ACTION_BAD_REQUEST, "Invalid Device");
        return;
    }
    // The children's texts come from this list: one the document cannot take refuses the whole list
    // before any child is made, updated or removed.
    const char* sList = pWrapper->m_Variable_Find("DeviceList", false);
    UserData::TakeRefusal();
    if (sList && m_pUserData->AdmitText("JobHandler_Hubrix::ProcessChildDevices", "DeviceList", sList, 0))
    {
        SetError(pWrapper, ACTION_BAD_REQUEST, UserData::TakeRefusal());
        return;
    }
    Child_Devices children(this, pParent);
    if (sList)
    {
        // The engine-wide order: the handler's own mutex before "Variable".
        KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        ParseDeviceList(children, sList);
    }
    children.Synchronize(true);
}
}  // namespace HX

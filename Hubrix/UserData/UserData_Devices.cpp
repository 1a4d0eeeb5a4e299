// Device entries: the devices built from the document's "devices" array, new devices, categories,
// IO ports, control URLs and the device finders.
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/UPnPDevice.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/SceneJson.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
#define HX_DOMOVIA_DEVICE "urn:schemas-domovia-com:device:"

const DeviceTypeByFile g_DeviceType[26] = {
    {"D_BinaryLight1.xml", "urn:schemas-upnp-org:device:BinaryLight:1"},
    {"D_DimmableLight1.xml", "urn:schemas-upnp-org:device:DimmableLight:1"},
    {"D_HVAC_ZoneThermostat1.xml", "urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1"},
    {"D_Heater1.xml", "urn:schemas-upnp-org:device:Heater:1"},
    {"D_HumiditySensor1.xml", HX_DOMOVIA_DEVICE "HumiditySensor:1"},
    {"D_GC100.xml", HX_DOMOVIA_DEVICE "MultiIO:1"},
    {"D_DoorLock1.xml", HX_DOMOVIA_DEVICE "DoorLock:1"},
    {"D_DoorSensor1.xml", HX_DOMOVIA_DEVICE "DoorSensor:1"},
    {"D_TemperatureSensor1.xml", HX_DOMOVIA_DEVICE "TemperatureSensor:1"},
    {"D_TempLeakSensor1.xml", HX_DOMOVIA_DEVICE "TempLeakSensor:1"},
    {"D_Relay1.xml", HX_DOMOVIA_DEVICE "Relay:1"},
    {"D_PowerMeter1.xml", HX_DOMOVIA_DEVICE "PowerMeter:1"},
    {"D_MotionSensor1.xml", HX_DOMOVIA_DEVICE "MotionSensor:1"},
    {"D_SmokeSensor1.xml", HX_DOMOVIA_DEVICE "SmokeSensor:1"},
    {"D_GenericSensor1.xml", HX_DOMOVIA_DEVICE "GenericSensor:1"},
    {"D_LightSensor1.xml", HX_DOMOVIA_DEVICE "LightSensor:1"},
    {"D_IrTransmitter1.xml", HX_DOMOVIA_DEVICE "IrTransmitter:1"},
    {"D_IrDevice1.xml", HX_DOMOVIA_DEVICE "IrDevice:1"},
    {"D_WindowCovering1.xml", HX_DOMOVIA_DEVICE "WindowCovering:1"},
    {"D_GenericIO1.xml", HX_DOMOVIA_DEVICE "GenericIO:1"},
    {"D_RemoteControl1.xml", HX_DOMOVIA_DEVICE "RemoteControl:1"},
    {"D_ComboDevice1.xml", HX_DOMOVIA_DEVICE "ComboDevice:1"},
    {"D_DigitalSecurityCamera1.xml", "urn:schemas-upnp-org:device:DigitalSecurityCamera:1"},
    {"D_SceneController1.xml", HX_DOMOVIA_DEVICE "SceneController:1"},
    {"D_SceneControllerLED1.xml", HX_DOMOVIA_DEVICE "SceneControllerLED:1"},
    {"D_Siren1.xml", HX_DOMOVIA_DEVICE "Siren:1"},
};

const DeviceCategoryByType g_DeviceCategories[44] = {
    {"urn:schemas-upnp-org:device:BinaryLight:1", 3, 0},
    {"urn:schemas-upnp-org:device:DimmableLight:1", 2, 0},
    {"urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1", 5, 1},
    {"urn:schemas-upnp-org:device:Heater:1", 5, 2},
    {HX_DOMOVIA_DEVICE "HumiditySensor:1", 16, 0},
    {HX_DOMOVIA_DEVICE "MultiIO:1", 1, 0},
    {HX_DOMOVIA_DEVICE "DoorLock:1", 7, 0},
    {HX_DOMOVIA_DEVICE "DoorSensor:1", 4, 1},
    {HX_DOMOVIA_DEVICE "AlarmPanel:1", 22, 0},
    {HX_DOMOVIA_DEVICE "AlarmPartition:1", 23, 0},
    {HX_DOMOVIA_DEVICE "AlarmPartition:2", 23, 0},
    {HX_DOMOVIA_DEVICE "ZWaveNetwork:1", 19, 0},
    {HX_DOMOVIA_DEVICE "InsteonNetwork:1", 20, 0},
    {HX_DOMOVIA_DEVICE "TemperatureSensor:1", 17, 0},
    {HX_DOMOVIA_DEVICE "TempLeakSensor:1", 4, 2},
    {HX_DOMOVIA_DEVICE "Relay:1", 11, 0},
    {HX_DOMOVIA_DEVICE "PowerMeter:1", 21, 0},
    {HX_DOMOVIA_DEVICE "MotionSensor:1", 4, 3},
    {HX_DOMOVIA_DEVICE "SmokeSensor:1", 4, 4},
    {HX_DOMOVIA_DEVICE "GenericSensor:1", 4, 0},
    {HX_DOMOVIA_DEVICE "LightSensor:1", 18, 0},
    {HX_DOMOVIA_DEVICE "IrTransmitter:1", 10, 1},
    {HX_DOMOVIA_DEVICE "USBUIRT:1", 10, 2},
    {HX_DOMOVIA_DEVICE "WindowCovering:1", 8, 0},
    {HX_DOMOVIA_DEVICE "GenericIO:1", 11, 0},
    {HX_DOMOVIA_DEVICE "RemoteControl:1", 9, 0},
    {HX_DOMOVIA_DEVICE "ComboDevice:1", 1, 0},
    {"urn:schemas-upnp-org:device:DigitalSecurityCamera:1", 6, 0},
    {"urn:domovia-org:device:SerialPort:1", 13, 0},
    {HX_DOMOVIA_DEVICE "SceneController:1", 14, 0},
    {HX_DOMOVIA_DEVICE "SceneControllerLED:1", 14, 0},
    {HX_DOMOVIA_DEVICE "Siren:1", 24, 0},
    {HX_DOMOVIA_DEVICE "IrDevice:1", 15, 0},
    {HX_DOMOVIA_DEVICE "tv:1", 15, 0},
    {HX_DOMOVIA_DEVICE "cable:1", 15, 0},
    {HX_DOMOVIA_DEVICE "satellite:1", 15, 0},
    {HX_DOMOVIA_DEVICE "videoaccessory:1", 15, 0},
    {HX_DOMOVIA_DEVICE "vcrdvd:1", 15, 0},
    {HX_DOMOVIA_DEVICE "dvdbluray:1", 15, 0},
    {HX_DOMOVIA_DEVICE "receiver:1", 15, 0},
    {HX_DOMOVIA_DEVICE "amp:1", 15, 0},
    {HX_DOMOVIA_DEVICE "cd:1", 15, 0},
    {HX_DOMOVIA_DEVICE "mischomecontrol:1", 15, 0},
    {HX_DOMOVIA_DEVICE "avmisc:1", 15, 0},
};

#undef HX_DOMOVIA_DEVICE

namespace
{
const int kFirstIOPort = 3481;
const int kDevice_Num_Reserved = 1000000;  // numbers from here on never move the next number
// Creation times outside this window are not taken from the document.
const time_t kCreatedMin = 1293140930;

// Integer keys may be stored as numbers or as decimal texts.
using SceneJson::IntOf;

using SceneJson::TextOf;

// Adds a member whose name is a literal (kept by the object without a copy): the records made
// for every service of every device need no copy of the same few names each.
void AddLiteralKey(json_object* pObject, const char* sLiteral, json_object* pValue)
{
    json_object_object_add_ex(pObject, sLiteral, pValue, JSON_C_OBJECT_ADD_CONSTANT_KEY);
}

using SceneJson::MemberAsText;
}  // namespace

bool UserData::ParseDevices(json_object* pArray, bool& bChanged)
{
    if (!pArray || !json_object_is_type(pArray, json_type_array))
        return true;
    for (size_t i = 0; i < json_object_array_length(pArray);)
    {
        json_object* pEntry = json_object_array_get_idx(pArray, i);
        // A null is the place of a device deleted by an older build: clients read every element.
        if (!pEntry)
        {
            json_object_array_del_idx(pArray, i, 1);
            continue;
        }
        if (ParseDevice(pEntry, bChanged))
        {
            ++i;
            continue;
        }
        HX::LoggerWrapper::GetInstance()->Write(1, "UserData::ParseDevices deleting dummy device %d", int(i));
        json_object_array_del_idx(pArray, i, 1);
    }
    return true;
}

Device_Basic* UserData::ParseDevice(json_object* pEntry, bool& bChanged)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    if (!pEntry || !json_object_is_type(pEntry, json_type_object))
        return nullptr;
    json_object* pId = nullptr;
    if (!json_object_object_get_ex(pEntry, "id", &pId) || !pId)
        return nullptr;
    const int iDevice_Num = IntOf(pId);
    if (iDevice_Num == 0)
        return nullptr;

    Device_Basic* pDevice = new Device_Basic(m_pJobHandler, iDevice_Num, pEntry);
    if (m_hxc_Device_Basic.Assign(pDevice, iDevice_Num, nullptr, false, 0) < 0)
    {
        delete pDevice;
        return nullptr;
    }
    if (iDevice_Num >= m_iDevice_Num_Next && iDevice_Num < kDevice_Num_Reserved)
        m_iDevice_Num_Next = iDevice_Num + 1;
    // The highest number loaded: devices above it were created since, and the device networks
    // leave those to the jobs that create them.
    if (iDevice_Num > m_iDevice_Num_Max && iDevice_Num < kDevice_Num_Reserved)
        m_iDevice_Num_Max = iDevice_Num;

    // An older key is converted after the walk: the walk must not change the object it iterates.
    enum
    {
        CONVERT_NONE,
        CONVERT_PLUGIN,
        CONVERT_INVISIBLE
    } eConvert = CONVERT_NONE;
    int iConvertValue = 0;
    const char* sUdn = nullptr;

    json_object_object_foreach(pEntry, sKey, pValue)
    {
        if (!pValue)
            continue;
        const bool bString = json_object_is_type(pValue, json_type_string);
        if (strcmp(sKey, "device_type") == 0)
        {
            if (bString)
                pDevice->m_sDeviceType_set(TextOf(pValue), false);
        }
        else if (strcmp(sKey, "name") == 0)
        {
            if (bString)
            {
                pDevice->m_sDescription_set(TextOf(pValue), false);
                pLog->Write(10, "\tDevice %d Description: %s", iDevice_Num, pDevice->m_sDescription.c_str());
            }
        }
        else if (strcmp(sKey, "altid") == 0)
            pDevice->m_sID_set(TextOf(pValue), false);
        else if (strcmp(sKey, "id_parent") == 0)
            pDevice->m_iDevice_Num_Parent = IntOf(pValue);
        else if (strcmp(sKey, "room") == 0)
            pDevice->m_iRoom_Num_set(IntOf(pValue), false);
        else if (strcmp(sKey, "plugin") == 0)
            pDevice->m_iPlugin_Num_set(IntOf(pValue), false);
        else if (strcmp(sKey, "category_num") == 0)
            pDevice->m_iCategory_Num_set(IntOf(pValue), false);
        else if (strcmp(sKey, "subcategory_num") == 0)
            pDevice->m_iSubCategory_Num_set(IntOf(pValue), false);
        else if (strcmp(sKey, "pnp") == 0)
            pDevice->m_iPnpID_set(IntOf(pValue), false);
        else if (strcmp(sKey, "embedded") == 0)
            pDevice->m_bEmbedded = IntOf(pValue) == 1;
        else if (strcmp(sKey, "invisible") == 0)
            pDevice->m_bInvisible = IntOf(pValue) == 1;
        else if (strcmp(sKey, "hidden") == 0)
            pDevice->m_bHidden = IntOf(pValue) == 1;
        else if (strcmp(sKey, "disabled") == 0)
            pDevice->m_bDisabled = IntOf(pValue) == 1;
        else if (strcmp(sKey, "restricted") == 0)
            pDevice->m_bRestricted = IntOf(pValue) == 1;
        else if (strcmp(sKey, "nobulk") == 0)
            pDevice->m_bNoBulk = IntOf(pValue) == 1;
        else if (strcmp(sKey, "no_child_sync") == 0)
            pDevice->m_bNoChildSync = IntOf(pValue) == 1;
        else if (strcmp(sKey, "manufacturer") == 0)
            pDevice->m_sManufacturer_set(TextOf(pValue), false);
        else if (strcmp(sKey, "model") == 0)
            pDevice->m_sModel_set(TextOf(pValue), false);
        else if (strcmp(sKey, "ip") == 0)
            pDevice->m_sIP_set(TextOf(pValue), false);
        else if (strcmp(sKey, "mac") == 0)
            pDevice->m_sMacAddress_set(TextOf(pValue), false);
        else if (strcmp(sKey, "username") == 0)
            pDevice->m_sUsername_set(TextOf(pValue), false);
        else if (strcmp(sKey, "password") == 0)
            pDevice->m_sPassword_set(TextOf(pValue), false);
        else if (strcmp(sKey, "device_file") == 0)
            pDevice->m_sUpnpDevFilename_set(TextOf(pValue), false);
        else if (strcmp(sKey, "device_json") == 0)
            pDevice->m_sDevJsonFilename_set(TextOf(pValue), false);
        else if (strcmp(sKey, "impl_file") == 0)
            pDevice->m_sUpnpImplFilename_set(TextOf(pValue), false);
        else if (strcmp(sKey, "udn") == 0)
            sUdn = json_object_get_string(pValue);
        else if (strcmp(sKey, "states") == 0)
            Device_Basic::HoldJson(pDevice->m_pJson_States, pValue);
        else if (strcmp(sKey, "time_created") == 0)
        {
            const long t = IntOf(pValue);
            if (t >= kCreatedMin && t <= KolderClock::kMaxValidTime)
                pDevice->m_tCreated = time_t(t);
        }
        else if (strcmp(sKey, "PK_Plugin") == 0)
        {
            eConvert = CONVERT_PLUGIN;
            iConvertValue = IntOf(pValue);
            break;
        }
        else if (strcmp(sKey, "Invisible") == 0)
        {
            eConvert = CONVERT_INVISIBLE;
            iConvertValue = IntOf(pValue);
            break;
        }
    }

    if (eConvert != CONVERT_NONE)
    {
        // The older key becomes its current form; the loader then writes the document and
        // restarts, and the next load reads the entry whole.
        if (eConvert == CONVERT_PLUGIN)
        {
            pDevice->m_iPlugin_Num_set(iConvertValue, true);
            json_object_object_del(pEntry, "PK_Plugin");
        }
        else
        {
            const bool bInvisible = iConvertValue == 1;
            if (bInvisible != pDevice->m_bInvisible)
            {
                pDevice->m_bInvisible = bInvisible;
                SetDeviceAttributeInDB(pDevice, "invisible", bInvisible ? "1" : "0");
            }
            json_object_object_del(pEntry, "Invisible");
        }
        bChanged = true;
        return pDevice;
    }

    // The device's inventory record: number, name, room, contact failure.
    if (!m_sSignature_Devices.empty())
        m_sSignature_Devices += ",";
    m_sSignature_Devices += std::to_string(iDevice_Num) + "," + pDevice->m_sDescription + "," +
                            std::to_string(pDevice->m_iRoom_Num) + "," + std::to_string(pDevice->m_iLastContactFailed);

    if (sUdn && m_pJobHandler)
    {
        // The network UPnP device this device stands for; made here when discovery has not seen
        // it yet. The engine's list owns it, and "upnp_devices" remembers it.
        hxc& list = m_pJobHandler->m_hxc_UPnPDevice;
        UPnPDevice* pUPnPDevice = static_cast<UPnPDevice*>(list.GetString(sUdn));
        if (!pUPnPDevice)
        {
            pUPnPDevice = new UPnPDevice(m_pJobHandler, sUdn, nullptr, nullptr, nullptr, nullptr, pDevice);
            if (list.Assign(pUPnPDevice, -1, sUdn, false, 0) < 0)
            {
                delete pUPnPDevice;
                pUPnPDevice = nullptr;
            }
        }
        if (pUPnPDevice)
        {
            pUPnPDevice->m_pDevice_Basic = pDevice;
            pDevice->m_pUPnPDevice = pUPnPDevice;
            AddUPnPDevice(pUPnPDevice);
        }
    }

    if ((pDevice->m_iCategory_Num == CATEGORY_NONE || pDevice->m_iCategory_Num == CATEGORY_INTERFACE ||
         pDevice->m_iSubCategory_Num == -1) &&
        !pDevice->m_sDeviceType.empty())
        UpdateCategory(pDevice);
    // A device of a deleted room would point at nothing; it goes back to no room. On batteries
    // the rooms are not read, so the check would empty every room.
    if (pDevice->m_iRoom_Num != 0 && !g_bRunningOnBatteries && !m_hxc_Room.GetInt(pDevice->m_iRoom_Num))
        pDevice->m_iRoom_Num_set(0, true);

    pDevice->UpdateShortData();
    pLog->Write(10, "Parsing device %d: template %s controlled via %d room %d IPaddress %s mac %s disabled %d",
                iDevice_Num, pDevice->m_sDeviceType.c_str(), pDevice->m_iDevice_Num_Parent, pDevice->m_iRoom_Num,
                pDevice->m_sIP.c_str(), pDevice->m_sMacAddress.c_str(), int(pDevice->m_bDisabled));
    return pDevice;
}

Device_Basic* UserData::CreateDevice(const char* sDeviceType, const char* sAltID, const char* sName,
                                     const char* sDeviceFile, const char* sDeviceJson, const char* sImplFile,
                                     const char* sIP, const char* sMac, int iDevice_Num_Parent, int iRoom_Num,
                                     int iPlugin_Num, const char* sVariables, int iPnp)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_pJson_Devices || !json_object_is_type(m_pJson_Devices, json_type_array))
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "UserData::CreateDevice Cannot find device node");
        return nullptr;
    }
    // Every caller (requests, plug-ins, peers, the device networks) comes here: a device whose
    // texts the document cannot take is not made at all.
    if (AdmitNewDevice("UserData::CreateDevice", sDeviceType, sAltID, sName, sDeviceFile, sDeviceJson, sImplFile, sIP,
                       sMac, sVariables))
        return nullptr;
    const int iDevice_Num = m_iDevice_Num_Next++;
    Device_Basic* pDevice = new Device_Basic(m_pJobHandler, iDevice_Num, nullptr);

    std::string sType = StringUtils::Or(sDeviceType, "");
    if (sType.empty() && sDeviceFile)
    {
        for (const DeviceTypeByFile& row : g_DeviceType)
        {
            if (strcmp(row.m_sDeviceFile, sDeviceFile) == 0)
            {
                sType = row.m_sDeviceType;
                break;
            }
        }
    }
    if (!sType.empty())
        pDevice->m_sDeviceType_set(sType, false);

    if (iDevice_Num_Parent)
    {
        pDevice->m_iDevice_Num_Parent = iDevice_Num_Parent;
        pDevice->m_pDevice_Basic_Parent = m_hxc_Device_Basic_Find(iDevice_Num_Parent);
    }
    if (sName)
        pDevice->m_sDescription_set(sName, false);
    if (sAltID)
        pDevice->m_sID_set(sAltID, false);
    if (sDeviceFile)
        pDevice->m_sUpnpDevFilename_set(sDeviceFile, false);
    if (sDeviceJson)
        pDevice->m_sDevJsonFilename_set(sDeviceJson, false);
    if (sImplFile)
        pDevice->m_sUpnpImplFilename_set(sImplFile, false);
    if (sMac)
        pDevice->m_sMacAddress_set(sMac, false);
    if (sIP)
        pDevice->m_sIP_set(sIP, false);
    if (iPnp)
        pDevice->m_iPnpID_set(iPnp, false);
    auto itRoom = m_mapRenumber_Rooms.find(iRoom_Num);
    pDevice->m_iRoom_Num_set(itRoom != m_mapRenumber_Rooms.end() ? itRoom->second : iRoom_Num, false);
    pDevice->m_iPlugin_Num_set(iPlugin_Num, false);

    const time_t tNow = KolderClock::Now();
    if (KolderClock::IsValidTime(m_tLoadTime) && KolderClock::IsValidTime(tNow))
        pDevice->m_tCreated = tNow;

    FixupNewlyCreatedDevice(pDevice);
    if (m_hxc_Device_Basic.Assign(pDevice, iDevice_Num, nullptr, false, 0) < 0)
    {
        delete pDevice;
        return nullptr;
    }
    if (pDevice->m_pDevice_Basic_Parent)
        pDevice->m_pDevice_Basic_Parent->m_hxc_Device_Basic_children.Assign(pDevice, iDevice_Num, nullptr, false, 0);

    json_object* pEntry = OutputJSON_Device(pDevice, iPnp != 0);
    json_object_array_add(m_pJson_Devices, pEntry);
    Device_Basic::HoldJson(pDevice->m_pJson_UserData, pEntry);
    json_object* pStates = nullptr;
    if (json_object_object_get_ex(pEntry, "states", &pStates))
        Device_Basic::HoldJson(pDevice->m_pJson_States, pStates);

    if (sVariables)
        pDevice->SetVariables(sVariables, true, iPnp != 0);
    FixupPrimaryKeyNumbers();
    UpdateCategory(pDevice);
    lock.Release();

    HX::LoggerWrapper::GetInstance()->Write(
        10,
        "UserData::CreateDevice Created %d parent %d template %s/%s/%s/%s category %d ID %s ip %s/%s room %d plugin "
        "%d/%d",
        iDevice_Num, iDevice_Num_Parent, pDevice->m_sDeviceType.c_str(), pDevice->m_sDevJsonFilename.c_str(),
        pDevice->m_sUpnpDevFilename.c_str(), pDevice->m_sUpnpImplFilename.c_str(), pDevice->m_iCategory_Num,
        pDevice->m_sID.c_str(), pDevice->m_sIP.c_str(), pDevice->m_sMacAddress.c_str(), pDevice->m_iRoom_Num,
        pDevice->m_iPlugin_Num, pDevice->m_iPnpID);
    DataIsDirty("CreateDevice", true);
    // Whoever made it (a network's inclusion or report, a request), the device takes actions at
    // once, as the devices brought up at start-up do.
    if (m_pJobHandler && m_pJobHandler->m_bDevicesBuilt)
        m_pJobHandler->StartRuntimeDevice(pDevice);
    return pDevice;
}

void UserData::UpdateCategory(Device_Basic* pDevice)
{
    if (!pDevice)
        return;
    for (const DeviceCategoryByType& row : g_DeviceCategories)
    {
        if (pDevice->m_sDeviceType != row.m_sDeviceType)
            continue;
        pDevice->m_iCategory_Num_set(row.m_iCategory, true);
        pDevice->m_iSubCategory_Num_set(row.m_iSubCategory, true);
        SetDeviceAttributeInDB_int(pDevice, "category_num", row.m_iCategory);
        SetDeviceAttributeInDB_int(pDevice, "subcategory_num", row.m_iSubCategory);
        DataIsDirty("Category", false);
        return;
    }
}

void UserData::FixupNewlyCreatedDevice(Device_Basic* pDevice)
{
    if (!pDevice || pDevice->m_sDeviceType != kSerialPortType)
        return;
    if (pDevice->GetVariable_int(kHaDevice, "IOPort", 0) != 0)
        return;
    pDevice->SetVariable(kHaDevice, "IOPort", std::to_string(GetIOPort(pDevice)).c_str());
}

int UserData::GetIOPort(Device_Basic* pDevice)
{
    for (int iPort = kFirstIOPort;; ++iPort)
    {
        bool bUsed = false;
        for (int i = 0; i < m_hxc_Device_Basic.m_iCount && !bUsed; ++i)
        {
            Device_Basic* p = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
            bUsed = p && !p->m_bDeleted && p->GetVariable_int(kHaDevice, "IOPort", 0) == iPort;
        }
        if (!bUsed)
            return iPort;
    }
}

void UserData::SetControlURLs(Device_Basic* pDevice, int iServiceNum, const char* sServiceId,
                              const char* sServiceType, const char* sControlURL, const char* sEventURL)
{
    if (!pDevice || !sServiceId)
        return;
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!pDevice->m_pJson_UserData)
        return;
    json_object* pURLs = nullptr;
    if (!json_object_object_get_ex(pDevice->m_pJson_UserData, "ControlURLs", &pURLs) ||
        !json_object_is_type(pURLs, json_type_object))
    {
        pURLs = json_object_new_object();
        json_object_object_add(pDevice->m_pJson_UserData, "ControlURLs", pURLs);
    }
    Device_Basic::HoldJson(pDevice->m_pJson_ControlURLs, pURLs);

    // The URLs of a peer controller's service survive a renumbering of our own services.
    std::string sForeignControl, sForeignEvent, sForeignType;
    std::vector<std::string> vectRemove;
    json_object_object_foreach(pURLs, sOldKey, pOld)
    {
        const char* sService = pOld ? MemberAsText(pOld, "service") : nullptr;
        if (!sService || strcmp(sService, sServiceId) != 0)
            continue;
        if (const char* s = MemberAsText(pOld, "Foreign_ControlURL"))
            sForeignControl = s;
        if (const char* s = MemberAsText(pOld, "Foreign_EventURL"))
            sForeignEvent = s;
        if (const char* s = MemberAsText(pOld, "serviceType"))
            sForeignType = s;
        vectRemove.push_back(sOldKey);
    }
    for (const std::string& sKey : vectRemove)
        json_object_object_del(pURLs, sKey.c_str());

    json_object* pRecord = json_object_new_object();
    AddLiteralKey(pRecord, "service", json_object_new_string(sServiceId));
    AddLiteralKey(pRecord, "serviceType", json_object_new_string(StringUtils::Or(sServiceType, "")));
    AddLiteralKey(pRecord, "ControlURL", json_object_new_string(StringUtils::Or(sControlURL, "")));
    AddLiteralKey(pRecord, "EventURL", json_object_new_string(StringUtils::Or(sEventURL, "")));
    if (!sForeignControl.empty())
        AddLiteralKey(pRecord, "Foreign_ControlURL", json_object_new_string(sForeignControl.c_str()));
    if (!sForeignEvent.empty())
        AddLiteralKey(pRecord, "Foreign_EventURL", json_object_new_string(sForeignEvent.c_str()));
    if (!sForeignType.empty())
        AddLiteralKey(pRecord, "serviceType", json_object_new_string(sForeignType.c_str()));
    json_object_object_add(pURLs, ("service_" + std::to_string(iServiceNum)).c_str(), pRecord);
}

void UserData::CleanupDevices()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    for (int i = 0; i < m_hxc_Device_Basic.m_iCount; ++i)
    {
        Device_Basic* pDevice = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
        if (!pDevice)
            continue;

        // The device's IO device, and the path of its serial port when that port is one of this
        // controller's own.
        const int iIODevice = pDevice->GetVariable_int(kHaDevice, "IODevice", 0);
        Device_Basic* pIODevice = iIODevice ? m_hxc_Device_Basic_Find(iIODevice) : nullptr;
        bool bPathSet = false;
        if (pIODevice)
        {
            pDevice->SetVariable(kHaDevice, "IODeviceXRef", std::to_string(iIODevice).c_str());
            const char* sPath = pIODevice->GetVariable(kSerialPort, "path", false);
            Device_Basic* pPortParent = pIODevice->m_pDevice_Basic_Parent;
            if (sPath && pPortParent && atoi(pPortParent->m_sID.c_str()) == m_iPK_AccessPoint)
            {
                const std::string sCopy = sPath;
                pDevice->SetVariable(kHaDevice, "IOPortPath", sCopy.c_str());
                bPathSet = true;
            }
        }
        if (!bPathSet)
        {
            const char* sOldPath = pDevice->GetVariable(kHaDevice, "IOPortPath", false);
            if (sOldPath && sOldPath[0])
                pDevice->SetVariable(kHaDevice, "IOPortPath", "");
        }

        if (pDevice->m_sDeviceType == kGatewayType)
            BuildForeignQuelo(pDevice);

        // An embedded child lives in its parent's room unless the parent says otherwise.
        Device_Basic* pParent = pDevice->m_pDevice_Basic_Parent;
        if (pDevice->m_bEmbedded && pParent)
        {
            const char* sSameRoom = pParent->GetVariable(kHaDevice, "ChildrenSameRoom", false);
            if (!sSameRoom)
            {
                pParent->SetVariable(kHaDevice, "ChildrenSameRoom", "1");
                sSameRoom = "1";
            }
            if (sSameRoom[0] == '1' && pDevice->m_iRoom_Num != pParent->m_iRoom_Num)
                pDevice->m_iRoom_Num_set(pParent->m_iRoom_Num, true);
        }
    }
}

Device_Basic* UserData::m_hxc_Device_Basic_FindByUdn(const char* sUdn)
{
    for (int i = 0; sUdn && i < m_hxc_Device_Basic.m_iCount; ++i)
    {
        Device_Basic* p = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
        if (p && p->m_pUPnPDevice && p->m_pUPnPDevice->m_sUDN == sUdn)
            return p;
    }
    return nullptr;
}

Device_Basic* UserData::m_hxc_Device_Basic_FindByMac(const char* sMac)
{
    if (!sMac || !sMac[0])
        return nullptr;
    const std::string sUpper = StringUtils::ToUpper(sMac);
    for (int i = 0; i < m_hxc_Device_Basic.m_iCount; ++i)
    {
        Device_Basic* p = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
        if (p && p->m_sMacAddress == sUpper)
            return p;
    }
    return nullptr;
}

Device_Basic* UserData::m_hxc_Device_Basic_FindByIp(const char* sIp)
{
    for (int i = 0; sIp && i < m_hxc_Device_Basic.m_iCount; ++i)
    {
        Device_Basic* p = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
        if (p && p->m_sIP == sIp)
            return p;
    }
    return nullptr;
}

Device_Basic* UserData::m_hxc_Device_Basic_FindByType(const char* sDeviceType)
{
    for (int i = 0; sDeviceType && i < m_hxc_Device_Basic.m_iCount; ++i)
    {
        Device_Basic* p = static_cast<Device_Basic*>(m_hxc_Device_Basic.m_pPointers[i]);
        if (p && p->m_sDeviceType == sDeviceType)
            return p;
    }
    return nullptr;
}
}  // namespace HX

// HX::Device_Hubrix: the services a device description lists, and the device type's static data.
#include <stdlib.h>
#include <string.h>

#include <json-c/json.h>

#include <ixml.h>

#include "Devices/IxmlNodeOf.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// The text of the element sName found anywhere below pNode, or null.
const char* TextAnywhere(IXML_Node* pNode, const char* sName)
{
    return UPnPService::ElementText(JobHandler_Hubrix::GetChildNodeByName(pNode, sName, true));
}

// Number of element children of pNode.
int ElementChildren(IXML_Node* pNode)
{
    int iCount = 0;
    for (IXML_Node* p = ixmlNode_getFirstChild(pNode); p; p = ixmlNode_getNextSibling(p))
        iCount += ixmlNode_getNodeType(p) == eELEMENT_NODE ? 1 : 0;
    return iCount;
}

// Takes the control and event URL numbered n from the engine's counter and writes them into pService.
int NextServiceUrls(JobHandler_Hubrix* pEngine, IXML_Element* pService, std::string& sControlURL,
                    std::string& sEventURL)
{
    const int iServiceNum = pEngine->m_iNextServiceNum++;
    sControlURL = "/upnp/control/dev_" + std::to_string(iServiceNum);
    sEventURL = "/upnp/event/dev_" + std::to_string(iServiceNum);
    JobHandler_Hubrix::SetChildNode(pService, "controlURL", sControlURL.c_str());
    JobHandler_Hubrix::SetChildNode(pService, "eventSubURL", sEventURL.c_str());
    return iServiceNum;
}

struct DefaultName
{
    const char* sDeviceType;
    const char* sName;
};

// Names given to a device that has none, by device type; searched from the top.
const DefaultName kDefaultNames[] = {
    {"urn:schemas-upnp-org:device:BinaryLight:1", "_Appliance Module"},
    {"urn:schemas-upnp-org:device:DimmableLight:1", "_Dimmable Light"},
    {"urn:schemas-upnp-org:device:HVAC_ZoneThermostat:1", "_Thermostat"},
    {"urn:schemas-domovia-com:device:HumiditySensor:1", "_Humidity Sensor"},
    {"urn:schemas-domovia-com:device:MultiIO:1", "_Multi IO"},
    {"urn:schemas-domovia-com:device:DoorLock:1", "_Door Lock"},
    {"urn:schemas-domovia-com:device:DoorSensor:1", "_Door & Window Sensor"},
    {"urn:schemas-domovia-com:device:ZWaveNetwork:1", "_ZWave Interface"},
    {"urn:schemas-domovia-com:device:TemperatureSensor:1", "_Temperature Sensor"},
    {"urn:schemas-domovia-com:device:TempLeakSensor:1", "_GET_LANG(temp_leak_sensor,Temperature + Leak Sensor)"},
    {"urn:schemas-domovia-com:device:Relay:1", "_GET_LANG(relay,Relay)"},
    {"urn:schemas-domovia-com:device:MotionSensor:1", "_Motion Sensor"},
    {"urn:schemas-domovia-com:device:SmokeSensor:1", "_Smoke Sensor"},
    {"urn:schemas-domovia-com:device:GenericSensor:1", "_GET_LANG(generic_sensor,sensor)"},
    {"urn:schemas-domovia-com:device:LightSensor:1", "_Light Sensor"},
    {"urn:schemas-domovia-com:device:IrTransmitter:1", "_IR Transmitter"},
    {"urn:schemas-domovia-com:device:WindowCovering:1", "_Window Covering"},
    {"urn:schemas-domovia-com:device:GenericIO:1", "_Generic IO"},
    {"urn:schemas-domovia-com:device:RemoteControl:1", "_Remote Control"},
    {"urn:schemas-domovia-com:device:ComboDevice:1", "_Combo Device"},
    {"urn:schemas-upnp-org:device:DigitalSecurityCamera:1", "_Camera"},
    // The serial port's type is in the org domain, unlike its neighbours.
    {"urn:domovia-org:device:SerialPort:1", "_Serial Port"},
    {"urn:schemas-domovia-com:device:SceneController:1", "_Scene Controller"},
    {"urn:schemas-domovia-com:device:SceneControllerLED:1",
     "_GET_LANG(scene_controller_led,Scene Controller with indicator)"},
    {"urn:schemas-domovia-com:device:Siren:1", "_Siren"},
    {"urn:schemas-domovia-com:device:tv:1", "_Tv"},
    {"urn:schemas-domovia-com:device:cable:1", "_Cable"},
    {"urn:schemas-domovia-com:device:satellite:1", "_Satellite"},
    {"urn:schemas-domovia-com:device:videoaccessory:1", "_Video Accessory"},
    {"urn:schemas-domovia-com:device:vcrdvd:1", "_VCR/DVD"},
    {"urn:schemas-domovia-com:device:dvdbluray:1", "_DVD/Blu-Ray"},
    {"urn:schemas-domovia-com:device:receiver:1", "_Receiver"},
    {"urn:schemas-domovia-com:device:amp:1", "_Amp"},
    {"urn:schemas-domovia-com:device:cd:1", "_CD"},
    {"urn:schemas-domovia-com:device:mischomecontrol:1", "_Misc Home Control"},
    {"urn:schemas-domovia-com:device:avmisc:1", "_AV Misc"},
    {"urn:schemas-domovia-com:device:Irrigation:1", "_GET_LANG(irrigation_controller,Irrigation Controller)"},
};
}  // namespace

const char* Device_Hubrix::DefaultName(const std::string& sDeviceType)
{
    for (const auto& entry : kDefaultNames)
        if (sDeviceType == entry.sDeviceType)
            return entry.sName;
    return nullptr;
}

bool Device_Hubrix::CreateServices()
{
    auto* pLog = LoggerWrapper::GetInstance();
    Device_Basic* pDevice = m_pDevice_Basic;
    JobHandler_Hubrix* pEngine = pDevice ? pDevice->m_pJobHandler_Hubrix : nullptr;
    if (!pEngine || !pEngine->m_pUserData)
        return false;
    const int iDevice_Num = pDevice->m_iDevice_Num;

    if (!m_pDevice_Interface)
    {
        pLog->Write(2,
                    "Device_Hubrix::CreateServices device %d doesn't have interface, using topmost device interface",
                    iDevice_Num);
        Device_Basic* pTop = pDevice->m_pDevice_Basic_TopMost();
        if (pTop && pTop->m_pDevice_Hubrix)
            m_pDevice_Interface = pTop->m_pDevice_Hubrix->m_pDevice_Interface;
    }
    if (!m_pDevice_Interface || (m_pDevice_Interface->m_bFailedToLoad && !m_pDevice_Interface->m_bWaitingForDownload))
    {
        pLog->Write(1, "Device_Hubrix::CreateServices Aborting device %d because the topmost device has no interface",
                    iDevice_Num);
        return false;
    }
    if (m_pDevice_Interface->m_bFailedToLoad)
    {
        pLog->Write(2,
                    "Device_Hubrix::CreateServices Aborting device %d because the topmost device interface hasn't "
                    "been downloaded yet",
                    iDevice_Num);
        return false;
    }
    // Without a loaded description there is no service to create; the rest still applies.
    IXML_Element* pServiceList =
        m_pDeviceDoc ? JobHandler_Hubrix::GetChildNodeByName(AsNode(m_pDeviceDoc), "serviceList", true) : nullptr;
    if (pServiceList)
    {
        IXML_Node* pChild = ixmlNode_getFirstChild(AsNode(pServiceList));
        while (pChild)
        {
            IXML_Node* pNext = ixmlNode_getNextSibling(pChild);
            const char* sName = ixmlNode_getNodeName(pChild);
            if (ixmlNode_getNodeType(pChild) == eELEMENT_NODE && sName && strcmp(sName, "service") == 0)
            {
                UPnPService* pService = CreateService(reinterpret_cast<IXML_Element*>(pChild));
                if (!pService)
                {
                    pLog->Write(1, "Device_Hubrix::CreateServices removing incomplete service from %d", iDevice_Num);
                    IXML_Node* pRemoved = nullptr;
                    if (ixmlNode_removeChild(AsNode(pServiceList), pChild, &pRemoved) == IXML_SUCCESS)
                        ixmlNode_free(pRemoved);
                }
                else
                    pLog->Write(10, "Device_Hubrix::CreateServices %d=%p", iDevice_Num, pService);
            }
            pChild = pNext;
        }
    }
    else if (m_pDeviceDoc)
    {
        IXML_Element* pDeviceElement = JobHandler_Hubrix::GetChildNodeByName(AsNode(m_pDeviceDoc), "device", true);
        IXML_Element* pNew = nullptr;
        if (pDeviceElement && ixmlDocument_createElementEx(m_pDeviceDoc, "serviceList", &pNew) == IXML_SUCCESS && pNew)
        {
            if (ixmlNode_appendChild(AsNode(pDeviceElement), AsNode(pNew)) == IXML_SUCCESS)
                pServiceList = pNew;
            else
                ixmlElement_free(pNew);
        }
    }

    // Every device offers the generic HaDevice1 service, even one whose description lists none.
    if (pServiceList && ElementChildren(AsNode(pServiceList)) == 0)
    {
        IXML_Element* pService = nullptr;
        if (ixmlDocument_createElementEx(m_pDeviceDoc, "service", &pService) == IXML_SUCCESS && pService)
        {
            if (ixmlNode_appendChild(AsNode(pServiceList), AsNode(pService)) == IXML_SUCCESS)
            {
                JobHandler_Hubrix::SetChildNode(pService, "serviceType", kHaDeviceServiceType);
                JobHandler_Hubrix::SetChildNode(pService, "serviceId", kHaDevice);
                JobHandler_Hubrix::SetChildNode(pService, "SCPDURL", "S_HaDevice1.xml");
                std::string sControlURL, sEventURL;
                NextServiceUrls(pEngine, pService, sControlURL, sEventURL);
            }
            else
                ixmlElement_free(pService);
        }
    }

    int iServices = 0;
    for (int i = 0; i < pDevice->m_hxc_Device_Service.m_iCount; ++i)
        iServices += pDevice->m_hxc_Device_Service.m_pPointers[i] ? 1 : 0;
    pLog->Write(10, "Device_Hubrix::CreateServices %d # of services %d", iDevice_Num, iServices);

    if (m_pDeviceDoc)
    {
        if (const char* sDeviceType = TextAnywhere(AsNode(m_pDeviceDoc), "deviceType"))
        {
            if (pDevice->m_sDeviceType != sDeviceType)
                pDevice->m_sDeviceType_set(sDeviceType, true);
        }
        for (const char* sKey : {"commUse", "commProv"})
        {
            if (const char* sValue = TextAnywhere(AsNode(m_pDeviceDoc), sKey))
                pEngine->m_pUserData->SetDeviceAttributeInDB(pDevice, sKey, sValue);
        }
    }
    if (pDevice->m_sDescription.empty() && !pDevice->m_sDeviceType.empty())
    {
        if (const char* sName = DefaultName(pDevice->m_sDeviceType))
            pDevice->m_sDescription_set(sName, true);
    }

    CreateStaticData();
    return true;
}

UPnPService* Device_Hubrix::DescribeService(JobHandler_Hubrix* pEngine, IXML_Element* pService, int iDevice_Num,
                                            const char* sWho, bool* pbNew)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (pbNew)
        *pbNew = false;
    if (!pEngine || !pService)
        return nullptr;
    IXML_Element* pServiceType = JobHandler_Hubrix::GetChildNodeByName(AsNode(pService), "serviceType", false);
    IXML_Element* pServiceId = JobHandler_Hubrix::GetChildNodeByName(AsNode(pService), "serviceId", false);
    IXML_Element* pSCPDURL = JobHandler_Hubrix::GetChildNodeByName(AsNode(pService), "SCPDURL", false);
    const char* sServiceType = UPnPService::ElementText(pServiceType);
    const char* sServiceId = UPnPService::ElementText(pServiceId);
    const char* sSCPDURL = UPnPService::ElementText(pSCPDURL);
    if (!sServiceType || !*sServiceType || !sServiceId || !*sServiceId || !sSCPDURL || !*sSCPDURL)
    {
        pLog->Write(1, "Device_Hubrix::CreateService %d incomplete service %s/%s/%s", iDevice_Num,
                    sServiceType ? sServiceType : "", sServiceId ? sServiceId : "", sSCPDURL ? sSCPDURL : "");
        return nullptr;
    }

    auto* pUPnPService = static_cast<UPnPService*>(pEngine->m_hxc_UPnPService.GetString(sServiceId));
    if (pUPnPService)
    {
        // One description per service id: a device may not give a known id another meaning.
        if (pUPnPService->m_sServiceType != sServiceType || pUPnPService->m_sSCPDURL != sSCPDURL)
        {
            pLog->Write(1, "Device_Hubrix::CreateService %d service type/url don't match for %s", iDevice_Num,
                        sServiceId);
            return nullptr;
        }
        return pUPnPService;
    }
    const std::string sFile = FileUtils::ValidFileName(FileUtils::FilenameWithoutPath(sSCPDURL, true));
    std::string sBuiltinPath;
    uint32_t iSize = 0;
    char* pText = ReadDeviceFile(sFile, sBuiltinPath, iSize);
    if (!pText)
    {
        if (IsBareName(sFile))
            pEngine->m_sMissingFile_set(sBuiltinPath.c_str());
        pLog->Write(1, "Device_Hubrix::CreateService can't load %s for %d/%s", sBuiltinPath.c_str(), iDevice_Num,
                    sWho ? sWho : "");
        return nullptr;
    }
    int iResult = 0;
    IXML_Document* pDocument = ParseDeviceText(pText, iResult);
    if (!pDocument)
    {
        pLog->Write(1, "Device_Hubrix::CreateService can't parse xml %s for %d/%s", sBuiltinPath.c_str(),
                    iDevice_Num, sWho ? sWho : "");
        return nullptr;
    }
    pUPnPService = new UPnPService(pEngine, pServiceType, pServiceId, pSCPDURL, pDocument);
    if (pEngine->m_hxc_UPnPService.Assign(pUPnPService, -1, sServiceId, false, -1) < 0)
    {
        delete pUPnPService;
        return nullptr;
    }
    if (pbNew)
        *pbNew = true;
    return pUPnPService;
}

UPnPService* Device_Hubrix::CreateService(IXML_Element* pService)
{
    Device_Basic* pDevice = m_pDevice_Basic;
    JobHandler_Hubrix* pEngine = pDevice ? pDevice->m_pJobHandler_Hubrix : nullptr;
    if (!pEngine || !pService)
        return nullptr;
    UPnPService* pUPnPService =
        DescribeService(pEngine, pService, pDevice->m_iDevice_Num, pDevice->m_sDescription.c_str(), nullptr);
    if (!pUPnPService)
        return nullptr;
    const char* sServiceId = pUPnPService->m_sServiceId.c_str();
    const char* sServiceType = pUPnPService->m_sServiceType.c_str();

    if (Device_Service* pDevice_Service = pDevice->GetDevice_Service(sServiceId, true))
        pDevice_Service->m_pUPnPService = pUPnPService;

    std::string sControlURL, sEventURL;
    const int iServiceNum = NextServiceUrls(pEngine, pService, sControlURL, sEventURL);
    if (pEngine->m_pUserData)
        pEngine->m_pUserData->SetControlURLs(pDevice, iServiceNum, sServiceId, sServiceType, sControlURL.c_str(),
                                             sEventURL.c_str());
    return pUPnPService;
}

void Device_Hubrix::CreateStaticData()
{
    auto* pLog = LoggerWrapper::GetInstance();
    Device_Basic* pDevice = m_pDevice_Basic;
    JobHandler_Hubrix* pEngine = pDevice ? pDevice->m_pJobHandler_Hubrix : nullptr;
    if (!pEngine || !pEngine->m_pUserData)
        return;
    const int iDevice_Num = pDevice->m_iDevice_Num;

    std::string sName = pDevice->m_sDevJsonFilename;
    if (sName.empty() && m_pDeviceDoc)
    {
        const char* sStatic = TextAnywhere(AsNode(m_pDeviceDoc), "staticJson");
        if (!sStatic || !*sStatic)
            return;
        sName = sStatic;
        pDevice->m_sDevJsonFilename_set(sName, true);
    }
    if (sName.empty())
        return;

    // The cache keeps every document for the life of the engine; the published objects and the
    // devices' template links point into it.
    auto* pStatic = static_cast<json_object*>(pEngine->m_hxc_StaticData.GetString(sName.c_str()));
    if (!pStatic)
    {
        std::string sBuiltinPath;
        uint32_t iSize = 0;
        char* pText = ReadDeviceFile(sName, sBuiltinPath, iSize);
        if (!pText)
        {
            pLog->Write(1, "Device_Hubrix::CreateStaticData can't load %s for %d/%s", sName.c_str(), iDevice_Num,
                        pDevice->m_sDescription.c_str());
            return;
        }
        json_tokener* pTokener = json_tokener_new();
        pStatic = json_tokener_parse_ex(pTokener, pText, int(iSize));
        const bool bComplete = json_tokener_get_error(pTokener) == json_tokener_success;
        json_tokener_free(pTokener);
        free(pText);
        if (!pStatic || !bComplete)
        {
            json_object_put(pStatic);
            pLog->Write(1, "Device_Hubrix::CreateStaticData failed to parse %s for %d/%s", sName.c_str(), iDevice_Num,
                        pDevice->m_sDescription.c_str());
            return;
        }
        if (pEngine->m_hxc_StaticData.Assign(pStatic, -1, sName.c_str(), false, -1) < 0)
        {
            json_object_put(pStatic);
            return;
        }

        json_object* pPublished = pEngine->m_pUserData->m_pJson_StaticData;
        if (json_object_is_type(pStatic, json_type_array))
        {
            for (size_t i = 0, n = json_object_array_length(pStatic); i < n; ++i)
            {
                json_object* pElement = json_object_array_get_idx(pStatic, i);
                if (!json_object_is_type(pElement, json_type_object))
                    continue;
                json_object_object_add(pElement, "device_type", json_object_new_string(pDevice->m_sDeviceType.c_str()));
                if (pPublished)
                    json_object_array_add(pPublished, json_object_get(pElement));
            }
        }
        else if (json_object_is_type(pStatic, json_type_object))
        {
            json_object_object_add(pStatic, "device_json", json_object_new_string(sName.c_str()));
            if (pPublished)
                json_object_array_add(pPublished, json_object_get(pStatic));
        }
    }

    // Templates for every device of the type, from the cache or not.
    auto Member = [](json_object* pObject, const char* sKey) -> json_object* {
        json_object* p = nullptr;
        return json_object_is_type(pObject, json_type_object) && json_object_object_get_ex(pObject, sKey, &p) ? p
                                                                                                               : nullptr;
    };
    json_object* pSceneList = nullptr;
    json_object* pEventList = nullptr;
    if (json_object_is_type(pStatic, json_type_array))
    {
        for (size_t i = 0, n = json_object_array_length(pStatic); i < n; ++i)
        {
            json_object* pElement = json_object_array_get_idx(pStatic, i);
            if (!pSceneList)
                pSceneList = Member(pElement, "sceneList");
            if (!pEventList)
                pEventList = Member(pElement, "eventList2");
        }
    }
    else
    {
        pSceneList = Member(pStatic, "sceneList");
        pEventList = Member(pStatic, "eventList2");
    }
    // The device keeps its own reference: the cached static JSON may go before it.
    if (pSceneList)
        Device_Basic::HoldJson(pDevice->m_pJson_SceneList, pSceneList);
    if (pEventList)
        Device_Basic::HoldJson(pDevice->m_pJson_EventList, pEventList);
}
}  // namespace HX

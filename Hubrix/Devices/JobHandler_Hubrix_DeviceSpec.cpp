// The controller's root UPnP description: the template "tovan.xml" with the controller's identity,
// every top-level device with its children, and one embedded device per scene.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <json-c/json.h>
#include <ixml.h>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
// The services the template gives the controller itself (its gateway service): their
// descriptions are kept like a device's, so that an answer of the controller's own actions is
// in its service's namespace. The devices' services were parsed before; these are parsed here.
void DescribeRootServices(JobHandler_Hubrix* pEngine, IXML_Element* pDevice)
{
    IXML_Element* pList =
        JobHandler_Hubrix::GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDevice), "serviceList", false);
    for (IXML_Node* p = pList ? ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(pList)) : nullptr; p;
         p = ixmlNode_getNextSibling(p))
    {
        if (ixmlNode_getNodeType(p) != eELEMENT_NODE)
            continue;
        bool bNew = false;
        UPnPService* pService =
            Device_Hubrix::DescribeService(pEngine, reinterpret_cast<IXML_Element*>(p), 0, "tovan.xml", &bNew);
        if (!pService || !bNew)
            continue;
        if (!pService->Parse())
            LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::BuildDeviceSpecification failed to parse %s",
                                                pService->m_sSCPDURL.c_str());
        pService->FreeDoc();
    }
}
}  // namespace

IXML_Document* JobHandler_Hubrix::BuildDeviceSpecification()
{
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sPath = std::string("/etc/vesk-hx/") + "tovan.xml";
    uint32_t iSize = 0;
    char* pText = FileUtils::ReadFileIntoBuffer(sPath, iSize, true);
    if (!pText)
    {
        m_sMissingFile_set("tovan.xml");
        pLog->Write(1, "Device_Hubrix::BuildDeviceSpecification can't load %s", sPath.c_str());
        return nullptr;
    }
    int iResult = 0;
    IXML_Document* pDocument = Device_Hubrix::ParseDeviceText(pText, iResult);
    if (!pDocument)
    {
        pLog->Write(1, "Device_Hubrix::BuildDeviceSpecification ixmlParseBufferEx %s ret %d", sPath.c_str(), iResult);
        return nullptr;
    }
    IXML_Element* pRoot = GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDocument), "root", false);
    IXML_Element* pDevice = pRoot ? GetChildNodeByName(reinterpret_cast<IXML_Node*>(pRoot), "device", false) : nullptr;
    if (!pDevice)
    {
        pLog->Write(1, "Device_Hubrix::BuildDeviceSpecification can't find device tag");
        ixmlDocument_free(pDocument);
        return nullptr;
    }

    DescribeRootServices(this, pDevice);
    SetChildNode(pDevice, "UDN", m_szUDN.c_str());
    SetChildNode(pDevice, "friendlyName", ("Quelo " + std::to_string(m_iPK_AccessPoint)).c_str());
    char sMac[18] = "";
    if (m_pUserData)
    {
        const unsigned char* m = m_pUserData->m_acMAC;
        snprintf(sMac, sizeof(sMac), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    SetChildNode(pDevice, "MacAddress", sMac);

    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        for (int i = 0; i < m_hxc_Device_Hubrix.m_iCount; ++i)
        {
            // Each top-level device brings its children along; one whose Lua side failed to load
            // is offline and not published.
            auto* pDevice_Hubrix = static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.m_pPointers[i]);
            if (pDevice_Hubrix && pDevice_Hubrix->m_pDevice_Basic &&
                !pDevice_Hubrix->m_pDevice_Basic->m_pDevice_Basic_Parent &&
                !(pDevice_Hubrix->m_pDevice_Interface && pDevice_Hubrix->m_pDevice_Interface->m_bFailedToLoad))
                pDevice_Hubrix->AddDeviceToTree(pDevice);
        }
        AddScenesToTree(pDevice);
    }

    // Service descriptions named without a folder are served from the virtual directory.
    IXML_NodeList* pList = ixmlDocument_getElementsByTagName(pDocument, "SCPDURL");
    for (unsigned long i = 0, n = ixmlNodeList_length(pList); i < n; ++i)
    {
        IXML_Node* pText = ixmlNode_getFirstChild(ixmlNodeList_item(pList, i));
        const char* sValue = pText ? ixmlNode_getNodeValue(pText) : nullptr;
        if (sValue && *sValue && !strchr(sValue, '/'))
            ixmlNode_setNodeValue(pText, ("/hxvd/" + std::string(sValue)).c_str());
    }
    ixmlNodeList_free(pList);

    // The event list of the template goes to the user data, with the scenes as the values a
    // scene event may take; it is not published.
    if (IXML_Element* pEventList = GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDocument), "eventList2", true))
    {
        IXML_Node* pText = ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(pEventList));
        const char* sText = pText && ixmlNode_getNodeType(pText) == eTEXT_NODE ? ixmlNode_getNodeValue(pText) : nullptr;
        json_object* pJson = sText ? json_tokener_parse(sText) : nullptr;
        if (!pJson || !json_object_is_type(pJson, json_type_object))
        {
            pLog->Write(1, "JobHandler_Hubrix::BuildDeviceSpecification can't parse: %s", sText ? sText : "");
            json_object_put(pJson);
        }
        else
        {
            KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
            json_object* pValues = pJson;
            for (const char* sKey : {"event_1", "argumentList", "argument_1", "allowedValueList"})
            {
                json_object* pNext = nullptr;
                pValues = pValues && json_object_object_get_ex(pValues, sKey, &pNext) &&
                                  json_object_is_type(pNext, json_type_object)
                              ? pNext
                              : nullptr;
            }
            for (int i = 0; pValues && m_pUserData && i < m_pUserData->m_hxc_Scene.m_iCount; ++i)
            {
                auto* pScene = static_cast<Scene*>(m_pUserData->m_hxc_Scene.m_pPointers[i]);
                if (!pScene)
                    continue;
                std::string sName = StringUtils::AZ09Only(pScene->m_sName, false, false);
                if (!sName.empty() && sName[0] >= '0' && sName[0] <= '9')
                    sName = "_" + sName;
                json_object_object_add(pValues, sName.c_str(),
                                       json_object_new_string(std::to_string(pScene->m_iScene_Num).c_str()));
            }
            if (m_pUserData && m_pUserData->m_pJson_Root)
                json_object_object_add(m_pUserData->m_pJson_Root, "eventList2", pJson);
            else
                json_object_put(pJson);
        }
        IXML_Node* pRemoved = nullptr;
        ixmlNode_removeChild(ixmlNode_getParentNode(reinterpret_cast<IXML_Node*>(pEventList)),
                             reinterpret_cast<IXML_Node*>(pEventList), &pRemoved);
        if (pRemoved)
            ixmlNode_free(pRemoved);
    }
    return pDocument;
}

int JobHandler_Hubrix::AddScenesToTree(IXML_Element* pDevice)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pDevice)
        return 0;
    IXML_Element* pList = GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDevice), "deviceList", false);
    if (!pList)
    {
        IXML_Document* pOwner = reinterpret_cast<IXML_Node*>(pDevice)->ownerDocument;
        IXML_Element* pNew = pOwner ? ixmlDocument_createElement(pOwner, "deviceList") : nullptr;
        if (pNew && ixmlNode_appendChild(reinterpret_cast<IXML_Node*>(pDevice), reinterpret_cast<IXML_Node*>(pNew)) !=
                        IXML_SUCCESS)
            ixmlElement_free(pNew);
        pList = GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDevice), "deviceList", false);
        if (!pList)
            return 0;
    }
    IXML_Document* pRoot = reinterpret_cast<IXML_Node*>(pDevice)->ownerDocument;
    for (int i = 0; m_pUserData && i < m_pUserData->m_hxc_Scene.m_iCount; ++i)
    {
        auto* pScene = static_cast<Scene*>(m_pUserData->m_hxc_Scene.m_pPointers[i]);
        if (!pScene)
            continue;
        IXML_Document* pSceneDoc = GetSceneDocument(pScene);
        if (!pSceneDoc)
        {
            pLog->Write(1, "JobHandler_Hubrix::AddScenesToTree no doc for #%d", pScene->m_iScene_Num);
            continue;
        }
        IXML_NodeList* pDevices = ixmlDocument_getElementsByTagName(pSceneDoc, "device");
        IXML_Node* pSceneDevice = pDevices ? ixmlNodeList_item(pDevices, 0) : nullptr;
        ixmlNodeList_free(pDevices);
        if (!pSceneDevice)
            pLog->Write(1, "JobHandler_Hubrix::AddScenesToTree can't find device tag");
        IXML_Node* pImported = nullptr;
        if (pSceneDevice && (ixmlDocument_importNode(pRoot, pSceneDevice, 1, &pImported) != IXML_SUCCESS || !pImported))
        {
            pLog->Write(1, "JobHandler_Hubrix::AddScenesToTree can't import node %d", pScene->m_iScene_Num);
            if (pImported)
                ixmlNode_free(pImported);
            pImported = nullptr;
        }
        if (pImported && ixmlNode_appendChild(reinterpret_cast<IXML_Node*>(pList), pImported) != IXML_SUCCESS)
        {
            pLog->Write(1, "JobHandler_Hubrix::AddScenesToTree can't append child %d", pScene->m_iScene_Num);
            ixmlNode_free(pImported);
        }
        ixmlDocument_free(pSceneDoc);
    }
    return 1;
}

IXML_Document* JobHandler_Hubrix::GetSceneDocument(Scene* pScene)
{
    if (!pScene)
        return nullptr;
    auto* pLog = LoggerWrapper::GetInstance();
    std::string sPath;
    char* pText = nullptr;
    uint32_t iSize = 0;
    for (const char* sFolder : {"/etc/vesk-hxdl/", "/etc/vesk-hx/"})
    {
        sPath = std::string(sFolder) + "/" + "D_Scene1.xml";
        pText = FileUtils::ReadFileIntoBuffer(sPath, iSize, true);
        if (pText)
            break;
    }
    if (!pText)
    {
        pLog->Write(1, "JobHandler_Hubrix::GetSceneDocument can't load %s", sPath.c_str());
        return nullptr;
    }
    int iResult = 0;
    IXML_Document* pDocument = Device_Hubrix::ParseDeviceText(pText, iResult);
    if (!pDocument)
        return nullptr;

    const std::string sUDN = "uuid:" + GenerateUUID(m_iPK_AccessPoint, pScene->m_iScene_Num, true);
    IXML_Node* pTop = reinterpret_cast<IXML_Node*>(GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDocument), "root", false));
    if (!pTop)
        pTop = reinterpret_cast<IXML_Node*>(pDocument);
    IXML_Element* pDevice = GetChildNodeByName(pTop, "device", false);
    IXML_Element* pServiceList =
        pDevice ? GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDevice), "serviceList", false) : nullptr;
    IXML_Element* pService =
        pServiceList ? GetChildNodeByName(reinterpret_cast<IXML_Node*>(pServiceList), "service", false) : nullptr;
    const std::string sNumber = std::to_string(pScene->m_iScene_Num);
    const std::string sName = StringUtils::AZ09Only(pScene->m_sName, false, false) + " [" + sNumber + "]";
    if (pDevice && pService && SetChildNode(pDevice, "friendlyName", sName.c_str()) &&
        SetChildNode(pDevice, "UDN", sUDN.c_str()) && SetChildNode(pDevice, "hidden", pScene->m_bHidden ? "1" : "0") &&
        SetChildNode(pService, "controlURL", ("/upnp/control/sc_" + sNumber).c_str()) &&
        SetChildNode(pService, "eventSubURL", ("/upnp/event/sc_" + sNumber).c_str()))
        return pDocument;

    IXML_Node* pDeviceText = pDevice ? ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(pDevice)) : nullptr;
    const char* sDeviceText = pDeviceText && ixmlNode_getNodeType(pDeviceText) == eTEXT_NODE
                                  ? ixmlNode_getNodeValue(pDeviceText)
                                  : nullptr;
    pLog->Write(1, "JobHandler_Hubrix::GetSceneDocument #%d can't parse name %s/%s", pScene->m_iScene_Num,
                sDeviceText ? sDeviceText : "", sUDN.c_str());
    ixmlDocument_free(pDocument);
    return nullptr;
}
}  // namespace HX

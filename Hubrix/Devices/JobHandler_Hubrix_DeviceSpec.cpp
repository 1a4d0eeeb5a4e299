// The controller's root UPnP description: the template "tovan.xml" with the controller's identity.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <ixml.h>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"
#include "UserData/UserData.h"

namespace HX
{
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
    IXML_Document* pDocument = nullptr;
    int iResult = ixmlParseBufferEx(pText, &pDocument);
    free(pText);
    if (iResult != IXML_SUCCESS || !pDocument)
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
        if (m_pUserData && !m_pUserData->m_hxc_Scene.IsEmpty())
            HX_NOT_BUILT("JobHandler_Hubrix::AddScenesToTree");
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

    if (GetChildNodeByName(reinterpret_cast<IXML_Node*>(pDocument), "eventList2", true))
        HX_NOT_BUILT("JobHandler_Hubrix::BuildDeviceSpecification eventList2");
    return pDocument;
}
}  // namespace HX

// The central handler's small helpers for description documents (ixml) and JSON arrays, and the
// lookups through which an action request finds its device.
#include <json-c/json.h>
#include <string.h>
#include <upnp/ixml.h>

#include "Devices/IxmlNodeOf.h"
#include "Devices/UPnPService.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "LoggerWrapper.h"

namespace HX
{
namespace
{
const char* ElementText(IXML_Element* pElement)
{
    return UPnPService::ElementText(pElement);
}
}  // namespace

IXML_Element* JobHandler_Hubrix::GetChildNodeByName(IXML_Node* pNode, const char* sName, bool bSearch)
{
    if (!pNode || !sName)
        return nullptr;
    // Direct children first, so a shallow match beats a deeper one under an earlier sibling.
    for (IXML_Node* pChild = ixmlNode_getFirstChild(pNode); pChild; pChild = ixmlNode_getNextSibling(pChild))
    {
        const char* sNodeName = ixmlNode_getNodeName(pChild);
        if (ixmlNode_getNodeType(pChild) == eELEMENT_NODE && sNodeName && strcmp(sNodeName, sName) == 0)
            return reinterpret_cast<IXML_Element*>(pChild);
    }
    if (!bSearch)
        return nullptr;
    for (IXML_Node* pChild = ixmlNode_getFirstChild(pNode); pChild; pChild = ixmlNode_getNextSibling(pChild))
    {
        if (IXML_Element* pFound = GetChildNodeByName(pChild, sName, true))
            return pFound;
    }
    return nullptr;
}

IXML_Node* JobHandler_Hubrix::GetChildAttrByName(IXML_Node* pNode, const char* sName, bool bSearch)
{
    if (!pNode || !sName || ixmlNode_getNodeType(pNode) != eELEMENT_NODE)
        return nullptr;
    return reinterpret_cast<IXML_Node*>(ixmlElement_getAttributeNode(reinterpret_cast<IXML_Element*>(pNode), sName));
}

IXML_Element* JobHandler_Hubrix::GetChildNodeWithName(IXML_Node* pNode, const char* sText, bool bSearch)
{
    if (!pNode || !sText)
        return nullptr;
    for (IXML_Node* pChild = ixmlNode_getFirstChild(pNode); pChild; pChild = ixmlNode_getNextSibling(pChild))
    {
        if (ixmlNode_getNodeType(pChild) != eELEMENT_NODE)
            continue;
        const char* sName = ElementText(GetChildNodeByName(pChild, "name", true));
        if (sName && strcmp(sName, sText) == 0)
            return reinterpret_cast<IXML_Element*>(pChild);
    }
    if (!bSearch)
        return nullptr;
    for (IXML_Node* pChild = ixmlNode_getFirstChild(pNode); pChild; pChild = ixmlNode_getNextSibling(pChild))
    {
        if (IXML_Element* pFound = GetChildNodeWithName(pChild, sText, true))
            return pFound;
    }
    return nullptr;
}

IXML_Element* JobHandler_Hubrix::FindDeviceByUdn(IXML_Element* pDevice, const char* sUDN)
{
    if (!pDevice || !sUDN)
        return nullptr;
    const char* sText = ElementText(GetChildNodeByName(AsNode(pDevice), "UDN", false));
    if (sText && strcmp(sText, sUDN) == 0)
        return pDevice;
    IXML_Element* pList = GetChildNodeByName(AsNode(pDevice), "deviceList", false);
    if (!pList)
        return nullptr;
    for (IXML_Node* pChild = ixmlNode_getFirstChild(AsNode(pList)); pChild; pChild = ixmlNode_getNextSibling(pChild))
    {
        const char* sName = ixmlNode_getNodeName(pChild);
        if (ixmlNode_getNodeType(pChild) != eELEMENT_NODE || !sName || strcmp(sName, "device") != 0)
            continue;
        if (IXML_Element* pFound = FindDeviceByUdn(reinterpret_cast<IXML_Element*>(pChild), sUDN))
            return pFound;
    }
    return nullptr;
}

bool NetworkHost::SetChildNode(IXML_Element* pNode, const char* sName, const char* sValue)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pNode || !sName || !sValue)
    {
        pLog->Write(1, "JobHandler_Hubrix::SetChildNode no tag+value");
        return false;
    }
    IXML_Element* pChild = JobHandler_Hubrix::GetChildNodeByName(AsNode(pNode), sName, false);
    if (!pChild)
    {
        IXML_Document* pDocument = ixmlNode_getOwnerDocument(AsNode(pNode));
        IXML_Element* pNew = nullptr;
        if (pDocument && ixmlDocument_createElementEx(pDocument, sName, &pNew) == IXML_SUCCESS)
        {
            if (ixmlNode_appendChild(AsNode(pNode), AsNode(pNew)) != IXML_SUCCESS)
                ixmlElement_free(pNew);
        }
        pChild = JobHandler_Hubrix::GetChildNodeByName(AsNode(pNode), sName, false);
    }
    if (!pChild)
    {
        pLog->Write(1, "JobHandler_Hubrix::SetChildNode cannot add tag %s value %s", sName, sValue);
        return false;
    }
    for (IXML_Node* pText = ixmlNode_getFirstChild(AsNode(pChild)); pText; pText = ixmlNode_getNextSibling(pText))
    {
        const char* sNodeName = ixmlNode_getNodeName(pText);
        if (sNodeName && strcmp(sNodeName, "#text") == 0)
            return ixmlNode_setNodeValue(pText, sValue) == IXML_SUCCESS;
    }
    IXML_Node* pText = nullptr;
    IXML_Document* pDocument = ixmlNode_getOwnerDocument(AsNode(pChild));
    if (!pDocument || ixmlDocument_createTextNodeEx(pDocument, sValue, &pText) != IXML_SUCCESS)
        return false;
    if (ixmlNode_appendChild(AsNode(pChild), pText) != IXML_SUCCESS)
    {
        ixmlNode_free(pText);
        return false;
    }
    return true;
}

json_object* JobHandler_Hubrix::GetArrayWithId(json_object* pArray, int iId, int* piIndex)
{
    if (!pArray || !json_object_is_type(pArray, json_type_array))
        return nullptr;
    const size_t n = json_object_array_length(pArray);
    for (size_t i = 0; i < n; ++i)
    {
        json_object* pElement = json_object_array_get_idx(pArray, i);
        json_object* pId = nullptr;
        if (!pElement || !json_object_object_get_ex(pElement, "id", &pId) || !json_object_is_type(pId, json_type_int) ||
            json_object_get_int(pId) != iId)
            continue;
        if (piIndex)
            *piIndex = int(i);
        return pElement;
    }
    return nullptr;
}

Device_Hubrix* JobHandler_Hubrix::m_hxc_Device_Hubrix_Find(int iDevice_Num)
{
    return static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.GetInt(iDevice_Num));
}

Device_Hubrix* JobHandler_Hubrix::m_hxc_Device_Hubrix_ByUDN(const char* sUDN)
{
    return static_cast<Device_Hubrix*>(m_hxc_Device_Hubrix.GetString(sUDN));
}
}  // namespace HX

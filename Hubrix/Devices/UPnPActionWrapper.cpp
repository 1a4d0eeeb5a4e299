#include "Devices/UPnPActionWrapper.h"

#include <stdlib.h>
#include <string.h>
#include <upnp/upnp.h>
#include <upnp/upnptools.h>

#include "Devices/DeviceNumbers.h"
#include "Devices/UPnPService.h"
#include "Engine/JobHandler_Hubrix.h"
#include "hxc.h"

namespace HX
{
namespace
{
// The action element: the first child of the argument document; null without a document.
IXML_Node* RequestActionNode(UpnpActionRequest* pRequest)
{
    IXML_Document* pDocument = pRequest ? UpnpActionRequest_get_ActionRequest(pRequest) : nullptr;
    return pDocument ? ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(pDocument)) : nullptr;
}

// The value of an argument element: its first child's when that is a text node with a value.
const char* ArgumentValue(IXML_Node* pArgument)
{
    IXML_Node* pText = ixmlNode_getFirstChild(pArgument);
    if (!pText || ixmlNode_getNodeType(pText) != eTEXT_NODE)
        return nullptr;
    return ixmlNode_getNodeValue(pText);
}

bool Equals(const char* sA, const char* sB)
{
    return sA && sB && strcmp(sA, sB) == 0;
}
}  // namespace

UPnPActionWrapper::UPnPActionWrapper(UpnpActionRequest* pRequest, JobHandler_Hubrix* pJobHandler)
    : m_pUpnp_Action_Request(pRequest), m_pUPnPService(nullptr)
{
    if (pRequest && pJobHandler)
        m_pUPnPService = static_cast<UPnPService*>(
            pJobHandler->m_hxc_UPnPService.GetString(UpnpActionRequest_get_ServiceID_cstr(pRequest)));
}

bool UPnPActionWrapper::ActionEquals(const char* sName)
{
    return m_pUpnp_Action_Request && Equals(UpnpActionRequest_get_ActionName_cstr(m_pUpnp_Action_Request), sName);
}

bool UPnPActionWrapper::ServiceEquals(const char* sServiceId)
{
    return m_pUpnp_Action_Request && Equals(UpnpActionRequest_get_ServiceID_cstr(m_pUpnp_Action_Request), sServiceId);
}

const char* UPnPActionWrapper::m_Variable_Find(const char* sName, bool bEmptyIfMissing)
{
    IXML_Node* pAction = sName ? RequestActionNode(m_pUpnp_Action_Request) : nullptr;
    for (IXML_Node* pArgument = pAction ? ixmlNode_getFirstChild(pAction) : nullptr; pArgument;
         pArgument = ixmlNode_getNextSibling(pArgument))
    {
        const char* sValue = ArgumentValue(pArgument);
        if (sValue && Equals(ixmlNode_getNodeName(pArgument), sName))
            return sValue;
    }
    return bEmptyIfMissing ? "" : nullptr;
}

int UPnPActionWrapper::m_Variable_int_Find(const char* sName, int iDefault)
{
    const char* sValue = m_Variable_Find(sName, false);
    if (!sValue || !sValue[0])
        return iDefault;
    return atoi(sValue);
}

bool UPnPActionWrapper::VariableEquals(const char* sName, const char* sText)
{
    return Equals(m_Variable_Find(sName, false), sText);
}

void UPnPActionWrapper::AddResponse(const char* sName, const char* sValue)
{
    if (!m_pUpnp_Action_Request)
        return;
    IXML_Document* pResult = UpnpActionRequest_get_ActionResult(m_pUpnp_Action_Request);
    const char* sServiceType =
        m_pUPnPService && !m_pUPnPService->m_sServiceType.empty() ? m_pUPnPService->m_sServiceType.c_str() : "Unknown Service";
    const int iResult = UpnpAddToActionResponse(&pResult, UpnpActionRequest_get_ActionName_cstr(m_pUpnp_Action_Request),
                                                sServiceType, sName, sValue);
    // The library makes the document on the first call; the request keeps whatever it holds now.
    UpnpActionRequest_set_ActionResult(m_pUpnp_Action_Request, pResult);
    if (iResult != UPNP_E_SUCCESS)
    {
        UpnpActionRequest_set_ErrCode(m_pUpnp_Action_Request, ACTION_NOT_IMPLEMENTED);
        UpnpActionRequest_strcpy_ErrStr(m_pUpnp_Action_Request, "Internal Error");
    }
}

void UPnPActionWrapper::ConvertArguments(hxc* pList)
{
    IXML_Node* pAction = pList ? RequestActionNode(m_pUpnp_Action_Request) : nullptr;
    for (IXML_Node* pArgument = pAction ? ixmlNode_getFirstChild(pAction) : nullptr; pArgument;
         pArgument = ixmlNode_getNextSibling(pArgument))
    {
        const char* sValue = ArgumentValue(pArgument);
        if (!sValue)
            continue;
        char* sCopy = strdup(sValue);
        if (pList->Assign(sCopy, -1, ixmlNode_getNodeName(pArgument), false, -1) < 0)
            free(sCopy);
    }
}
}  // namespace HX

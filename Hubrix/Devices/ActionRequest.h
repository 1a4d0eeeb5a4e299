// Small readers and writers of a UPnP action request that the action router, its targets and the
// networks' action handlers share: the request's texts, its error, and the walk over its arguments.
// They live with the device model, not the web server, because a network reads its devices' actions
// through them and reaches the engine through its public headers only.
#ifndef HUBRIX_DEVICES_ACTIONREQUEST_H
#define HUBRIX_DEVICES_ACTIONREQUEST_H

#include <upnp/ixml.h>
#include <upnp/upnp.h>

namespace HX
{
namespace ActionRequest
{
// The library hands out null for a field never set; the router reads it as "".
inline const char* Text(const char* s)
{
    return s ? s : "";
}

inline void SetError(UpnpActionRequest* pRequest, int iCode, const char* sText)
{
    UpnpActionRequest_set_ErrCode(pRequest, iCode);
    UpnpActionRequest_strcpy_ErrStr(pRequest, sText);
}

// The action element of the request's argument document, or null.
inline IXML_Node* ActionNode(UpnpActionRequest* pRequest)
{
    IXML_Document* pDocument = UpnpActionRequest_get_ActionRequest(pRequest);
    return pDocument ? ixmlNode_getFirstChild(&pDocument->n) : nullptr;
}

// Calls f(name, value) for every argument that has a text value, in document order; a name the
// library does not give reads as "".
template <typename F>
void ForEachArgument(UpnpActionRequest* pRequest, F f)
{
    IXML_Node* pAction = ActionNode(pRequest);
    for (IXML_Node* pArgument = pAction ? ixmlNode_getFirstChild(pAction) : nullptr; pArgument;
         pArgument = ixmlNode_getNextSibling(pArgument))
    {
        IXML_Node* pText = ixmlNode_getFirstChild(pArgument);
        if (!pText || ixmlNode_getNodeType(pText) != eTEXT_NODE || !ixmlNode_getNodeValue(pText))
            continue;
        f(Text(ixmlNode_getNodeName(pArgument)), ixmlNode_getNodeValue(pText));
    }
}
}  // namespace ActionRequest
}  // namespace HX

#endif

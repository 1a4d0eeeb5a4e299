#include "Devices/UPnPAction.h"

#include <stdlib.h>
#include <string.h>
#include <upnp/ixml.h>

#include "Devices/UPnPService.h"
#include "Engine/JobHandler_Hubrix.h"

namespace HX
{
UPnPAction::UPnPAction(UPnPService* pUPnPService, _IXML_Element* pAction, _IXML_Element* pName,
                       _IXML_Element* pArgumentList)
    : m_hxc_Arguments(pUPnPService && pUPnPService->m_pJobHandler ? &pUPnPService->m_pJobHandler->m_mutexVariable
                                                                  : nullptr,
                      true, 5),
      m_pUPnPService(pUPnPService)
{
    if (const char* s = UPnPService::ElementText(pName))
        m_sName = s;
    if (!pArgumentList)
        return;
    for (IXML_Node* pNode = ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(pArgumentList)); pNode;
         pNode = ixmlNode_getNextSibling(pNode))
    {
        if (ixmlNode_getNodeType(pNode) != eELEMENT_NODE)
            continue;
        const char* sName = UPnPService::ElementText(JobHandler_Hubrix::GetChildNodeByName(pNode, "name", false));
        const char* sDirection =
            UPnPService::ElementText(JobHandler_Hubrix::GetChildNodeByName(pNode, "direction", false));
        const char* sRelated =
            UPnPService::ElementText(JobHandler_Hubrix::GetChildNodeByName(pNode, "relatedStateVariable", false));
        if (!sName || !sRelated)
            continue;
        const int iOut = sDirection && strcmp(sDirection, "out") == 0 ? 1 : 0;
        char* sCopy = strdup(sRelated);
        if (m_hxc_Arguments.Assign(sCopy, iOut, sName, false, 0) < 0)
            free(sCopy);
    }
}

UPnPAction::~UPnPAction()
{
    m_hxc_Arguments.Free(true);
}
}  // namespace HX

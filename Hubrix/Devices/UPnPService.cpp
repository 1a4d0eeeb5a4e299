#include "Devices/UPnPService.h"

#include "Engine/JobHandler_Hubrix.h"
#include "NotBuilt.h"

namespace HX
{
UPnPService::UPnPService(JobHandler_Hubrix* pJobHandler, _IXML_Element* pServiceType, _IXML_Element* pServiceId,
                         _IXML_Element* pSCPDURL, _IXML_Document* pDocument)
    : m_pJobHandler(pJobHandler),
      m_hxc_UPnPAction(pJobHandler ? &pJobHandler->m_mutexVariable : nullptr, false, 5),
      m_hxc_UPnPVariable(pJobHandler ? &pJobHandler->m_mutexVariable : nullptr, false, 5)
{
    HX_NOT_BUILT("UPnPService::UPnPService");
}

UPnPService::~UPnPService() {}
}  // namespace HX

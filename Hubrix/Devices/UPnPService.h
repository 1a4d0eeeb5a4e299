// HX::UPnPService: one parsed service description (S_*.xml), shared by every device that has
// the service.
//
// Only what the engine's lookups and the device model use is declared so far: the actions and
// the state variables by name.
#ifndef HUBRIX_DEVICES_UPNPSERVICE_H
#define HUBRIX_DEVICES_UPNPSERVICE_H

#include "hxc.h"

struct _IXML_Element;
struct _IXML_Document;

namespace HX
{
class JobHandler_Hubrix;

class UPnPService
{
public:
    // The description of one service element of a device description, taking the parsed SCPD
    // document; its lists take the engine's "Variable" mutex.
    UPnPService(JobHandler_Hubrix* pJobHandler, _IXML_Element* pServiceType, _IXML_Element* pServiceId,
                _IXML_Element* pSCPDURL, _IXML_Document* pDocument);
    ~UPnPService();

    UPnPService(const UPnPService&) = delete;
    UPnPService& operator=(const UPnPService&) = delete;

    JobHandler_Hubrix* m_pJobHandler;
    hxc m_hxc_UPnPAction;    // HX::UPnPAction by action name
    hxc m_hxc_UPnPVariable;  // HX::UPnPVariable by variable name
};
}  // namespace HX

#endif

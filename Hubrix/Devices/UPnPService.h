// HX::UPnPService: one parsed service description (S_*.xml), shared by every device that has
// the service: its actions with their arguments, its state variables, and the prefix of the
// generated Lua function names.
//
// Made and parsed on the main thread at start-up; afterwards read from any thread without locks.
// The lists take the engine's "Variable" mutex only while an entry is assigned.
#ifndef HUBRIX_DEVICES_UPNPSERVICE_H
#define HUBRIX_DEVICES_UPNPSERVICE_H

#include <string>

#include "hxc.h"

struct _IXML_Element;
struct _IXML_Document;
struct _IXML_Node;

namespace HX
{
class JobHandler_Hubrix;

class UPnPService
{
public:
    // The description of one service element of a device description: copies the texts of the
    // three elements (each may be null), derives the Lua prefix and takes ownership of the parsed
    // SCPD document (may be null). Both lists start empty.
    UPnPService(JobHandler_Hubrix* pJobHandler, _IXML_Element* pServiceType, _IXML_Element* pServiceId,
                _IXML_Element* pSCPDURL, _IXML_Document* pDocument);
    // Frees the document if still held, every action and every variable.
    ~UPnPService();

    UPnPService(const UPnPService&) = delete;
    UPnPService& operator=(const UPnPService&) = delete;

    // ParseActionList, then ParseStateTable whatever the first gave; always 1.
    int Parse();
    // Fills the actions from the "actionList" found at any depth. 0 when there is none, or at the
    // first action without name text (the actions before it stay); else 1.
    int ParseActionList();
    // Fills the variables from the "serviceStateTable" found at any depth. 0 when there is none,
    // or at the first stateVariable without name or dataType text (those before it stay); else 1.
    int ParseStateTable();
    // Frees the document; the lists stay. Harmless when called again.
    void FreeDoc();

    // "0" for every data type.
    static const char* GetDefaultValueOfType(const char* sDataType);
    // "0", whether or not the description has that variable.
    const char* GetVariableValue(const char* sVariable);

    // The text of an element: the value of its first child when that child is a text node; null
    // otherwise and for a null element.
    static const char* ElementText(_IXML_Element* pElement);
    // The prefix of the generated Lua function names for an SCPD URL and a service id; "" without
    // an SCPD URL.
    static std::string MakeLuaPrefix(const std::string& sSCPDURL, const std::string& sServiceId);

    std::string m_sServiceType;   // serviceType text, "" when none
    std::string m_sServiceId;     // serviceId text, "" when none
    std::string m_sSCPDURL;       // SCPDURL text, "" when none
    std::string m_sLuaPrefix;     // "" when there is no SCPD URL
    _IXML_Document* m_pDocument;  // owned until FreeDoc
    JobHandler_Hubrix* m_pJobHandler;
    hxc m_hxc_UPnPAction;    // HX::UPnPAction by action name, owned; key 0
    hxc m_hxc_UPnPVariable;  // HX::UPnPVariable by variable name, owned; key 0

private:
    // The document as the root of the element searches; null after FreeDoc.
    _IXML_Node* DocumentNode();
};
}  // namespace HX

#endif

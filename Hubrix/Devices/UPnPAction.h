// HX::UPnPAction: one action of a parsed service description with its recorded arguments.
#ifndef HUBRIX_DEVICES_UPNPACTION_H
#define HUBRIX_DEVICES_UPNPACTION_H

#include <string>

#include "hxc.h"

struct _IXML_Element;

namespace HX
{
class UPnPService;

class UPnPAction
{
public:
    // The action named by pName's text, with one slot per argument of pArgumentList (may be null)
    // that has a name and a relatedStateVariable: pointer = a strdup'd copy of the
    // relatedStateVariable text, key 1 for direction "out" exactly and 0 otherwise, name = the
    // argument's name. Repeated names give repeated slots.
    UPnPAction(UPnPService* pUPnPService, _IXML_Element* pAction, _IXML_Element* pName,
               _IXML_Element* pArgumentList);
    // Frees the argument texts.
    ~UPnPAction();

    UPnPAction(const UPnPAction&) = delete;
    UPnPAction& operator=(const UPnPAction&) = delete;

    hxc m_hxc_Arguments;          // related state variable text by argument name; key 1 = output
    std::string m_sName;          // the action's name
    UPnPService* m_pUPnPService;  // the owning description
};
}  // namespace HX

#endif

// HX::ImplService: the action records of one implementation file for one service description.
#ifndef HUBRIX_LUA_IMPLSERVICE_H
#define HUBRIX_LUA_IMPLSERVICE_H

#include "hxc.h"

struct _IXML_Element;

namespace HX
{
class ImplAction;
class UPnPAction;
class UPnPService;

class ImplService
{
public:
    // The records of pUPnPService (not owned); the list takes pMutex ("Variable", may be null).
    ImplService(UPnPService* pUPnPService, kolder_pthread_mutex_t* pMutex);
    // Deletes the actions.
    ~ImplService();

    ImplService(const ImplService&) = delete;
    ImplService& operator=(const ImplService&) = delete;

    // Builds the record of pUPnPAction from its "action" element and appends it; null when the
    // service already has an action of that name (the first stays) or when the element has none
    // of run, job and ir.
    ImplAction* ParseAction(UPnPAction* pUPnPAction, _IXML_Element* pAction);

    UPnPService* m_pUPnPService;  // not owned
    hxc m_hxc_ImplAction;         // ImplAction by action name; owned; guarded by "Variable"
};
}  // namespace HX

#endif

// Small readers of a device action's request and the one way the node's action operations hand a
// command to the action dispatcher: shared by the action operations of the node's source files.
#ifndef ZWAVE_ZWAVEACTIONARGS_H
#define ZWAVE_ZWAVEACTIONARGS_H

#include <upnp/upnp.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Devices/UPnPActionWrapper.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"

namespace HX
{
namespace ZWaveActionArgs
{
// The service id the action was addressed to; "" when unknown.
inline const char* Service(UPnPActionWrapper* pAction)
{
    const char* s = pAction && pAction->m_pUpnp_Action_Request
                        ? UpnpActionRequest_get_ServiceID_cstr(pAction->m_pUpnp_Action_Request)
                        : nullptr;
    return s ? s : "";
}

// The argument as a whole decimal number; iAbsent when it is missing, empty, not a number (trailing
// text included) or outside the int range.
inline int Int(UPnPActionWrapper* pAction, const char* sName, int iAbsent)
{
    const char* s = pAction ? pAction->m_Variable_Find(sName, false) : nullptr;
    if (!s || !*s)
        return iAbsent;
    errno = 0;
    char* pEnd = nullptr;
    const long iValue = strtol(s, &pEnd, 10);
    if (errno || pEnd == s || *pEnd || iValue < INT_MIN || iValue > INT_MAX)
        return iAbsent;
    return int(iValue);
}

// Puts pCommand, carrying pCallback (may be null), on the list for pNode; the list's pairs become
// the send jobs.
inline void Queue(NodeCommandList& listNodeCommand, ZWaveNode* pNode, ZWaveCommand* pCommand,
                  ZWaveNode_JobCallBack* pCallback = nullptr)
{
    if (pCallback)
        pCommand->m_pZWaveNode_JobCallBack_set(pCallback);
    listNodeCommand.push_back({pNode, pCommand});
}
}  // namespace ZWaveActionArgs
}  // namespace HX

#endif

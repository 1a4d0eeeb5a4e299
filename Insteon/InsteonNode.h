// HX::InsteonNode: a node of the Insteon network, bound to its device's HX::Device_Hubrix.
//
// Declared so far: the removal used by a purging device deletion, the link-database read of the
// "readaldb" request, the incoming-message entry and the fields the poll loop reads.
#ifndef INSTEON_INSTEONNODE_H
#define INSTEON_INSTEONNODE_H

#include <time.h>

namespace HX
{
class InsteonFrame;
class UPnPActionWrapper;

class InsteonNode
{
public:
    virtual ~InsteonNode() = default;

    // HaDevice1 "Remove" (pAction may be null on a purge): asks the modem to drop the device's
    // link and on success deletes the device; false when the modem refused (the error goes into
    // pAction when there is one).
    virtual bool ReceivedMessage_Remove(UPnPActionWrapper* pAction);

    // Reads the node's link database from the modem.
    virtual void ReadALDB();

    // An incoming standard or extended message from this node; non-zero when handled.
    virtual int HandlePollUpdate(InsteonFrame* pFrame);

    time_t m_tLastPolled_get() const { return m_tLastPolled; }

    int m_iNodeID = 0;  // the 24-bit Insteon address, first address byte in bits 16-23
    time_t m_tLastPolled = 0;          // last poll; 0 never
    bool m_bLastContactFailed = false;
    bool m_bPollBypass = false;        // the node offered nothing to poll: the poll loop skips it
    int m_iPollFrequency = -1;         // seconds between polls; -1 the network's, 0 never
};
}  // namespace HX

#endif

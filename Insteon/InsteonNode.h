// HX::InsteonNode: a node of the Insteon network, bound to its device's HX::Device_Hubrix.
//
// Only the removal used by a purging device deletion and the link-database read of the
// "readaldb" request are declared so far.
#ifndef INSTEON_INSTEONNODE_H
#define INSTEON_INSTEONNODE_H

namespace HX
{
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

    int m_iNodeID = 0;  // the 24-bit Insteon address, first address byte in bits 16-23
};
}  // namespace HX

#endif

// HX::InsteonNode: a node of the Insteon network, bound to its device's HX::Device_Hubrix.
//
// Built so far: the contact state (CommFailure and the network's LastError), the end of a send
// job (its callback chain), the failed-command list, the removal used by a purging device
// deletion, the link-database read of the "readaldb" request, the incoming-message entry and the
// fields the poll loop reads.
#ifndef INSTEON_INSTEONNODE_H
#define INSTEON_INSTEONNODE_H

#include <time.h>

#include <list>
#include <string>

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Device_Basic;
class Device_Hubrix;
class InsteonCommand;
class InsteonFrame;
class InsteonJobHandler;
class InsteonNode_JobCallBack;
class UPnPActionWrapper;

class InsteonNode
{
public:
    InsteonNode() = default;
    InsteonNode(InsteonJobHandler* pHandler, int iNodeID, Device_Hubrix* pDevice);
    // Deletes the kept failed commands and clears the device's pointer back to the node.
    virtual ~InsteonNode();

    InsteonNode(const InsteonNode&) = delete;
    InsteonNode& operator=(const InsteonNode&) = delete;

    // HaDevice1 "Remove" (pAction may be null on a purge): asks the modem to drop the device's
    // link and on success deletes the device; false when the modem refused (the error goes into
    // pAction when there is one).
    virtual bool ReceivedMessage_Remove(UPnPActionWrapper* pAction);

    // Reads the node's link database from the modem.
    virtual void ReadALDB();

    // An incoming standard or extended message from this node; non-zero when handled.
    virtual int HandlePollUpdate(InsteonFrame* pFrame);

    // The end of a send job: on success each variable-setting step of the chain sets its
    // variable on the device; on failure nothing is set. True when every step could run.
    virtual bool JobCallBack(nsJobHandler::Job* pJob, bool bSuccess, InsteonNode_JobCallBack* pCallBack);
    // Keeps a copy of a command whose send failed (takes pCommand) for a later resend.
    virtual void QueueFailedCommand(InsteonCommand* pCommand);
    virtual std::string GetClassName() { return "InsteonNode"; }

    // Only a change, and only with a device: HaDevice1 CommFailure "1"/"0" and the network's
    // LastError "Node <id> failed".
    void m_bLastContactFailed_set(bool bFailed);

    // The device's model device, or null.
    Device_Basic* DeviceBasic();
    std::string DeviceName();

    time_t m_tLastPolled_get() const { return m_tLastPolled; }

    InsteonJobHandler* m_pInsteonJobHandler = nullptr;  // not owned
    int m_iNodeID = 0;  // the 24-bit Insteon address, first address byte in bits 16-23
    time_t m_tLastPolled = 0;          // last poll; 0 never
    bool m_bLastContactFailed = false;
    bool m_bPollBypass = false;        // the node offered nothing to poll: the poll loop skips it
    int m_iPollFrequency = -1;         // seconds between polls; -1 the network's, 0 never
    std::list<std::pair<InsteonNode*, InsteonCommand*>> m_listFailedCommands;  // commands owned
    Device_Hubrix* m_pDevice_Hubrix = nullptr;  // not owned; null while there is no device
};
}  // namespace HX

#endif

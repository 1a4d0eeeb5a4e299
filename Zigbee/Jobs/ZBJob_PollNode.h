// HX::ZBJob_PollNode: polls one node. It sends the node's poll commands (what its known clusters
// ask to read) one after the other, each with 10 s for its acknowledgement and answer, blocking
// the other Zigbee jobs meanwhile, and records the outcome on the node and its device: the last
// poll time, the device's poll record and ConsecutivePollFails. The answers themselves reach the
// node's message handling through the commands.
#ifndef ZIGBEE_ZBJOB_POLLNODE_H
#define ZIGBEE_ZBJOB_POLLNODE_H

#include <stdint.h>
#include <time.h>

#include <list>
#include <string>

#include "Zigbee/Jobs/ZBJob_Base.h"

namespace HX
{
class Device_Hubrix;
class ZigbeeCommand;
class ZigbeeNode;

class ZBJob_PollNode : public ZBJob_Base
{
public:
    // A poll of pNode (which must outlive the job or detach it, see m_pZigbeeNode), priority
    // ZIGBEE_PRIORITY_POLL, registered as the node's poll job, with the node's poll commands as its own.
    ZBJob_PollNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, ZigbeeNode* pNode);
    // UnsetPointers, then deletes the commands.
    ~ZBJob_PollNode() override;
    ZBJob_PollNode(const ZBJob_PollNode&) = delete;
    ZBJob_PollNode& operator=(const ZBJob_PollNode&) = delete;

    // Registers the job as the handler's running poll job; always true.
    bool ReadyToRun() override;
    // One step: the time-out of the command in flight, the end of the list, the answer of the
    // command in flight, or the sending of the next command.
    void Run() override;
    // The frame for the command in flight; true when the command took it.
    bool receiveFrame(ZigbeeFrame* pFrame) override;
    // UnsetPointers; a job neither Running nor Waiting is never requeued.
    bool Abort(bool bRequeue) override;
    // Clears the handler's and the node's pointers to this job.
    void UnsetPointers();
    // A good poll: the poll record, the last contact marked good, ConsecutivePollFails "0" and
    // LastPollSuccess now. Status Successful.
    void JobDone() override;
    // ConsecutivePollFails plus one and a failed poll in the record. Status Failed.
    void JobFailed() override;
    std::string GetType() override { return "ZBJob_PollNode"; }

    ZigbeeNode* m_pZigbeeNode;                   // null once the node is gone; not owned
    ZigbeeCommand* m_pZigbeeCommand = nullptr;   // the command in flight, one of m_listCommand
    Device_Hubrix* m_pDeviceHubrix;              // the node's device at construction; not owned
    std::list<ZigbeeCommand*> m_listCommand;     // owned
    std::list<ZigbeeCommand*>::iterator m_itCommand;  // the next command; end: all sent
    bool m_bInFlight = false;                    // the command at m_itCommand was handed to the radio
    time_t m_tTimeSent = 0;                      // when it was; 0 after an answered command
    int m_iTimeout = 10;                         // seconds for each command
    bool m_bWaitAck = false;
    bool m_bWaitMsg = false;
    bool m_bErrors = false;                      // a command timed out or was answered with errors

private:
    // Moves to the next command.
    void Next();
};
}  // namespace HX

#endif

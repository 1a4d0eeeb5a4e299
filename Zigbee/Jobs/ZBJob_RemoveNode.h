// HX::ZBJob_RemoveNode: asks a node to leave the network (ZDO Mgmt_Leave_req) and waits, blocking
// the other Zigbee jobs, for the request's delivery and the node's Mgmt_Leave_rsp. Whether or not
// the node confirms, a job with a node then deletes the node's device and has the engine reload
// ("zigbee remove"). A node that did not confirm goes to the pending-remove list (unless the
// option byte is 0x20, a rejoin), so that it is asked again when it next speaks.
#ifndef ZIGBEE_ZBJOB_REMOVENODE_H
#define ZIGBEE_ZBJOB_REMOVENODE_H

#include <stdint.h>
#include <time.h>

#include <string>

#include "Zigbee/Jobs/ZBJob_Base.h"
#include "Zigbee/Messages/ZigbeeZDOHandler.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class ZigbeeCommand;
class ZigbeeNode;

class ZBJob_RemoveNode : public ZBJob_Base
{
public:
    // A node known only by its EUI-64 and short address; its node is the one of the network's
    // child device with that MAC, if any.
    ZBJob_RemoveNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey,
                     const unsigned char* pEui64, unsigned short iShortAddr, unsigned char cOption,
                     unsigned int iTimeout);
    ZBJob_RemoveNode(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, ZigbeeNode* pNode,
                     unsigned char cOption, unsigned int iTimeout);
    ~ZBJob_RemoveNode() override;
    ZBJob_RemoveNode(const ZBJob_RemoveNode&) = delete;
    ZBJob_RemoveNode& operator=(const ZBJob_RemoveNode&) = delete;

    void init(const unsigned char* pEui64, unsigned short iShortAddr, unsigned char cOption, unsigned int iTimeout);
    // Aborts the first queued poll and rediscover jobs; always true.
    bool ReadyToRun() override;
    void Run() override;
    // The leave request's delivery report, and the Mgmt_Leave_rsp of the node asked (others are
    // left to the other jobs).
    bool receiveFrame(ZigbeeFrame* pFrame) override;
    // The node goes to the pending-remove list (not for option 0x20), then RemoveAndQuit.
    void JobFailed() override;
    // The node leaves the pending-remove list, then RemoveAndQuit.
    void JobDone() override;
    // With a node: LED blink, its device deleted, the engine reload asked.
    void RemoveAndQuit();
    std::string GetType() override { return "ZBJob_RemoveNode"; }

    unsigned int m_iTimeout = 15;
    ZigbeeNode* m_pZigbeeNode = nullptr;  // not owned
    bool m_bSent = false;
    bool m_bAnswered = false;
    bool m_bAcknowledged = false;
    time_t m_tTimeSent = 0;
    unsigned char m_cOption = ZDO_LEAVE_REMOVE_CHILDREN;
    unsigned char m_eui64[8] = {0};
    unsigned short m_iShortAddr = 0;
    ZigbeeCommand* m_pZigbeeCommand = nullptr;  // owned
    ZigbeeZDOHandler m_ZigbeeZDOHandler;

private:
    std::string Who();
    void WakeUp();
};
}  // namespace HX

#endif

// HX::ZigbeeCommand: one outgoing ZCL command or ZDO request, with what it waits for and what has
// arrived.
//
// Only the fields that frames compare a delivery report with are here so far; the building,
// sending and answer matching come with the commands themselves.
#ifndef ZIGBEE_ZIGBEECOMMAND_H
#define ZIGBEE_ZIGBEECOMMAND_H

#include <stdint.h>

#include <string>

namespace HX
{
class ZigbeeFrame;
class ZigbeeNode;
class ZigbeeNode_JobCallBack;

class ZigbeeCommand
{
public:
    // An empty command: no payload, nothing sent.
    ZigbeeCommand() = default;
    ~ZigbeeCommand() { delete[] m_pData; }
    ZigbeeCommand(const ZigbeeCommand&) = delete;
    ZigbeeCommand& operator=(const ZigbeeCommand&) = delete;

    uint16_t m_iDestAddr = 0;
    uint16_t m_iClusterId = 0;
    uint16_t m_iProfileId = 0;
    unsigned char* m_pData = nullptr;  // owned (new[]): the message as sent
    uint16_t m_iDataLength = 0;
    uint8_t m_cSrcEndpoint = 0;
    uint8_t m_cDstEndpoint = 0;
    uint8_t m_cApsSequence = 0;   // written by the radio library when it accepts the message
    bool m_bSent = false;         // the radio library accepted the message
    ZigbeeFrame* m_pMsgFrame = nullptr;
    ZigbeeFrame* m_pAckFrame = nullptr;
    bool m_bAckRcv = false;
    bool m_bWaitAck = false;
    bool m_bMsgRcv = false;
    bool m_bWaitMsg = false;
    ZigbeeNode_JobCallBack* m_pZigbeeNode_JobCallBack = nullptr;
    ZigbeeNode* m_pZigbeeNode = nullptr;
    int m_eAckStatus = 3;
    int m_eMsgStatus = 3;
    int m_eCommandType = 0;
    uint8_t m_cTag = 0;
    uint8_t m_cExpectedZCLCommand = 0xFE;
    uint16_t m_iExpectedZDOCluster = 0xFFFE;
    std::string m_sName;
};
}  // namespace HX

#endif

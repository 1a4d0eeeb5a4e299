// HX::ZigbeeCommand: one outgoing ZCL command or ZDO request, with what it waits for and what has
// arrived.
//
// Layouts of m_pData: ZDO: the transaction sequence, then the request; ZCL: frame control,
// transaction sequence, command id, then the command's payload. Both sequences are stamped by
// send. Commands are sent on the job-handler thread and answered on the tick thread, both under
// the job handler's mutex, which also guards the three counters.
#ifndef ZIGBEE_ZIGBEECOMMAND_H
#define ZIGBEE_ZIGBEECOMMAND_H

#include <stdint.h>

#include <string>

#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class Zigbee;
class ZigbeeFrame;
class ZigbeeNode;
class ZigbeeNode_JobCallBack;

class ZigbeeCommand
{
public:
    // An empty command: no payload, nothing sent.
    ZigbeeCommand() = default;
    // A ZDO request to the node.
    ZigbeeCommand(ZigbeeNode* pNode, uint16_t iCluster, uint8_t* pPayload, uint16_t iLength);
    // A ZDO request to a bare address (no node: answers cannot be handed on).
    ZigbeeCommand(uint16_t iAddress, uint16_t iCluster, uint8_t* pPayload, uint16_t iLength);
    // A ZCL command (Home Automation profile) from endpoint 1 to the node's HA endpoint.
    ZigbeeCommand(ZigbeeNode* pNode, uint16_t iCluster, uint8_t cFrameControl, uint8_t cCommandId,
                  uint8_t* pPayload, uint16_t iLength);
    ~ZigbeeCommand();
    ZigbeeCommand(const ZigbeeCommand&) = delete;
    ZigbeeCommand& operator=(const ZigbeeCommand&) = delete;

    void initZDO(uint16_t iDestination, uint16_t iProfile, uint16_t iCluster, uint8_t cSrcEndpoint,
                 uint8_t cDstEndpoint, uint8_t* pPayload, uint16_t iLength);
    void initZCL(uint16_t iDestination, uint16_t iProfile, uint16_t iCluster, uint8_t cSrcEndpoint,
                 uint8_t cDstEndpoint, uint8_t cFrameControl, uint8_t cCommandId, uint8_t* pPayload,
                 uint16_t iLength);

    // Clears what a previous send received (before the first send and each retry).
    void PrepareForSend();
    // Stamps a new tag and sequence, then tries the radio up to iAttempts times back to back;
    // 1 once it accepted the message, else 0.
    int send(Zigbee* pZigbee, int iAttempts);
    // 1 when the frame was taken as this command's ack or answer.
    int HandleResponse(ZigbeeFrame* pFrame);
    int IsCommandDone();
    int HasErrors();

    // The awaited answer, and whether one is awaited (m_bWaitMsg).
    uint8_t getExpectedZCLCommandResponse();
    uint16_t getExpectedZDOClusterResponse();
    // The answer a cluster-specific command awaits: none (0xFE).
    uint8_t ProcessClusterCommand(uint8_t cCommandId);

    void m_sName_set(const std::string& sName) { m_sName = sName; }
    // Takes the record over; the one it replaces is deleted.
    void m_pZigbeeNode_JobCallBack_set(ZigbeeNode_JobCallBack* pRecord);

    // The largest message the radio takes: its length travels as one byte.
    static const int kMaxMessageLength = 255;
    // What m_eCommandType says: a ZDO request (profile 0) or a ZCL command.
    static constexpr int kTypeZdo = 0;
    static constexpr int kTypeZcl = 1;
    // What m_eAckStatus and m_eMsgStatus say: received and good, received and failed, or none
    // (not yet, or never: an undelivered command ends with both so).
    static constexpr int kStatusOk = 0;
    static constexpr int kStatusFailed = 1;
    static constexpr int kStatusNone = 3;

    uint16_t m_iDestAddr = 0;
    uint16_t m_iClusterId = 0;
    uint16_t m_iProfileId = 0;
    unsigned char* m_pData = nullptr;  // owned (new[]): the message as sent
    uint16_t m_iDataLength = 0;
    uint8_t m_cSrcEndpoint = 0;
    uint8_t m_cDstEndpoint = 0;
    uint8_t m_cApsSequence = 0;   // written by the radio library when it accepts the message
    bool m_bSent = false;         // the radio library accepted the message
    // The answer and the ack while HandleResponse handles them; null once it has returned.
    ZigbeeFrame* m_pMsgFrame = nullptr;
    ZigbeeFrame* m_pAckFrame = nullptr;
    bool m_bAckRcv = false;
    bool m_bWaitAck = false;
    bool m_bMsgRcv = false;
    bool m_bWaitMsg = false;
    ZigbeeNode_JobCallBack* m_pZigbeeNode_JobCallBack = nullptr;  // owned
    ZigbeeNode* m_pZigbeeNode = nullptr;
    int m_eAckStatus = kStatusNone;
    int m_eMsgStatus = kStatusNone;
    int m_eCommandType = kTypeZdo;
    uint8_t m_cTag = 0;
    uint8_t m_cExpectedZCLCommand = ZCL_CMD_NO_ANSWER;
    uint16_t m_iExpectedZDOCluster = ZDO_NO_ANSWER;
    std::string m_sName;
    bool m_bTooLong = false;  // the payload did not fit one radio message; send refuses it

    static uint8_t m_cGeneralStaticTag;
    static uint8_t m_cGeneralStaticZDOSequence;
    static uint8_t m_cGeneralStaticZCLSequence;

private:
    // Stores the addressing, the command type and the ack wait; drops an earlier payload.
    void InitCommon(uint16_t iDestination, uint16_t iProfile, uint16_t iCluster, uint8_t cSrcEndpoint,
                    uint8_t cDstEndpoint);
};
}  // namespace HX

#endif

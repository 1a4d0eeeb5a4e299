#include "Zigbee/Messages/ZigbeeCommand.h"

#include <string.h>

#include "LoggerWrapper.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Node/ZigbeeNode_JobCallBack.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
uint8_t ZigbeeCommand::m_cGeneralStaticTag = 0;
uint8_t ZigbeeCommand::m_cGeneralStaticZDOSequence = 0;
uint8_t ZigbeeCommand::m_cGeneralStaticZCLSequence = 0;

ZigbeeCommand::ZigbeeCommand(ZigbeeNode* pNode, uint16_t iCluster, uint8_t* pPayload, uint16_t iLength)
    : m_pZigbeeNode(pNode)
{
    initZDO(pNode ? pNode->m_iShortAddr : 0, ZB_PROFILE_ZDO, iCluster, ZB_ENDPOINT_ZDO, ZB_ENDPOINT_ZDO, pPayload,
            iLength);
}

ZigbeeCommand::ZigbeeCommand(uint16_t iAddress, uint16_t iCluster, uint8_t* pPayload, uint16_t iLength)
{
    initZDO(iAddress, ZB_PROFILE_ZDO, iCluster, ZB_ENDPOINT_ZDO, ZB_ENDPOINT_ZDO, pPayload, iLength);
}

ZigbeeCommand::ZigbeeCommand(ZigbeeNode* pNode, uint16_t iCluster, uint8_t cFrameControl, uint8_t cCommandId,
                             uint8_t* pPayload, uint16_t iLength)
    : m_pZigbeeNode(pNode)
{
    initZCL(pNode ? pNode->m_iShortAddr : 0, ZB_PROFILE_HOME_AUTOMATION, iCluster, ZB_ENDPOINT_COORDINATOR,
            pNode ? pNode->m_cHaEndpoint : 0, cFrameControl, cCommandId, pPayload, iLength);
}

ZigbeeCommand::~ZigbeeCommand()
{
    delete[] m_pData;
    delete m_pZigbeeNode_JobCallBack;
}

void ZigbeeCommand::InitCommon(uint16_t iDestination, uint16_t iProfile, uint16_t iCluster, uint8_t cSrcEndpoint,
                               uint8_t cDstEndpoint)
{
    m_iDestAddr = iDestination;
    m_iProfileId = iProfile;
    m_iClusterId = iCluster;
    m_cSrcEndpoint = cSrcEndpoint;
    m_cDstEndpoint = cDstEndpoint;
    m_eCommandType = iProfile != ZB_PROFILE_ZDO ? kTypeZcl : kTypeZdo;
    m_bWaitAck = true;
    m_pZigbeeNode_JobCallBack_set(nullptr);
    delete[] m_pData;
    m_pData = nullptr;
    m_iDataLength = 0;
    m_bTooLong = false;
}

void ZigbeeCommand::initZDO(uint16_t iDestination, uint16_t iProfile, uint16_t iCluster, uint8_t cSrcEndpoint,
                            uint8_t cDstEndpoint, uint8_t* pPayload, uint16_t iLength)
{
    InitCommon(iDestination, iProfile, iCluster, cSrcEndpoint, cDstEndpoint);
    if (!pPayload)
        iLength = 0;
    if (iLength + 1 > kMaxMessageLength)
        m_bTooLong = true;
    else if (iLength > 0)
    {
        m_iDataLength = (uint16_t)(iLength + 1);
        m_pData = new unsigned char[m_iDataLength];
        m_pData[0] = 0;
        memcpy(m_pData + 1, pPayload, iLength);
    }
    getExpectedZDOClusterResponse();
    PrepareForSend();
}

void ZigbeeCommand::initZCL(uint16_t iDestination, uint16_t iProfile, uint16_t iCluster, uint8_t cSrcEndpoint,
                            uint8_t cDstEndpoint, uint8_t cFrameControl, uint8_t cCommandId, uint8_t* pPayload,
                            uint16_t iLength)
{
    InitCommon(iDestination, iProfile, iCluster, cSrcEndpoint, cDstEndpoint);
    if (!pPayload)
        iLength = 0;
    // The ZCL header goes out even without a payload: many cluster commands have none.
    if (iLength + 3 > kMaxMessageLength)
        m_bTooLong = true;
    else
    {
        m_iDataLength = (uint16_t)(iLength + 3);
        m_pData = new unsigned char[m_iDataLength];
        m_pData[0] = cFrameControl;
        m_pData[1] = 0;
        m_pData[2] = cCommandId;
        if (iLength > 0)
            memcpy(m_pData + 3, pPayload, iLength);
    }
    getExpectedZCLCommandResponse();
    PrepareForSend();
}

void ZigbeeCommand::PrepareForSend()
{
    m_bSent = false;
    m_bAckRcv = false;
    m_bMsgRcv = false;
    m_eAckStatus = kStatusNone;
    m_eMsgStatus = kStatusNone;
    m_pMsgFrame = nullptr;
    m_pAckFrame = nullptr;
}

void ZigbeeCommand::m_pZigbeeNode_JobCallBack_set(ZigbeeNode_JobCallBack* pRecord)
{
    if (pRecord != m_pZigbeeNode_JobCallBack)
        delete m_pZigbeeNode_JobCallBack;
    m_pZigbeeNode_JobCallBack = pRecord;
}

uint8_t ZigbeeCommand::ProcessClusterCommand(uint8_t cCommandId)
{
    return ZCL_CMD_NO_ANSWER;
}

uint8_t ZigbeeCommand::getExpectedZCLCommandResponse()
{
    if (!m_pData || m_iDataLength < 3)
    {
        m_cExpectedZCLCommand = ZCL_CMD_NO_ANSWER;
        m_bWaitMsg = false;
        return m_cExpectedZCLCommand;
    }
    const uint8_t cFrameControl = m_pData[0], cCommandId = m_pData[2];
    const bool bDisableDefaultResponse = (cFrameControl & ZCL_FC_NO_DEFAULT_RESPONSE) != 0;
    uint8_t cExpected;
    if ((cFrameControl & ZCL_FC_TYPE_MASK) == ZCL_FC_CLUSTER_SPECIFIC)
        cExpected = ProcessClusterCommand(cCommandId);
    else
    {
        switch (cCommandId)
        {
        case ZCL_CMD_READ_ATTRIBUTES:
        case ZCL_CMD_READ_ATTRIBUTES_STRUCTURED: cExpected = ZCL_CMD_READ_ATTRIBUTES_RESPONSE; break;
        case ZCL_CMD_WRITE_ATTRIBUTES:
        case ZCL_CMD_WRITE_ATTRIBUTES_UNDIVIDED: cExpected = ZCL_CMD_WRITE_ATTRIBUTES_RESPONSE; break;
        case ZCL_CMD_CONFIGURE_REPORTING: cExpected = ZCL_CMD_CONFIGURE_REPORTING_RESPONSE; break;
        case ZCL_CMD_READ_REPORTING_CONFIG: cExpected = ZCL_CMD_READ_REPORTING_CONFIG_RESPONSE; break;
        case ZCL_CMD_DISCOVER_ATTRIBUTES: cExpected = ZCL_CMD_DISCOVER_ATTRIBUTES_RESPONSE; break;
        case ZCL_CMD_WRITE_ATTRIBUTES_STRUCTURED: cExpected = ZCL_CMD_WRITE_ATTRIBUTES_STRUCTURED_RESPONSE; break;
        case ZCL_CMD_READ_ATTRIBUTES_RESPONSE:
        case ZCL_CMD_WRITE_ATTRIBUTES_RESPONSE:
        case ZCL_CMD_WRITE_ATTRIBUTES_NO_RESPONSE:
        case ZCL_CMD_CONFIGURE_REPORTING_RESPONSE:
        case ZCL_CMD_READ_REPORTING_CONFIG_RESPONSE:
        case ZCL_CMD_REPORT_ATTRIBUTES:
        case ZCL_CMD_DISCOVER_ATTRIBUTES_RESPONSE:
        case ZCL_CMD_WRITE_ATTRIBUTES_STRUCTURED_RESPONSE:
            cExpected = bDisableDefaultResponse ? ZCL_CMD_NO_ANSWER : ZCL_CMD_DEFAULT_RESPONSE;
            break;
        default: cExpected = ZCL_CMD_NO_ANSWER; break;  // Default Response, 0x11 and above
        }
    }
    m_cExpectedZCLCommand = cExpected;
    // A command whose answer is "none" could never be completed by one: it is done at its ack.
    m_bWaitMsg = cExpected != ZCL_CMD_NO_ANSWER;
    return m_cExpectedZCLCommand;
}

uint16_t ZigbeeCommand::getExpectedZDOClusterResponse()
{
    if ((m_iClusterId >= ZDO_IEEE_ADDRESS_REQUEST && m_iClusterId <= ZDO_ACTIVE_ENDPOINTS_REQUEST) ||
        m_iClusterId == ZDO_BIND_REQUEST || m_iClusterId == ZDO_MGMT_LEAVE_REQUEST)
    {
        m_iExpectedZDOCluster = (uint16_t)(m_iClusterId | ZDO_RESPONSE);
        m_bWaitMsg = true;
    }
    else
    {
        m_iExpectedZDOCluster = ZDO_NO_ANSWER;
        m_bWaitMsg = false;
    }
    return m_iExpectedZDOCluster;
}

int ZigbeeCommand::send(Zigbee* pZigbee, int iAttempts)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_bTooLong)
    {
        pLog->Write(1, "ZigbeeCommand::send Message too long for the radio, cluster 0x%04x to 0x%04x", m_iClusterId,
                    m_iDestAddr);
        return 0;
    }
    m_cTag = m_cGeneralStaticTag++;
    if (m_pData)
    {
        if (m_eCommandType == kTypeZdo && m_iDataLength > 0)
            m_pData[0] = (uint8_t)(++m_cGeneralStaticZDOSequence & 0x7F);
        else if (m_eCommandType == kTypeZcl && m_iDataLength >= 2)
            m_pData[1] = ++m_cGeneralStaticZCLSequence;
    }
    for (int i = 0; i < iAttempts; i++)
    {
        int iStatus = Zigbee::sendMessage(m_iDestAddr, m_iProfileId, m_iClusterId, m_cSrcEndpoint, m_cDstEndpoint,
                                          m_cTag, &m_cApsSequence, (uint8_t)m_iDataLength, m_pData);
        if (iStatus == ZB_STACK_SUCCESS)
        {
            m_bSent = true;
            return 1;
        }
        pLog->Write(1, "ZigbeeCommand::send Failed to send, status: 0x%02x, retries: %d", iStatus, i);
    }
    return 0;
}

int ZigbeeCommand::HandleResponse(ZigbeeFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pFrame)
        return 0;
    // The frame lives only during the receive call that hands it here: once this returns, the
    // command keeps no pointer to it.
    struct ClearFrames
    {
        ZigbeeCommand* p;
        ~ClearFrames() { p->m_pAckFrame = p->m_pMsgFrame = nullptr; }
    } clearFrames{this};
    if (!m_pZigbeeNode)
    {
        pLog->Write(2, "ZigbeeCommand::HandleResponse Command send without node associated");
        return 0;
    }
    if (pFrame->m_iShortAddr != m_iDestAddr)
    {
        pLog->Write(2, "ZigbeeCommand::HandleResponse Wrong sender, expecting: 0x%04x, received: 0x%04x", m_iDestAddr,
                    pFrame->m_iShortAddr);
        return 0;
    }
    if (pFrame->m_eFrameType == ZIGBEE_FRAME_ACK)
    {
        if (!m_bWaitAck)
        {
            m_pAckFrame = nullptr;
            pLog->Write(2, "ZigbeeCommand::HandleResponse ACK not expected");
            return 0;
        }
        if (m_bAckRcv)
        {
            pLog->Write(2, "ZigbeeCommand::HandleResponse ACK already received");
            return 0;
        }
        if (!pFrame->CompareAckWithCommand(this))
        {
            m_pAckFrame = nullptr;
            pLog->Write(2, "ZigbeeCommand::HandleResponse ACK doesn't match the command");
            return 0;
        }
        m_bAckRcv = true;
        m_pAckFrame = pFrame;
        if (pFrame->m_cStatus == ZB_STACK_SUCCESS)
        {
            m_eAckStatus = kStatusOk;
            pLog->Write(10, "ZigbeeCommand::HandleResponse ACK received, status 0x00");
        }
        else if (pFrame->m_cStatus == ZB_STACK_DELIVERY_FAILED)
        {
            // Not delivered: no answer can come, so the command ends here, failed.
            m_eAckStatus = kStatusNone;
            m_eMsgStatus = kStatusNone;
            m_bMsgRcv = true;
            pLog->Write(2, "ZigbeeCommand::HandleResponse ACK delivery failed, status 0x66");
        }
        else
        {
            m_eAckStatus = kStatusFailed;
            pLog->Write(2, "ZigbeeCommand::HandleResponse ACK failed, status 0x%02x", pFrame->m_cStatus);
        }
        return 1;
    }
    if (pFrame->m_eFrameType == ZIGBEE_FRAME_MESSAGE)
    {
        if (!m_bWaitMsg)
        {
            m_pMsgFrame = nullptr;
            pLog->Write(2, "ZigbeeCommand::HandleResponse message not expected");
            return 0;
        }
        if (m_bMsgRcv)
        {
            pLog->Write(2, "ZigbeeCommand::HandleResponse message already received");
            return 0;
        }
        bool bMatch;
        if (m_eCommandType == kTypeZcl)
            bMatch = m_cExpectedZCLCommand != ZCL_CMD_NO_ANSWER &&
                     (m_cExpectedZCLCommand == ZCL_CMD_ANY_ANSWER || m_cExpectedZCLCommand == pFrame->m_cZCLCommand);
        else
            bMatch = m_iExpectedZDOCluster != ZDO_NO_ANSWER &&
                     (m_iExpectedZDOCluster == ZDO_ANY_ANSWER || m_iExpectedZDOCluster == pFrame->m_iClusterId);
        if (!bMatch)
        {
            m_pMsgFrame = nullptr;
            if (m_eCommandType == kTypeZcl)
                pLog->Write(2, "ZigbeeCommand::HandleResponse Wrong command, expecting: 0x%02x, received: 0x%02x",
                            m_cExpectedZCLCommand, pFrame->m_cZCLCommand);
            else
                pLog->Write(2, "ZigbeeCommand::HandleResponse Wrong cluster, expecting: 0x%04x, received: 0x%04x",
                            m_iExpectedZDOCluster, pFrame->m_iClusterId);
            return 0;
        }
        m_pMsgFrame = pFrame;
        m_bMsgRcv = true;
        m_eMsgStatus = m_pZigbeeNode->HandleMessage(pFrame, this, nullptr, nullptr) ? kStatusOk : kStatusFailed;
        pLog->Write(10, "ZigbeeCommand::HandleResponse answer received, handled by the node: %d",
                    m_eMsgStatus == kStatusOk);
        return 1;
    }
    pLog->Write(2, "ZigbeeCommand::HandleResponse frame type %d not expected", (int)pFrame->m_eFrameType);
    return 0;
}

int ZigbeeCommand::IsCommandDone()
{
    LoggerWrapper::GetInstance()->Write(
        27, "ZigbeeCommand::IsCommandDone sent %d, waitAck %d, ackRcv %d, waitMsg %d, msgRcv %d", m_bSent, m_bWaitAck,
        m_bAckRcv, m_bWaitMsg, m_bMsgRcv);
    return m_bSent && (m_bAckRcv || !m_bWaitAck) && (m_bMsgRcv || !m_bWaitMsg);
}

int ZigbeeCommand::HasErrors()
{
    bool bMsgError = m_eMsgStatus != kStatusOk && m_bWaitMsg &&
                     (m_eCommandType != kTypeZcl || m_cExpectedZCLCommand != ZCL_CMD_NO_ANSWER);
    bool bAckError = m_eAckStatus != kStatusOk && m_bWaitAck;
    return bMsgError || bAckError;
}
}  // namespace HX

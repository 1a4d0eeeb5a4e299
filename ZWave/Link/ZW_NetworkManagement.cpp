#include "ZWave/Link/ZW_NetworkManagement.h"

#include <stdio.h>

#include <algorithm>

#include "LoggerWrapper.h"
#include "ZWave/Link/ZWaveLinkHost.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"

namespace HX
{
namespace
{
// The id of pNode as the host gives it; 0 without a node or a host.
uint8_t NodeID(ZWaveLinkHost* pHost, ZWaveNode* pNode)
{
    return pHost && pNode ? pHost->LinkAddressOf(pNode).cNodeID : 0;
}

uint8_t OwnNodeID(ZWaveLinkHost* pHost)
{
    return pHost ? pHost->LinkOwnNodeID() : 0;
}

void SetPayload(ZWaveFrame* pFrame, std::initializer_list<uint8_t> bytes)
{
    pFrame->SetData(bytes.begin(), (unsigned int)bytes.size());
}

// The answers shared by replication send and the return-route frames: a response's return value
// (exactly one byte when bExactResponse), a callback's status (p1).
void ReadReturnAndStatus(uint8_t cType, const uint8_t* pData, unsigned int iDataLen, bool bExactResponse,
                         uint8_t& cReturnValue, uint8_t& cStatus, bool& bValid)
{
    if (!pData)
        return;
    if (cType == ZWAVE_TYPE_RESPONSE && (bExactResponse ? iDataLen == 1 : iDataLen >= 1))
    {
        cReturnValue = pData[0];
        bValid = true;
    }
    else if (cType == ZWAVE_TYPE_REQUEST && iDataLen >= 2)
    {
        cStatus = pData[1];
        bValid = true;
    }
}

// An inclusion or exclusion status report: callback id, status, node id, information length, then
// the three device classes and the command classes.
void ReadStatusReport(const char* sClass, uint8_t cFunctionID, const uint8_t* pData, unsigned int iDataLen,
                      uint8_t& cCallbackID, uint8_t& cStatus, uint8_t& cNodeID, uint8_t& cInfoLen, uint8_t& cBasic,
                      uint8_t& cGeneric, uint8_t& cSpecific, std::vector<uint8_t>& vectCommandClasses, bool& bValid,
                      bool& bHasNodeID)
{
    if (!pData || iDataLen < 2)
        return;
    if (iDataLen < 4)
    {
        // Some modules end a status that names no node after the status byte (or the node id):
        // usable as such, with no node information.
        cCallbackID = pData[0];
        cStatus = pData[1];
        bHasNodeID = iDataLen >= 3;
        cNodeID = bHasNodeID ? pData[2] : 0;
        bValid = true;
        return;
    }
    const unsigned int iL = pData[3];
    if (iDataLen >= 7 && 4 + iL > iDataLen)
    {
        LoggerWrapper::GetInstance()->Write(2, "%s function 0x%x claims %u bytes, only %u received: dropped", sClass,
                                            cFunctionID, 4 + iL, iDataLen);
        return;
    }
    cCallbackID = pData[0];
    cStatus = pData[1];
    cNodeID = pData[2];
    bHasNodeID = true;
    // A report of 4 to 6 bytes carries no classes; its length byte may still claim some, so the
    // length kept is what arrived.
    cInfoLen = uint8_t(std::min(iL, iDataLen - 4));
    if (iDataLen >= 7)
    {
        cBasic = pData[4];
        cGeneric = pData[5];
        cSpecific = pData[6];
        if (iL > 3)
            vectCommandClasses.assign(pData + 7, pData + 4 + iL);
    }
    bValid = true;
}

// Answers of exactly one byte (the return value) or, as a callback, exactly two (id and status).
void ReadExactReturnOrCallback(uint8_t cType, const uint8_t* pData, unsigned int iDataLen, uint8_t& cReturnValue,
                               uint8_t& cCallbackID, uint8_t& cStatus, bool& bValid)
{
    if (!pData)
        return;
    if (cType == ZWAVE_TYPE_RESPONSE && iDataLen == 1)
    {
        cReturnValue = pData[0];
        bValid = true;
    }
    else if (cType == ZWAVE_TYPE_REQUEST && iDataLen == 2)
    {
        cCallbackID = pData[0];
        cStatus = pData[1];
        bValid = true;
    }
}

std::string HexError(uint8_t cStatus)
{
    char s[32];
    snprintf(s, sizeof(s), "Error code 0x%x", cStatus);
    return s;
}

}  // namespace

std::atomic<uint8_t> ZW_Set_Default::g_cNextCallbackID{1};

ZW_Set_Default::ZW_Set_Default(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_SET_DEFAULT, REPLY_ACK_CALLBACK),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
}

ZW_Set_Default::ZW_Set_Default(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                               const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_SET_DEFAULT, REPLY_ACK_CALLBACK)
{
    if (pData && iDataLen >= 1)
    {
        m_cCallbackID = pData[0];
        m_bValid = true;
    }
}

void ZW_Set_Default::BuildData()
{
    SetPayload(this, {m_cCallbackID});
}

ZW_ReplicationCommandComplete::ZW_ReplicationCommandComplete(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_REPLICATION_COMMAND_COMPLETE, REPLY_ACK)
{
}

ZW_ReplicationCommandComplete::ZW_ReplicationCommandComplete(ZWaveLinkHost* pHost, const char* sName,
                                                             uint8_t cType, const uint8_t* pData,
                                                             unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_REPLICATION_COMMAND_COMPLETE, REPLY_ACK)
{
}

void ZW_ReplicationCommandComplete::BuildData()
{
    SetData(nullptr, 0);
}

std::atomic<uint8_t> ZW_ReplicationSend::g_cNextCallbackID{1};

ZW_ReplicationSend::ZW_ReplicationSend(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode,
                                       ZWaveCommand* pZWaveCommand, uint8_t cTxOptions)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_REPLICATION_SEND_DATA, REPLY_ACK_RESPONSE_CALLBACK),
      m_pZWaveCommand(pZWaveCommand),
      m_cTxOptions(cTxOptions),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
    m_pZWaveNode = pNode;
}

ZW_ReplicationSend::ZW_ReplicationSend(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                       const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_REPLICATION_SEND_DATA, REPLY_ACK_RESPONSE_CALLBACK)
{
    ReadReturnAndStatus(cType, pData, iDataLen, false, m_cReturnValue, m_cStatus, m_bValid);
}

void ZW_ReplicationSend::BuildData()
{
    // The command's parameters are bounded by its own 65-byte room, so the payload always holds it.
    std::vector<uint8_t> v = {NodeID(m_pHost, m_pZWaveNode)};
    if (m_pZWaveCommand)
    {
        const unsigned int iLength =
            m_pZWaveCommand->m_cLength <= ZWaveCommand::kMaxParameters ? m_pZWaveCommand->m_cLength
                                                                        : ZWaveCommand::kMaxParameters;
        v.push_back(uint8_t(iLength + 2));
        v.push_back(m_pZWaveCommand->m_cCommandClass);
        v.push_back(m_pZWaveCommand->m_cCommand);
        v.insert(v.end(), m_pZWaveCommand->m_cData, m_pZWaveCommand->m_cData + iLength);
    }
    else
        v.push_back(0);
    v.push_back(m_cTxOptions);
    v.push_back(m_cCallbackID);
    SetData(v.data(), (unsigned int)v.size());
}

std::atomic<uint8_t> ZW_AssignReturnRoute::g_cNextCallbackID{1};

ZW_AssignReturnRoute::ZW_AssignReturnRoute(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode,
                                           uint8_t cDestinationNodeID)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_ASSIGN_RETURN_ROUTE, REPLY_ACK_RESPONSE_CALLBACK),
      m_cDestinationNodeID(cDestinationNodeID),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
    m_pZWaveNode = pNode;
}

ZW_AssignReturnRoute::ZW_AssignReturnRoute(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                           const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_ASSIGN_RETURN_ROUTE, REPLY_ACK_RESPONSE_CALLBACK)
{
    ReadReturnAndStatus(cType, pData, iDataLen, false, m_cReturnValue, m_cStatus, m_bValid);
}

void ZW_AssignReturnRoute::BuildData()
{
    const uint8_t cDestination = m_cDestinationNodeID ? m_cDestinationNodeID : OwnNodeID(m_pHost);
    SetPayload(this, {NodeID(m_pHost, m_pZWaveNode), cDestination, m_cCallbackID});
}

std::atomic<uint8_t> ZW_DeleteReturnRoute::g_cNextCallbackID{1};

ZW_DeleteReturnRoute::ZW_DeleteReturnRoute(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_DELETE_RETURN_ROUTE, REPLY_ACK_RESPONSE_CALLBACK),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
    m_pZWaveNode = pNode;
}

ZW_DeleteReturnRoute::ZW_DeleteReturnRoute(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                           const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_DELETE_RETURN_ROUTE, REPLY_ACK_RESPONSE_CALLBACK)
{
    ReadReturnAndStatus(cType, pData, iDataLen, false, m_cReturnValue, m_cStatus, m_bValid);
}

void ZW_DeleteReturnRoute::BuildData()
{
    SetPayload(this, {NodeID(m_pHost, m_pZWaveNode), m_cCallbackID});
}

std::atomic<uint8_t> ZW_RequestNodeNeighborUpdate::g_cNextCallbackID{1};
std::atomic<uint8_t> ZW_RequestNodeNeighborUpdate::g_cNextDirectCallbackID{1};

ZW_RequestNodeNeighborUpdate::ZW_RequestNodeNeighborUpdate(ZWaveLinkHost* pHost, const char* sName,
                                                           ZWaveNode* pNode, bool bDirect)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0,
                 bDirect ? FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE_DIRECT : FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE,
                 REPLY_ACK_CALLBACK),
      m_cCallbackID(NextCallbackID(bDirect ? g_cNextDirectCallbackID : g_cNextCallbackID))
{
    m_pZWaveNode = pNode;
}

ZW_RequestNodeNeighborUpdate::ZW_RequestNodeNeighborUpdate(ZWaveLinkHost* pHost, const char* sName,
                                                           uint8_t cType, const uint8_t* pData,
                                                           unsigned int iDataLen, bool bDirect)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0,
                 bDirect ? FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE_DIRECT : FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE,
                 REPLY_ACK_CALLBACK)
{
    if (pData && cType == ZWAVE_TYPE_REQUEST && iDataLen == 2)
    {
        m_cCallbackID = pData[0];
        m_cStatus = pData[1];
        m_bValid = true;
    }
}

void ZW_RequestNodeNeighborUpdate::BuildData()
{
    if (GetFunctionID() == FUNC_ID_ZW_REQUEST_NODE_NEIGHBOR_UPDATE_DIRECT)
        SetPayload(this, {NodeID(m_pHost, m_pZWaveNode), 0x10, m_cCallbackID});
    else
        SetPayload(this, {NodeID(m_pHost, m_pZWaveNode), m_cCallbackID});
}

int ZW_RequestNodeNeighborUpdate::ReplyWaitMs()
{
    return 600000;
}

bool ZW_RequestNodeNeighborUpdate::MatchesRequest(ZWaveFrame* pFrame)
{
    // Only the final statuses end the wait; the first says the update has started.
    auto* pUpdate = dynamic_cast<ZW_RequestNodeNeighborUpdate*>(pFrame);
    return pUpdate && pUpdate->m_cType == ZWAVE_TYPE_REQUEST && pUpdate->GetFunctionID() == GetFunctionID() &&
           pUpdate->m_bValid && pUpdate->m_cCallbackID == m_cCallbackID &&
           (pUpdate->m_cStatus == REQUEST_NEIGHBOR_UPDATE_DONE || pUpdate->m_cStatus == REQUEST_NEIGHBOR_UPDATE_FAILED);
}

ZW_AddNodeToNetwork::ZW_AddNodeToNetwork(ZWaveLinkHost* pHost, const char* sName, uint8_t cMode,
                                         uint8_t cCallbackID, bool bControllerChange)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0,
                 bControllerChange ? FUNC_ID_ZW_CONTROLLER_CHANGE : FUNC_ID_ZW_ADD_NODE_TO_NETWORK, REPLY_ACK),
      m_cMode(cMode),
      m_bControllerChange(bControllerChange),
      m_cCallbackID(cCallbackID)
{
}

ZW_AddNodeToNetwork::ZW_AddNodeToNetwork(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                         const uint8_t* pData, unsigned int iDataLen, bool bControllerChange)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0,
                 bControllerChange ? FUNC_ID_ZW_CONTROLLER_CHANGE : FUNC_ID_ZW_ADD_NODE_TO_NETWORK, REPLY_ACK),
      m_bControllerChange(bControllerChange)
{
    ReadStatusReport("ZW_AddNodeToNetwork::ZW_AddNodeToNetwork", FUNC_ID_ZW_ADD_NODE_TO_NETWORK, pData, iDataLen, m_cCallbackID, m_cStatus,
                     m_cNodeID, m_cInfoLen, m_cBasic, m_cGeneric, m_cSpecific, m_vectCommandClasses, m_bValid,
                     m_bHasNodeID);
}

void ZW_AddNodeToNetwork::BuildData()
{
    SetPayload(this, {m_cMode, m_cCallbackID});
}

ZW_RemoveNodeFromNetwork::ZW_RemoveNodeFromNetwork(ZWaveLinkHost* pHost, const char* sName,
                                                   uint8_t cMode, uint8_t cCallbackID)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_REMOVE_NODE_FROM_NETWORK, REPLY_ACK),
      m_cMode(cMode), m_cCallbackID(cCallbackID)
{
}

ZW_RemoveNodeFromNetwork::ZW_RemoveNodeFromNetwork(ZWaveLinkHost* pHost, const char* sName,
                                                   uint8_t cType, const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_REMOVE_NODE_FROM_NETWORK, REPLY_ACK)
{
    ReadStatusReport("ZW_RemoveNodeFromNetwork::ZW_RemoveNodeFromNetwork", FUNC_ID_ZW_REMOVE_NODE_FROM_NETWORK, pData, iDataLen, m_cCallbackID,
                     m_cStatus, m_cNodeID, m_cInfoLen, m_cBasic, m_cGeneric, m_cSpecific, m_vectCommandClasses,
                     m_bValid, m_bHasNodeID);
}

void ZW_RemoveNodeFromNetwork::BuildData()
{
    SetPayload(this, {m_cMode, m_cCallbackID});
}

std::atomic<uint8_t> ZW_SetLearnMode::g_cNextCallbackID{1};

ZW_SetLearnMode::ZW_SetLearnMode(ZWaveLinkHost* pHost, const char* sName, uint8_t cMode)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_SET_LEARN_MODE, REPLY_ACK),
      m_cMode(cMode),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
}

ZW_SetLearnMode::ZW_SetLearnMode(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                 const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_SET_LEARN_MODE, REPLY_ACK)
{
    if (!pData || cType != ZWAVE_TYPE_REQUEST || iDataLen < 4)
        return;
    const unsigned int iL = pData[3];
    if (4 + iL > iDataLen)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZW_SetLearnMode::ZW_SetLearnMode function 0x50 claims %u bytes, only %u received: dropped",
                                            4 + iL, iDataLen);
        return;
    }
    m_cCallbackID = pData[0];
    m_cStatus = pData[1];
    m_cNodeID = pData[2];
    m_cInfoLen = uint8_t(iL);
    m_vectInfo.assign(pData + 4, pData + 4 + iL);
    m_bValid = true;
}

void ZW_SetLearnMode::BuildData()
{
    SetPayload(this, {m_cMode, m_cCallbackID});
}

ZW_EnableSUC::ZW_EnableSUC(ZWaveLinkHost* pHost, const char* sName, uint8_t cState,
                           uint8_t cCapabilities)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_ENABLE_SUC, REPLY_ACK_RESPONSE),
      m_cState(cState), m_cCapabilities(cCapabilities)
{
}

ZW_EnableSUC::ZW_EnableSUC(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                           unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_ENABLE_SUC, REPLY_ACK_RESPONSE)
{
    if (pData && cType == ZWAVE_TYPE_RESPONSE && iDataLen == 1)
    {
        m_cReturnValue = pData[0];
        m_bValid = true;
    }
}

void ZW_EnableSUC::BuildData()
{
    SetPayload(this, {m_cState, m_cCapabilities});
}

std::atomic<uint8_t> ZW_RequestNetWorkUpdate::g_cNextCallbackID{1};

ZW_RequestNetWorkUpdate::ZW_RequestNetWorkUpdate(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_REQUEST_NETWORK_UPDATE, REPLY_ACK_RESPONSE_CALLBACK),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
}

ZW_RequestNetWorkUpdate::ZW_RequestNetWorkUpdate(ZWaveLinkHost* pHost, const char* sName,
                                                 uint8_t cType, const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_REQUEST_NETWORK_UPDATE, REPLY_ACK_RESPONSE_CALLBACK)
{
    ReadExactReturnOrCallback(cType, pData, iDataLen, m_cReturnValue, m_cCallbackID, m_cStatus, m_bValid);
}

void ZW_RequestNetWorkUpdate::BuildData()
{
    SetPayload(this, {m_cCallbackID});
}

int ZW_RequestNetWorkUpdate::ReplyWaitMs()
{
    return 120000;
}

int ZW_RequestNetWorkUpdate::MaxJobRetries()
{
    return 1;
}

bool ZW_RequestNetWorkUpdate::MatchesRequest(ZWaveFrame* pFrame)
{
    return ZWaveFrame::MatchesRequest(pFrame);
}

bool ZW_RequestNetWorkUpdate::IsSuccess(std::string& sError)
{
    auto pReq = dynamic_cast<ZW_RequestNetWorkUpdate*>(m_pReq);
    if (!pReq)
        return false;
    if (pReq->m_cStatus == 0 || pReq->m_cStatus == 3)
        return true;
    sError = HexError(pReq->m_cStatus);
    return false;
}

bool ZW_RequestNetWorkUpdate::AbortOnFailure()
{
    return true;
}

std::atomic<uint8_t> ZW_SetSUCNodeID::g_cNextCallbackID{1};

ZW_SetSUCNodeID::ZW_SetSUCNodeID(ZWaveLinkHost* pHost, const char* sName, uint8_t cState,
                                 uint8_t cTxOption, uint8_t cCapabilities, uint8_t cNodeID)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_SET_SUC_NODE_ID),
      m_cState(cState),
      m_cTxOption(cTxOption),
      m_cCapabilities(cCapabilities),
      m_cNodeIDSUC(cNodeID),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
}

ZW_SetSUCNodeID::ZW_SetSUCNodeID(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                 const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_SET_SUC_NODE_ID)
{
    ReadReturnAndStatus(cType, pData, iDataLen, true, m_cReturnValue, m_cStatus, m_bValid);
}

void ZW_SetSUCNodeID::BuildData()
{
    const uint8_t cNodeID = m_cNodeIDSUC ? m_cNodeIDSUC : OwnNodeID(m_pHost);
    SetPayload(this, {cNodeID, m_cState, m_cTxOption, m_cCapabilities, m_cCallbackID});
}

int ZW_SetSUCNodeID::ExpectedReply()
{
    // Making the controller itself the SUC gets no callback.
    return m_cNodeIDSUC ? REPLY_ACK_RESPONSE_CALLBACK : REPLY_ACK_RESPONSE;
}

ZW_Request_Node_Info::ZW_Request_Node_Info(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode,
                                           bool bAnyNode)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_REQUEST_NODE_INFO, REPLY_ACK_RESPONSE_CALLBACK),
      m_bAnyNode(bAnyNode)
{
    m_pZWaveNode = pNode;
}

ZW_Request_Node_Info::ZW_Request_Node_Info(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                           const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_REQUEST_NODE_INFO, REPLY_ACK_RESPONSE_CALLBACK)
{
    m_bValid = pData && cType == ZWAVE_TYPE_RESPONSE && iDataLen == 1;
}

void ZW_Request_Node_Info::BuildData()
{
    SetPayload(this, {NodeID(m_pHost, m_pZWaveNode)});
}

int ZW_Request_Node_Info::ReplyWaitMs()
{
    return m_bAnyNode ? 2000 : 60000;
}

int ZW_Request_Node_Info::MaxJobRetries()
{
    return 1;
}

bool ZW_Request_Node_Info::MatchesRequest(ZWaveFrame* pFrame)
{
    // The node's information comes back as an application update, not as a 0x60 request.
    auto pUpdate = dynamic_cast<ZW_ApplicationUpdate*>(pFrame);
    if (!pUpdate || pUpdate->m_cType != ZWAVE_TYPE_REQUEST || !pUpdate->m_bValid)
        return false;
    if (m_bAnyNode || (pUpdate->m_pZWaveNode && pUpdate->m_pZWaveNode == m_pZWaveNode))
        return true;
    return !pUpdate->m_pZWaveNode && pUpdate->m_cStatus == UPDATE_STATE_NODE_INFO_REQ_FAILED;
}

bool ZW_Request_Node_Info::IsSuccess(std::string& sError)
{
    auto pReq = dynamic_cast<ZW_ApplicationUpdate*>(m_pReq);
    if (!pReq)
        return false;
    if (pReq->m_cStatus == UPDATE_STATE_NODE_INFO_RECEIVED)
        return true;
    sError = HexError(pReq->m_cStatus);
    return false;
}

bool ZW_Request_Node_Info::AbortOnFailure()
{
    return true;
}

std::atomic<uint8_t> ZW_RemoveFailedNodeID::g_cNextCallbackID{1};

ZW_RemoveFailedNodeID::ZW_RemoveFailedNodeID(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_REMOVE_FAILED_NODE_ID),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
    m_pZWaveNode = pNode;
}

ZW_RemoveFailedNodeID::ZW_RemoveFailedNodeID(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                             const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_REMOVE_FAILED_NODE_ID)
{
    ReadReturnAndStatus(cType, pData, iDataLen, false, m_cReturnValue, m_cStatus, m_bValid);
}

void ZW_RemoveFailedNodeID::BuildData()
{
    SetPayload(this, {NodeID(m_pHost, m_pZWaveNode), m_cCallbackID});
}

int ZW_RemoveFailedNodeID::ExpectedReply()
{
    // The callback comes only once the module has accepted the removal.
    auto pRes = dynamic_cast<ZW_RemoveFailedNodeID*>(m_pRes);
    return pRes && pRes->m_cReturnValue == 0 ? REPLY_ACK_RESPONSE_CALLBACK : REPLY_ACK_RESPONSE;
}

int ZW_RemoveFailedNodeID::ReplyWaitMs()
{
    return 1200000;
}

bool ZW_RemoveFailedNodeID::IsSuccess(std::string& sError)
{
    auto pRes = dynamic_cast<ZW_RemoveFailedNodeID*>(m_pRes);
    if (!pRes)
        return false;
    if (pRes->m_cReturnValue == 2)
    {
        sError = "There appears to be a problem because this controller is not set as the primary controller for "
                 "the system. (It may be under the control of another controller.)";
        return false;
    }
    if (pRes->m_cReturnValue == 8)
    {
        sError = "Please wait. The node is still responding.";
        return false;
    }
    if (pRes->m_cReturnValue != 0)
    {
        sError = "Error " + std::to_string(pRes->m_cReturnValue);
        return false;
    }
    auto pReq = dynamic_cast<ZW_RemoveFailedNodeID*>(m_pReq);
    if (!pReq)
    {
        sError = "There appears to be no reply from the device.";
        return false;
    }
    if (pReq->m_cStatus == 1)
        return true;
    if (pReq->m_cStatus == 0)
        sError = "Node still found";
    else
        sError = "Error " + std::to_string(pReq->m_cStatus) + "removing node";
    return false;
}

ZW_ReplaceFailed::ZW_ReplaceFailed(ZWaveLinkHost* pHost, const char* sName, uint8_t cNodeID,
                                   uint8_t cCallbackID)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_REPLACE_FAILED_NODE, REPLY_ACK_RESPONSE_CALLBACK),
      m_cNodeIDFailed(cNodeID), m_cCallbackID(cCallbackID)
{
}

ZW_ReplaceFailed::ZW_ReplaceFailed(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                   const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_REPLACE_FAILED_NODE, REPLY_ACK_RESPONSE_CALLBACK)
{
    ReadExactReturnOrCallback(cType, pData, iDataLen, m_cReturnValue, m_cCallbackID, m_cStatus, m_bValid);
}

void ZW_ReplaceFailed::BuildData()
{
    SetPayload(this, {m_cNodeIDFailed, m_cCallbackID});
}

ZW_GetRoutingInfo::ZW_GetRoutingInfo(ZWaveLinkHost* pHost, const char* sName, ZWaveNode* pNode,
                                     uint8_t cOption1, uint8_t cOption2, uint8_t cOption3)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_ZW_GET_ROUTING_INFO, REPLY_ACK_RESPONSE),
      m_cOption1(cOption1),
      m_cOption2(cOption2),
      m_cOption3(cOption3)
{
    m_pZWaveNode = pNode;
}

ZW_GetRoutingInfo::ZW_GetRoutingInfo(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                     const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_ZW_GET_ROUTING_INFO, REPLY_ACK_RESPONSE)
{
    if (!pData || cType != ZWAVE_TYPE_RESPONSE || iDataLen != 29)
        return;
    for (int n = 0; n < 232; n++)
        m_abNeighbor[n] = (pData[n / 8] >> (n % 8)) & 1;
    m_bValid = true;
}

void ZW_GetRoutingInfo::BuildData()
{
    SetPayload(this, {NodeID(m_pHost, m_pZWaveNode), m_cOption1, m_cOption2, m_cOption3});
}

bool ZW_GetRoutingInfo::IsSuccess(std::string& sError)
{
    return ValidResponse(m_pRes, "routing information", sError);
}

int ZW_GetRoutingInfo::MaxJobRetries()
{
    return 1;
}
}  // namespace HX

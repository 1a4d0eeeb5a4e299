#include "ZWave/ZW_NetworkManagement.h"

#include "NotBuilt.h"

namespace HX
{
std::atomic<uint8_t> ZW_Set_Default::g_cNextCallbackID{1};

ZW_Set_Default::ZW_Set_Default(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x42)
{
    HX_NOT_BUILT("ZW_Set_Default::ZW_Set_Default");
}

ZW_Set_Default::ZW_Set_Default(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                               const uint8_t* pData,
                               unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x42)
{
    HX_NOT_BUILT("ZW_Set_Default::ZW_Set_Default");
}

void ZW_Set_Default::BuildData()
{
    HX_NOT_BUILT("ZW_Set_Default::BuildData");
}

uint8_t ZW_Set_Default::GetFunctionID()
{
    HX_NOT_BUILT("ZW_Set_Default::GetFunctionID");
    return m_cFunctionID;
}

int ZW_Set_Default::ExpectedReply()
{
    HX_NOT_BUILT("ZW_Set_Default::ExpectedReply");
    return 0;
}

ZW_ReplicationCommandComplete::ZW_ReplicationCommandComplete(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x44)
{
    HX_NOT_BUILT("ZW_ReplicationCommandComplete::ZW_ReplicationCommandComplete");
}

ZW_ReplicationCommandComplete::ZW_ReplicationCommandComplete(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                             uint8_t cType, const uint8_t* pData,
                                                             unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x44)
{
    HX_NOT_BUILT("ZW_ReplicationCommandComplete::ZW_ReplicationCommandComplete");
}

void ZW_ReplicationCommandComplete::BuildData()
{
    HX_NOT_BUILT("ZW_ReplicationCommandComplete::BuildData");
}

uint8_t ZW_ReplicationCommandComplete::GetFunctionID()
{
    HX_NOT_BUILT("ZW_ReplicationCommandComplete::GetFunctionID");
    return m_cFunctionID;
}

int ZW_ReplicationCommandComplete::ExpectedReply()
{
    HX_NOT_BUILT("ZW_ReplicationCommandComplete::ExpectedReply");
    return 0;
}

std::atomic<uint8_t> ZW_ReplicationSend::g_cNextCallbackID{1};

ZW_ReplicationSend::ZW_ReplicationSend(ZWaveJobHandler* pZWaveJobHandler, const char* sName, ZWaveNode* pNode,
                                       ZWaveCommand* pZWaveCommand, uint8_t cTxOptions)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x45)
{
    HX_NOT_BUILT("ZW_ReplicationSend::ZW_ReplicationSend");
}

ZW_ReplicationSend::ZW_ReplicationSend(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                       const uint8_t* pData,
                                       unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x45)
{
    HX_NOT_BUILT("ZW_ReplicationSend::ZW_ReplicationSend");
}

void ZW_ReplicationSend::BuildData()
{
    HX_NOT_BUILT("ZW_ReplicationSend::BuildData");
}

uint8_t ZW_ReplicationSend::GetFunctionID()
{
    HX_NOT_BUILT("ZW_ReplicationSend::GetFunctionID");
    return m_cFunctionID;
}

int ZW_ReplicationSend::ExpectedReply()
{
    HX_NOT_BUILT("ZW_ReplicationSend::ExpectedReply");
    return 0;
}

std::atomic<uint8_t> ZW_AssignReturnRoute::g_cNextCallbackID{1};

ZW_AssignReturnRoute::ZW_AssignReturnRoute(ZWaveJobHandler* pZWaveJobHandler, const char* sName, ZWaveNode* pNode,
                                           uint8_t cDestinationNodeID)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x46)
{
    HX_NOT_BUILT("ZW_AssignReturnRoute::ZW_AssignReturnRoute");
}

ZW_AssignReturnRoute::ZW_AssignReturnRoute(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                           const uint8_t* pData,
                                           unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x46)
{
    HX_NOT_BUILT("ZW_AssignReturnRoute::ZW_AssignReturnRoute");
}

void ZW_AssignReturnRoute::BuildData()
{
    HX_NOT_BUILT("ZW_AssignReturnRoute::BuildData");
}

uint8_t ZW_AssignReturnRoute::GetFunctionID()
{
    HX_NOT_BUILT("ZW_AssignReturnRoute::GetFunctionID");
    return m_cFunctionID;
}

int ZW_AssignReturnRoute::ExpectedReply()
{
    HX_NOT_BUILT("ZW_AssignReturnRoute::ExpectedReply");
    return 0;
}

std::atomic<uint8_t> ZW_DeleteReturnRoute::g_cNextCallbackID{1};

ZW_DeleteReturnRoute::ZW_DeleteReturnRoute(ZWaveJobHandler* pZWaveJobHandler, const char* sName, ZWaveNode* pNode)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x47)
{
    HX_NOT_BUILT("ZW_DeleteReturnRoute::ZW_DeleteReturnRoute");
}

ZW_DeleteReturnRoute::ZW_DeleteReturnRoute(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                           const uint8_t* pData,
                                           unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x47)
{
    HX_NOT_BUILT("ZW_DeleteReturnRoute::ZW_DeleteReturnRoute");
}

void ZW_DeleteReturnRoute::BuildData()
{
    HX_NOT_BUILT("ZW_DeleteReturnRoute::BuildData");
}

uint8_t ZW_DeleteReturnRoute::GetFunctionID()
{
    HX_NOT_BUILT("ZW_DeleteReturnRoute::GetFunctionID");
    return m_cFunctionID;
}

int ZW_DeleteReturnRoute::ExpectedReply()
{
    HX_NOT_BUILT("ZW_DeleteReturnRoute::ExpectedReply");
    return 0;
}

std::atomic<uint8_t> ZW_RequestNodeNeighborUpdate::g_cNextCallbackID{1};

ZW_RequestNodeNeighborUpdate::ZW_RequestNodeNeighborUpdate(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                           ZWaveNode* pNode)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x48)
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdate::ZW_RequestNodeNeighborUpdate");
}

ZW_RequestNodeNeighborUpdate::ZW_RequestNodeNeighborUpdate(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                           uint8_t cType, const uint8_t* pData,
                                                           unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x48)
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdate::ZW_RequestNodeNeighborUpdate");
}

void ZW_RequestNodeNeighborUpdate::BuildData()
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdate::BuildData");
}

uint8_t ZW_RequestNodeNeighborUpdate::GetFunctionID()
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdate::GetFunctionID");
    return m_cFunctionID;
}

int ZW_RequestNodeNeighborUpdate::ExpectedReply()
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdate::ExpectedReply");
    return 0;
}

int ZW_RequestNodeNeighborUpdate::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdate::ReplyWaitMs");
    return 20000;
}

bool ZW_RequestNodeNeighborUpdate::MatchesRequest(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdate::MatchesRequest");
    return false;
}

bool ZW_RequestNodeNeighborUpdate::IsSuccess(std::string& sError)
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdate::IsSuccess");
    return false;
}

ZW_AddNodeToNetwork::ZW_AddNodeToNetwork(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cMode,
                                         uint8_t cCallbackID, bool bControllerChange)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x4A)
{
    HX_NOT_BUILT("ZW_AddNodeToNetwork::ZW_AddNodeToNetwork");
}

ZW_AddNodeToNetwork::ZW_AddNodeToNetwork(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                         const uint8_t* pData,
                                         unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x4A)
{
    HX_NOT_BUILT("ZW_AddNodeToNetwork::ZW_AddNodeToNetwork");
}

void ZW_AddNodeToNetwork::BuildData()
{
    HX_NOT_BUILT("ZW_AddNodeToNetwork::BuildData");
}

uint8_t ZW_AddNodeToNetwork::GetFunctionID()
{
    HX_NOT_BUILT("ZW_AddNodeToNetwork::GetFunctionID");
    return m_cFunctionID;
}

int ZW_AddNodeToNetwork::ExpectedReply()
{
    HX_NOT_BUILT("ZW_AddNodeToNetwork::ExpectedReply");
    return 0;
}

ZW_RemoveNodeFromNetwork::ZW_RemoveNodeFromNetwork(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                   uint8_t cMode, uint8_t cCallbackID)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x4B)
{
    HX_NOT_BUILT("ZW_RemoveNodeFromNetwork::ZW_RemoveNodeFromNetwork");
}

ZW_RemoveNodeFromNetwork::ZW_RemoveNodeFromNetwork(ZWaveJobHandler* pZWaveJobHandler, const char* sName,
                                                   uint8_t cType, const uint8_t* pData,
                                                   unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x4B)
{
    HX_NOT_BUILT("ZW_RemoveNodeFromNetwork::ZW_RemoveNodeFromNetwork");
}

void ZW_RemoveNodeFromNetwork::BuildData()
{
    HX_NOT_BUILT("ZW_RemoveNodeFromNetwork::BuildData");
}

uint8_t ZW_RemoveNodeFromNetwork::GetFunctionID()
{
    HX_NOT_BUILT("ZW_RemoveNodeFromNetwork::GetFunctionID");
    return m_cFunctionID;
}

int ZW_RemoveNodeFromNetwork::ExpectedReply()
{
    HX_NOT_BUILT("ZW_RemoveNodeFromNetwork::ExpectedReply");
    return 0;
}

std::atomic<uint8_t> ZW_SetLearnMode::g_cNextCallbackID{1};

ZW_SetLearnMode::ZW_SetLearnMode(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cMode)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x50)
{
    HX_NOT_BUILT("ZW_SetLearnMode::ZW_SetLearnMode");
}

ZW_SetLearnMode::ZW_SetLearnMode(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                 const uint8_t* pData,
                                 unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x50)
{
    HX_NOT_BUILT("ZW_SetLearnMode::ZW_SetLearnMode");
}

void ZW_SetLearnMode::BuildData()
{
    HX_NOT_BUILT("ZW_SetLearnMode::BuildData");
}

uint8_t ZW_SetLearnMode::GetFunctionID()
{
    HX_NOT_BUILT("ZW_SetLearnMode::GetFunctionID");
    return m_cFunctionID;
}

int ZW_SetLearnMode::ExpectedReply()
{
    HX_NOT_BUILT("ZW_SetLearnMode::ExpectedReply");
    return 0;
}

ZW_EnableSUC::ZW_EnableSUC(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cState, uint8_t cCapabilities)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x52)
{
    HX_NOT_BUILT("ZW_EnableSUC::ZW_EnableSUC");
}

ZW_EnableSUC::ZW_EnableSUC(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType, const uint8_t* pData,
                           unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x52)
{
    HX_NOT_BUILT("ZW_EnableSUC::ZW_EnableSUC");
}

void ZW_EnableSUC::BuildData()
{
    HX_NOT_BUILT("ZW_EnableSUC::BuildData");
}

uint8_t ZW_EnableSUC::GetFunctionID()
{
    HX_NOT_BUILT("ZW_EnableSUC::GetFunctionID");
    return m_cFunctionID;
}

int ZW_EnableSUC::ExpectedReply()
{
    HX_NOT_BUILT("ZW_EnableSUC::ExpectedReply");
    return 0;
}

std::atomic<uint8_t> ZW_RequestNetWorkUpdate::g_cNextCallbackID{1};

ZW_RequestNetWorkUpdate::ZW_RequestNetWorkUpdate(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x53)
{
    HX_NOT_BUILT("ZW_RequestNetWorkUpdate::ZW_RequestNetWorkUpdate");
}

ZW_RequestNetWorkUpdate::ZW_RequestNetWorkUpdate(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                                 const uint8_t* pData,
                                                 unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x53)
{
    HX_NOT_BUILT("ZW_RequestNetWorkUpdate::ZW_RequestNetWorkUpdate");
}

void ZW_RequestNetWorkUpdate::BuildData()
{
    HX_NOT_BUILT("ZW_RequestNetWorkUpdate::BuildData");
}

uint8_t ZW_RequestNetWorkUpdate::GetFunctionID()
{
    HX_NOT_BUILT("ZW_RequestNetWorkUpdate::GetFunctionID");
    return m_cFunctionID;
}

int ZW_RequestNetWorkUpdate::ExpectedReply()
{
    HX_NOT_BUILT("ZW_RequestNetWorkUpdate::ExpectedReply");
    return 0;
}

int ZW_RequestNetWorkUpdate::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_RequestNetWorkUpdate::ReplyWaitMs");
    return 20000;
}

int ZW_RequestNetWorkUpdate::MaxJobRetries()
{
    HX_NOT_BUILT("ZW_RequestNetWorkUpdate::MaxJobRetries");
    return 3;
}

bool ZW_RequestNetWorkUpdate::MatchesRequest(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZW_RequestNetWorkUpdate::MatchesRequest");
    return false;
}

bool ZW_RequestNetWorkUpdate::IsSuccess(std::string& sError)
{
    HX_NOT_BUILT("ZW_RequestNetWorkUpdate::IsSuccess");
    return false;
}

std::atomic<uint8_t> ZW_SetSUCNodeID::g_cNextCallbackID{1};

ZW_SetSUCNodeID::ZW_SetSUCNodeID(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cState,
                                 uint8_t cTxOption, uint8_t cCapabilities, uint8_t cNodeID)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x54)
{
    HX_NOT_BUILT("ZW_SetSUCNodeID::ZW_SetSUCNodeID");
}

ZW_SetSUCNodeID::ZW_SetSUCNodeID(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                 const uint8_t* pData,
                                 unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x54)
{
    HX_NOT_BUILT("ZW_SetSUCNodeID::ZW_SetSUCNodeID");
}

void ZW_SetSUCNodeID::BuildData()
{
    HX_NOT_BUILT("ZW_SetSUCNodeID::BuildData");
}

uint8_t ZW_SetSUCNodeID::GetFunctionID()
{
    HX_NOT_BUILT("ZW_SetSUCNodeID::GetFunctionID");
    return m_cFunctionID;
}

int ZW_SetSUCNodeID::ExpectedReply()
{
    HX_NOT_BUILT("ZW_SetSUCNodeID::ExpectedReply");
    return 0;
}

std::atomic<uint8_t> ZW_RequestNodeNeighborUpdateDirect::g_cNextCallbackID{1};

ZW_RequestNodeNeighborUpdateDirect::ZW_RequestNodeNeighborUpdateDirect(ZWaveJobHandler* pZWaveJobHandler,
                                                                       const char* sName, ZWaveNode* pNode)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x5A)
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdateDirect::ZW_RequestNodeNeighborUpdateDirect");
}

ZW_RequestNodeNeighborUpdateDirect::ZW_RequestNodeNeighborUpdateDirect(ZWaveJobHandler* pZWaveJobHandler,
                                                                       const char* sName, uint8_t cType,
                                                                       const uint8_t* pData,
                                                                       unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x5A)
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdateDirect::ZW_RequestNodeNeighborUpdateDirect");
}

void ZW_RequestNodeNeighborUpdateDirect::BuildData()
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdateDirect::BuildData");
}

uint8_t ZW_RequestNodeNeighborUpdateDirect::GetFunctionID()
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdateDirect::GetFunctionID");
    return m_cFunctionID;
}

int ZW_RequestNodeNeighborUpdateDirect::ExpectedReply()
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdateDirect::ExpectedReply");
    return 0;
}

int ZW_RequestNodeNeighborUpdateDirect::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdateDirect::ReplyWaitMs");
    return 20000;
}

bool ZW_RequestNodeNeighborUpdateDirect::MatchesRequest(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdateDirect::MatchesRequest");
    return false;
}

bool ZW_RequestNodeNeighborUpdateDirect::IsSuccess(std::string& sError)
{
    HX_NOT_BUILT("ZW_RequestNodeNeighborUpdateDirect::IsSuccess");
    return false;
}

ZW_Request_Node_Info::ZW_Request_Node_Info(ZWaveJobHandler* pZWaveJobHandler, const char* sName, ZWaveNode* pNode,
                                           bool bAnyNode)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x60)
{
    HX_NOT_BUILT("ZW_Request_Node_Info::ZW_Request_Node_Info");
}

ZW_Request_Node_Info::ZW_Request_Node_Info(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                           const uint8_t* pData,
                                           unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x60)
{
    HX_NOT_BUILT("ZW_Request_Node_Info::ZW_Request_Node_Info");
}

void ZW_Request_Node_Info::BuildData()
{
    HX_NOT_BUILT("ZW_Request_Node_Info::BuildData");
}

uint8_t ZW_Request_Node_Info::GetFunctionID()
{
    HX_NOT_BUILT("ZW_Request_Node_Info::GetFunctionID");
    return m_cFunctionID;
}

int ZW_Request_Node_Info::ExpectedReply()
{
    HX_NOT_BUILT("ZW_Request_Node_Info::ExpectedReply");
    return 0;
}

int ZW_Request_Node_Info::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_Request_Node_Info::ReplyWaitMs");
    return 20000;
}

int ZW_Request_Node_Info::MaxJobRetries()
{
    HX_NOT_BUILT("ZW_Request_Node_Info::MaxJobRetries");
    return 3;
}

bool ZW_Request_Node_Info::MatchesRequest(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZW_Request_Node_Info::MatchesRequest");
    return false;
}

bool ZW_Request_Node_Info::IsSuccess(std::string& sError)
{
    HX_NOT_BUILT("ZW_Request_Node_Info::IsSuccess");
    return false;
}

std::atomic<uint8_t> ZW_RemoveFailedNodeID::g_cNextCallbackID{1};

ZW_RemoveFailedNodeID::ZW_RemoveFailedNodeID(ZWaveJobHandler* pZWaveJobHandler, const char* sName, ZWaveNode* pNode)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x61)
{
    HX_NOT_BUILT("ZW_RemoveFailedNodeID::ZW_RemoveFailedNodeID");
}

ZW_RemoveFailedNodeID::ZW_RemoveFailedNodeID(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                             const uint8_t* pData,
                                             unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x61)
{
    HX_NOT_BUILT("ZW_RemoveFailedNodeID::ZW_RemoveFailedNodeID");
}

void ZW_RemoveFailedNodeID::BuildData()
{
    HX_NOT_BUILT("ZW_RemoveFailedNodeID::BuildData");
}

uint8_t ZW_RemoveFailedNodeID::GetFunctionID()
{
    HX_NOT_BUILT("ZW_RemoveFailedNodeID::GetFunctionID");
    return m_cFunctionID;
}

int ZW_RemoveFailedNodeID::ExpectedReply()
{
    HX_NOT_BUILT("ZW_RemoveFailedNodeID::ExpectedReply");
    return 0;
}

int ZW_RemoveFailedNodeID::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_RemoveFailedNodeID::ReplyWaitMs");
    return 20000;
}

bool ZW_RemoveFailedNodeID::IsSuccess(std::string& sError)
{
    HX_NOT_BUILT("ZW_RemoveFailedNodeID::IsSuccess");
    return false;
}

ZW_ReplaceFailed::ZW_ReplaceFailed(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cNodeID,
                                   uint8_t cCallbackID)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x63)
{
    HX_NOT_BUILT("ZW_ReplaceFailed::ZW_ReplaceFailed");
}

ZW_ReplaceFailed::ZW_ReplaceFailed(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                   const uint8_t* pData,
                                   unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x63)
{
    HX_NOT_BUILT("ZW_ReplaceFailed::ZW_ReplaceFailed");
}

void ZW_ReplaceFailed::BuildData()
{
    HX_NOT_BUILT("ZW_ReplaceFailed::BuildData");
}

uint8_t ZW_ReplaceFailed::GetFunctionID()
{
    HX_NOT_BUILT("ZW_ReplaceFailed::GetFunctionID");
    return m_cFunctionID;
}

int ZW_ReplaceFailed::ExpectedReply()
{
    HX_NOT_BUILT("ZW_ReplaceFailed::ExpectedReply");
    return 0;
}

ZW_GetRoutingInfo::ZW_GetRoutingInfo(ZWaveJobHandler* pZWaveJobHandler, const char* sName, ZWaveNode* pNode,
                                     uint8_t cOption1, uint8_t cOption2, uint8_t cOption3)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x80)
{
    HX_NOT_BUILT("ZW_GetRoutingInfo::ZW_GetRoutingInfo");
}

ZW_GetRoutingInfo::ZW_GetRoutingInfo(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                     const uint8_t* pData,
                                     unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x80)
{
    HX_NOT_BUILT("ZW_GetRoutingInfo::ZW_GetRoutingInfo");
}

void ZW_GetRoutingInfo::BuildData()
{
    HX_NOT_BUILT("ZW_GetRoutingInfo::BuildData");
}

uint8_t ZW_GetRoutingInfo::GetFunctionID()
{
    HX_NOT_BUILT("ZW_GetRoutingInfo::GetFunctionID");
    return m_cFunctionID;
}

int ZW_GetRoutingInfo::ExpectedReply()
{
    HX_NOT_BUILT("ZW_GetRoutingInfo::ExpectedReply");
    return 0;
}

int ZW_GetRoutingInfo::MaxJobRetries()
{
    HX_NOT_BUILT("ZW_GetRoutingInfo::MaxJobRetries");
    return 3;
}

}  // namespace HX

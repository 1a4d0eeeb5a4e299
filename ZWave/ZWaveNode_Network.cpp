#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveCommand.h"

namespace HX
{
bool ZWaveNode::HandleRoutingUpdate(ZW_GetRoutingInfo* pZW_GetRoutingInfo)
{
    HX_NOT_BUILT("ZWaveNode::HandleRoutingUpdate");
    return false;
}

void ZWaveNode::UpdateNeighbors(const char* sNeighbors)
{
    HX_NOT_BUILT("ZWaveNode::UpdateNeighbors");
}

void ZWaveNode::NodeConfigured(bool bConfigured)
{
    HX_NOT_BUILT("ZWaveNode::NodeConfigured");
}

bool ZWaveNode::AddPollingCommand(NodeCommandList& listNodeCommand)
{
    HX_NOT_BUILT("ZWaveNode::AddPollingCommand");
    return false;
}

bool ZWaveNode::IsSecureCommand(ZWaveCommand* pZWaveCommand)
{
    HX_NOT_BUILT("ZWaveNode::IsSecureCommand");
    return false;
}

bool ZWaveNode::EncryptFrame(ZW_Send_Data* pZW_Send_Data, ZWaveCommand* pZWaveCommand)
{
    HX_NOT_BUILT("ZWaveNode::EncryptFrame");
    return false;
}

ZW_ApplicationCommandHandler* ZWaveNode::DecryptMessage(ZW_ApplicationCommandHandler* pCommand,
                                                        bool bInclusionKeys)
{
    HX_NOT_BUILT("ZWaveNode::DecryptMessage");
    return nullptr;
}

void ZWaveNode::GetNodePollHistory(int* piAnswered, int* piTxFailed, int* piNoReply)
{
    HX_NOT_BUILT("ZWaveNode::GetNodePollHistory");
}

bool ZWaveNode::GetNonce(ZWaveNonce* pZWaveNonce)
{
    HX_NOT_BUILT("ZWaveNode::GetNonce");
    return false;
}

int ZWaveNode::UpdateManualRoute(const char* sRoute)
{
    HX_NOT_BUILT("ZWaveNode::UpdateManualRoute");
    return 0;
}

void ZWaveNode::CurrentRouteFailed(int iStatus)
{
    HX_NOT_BUILT("ZWaveNode::CurrentRouteFailed");
}

std::string ZWaveNode::GetNeighborsAsString()
{
    std::string s;
    for (ZWaveNode* pNode : m_listNeighbors)
        if (pNode)
            s += std::to_string(pNode->m_cNodeID) + ",";
    return s;
}

bool ZWaveNode::CheckARR_NNU(int iDelay)
{
    HX_NOT_BUILT("ZWaveNode::CheckARR_NNU");
    return false;
}

bool ZWaveNode::AddAssignReturnRoutes(std::list<ZWaveFrame*>* pListFrames)
{
    HX_NOT_BUILT("ZWaveNode::AddAssignReturnRoutes");
    return false;
}

int ZWaveNode::AddAssignReturnRoutes(const char* sRoutes, int iFirst, std::list<ZWaveFrame*>* pListFrames)
{
    HX_NOT_BUILT("ZWaveNode::AddAssignReturnRoutes");
    return 0;
}

bool ZWaveNode::ValidEdgeNode(ZWaveNode* pCandidate, bool bMustBeNeighbor)
{
    HX_NOT_BUILT("ZWaveNode::ValidEdgeNode");
    return false;
}
}  // namespace HX

#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveCommand.h"

namespace HX
{
void ZWaveNode::NodeConfigured(bool bConfigured)
{
    HX_NOT_BUILT("ZWaveNode::NodeConfigured");
}

void ZWaveNode::Wakeup()
{
    HX_NOT_BUILT("ZWaveNode::Wakeup");
}

void ZWaveNode::DanfossWakeup()
{
    HX_NOT_BUILT("ZWaveNode::DanfossWakeup");
}

void ZWaveNode::QueueFailedCommand(ZWaveCommand* pZWaveCommand)
{
    HX_NOT_BUILT("ZWaveNode::QueueFailedCommand");
    delete pZWaveCommand;  // the node owns it; nothing keeps it yet
}

bool ZWaveNode::SendFailedCommands()
{
    HX_NOT_BUILT("ZWaveNode::SendFailedCommands");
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

void ZWaveNode::m_cPollHistory_set(uint8_t cOutcome)
{
    HX_NOT_BUILT("ZWaveNode::m_cPollHistory_set");
}

bool ZWaveNode::GetNonce(ZWaveNonce* pZWaveNonce)
{
    HX_NOT_BUILT("ZWaveNode::GetNonce");
    return false;
}

std::string ZWaveNode::GetNeighborsAsString()
{
    std::string s;
    for (ZWaveNode* pNode : m_listNeighbors)
        if (pNode)
            s += std::to_string(pNode->m_cNodeID) + ",";
    return s;
}

ZWJob_SendData* ZWaveNode::WakeupJob(const char* sName)
{
    HX_NOT_BUILT("ZWaveNode::WakeupJob");
    return nullptr;
}
}  // namespace HX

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

void ZWaveNode::m_cPollHistory_set(uint8_t cOutcome)
{
    HX_NOT_BUILT("ZWaveNode::m_cPollHistory_set");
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

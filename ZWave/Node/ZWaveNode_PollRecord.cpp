// HX::ZWaveNode: the node's poll record and its poll actions (Poll, SetPollFrequency, AllowPairing).
#include <string.h>

#include <string>

#include "Devices/UPnPActionWrapper.h"
#include "KolderClock.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
void ZWaveNode::m_cPollHistory_set(uint8_t cOutcome)
{
    memmove(m_cPollHistory + 1, m_cPollHistory, sizeof(m_cPollHistory) - 1);
    m_cPollHistory[0] = cOutcome;
    if (m_cPollHistoryCount < 49)
        ++m_cPollHistoryCount;
    if (!m_pDevice_Hubrix)
        return;
    const char* sVariable = cOutcome == 1 ? "PollOk" : cOutcome == 2 ? "PollTxFail" : cOutcome == 3 ? "PollNoReply"
                                                                                                     : nullptr;
    if (!sVariable)
        return;
    const int iCount = GetVariable_int(kZWaveDevice, sVariable, 0);
    SetVariable(kZWaveDevice, sVariable, std::to_string(iCount + 1).c_str(), true);
}

bool ZWaveNode::ReceivedMessage_Poll(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_WAKE_UP) && m_pDevice_Hubrix)
    {
        m_tLastPolled = 0;
        SetVariable(kZWaveDevice, "LastWakeup", nullptr);
    }
    auto* pJob = new ZWJob_PollNode(this, m_pZWaveJobHandler, "pollnode_sms2 #" + std::to_string(m_cNodeID), false);
    pJob->m_cPriority_set(ZWAVE_PRIORITY_POLL_ASKED);
    const int iJobID = pJob->m_iJobID;
    m_pZWaveJobHandler->AddJob(pJob);
    if (pAction)
        pAction->m_iJobID = iJobID;
    return true;
}

bool ZWaveNode::ReceivedMessage_SetPollFrequency(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const int iEnabled = pAction->m_Variable_int_Find("PollingEnabled", ZWaveJobHandler::kMissing);
    const int iMinDelay = pAction->m_Variable_int_Find("PollMinDelay", ZWaveJobHandler::kMissing);
    // 0 would stop the node's polls: "disabled" here means the network's own interval.
    if (iEnabled == 0)
        m_iPollFrequency = -1;
    else if (iEnabled != ZWaveJobHandler::kMissing && m_iPollFrequency == -1)
        m_iPollFrequency = 30;
    if (iMinDelay != ZWaveJobHandler::kMissing)
        m_iPollFrequency = iMinDelay;
    return true;
}

bool ZWaveNode::ReceivedMessage_AllowPairing(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    m_tAllowPairingUntil = KolderClock::Now() + pAction->m_Variable_int_Find("Seconds", 60);
    return true;
}
}  // namespace HX

// Removing and replacing a failed node: the HaDevice1 actions "Remove" and "ReplaceFailedNode"
// and the node's own Device Reset Locally notification. Each queues its jobs and returns; a
// removal ends in an engine reload, which rebuilds the devices from the new node table.
#include <string>

#include "LoggerWrapper.h"
#include "Devices/UPnPActionWrapper.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"

namespace HX
{
namespace
{
// A single NOP-style probe (0xF0 0x01 0xFF) to the node, queued first at priority 9 even while the
// manager is about to quit. A node that is really gone fails it; the job that follows does not
// depend on its outcome.
void QueueProbe(ZWaveNode* pNode, const char* sCommandName, const std::string& sJobName)
{
    const uint8_t cParam = 0xFF;
    auto* pCommand = new ZWaveCommand(COMMAND_CLASS_NO_OPERATION, NO_OPERATION_PING, sCommandName, &cParam, 1,
                                      ZWaveCommand::ppc_None, false);
    auto* pJob = new ZWJob_SendData(pNode, pCommand, pNode->m_pZWaveJobHandler, sJobName, "",
                                    ZWJob_SendData::sm_Ack, 0, 0, nullptr);
    pJob->m_iMaxRetries = 0;
    pJob->m_cPriority = ZWAVE_PRIORITY_FAILED_NODE_PING;
    pNode->m_pZWaveJobHandler->AddJob(pJob, false, true);
}

// Queues the job that has the controller remove the node as failed (priority 10, queued even
// while the manager is about to quit, every frame tried whatever the others did). Returns the
// job's id and sets its text, both read before the manager's thread may run and end it.
int QueueRemoval(ZWaveNode* pNode, const char* sFrameName, std::string& sJobText)
{
    ZWaveJobHandler* pManager = pNode->m_pZWaveJobHandler;
    auto* pJob = new ZWJob_GenericSendFrame(new ZW_RemoveFailedNodeID(pManager, sFrameName, pNode), nullptr, nullptr,
                                            false, false, false, pManager,
                                            "CMD_RemoveDead " + std::to_string(pNode->m_cNodeID), "REMOVE", nullptr);
    pJob->m_cPriority = ZWAVE_PRIORITY_CONTROLLER;
    const int iJobID = pJob->m_iJobID;
    sJobText = pJob->ToString();
    pManager->AddJob(pJob, false, true);
    return iJobID;
}
}  // namespace

bool ZWaveNode::ReceivedMessage_Remove(UPnPActionWrapper* pAction)
{
    if (!m_pZWaveJobHandler)
        return false;
    QueueProbe(this, "rfni_set", "rfni_bs_" + std::to_string(m_cNodeID));
    std::string sJobText;
    const int iJobID = QueueRemoval(this, "rfni", sJobText);
    if (pAction)
        pAction->m_iJobID = iJobID;
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage_Remove remove failed node %d created job %s",
                                        m_cNodeID, sJobText.c_str());
    // The reload after the removal rebuilds the devices from the controller's new node table.
    m_pZWaveJobHandler->QuitAfterThisJob(true, false, "zwave remove");
    return true;
}

bool ZWaveNode::ReceivedMessage_ReplaceFailedNode(UPnPActionWrapper* pAction)
{
    if (!m_pZWaveJobHandler)
        return false;
    LoggerWrapper::GetInstance()->Write(2, "ZWave::HandleActionRequest_ReplaceFailedNode replace node %d device %d",
                                        m_cNodeID, m_iDevice_Num_get());
    QueueProbe(this, "rfn_set", "rfn_bs_" + std::to_string(m_cNodeID));
    // The new device takes the failed node's id; its inclusion is reported through the frame's
    // callbacks, and the engine keeps running.
    m_pZWaveJobHandler->AddJob(new ZWJob_GenericSendFrame(new ZW_ReplaceFailed(m_pZWaveJobHandler, "rfn", m_cNodeID, 1),
                                                          nullptr, nullptr, false, false, true, m_pZWaveJobHandler,
                                                          "rfn", "rfn", nullptr));
    return true;
}

bool ZWaveNode::HandlePollUpdate_Device_Reset_Locally(ZW_ApplicationCommandHandler* pCommand)
{
    if (!m_pZWaveJobHandler)
        return false;
    std::string sJobText;
    QueueRemoval(this, "rfni_reset", sJobText);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Device_Reset_Locally node %d device %d send %s",
                                        m_cNodeID, m_iDevice_Num_get(), sJobText.c_str());
    m_pZWaveJobHandler->QuitAfterThisJob(true, false, "zwave reset locally");
    return true;
}
}  // namespace HX

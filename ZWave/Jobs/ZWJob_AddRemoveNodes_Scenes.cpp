// Scenes replicated into a new portable controller (Controller Replication), and the scene setting
// of an Aeon remote.
#include <algorithm>
#include <memory>
#include <string>

#include "LoggerWrapper.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes_Exchange.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"

namespace HX
{
namespace
{
const uint8_t kReplicationTxOptions = 0x11;
const size_t kMaxSceneName = 16;

// Sends pCommand to pNode in a replication frame; the send result, and the callback's status (-1
// without one). Success is a send result of 1 with a 0x45 callback of status 0.
int Replicate(ZWaveJobHandler* pManager, const char* sName, ZWaveNode* pNode, ZWaveCommand* pCommand, int& iStatus,
              bool& bCallback, const void*& pCallback)
{
    iStatus = -1;
    bCallback = false;
    pCallback = nullptr;
    ZWaveSerial* pLink = pManager ? pManager->m_pZWaveSerial : nullptr;
    if (!pLink || !pNode)
        return ZWaveSerial::sr_NotSent;
    ZW_ReplicationSend frame(pManager, sName, pNode, pCommand, kReplicationTxOptions);
    const int iResult = pLink->Send(&frame);
    pCallback = frame.m_pReq;
    if (auto* pReq = dynamic_cast<ZW_ReplicationSend*>(frame.m_pReq))
        if (pReq->m_bValid && pReq->GetFunctionID() == 0x45)
        {
            bCallback = true;
            iStatus = pReq->m_cStatus;
        }
    return iResult;
}
}  // namespace

void ZWJob_AddRemoveNodes::TransferScenes()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveNode* pNode = m_pZWaveNode;
    if (!pNode || !pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_CONTROLLER_REPLICATION) ||
        pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_SCENE_CONTROLLER_CONF))
    {
        pLog->Write(24, "ZWJob_AddRemoveNodes::TransferScenes %s m_pZWaveNode->m_pDevice==NULL or no scene transfer %p",
                    ToString().c_str(), static_cast<void*>(pNode));
        return;
    }
    AddToNotes("Transferring scenes...", JOBSTATUS_RUNNING);
    const uint8_t cOwnNode = m_pZWaveJobHandler->m_cNodeID;
    for (uint8_t cScene = 1; cScene <= 9; ++cScene)
    {
        const uint8_t payload[4] = {0x00, cScene, cOwnNode, cScene};
        ZWaveCommand command(COMMAND_CLASS_CONTROLLER_REPLICATION, CONTROLLER_REPLICATION_TRANSFER_SCENE,
                             "arn_add_zwrs", payload, sizeof(payload), ZWaveCommand::ppc_None, false);
        if (!TransferScene(&command))
        {
            pLog->Write(1, "ZWJob_AddRemoveNodes::TransferScenes %s failed", ToString().c_str());
            Leds('X', 'E');
            return;
        }
    }
}

int ZWJob_AddRemoveNodes::TransferScene(ZWaveCommand* pZWaveCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const uint8_t* p = pZWaveCommand->m_cData;
    int iStatus;
    bool bCallback;
    const void* pCallback;
    const int iResult =
        Replicate(m_pZWaveJobHandler, "arn_add_zwrs", m_pZWaveNode, pZWaveCommand, iStatus, bCallback, pCallback);
    if (iResult == ZWaveSerial::sr_OK && bCallback && iStatus == 0)
    {
        pLog->Write(24, "ZWJob_AddRemoveNodes::TransferScene %s id %d node %d level %d then ZW_ReplicationSend OK %d",
                    ToString().c_str(), int(p[1]), int(p[2]), int(p[3]), iResult);
        return 1;
    }
    AddToNotes("Scene transfer failed.\n", JOBSTATUS_FAILED);
    pLog->Write(1, "ZWJob_AddRemoveNodes::TransferScene %s id %d node %d level %d then ZW_ReplicationSend failed %d resp %p=%d",
                ToString().c_str(), int(p[1]), int(p[2]), int(p[3]), iResult, pCallback, iStatus);
    return 0;
}

int ZWJob_AddRemoveNodes::TransferSceneName(int iSceneID, const std::string& sText)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const size_t iTab = sText.find('\t');
    if (iTab == std::string::npos || iTab + 1 >= sText.size())
        return 1;
    const std::string sName = sText.substr(iTab + 1, kMaxSceneName);
    AddToNotes("Transferring scene names. ", JOBSTATUS_RUNNING);
    uint8_t payload[2 + kMaxSceneName] = {0x00, uint8_t(iSceneID)};
    std::copy(sName.begin(), sName.end(), payload + 2);
    ZWaveCommand command(COMMAND_CLASS_CONTROLLER_REPLICATION, CONTROLLER_REPLICATION_TRANSFER_SCENE_NAME,
                         "arn_add_zwrsn", payload, uint8_t(2 + sName.size()), ZWaveCommand::ppc_None, false);
    int iStatus;
    bool bCallback;
    const void* pCallback;
    const int iResult =
        Replicate(m_pZWaveJobHandler, "arn_add_zwrsn", m_pZWaveNode, &command, iStatus, bCallback, pCallback);
    if (iResult == ZWaveSerial::sr_OK && bCallback && iStatus == 0)
    {
        AddToNotes("Transferred scene name.\n", JOBSTATUS_RUNNING);
        pLog->Write(24, "ZWJob_AddRemoveNodes::TransferSceneName %s added, then ZW_ReplicationSend OK %d",
                    ToString().c_str(), iResult);
        return 1;
    }
    AddToNotes("\nERROR: Scene name transfer failed.\n", JOBSTATUS_RUNNING);
    pLog->Write(1, "ZWJob_AddRemoveNodes::TransferSceneName %s added, then ZW_ReplicationSend failed %d",
                ToString().c_str(), iResult);
    return 0;
}

void ZWJob_AddRemoveNodes::AeonTransferScenes()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(24, "ZWJob_AddRemoveNodes::AeonTransferScenes %s", ToString().c_str());
    const uint8_t payload[3] = {250, 1, m_pZWaveJobHandler->m_cNodeID};
    int iResult;
    addremove::Exchange(m_pZWaveJobHandler, m_pZWaveNode, "aeon_csn", COMMAND_CLASS_CONFIGURATION, CONFIGURATION_SET,
                        payload, sizeof(payload), 0, 0, 0, iResult);
    if (iResult != ZWaveSerial::sr_OK)
        pLog->Write(1, "ZWJob_AddRemoveNodes::AeonTransferScenes %s CONFIGURATION_SET to node %d failed %d",
                    ToString().c_str(), m_pZWaveNode ? int(m_pZWaveNode->m_cNodeID) : 0, iResult);
}
}  // namespace HX

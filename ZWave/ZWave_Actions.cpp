// HX::ZWave: the actions of every Z-Wave device and of the network device itself.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <upnp/upnp.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ActionError.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/HandledActions.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "IOUtils.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/Jobs/ZWJob_ConfigureNode.h"
#include "ZWave/Jobs/ZWJob_Download.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kNotReady[] = "Z-Wave communications is not ready. Please wait, or power down and power up again.";
const char kNotPrimary[] =
    "There appears to be a problem because this controller is not set as the primary controller for the system. (It "
    "may be under the control of another controller.)";
const char kUnknownService[] =
    "ERROR: The requested service cannot be performed, because it is not a recognizable Z-Wave command.";
const char kUnknownAction[] =
    "ERROR: The requested action cannot be performed, because it is not a recognizable Z-Wave command.";
const char kCommError[] = "A communications error has occurred. Please try again.";
const char kProblem[] = "ERROR: A problem has occurred with Z-Wave communications.";
// The pause between two jobs of the neighbour upkeep.
const int kUpkeepSpacingSeconds = 60;

// The byte list of an argument ("x25 x01 255", "-" and "_" also separate); empty when it holds none.
std::vector<uint8_t> Bytes(const char* sData)
{
    StringUtils::SelfDeletingDataBlock block;
    if (!sData || !StringUtils::ConvertStringToBinary(sData, &block) || !block.m_pBlock)
        return {};
    return std::vector<uint8_t>(block.m_pBlock, block.m_pBlock + block.m_dwSize);
}

std::string Dump(const char* sData)
{
    return sData ? IOUtils::FormatHexAsciiBuffer(reinterpret_cast<const unsigned char*>(sData),
                                                 unsigned(strlen(sData)), "")
                 : std::string();
}

// A PutByte number: hexadecimal after a leading "x", else decimal; the whole text must be read.
bool ReadNumber(const char* sText, long& iValue)
{
    if (!sText || !*sText)
        return false;
    const bool bHex = sText[0] == 'x';
    const char* sDigits = bHex ? sText + 1 : sText;
    if (!*sDigits)
        return false;
    char* pEnd = nullptr;
    iValue = strtol(sDigits, &pEnd, bHex ? 16 : 10);
    return pEnd && *pEnd == '\0' && (bHex ? isxdigit(static_cast<unsigned char>(*sDigits)) : isdigit(static_cast<unsigned char>(*sDigits)));
}

Device_Basic* ActionNodeDevice(ZWaveNode* pNode)
{
    return pNode && pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
}

// Every action of the network device; HandleActionRequest(pWrapper) carries out these and no other.
const HandledAction kZWaveNetworkActions[] = {
    {kZWaveNetwork, "ResetNetwork"},   {kZWaveNetwork, "UpdateNetwork"},   {kZWaveNetwork, "UpdateNeighbors"},
    {kZWaveNetwork, "ReconfigureAllNodes"}, {kZWaveNetwork, "RemoveNodes"}, {kZWaveNetwork, "PollAllNodes"},
    {kZWaveNetwork, "AddNodes"},       {kZWaveNetwork, "DownloadNetwork"}, {kZWaveNetwork, "HealNetwork"},
    {kZWaveNetwork, "ScheduleHeal"},   {kZWaveNetwork, "BackupDongle"},    {kZWaveNetwork, "SendData"},
    {kZWaveNetwork, "SimulateIncomingData"}, {kZWaveNetwork, "PutByte"},  {kZWaveNetwork, "SetPolling"},
    {kZWaveNetwork, "SoftReset"},
};

// The controller may change the network: neither secondary nor on another network, or the real
// primary, or a SIS is present.
bool MayChangeNetwork(ZWaveJobHandler* h)
{
    return (!h->m_bCapSecondary && !h->m_bCapOtherNetwork) || h->m_bCapRealPrimary || h->m_bCapSISPresent;
}
}  // namespace

const HandledActionTable g_ZWaveNetworkActions = {"ZWave", kZWaveNetworkActions,
                                                  sizeof(kZWaveNetworkActions) / sizeof(kZWaveNetworkActions[0])};

bool ZWave::RouteAction(const NetworkAction& action)
{
    if (!OwnsDevice(action.m_pDevice))
        return false;
    UPnPActionWrapper* pWrapper = action.m_pWrapper;
    HandleActionRequest(action.m_pDevice_Hubrix, pWrapper, action.m_pEvent, action.m_pScene_Entry);
    const char* sCallback = pWrapper->m_Variable_Find("callback", false);
    if (pWrapper->m_iJobID != 0 && sCallback && sCallback[0])
        SetJobCallback(pWrapper->m_iJobID, atoi(sCallback));
    return true;
}

void ZWave::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Event* pEvent,
                                Scene_Entry* pScene_Entry)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    const int iStatus = h ? int(h->m_eZWaveStatus) : 0;
    ZWaveNode* pDeviceNode = pDevice_Hubrix ? pDevice_Hubrix->m_pZWaveNode : nullptr;
    const bool bNetwork = pDevice_Hubrix && pDevice_Hubrix == m_pDevice_Hubrix;
    if ((iStatus != ZWaveJobHandler::ZWaveStatus_OK && iStatus != ZWaveJobHandler::ZWaveStatus_Configuring) ||
        (!bNetwork && !pDeviceNode))
    {
        const char* sAction = pWrapper && pWrapper->m_pUpnp_Action_Request
                                  ? UpnpActionRequest_get_ActionName_cstr(pWrapper->m_pUpnp_Action_Request)
                                  : "";
        pLog->Write(2, "ZWave::HandleActionRequest Ignoring action %s because zwave is %d", sAction, iStatus);
        SetError(pWrapper, ACTION_NOT_READY, kNotReady);
        return;
    }
    if (bNetwork)
    {
        HandleActionRequest(pWrapper);
        return;
    }

    NodeCommandList listNodeCommand;
    std::string sJobName;
    pDeviceNode->ReceivedMessage(pWrapper, listNodeCommand, sJobName, pEvent, pScene_Entry);
    sJobName = (sJobName.empty() ? std::string("childcmd") : sJobName) + " node " +
               std::to_string(pDeviceNode->m_cNodeID);
    Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
    const int iCategory = pDevice ? pDevice->m_iCategory_Num : 0;
    const ZWJob_SendData::enumSendMethod eMethod =
        pDeviceNode->m_bNotListening                                              ? ZWJob_SendData::sm_Ack
        : (iCategory == CATEGORY_DIMMABLE_SWITCH || iCategory == CATEGORY_SWITCH) ? ZWJob_SendData::sm_NoAckThenAck
                                                                                  : ZWJob_SendData::sm_Ack;
    const char* sExtraNodes = pWrapper->m_Variable_Find("ExtraNodes", true);
    int iPreviousJob = 0;
    for (auto& entry : listNodeCommand)
    {
        ZWaveCommand* pCommand = entry.second;
        const bool bPurge = pCommand->m_ePurgePriorCommand != ZWaveCommand::ppc_None;
        auto* pJob = new ZWJob_SendData(entry.first, pCommand, h, sJobName, "", eMethod, 0, 0, nullptr);
        if (pScene_Entry)
            pJob->m_pScene_Entry_set(pScene_Entry);
        if (iPreviousJob)
            pJob->m_iWaitForJobID = iPreviousJob;
        if (sExtraNodes && *sExtraNodes)
            pJob->m_pExtraNodes = strdup(sExtraNodes);
        iPreviousJob = pJob->m_iJobID;
        // The purge compares with the job before the queue can run it.
        if (bPurge)
            h->PurgeSendData(pCommand, pDeviceNode, pJob);
        h->AddJob(pJob);
        pWrapper->m_iJobID = pJob->m_iJobID;
    }
}

void ZWave::HandleActionRequest(UPnPActionWrapper* pWrapper)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!pWrapper || !h)
        return;
    if (!pWrapper->ServiceEquals(kZWaveNetwork))
    {
        pLog->Write(1, "ZWave::HandleActionRequest unknown service: %s",
                    UpnpActionRequest_get_ServiceID_cstr(pWrapper->m_pUpnp_Action_Request));
        SetError(pWrapper, ACTION_NOT_HANDLED, kUnknownService);
        return;
    }
    if (!IsHandledAction(g_ZWaveNetworkActions, pWrapper))
    {
        pLog->Write(1, "ZWave::HandleActionRequest unknown action: %s / %s",
                    UpnpActionRequest_get_ServiceID_cstr(pWrapper->m_pUpnp_Action_Request),
                    UpnpActionRequest_get_ActionName_cstr(pWrapper->m_pUpnp_Action_Request));
        SetError(pWrapper, ACTION_NOT_HANDLED, kUnknownAction);
        return;
    }
    struct Entry
    {
        const char* sAction;
        void (ZWave::*pHandler)(UPnPActionWrapper*);
    };
    static const Entry kEntries[] = {
        {"ResetNetwork", &ZWave::HandleActionRequest_ResetNetwork},
        {"UpdateNetwork", &ZWave::HandleActionRequest_UpdateNetwork},
        {"UpdateNeighbors", &ZWave::HandleActionRequest_UpdateNeighbors},
        {"ReconfigureAllNodes", &ZWave::HandleActionRequest_ReconfigureAllNodes},
        {"RemoveNodes", &ZWave::HandleActionRequest_RemoveNodes},
        {"PollAllNodes", &ZWave::HandleActionRequest_PollAllNodes},
        {"AddNodes", &ZWave::HandleActionRequest_AddNodes},
        {"DownloadNetwork", &ZWave::HandleActionRequest_Download},
        {"HealNetwork", &ZWave::HandleActionRequest_Heal},
        {"ScheduleHeal", &ZWave::HandleActionRequest_ScheduleHeal},
        {"BackupDongle", &ZWave::HandleActionRequest_Backup},
        {"SendData", &ZWave::HandleActionRequest_SendData},
        {"SimulateIncomingData", &ZWave::HandleActionRequest_SimulateIncoming},
        {"PutByte", &ZWave::HandleActionRequest_PutByte},
    };
    for (const Entry& e : kEntries)
        if (pWrapper->ActionEquals(e.sAction))
        {
            (this->*e.pHandler)(pWrapper);
            return;
        }
    if (pWrapper->ActionEquals("SetPolling"))
        h->HandleActionRequest_SetPolling(pWrapper);
    else if (pWrapper->ActionEquals("SoftReset"))
        h->SendSoftReset();
}

void ZWave::HandleActionRequest_AddNodes(UPnPActionWrapper* pWrapper)
{
    AddRemoveNodes(pWrapper, true);
}

void ZWave::HandleActionRequest_RemoveNodes(UPnPActionWrapper* pWrapper)
{
    AddRemoveNodes(pWrapper, false);
}

void ZWave::AddRemoveNodes(UPnPActionWrapper* pWrapper, bool bAdd)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!MayChangeNetwork(h))
    {
        SetError(pWrapper, -101, kNotPrimary);
        return;
    }
    KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
    const int iNodeType = pWrapper->m_Variable_int_Find("NodeType", 1);
    const bool bFullPower = pWrapper->VariableEquals("InclusionMode", "FullPower");
    const bool bMultiple = pWrapper->m_Variable_int_Find("Multiple", 0) == 1;
    const bool bShift = bAdd && pWrapper->m_Variable_int_Find("ControllerShift", 0) == 1;
    const int iTimeout = pWrapper->m_Variable_int_Find("Timeout", -1);
    const bool bReload = pWrapper->m_Variable_int_Find("Reload", 1) == 1;
    const char* sKit = bAdd ? pWrapper->m_Variable_Find("PK_KitDevice", true) : "";
    if (bShift && (!h->m_bCapRealPrimary || (h->m_bCapSISPresent && h->m_cSUCNodeID == h->m_cNodeID)))
    {
        SetError(pWrapper, -101, "ERROR: Controller is SIS or is not primary");
        return;
    }
    nsJobHandler::Job* pNew = nullptr;
    if (iNodeType != 5)
    {
        pNew = new ZWJob_AddRemoveNodes(h, std::max(iNodeType, 1), bAdd, bFullPower, bMultiple, bShift, iTimeout,
                                        bAdd ? "addn" : "remn", bReload, sKit ? sKit : "");
        h->AddJob(pNew);
        pWrapper->m_iJobID = pNew->m_iJobID;
    }
    // One inclusion or exclusion at a time: the new one ends any other; NodeType 5 only ends.
    std::vector<nsJobHandler::Job*> vectOthers;
    for (nsJobHandler::Job* pJob : h->m_listJob)
        if (pJob != pNew && pJob->GetType() == "ZWJob_AddRemoveNodes")
            vectOthers.push_back(pJob);
    for (nsJobHandler::Job* pJob : vectOthers)
        pJob->Abort(false);
}

void ZWave::HandleActionRequest_ReconfigureAllNodes(UPnPActionWrapper* pWrapper)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    Logger* pLog = LoggerWrapper::GetInstance();
    const bool bFailedOnly = pWrapper->m_Variable_int_Find("FailedOnly", 0) == 1;
    KolderLock lockJobs(&h->m_ThreadMutex, __FILE__, __LINE__);
    KolderLock lockVariable(m_pJobHandler->m_mutexVariable_get(), __FILE__, __LINE__);
    pLog->Write(24, "ZWave::HandleActionRequest_ReconfigureAllNodes configuring all nodes");
    for (auto& entry : h->m_mapZWaveNode_ByID)
    {
        ZWaveNode* pNode = entry.second;
        if (!pNode || entry.first == h->m_cNodeID)
            continue;
        Device_Basic* pDevice = ActionNodeDevice(pNode);
        if (bFailedOnly && pDevice && pDevice->m_eConfigured == Device_Basic::CONFIGURED_YES)
            continue;
        pNode->m_bReconfigure = true;
        pNode->ClearNodeSpecificData();
        if (nsJobHandler::Job* pJob = pNode->ConfigureNode(true, true, false, false, false))
            pLog->Write(35, "ZWave::HandleActionRequest_ReconfigureAllNodes added job %s", pJob->ToString().c_str());
    }
}

void ZWave::HandleActionRequest_PollAllNodes(UPnPActionWrapper* pWrapper)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    KolderLock lockJobs(&h->m_ThreadMutex, __FILE__, __LINE__);
    KolderLock lockVariable(m_pJobHandler->m_mutexVariable_get(), __FILE__, __LINE__);
    LoggerWrapper::GetInstance()->Write(24, "ZWave::HandleActionRequest_PollAllNodes polling all nodes");
    for (auto& entry : h->m_mapZWaveNode_ByID)
    {
        if (!entry.second || entry.first == h->m_cNodeID)
            continue;
        auto* pJob = new ZWJob_PollNode(entry.second, h, "pollnode_smsall2 #" + std::to_string(entry.first), false);
        pJob->m_cPriority_set(ZWAVE_PRIORITY_POLL_ASKED);
        h->AddJob(pJob);
    }
}

void ZWave::HandleActionRequest_Download(UPnPActionWrapper* pWrapper)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (h->m_mapZWaveNode_ByID.size() > 1)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWave::HandleActionRequest_Download device has nodes");
        SetError(pWrapper, ACTION_NOT_READY, "GET_LANG(zwave_has_nodes,ZWave has nodes)");
        return;
    }
    h->SetVariable(kZWaveNetwork, "LastDongleBackup", "");
    auto* pJob = new ZWJob_Download(h, "download");
    h->AddJob(pJob);
    pWrapper->m_iJobID = pJob->m_iJobID;
}

void ZWave::HandleActionRequest_Heal(UPnPActionWrapper* pWrapper)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h->m_pVersionReply)
    {
        SetError(pWrapper, ACTION_NOT_READY, kProblem);
        return;
    }
    h->PostAlarm(0, ZWAVE_ALARM_DEVICE_STATUS, nullptr, false);
    KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
    AbortHealConfigJobs();
    const int iNode = pWrapper->m_Variable_int_Find("Node", 0);
    auto it = iNode > 0 && iNode <= 232 ? h->m_mapZWaveNode_ByID.find(uint8_t(iNode)) : h->m_mapZWaveNode_ByID.end();
    ZWaveNode* pNode = it != h->m_mapZWaveNode_ByID.end() ? it->second : nullptr;
    auto* pJob = new ZWJob_HealNetwork(h, pNode, "heal network", pWrapper->m_Variable_int_Find("BatteryMinutes", 30),
                                       pWrapper->m_Variable_int_Find("StressCycles", 2),
                                       pWrapper->m_Variable_int_Find("Configure", 0) == 1,
                                       pWrapper->m_Variable_int_Find("ManualRoute", 0) == 1, 0,
                                       pWrapper->m_Variable_int_Find("StartStage", 0),
                                       pWrapper->m_Variable_int_Find("StopStage", 0));
    pJob->m_cPriority_set(ZWAVE_PRIORITY_HEAL);
    h->AddJob(pJob);
    pWrapper->m_iJobID = pJob->m_iJobID;
}

void ZWave::AbortHealConfigJobs()
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h)
        return;
    // The job list is the manager's: its mutex first, then "Variable", as everywhere.
    KolderLock lockJobs(&h->m_ThreadMutex, __FILE__, __LINE__);
    KolderLock lockVariable(m_pJobHandler->m_mutexVariable_get(), __FILE__, __LINE__);
    for (nsJobHandler::Job* pJob : h->m_listJob)
    {
        const std::string sType = pJob->GetType();
        if (sType == "ZWJob_ConfigureNode" || sType == "ZWJob_HealNetwork")
            h->PostAlarm(0, ZWAVE_ALARM_ABORT_JOB, pJob, false);
    }
}

void ZWave::HandleActionRequest_UpdateNeighbors(UPnPActionWrapper* pWrapper)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    const int iDevice = pWrapper->m_Variable_int_Find("Device", 0);
    Device_Hubrix* pOnly = iDevice && m_pJobHandler ? m_pJobHandler->m_hxc_Device_Hubrix_Find(iDevice) : nullptr;
    ZWaveNode* pOnlyNode = pOnly ? pOnly->m_pZWaveNode : nullptr;
    KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
    std::vector<ZWaveNode*> vectNodes;
    for (auto& entry : h->m_mapZWaveNode_ByID)
    {
        ZWaveNode* pNode = entry.second;
        if (!pNode || !pNode->m_pDevice_Hubrix || entry.first == h->m_cNodeID || (pOnly && pNode != pOnlyNode))
            continue;
        vectNodes.push_back(pNode);
    }
    const time_t tNow = KolderClock::Now();
    int iQueued = 0;
    auto Queue = [&](ZWaveFrame* pFrame, const std::string& sName, ZWaveNode* pNode) {
        std::list<ZWaveFrame*> listFrames{pFrame};
        auto* pJob = new ZWJob_GenericSendFrame(nullptr, &listFrames, nullptr, false, false, true, h, sName, "",
                                                ActionNodeDevice(pNode));
        pJob->m_cPriority_set(ZWAVE_PRIORITY_NEIGHBOR_UPKEEP);
        if (iQueued)
            pJob->m_tNextRunAttempt_set(long(tNow + iQueued * kUpkeepSpacingSeconds));
        ++iQueued;
        h->AddJob(pJob);
    };
    for (ZWaveNode* pNode : vectNodes)
        Queue(new ZW_RequestNodeNeighborUpdate(h, "nnu", pNode), "update nnu " + std::to_string(pNode->m_cNodeID),
              pNode);
    for (ZWaveNode* pNode : vectNodes)
        Queue(new ZW_AssignReturnRoute(h, "update arr", pNode, h->m_cNodeID),
              "update arr " + std::to_string(pNode->m_cNodeID), pNode);
}

void ZWave::HandleActionRequest_UpdateNetwork(UPnPActionWrapper* pWrapper)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (h->m_cSUCNodeID == 0 || h->m_cSUCNodeID == h->m_cNodeID)
    {
        SetError(pWrapper, -101, "No other SUC");
        return;
    }
    std::list<ZWaveFrame*> listFrames{new ZW_RequestNetWorkUpdate(h, "network_update")};
    auto* pJob =
        new ZWJob_GenericSendFrame(nullptr, &listFrames, nullptr, false, false, true, h, "network_update", "", nullptr);
    h->AddJob(pJob);
    pWrapper->m_iJobID = pJob->m_iJobID;
    LoggerWrapper::GetInstance()->Write(24, "ZWave::HandleActionRequest_UpdateNetwork job %s", pJob->ToString().c_str());
}

void ZWave::HandleActionRequest_SendData(UPnPActionWrapper* pWrapper)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (pWrapper->m_Variable_Find("Stress", false))
    {
        // The manager keeps the record: its alarm comes back with it every pass until the
        // manager goes.
        auto pInfo = std::make_unique<StressTestInfo>(pWrapper->m_Variable_int_Find("Stress", 0));
        StressTestInfo* pRecord = pInfo.get();
        {
            KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
            h->m_listStressTestInfo.push_back(std::move(pInfo));
        }
        h->PostAlarm(0, ZWAVE_ALARM_STRESS_TEST, pRecord, false);
        return;
    }
    const char* sData = pWrapper->m_Variable_Find("Data", false);
    if (!sData)
        return;
    const int iNode = pWrapper->m_Variable_int_Find("Node", 0);
    if (iNode < 0 || iNode > 232)
    {
        SetError(pWrapper, ACTION_NOT_HANDLED, kUnknownAction);
        return;
    }
    if (iNode != 0)
    {
        ZWaveNode* pNode = h->m_mapZWaveNode_ByID_Find(uint8_t(iNode));
        if (!pNode)
            return;
        const std::vector<uint8_t> bytes = Bytes(sData);
        if (bytes.empty())
        {
            pLog->Write(1, "ZWave::HandleActionRequest_SendData %s", Dump(sData).c_str());
            return;
        }
        // A command needs its class and command, and its parameters must fit the command's room.
        if (bytes.size() < 2 || bytes.size() - 2 > size_t(ZWaveCommand::kMaxParameters))
        {
            SetError(pWrapper, ACTION_NOT_HANDLED, kUnknownAction);
            return;
        }
        auto* pCommand = new ZWaveCommand(bytes[0], bytes[1], "", bytes.size() > 2 ? bytes.data() + 2 : nullptr,
                                          uint8_t(bytes.size() - 2), ZWaveCommand::ppc_None, false);
        auto* pJob = new ZWJob_SendData(pNode, pCommand, h, "childcmd node " + std::to_string(iNode), "",
                                        ZWJob_SendData::sm_Ack, 0, 0, nullptr);
        const std::string sJob = pJob->ToString();
        const int iJobID = pJob->m_iJobID;
        h->AddJob(pJob);
        pLog->Write(35, "ZWave::HandleActionRequest_SendData job %s=%s", sJob.c_str(), Dump(sData).c_str());
        pWrapper->m_iJobID = iJobID;
        return;
    }

    const bool bSimulated = sData[0] == 'R';
    const std::vector<uint8_t> bytes = Bytes(bSimulated ? sData + 1 : sData);
    if (bytes.size() < 2)
    {
        pLog->Write(1, "ZWave::HandleActionRequest_SendData BAD DATA %s", Dump(sData).c_str());
        return;
    }
    if (bSimulated)
    {
        if (bytes.size() == 2)
            SetError(pWrapper, ACTION_NOT_HANDLED, kCommError);
        else if (!SimulateFrame(bytes.data(), unsigned(bytes.size())))
            pLog->Write(1, "ZWave::HandleActionRequest_SendData BAD DATA %s", Dump(sData).c_str());
        return;
    }
    auto* pFrame = new ZWaveFrame(h, "send_code", bytes[0], bytes.size() > 2 ? bytes.data() + 2 : nullptr,
                                  unsigned(bytes.size() - 2), bytes[1]);
    auto* pJob = new ZWJob_GenericSendFrame(pFrame, nullptr, nullptr, false, false, false, h, "send_code", "", nullptr);
    const std::string sJob = pJob->ToString();
    const int iJobID = pJob->m_iJobID;
    h->AddJob(pJob);
    pLog->Write(35, "ZWave::HandleActionRequest_SendData %s=%s", sJob.c_str(), Dump(sData).c_str());
    pWrapper->m_iJobID = iJobID;
}

bool ZWave::SimulateFrame(const uint8_t* pBytes, unsigned int iLength)
{
    // Start byte, length, type, function id, payload: without a function id there is no frame.
    if (iLength < 4)
        return false;
    ZWaveFrame* pFrame =
        ZWaveFrame::GetZWaveFrame(m_pZWaveJobHandler, pBytes[2], pBytes[3], iLength > 4 ? pBytes + 4 : nullptr,
                                  iLength - 4);
    if (!pFrame)
        return false;
    m_pZWaveJobHandler->ReceivedFrame(pFrame);
    return true;
}

void ZWave::HandleActionRequest_SimulateIncoming(UPnPActionWrapper* pWrapper)
{
    const char* sData = pWrapper->m_Variable_Find("Data", false);
    if (!sData)
        return;
    const std::vector<uint8_t> bytes = Bytes(sData);
    if (bytes.size() < 2 || !SimulateFrame(bytes.data(), unsigned(bytes.size())))
        LoggerWrapper::GetInstance()->Write(1, "ZWave::HandleActionRequest_SendData BAD DATA %s", Dump(sData).c_str());
}

void ZWave::HandleActionRequest_PutByte(UPnPActionWrapper* pWrapper)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    const char* sStart = pWrapper->m_Variable_Find("StartAddress", false);
    if (sStart && strcmp(sStart, "convert502_452") == 0)
    {
        h->Convert502sp3_to_452();
        return;
    }
    const char* sValue = pWrapper->m_Variable_Find("Value", false);
    if (!sStart || !*sStart || !sValue)
    {
        pLog->Write(1, "ZWave::HandleActionRequest_PutByte bad data");
        return;
    }
    const char* sStop = pWrapper->m_Variable_Find("StopAddress", false);
    long iStart = 0, iStop = 0, iValue = 0;
    // Only addresses and a value read whole from the arguments reach the module's memory.
    if (!ReadNumber(sStart, iStart) || !ReadNumber(sStop && *sStop ? sStop : sStart, iStop) ||
        !ReadNumber(sValue, iValue) || iStart < 0 || iStart > 0xFFFF || iStop < iStart || iStop > 0xFFFF ||
        iValue < 0 || iValue > 0xFF)
    {
        pLog->Write(1, "ZWave::HandleActionRequest_PutByte bad data");
        SetError(pWrapper, ACTION_NOT_HANDLED, kUnknownAction);
        return;
    }
    for (long iAddress = iStart; iAddress <= iStop; ++iAddress)
        if (!h->PutByte(int(iAddress), uint8_t(iValue)))
        {
            pLog->Write(2, "ZWave::HandleActionRequest_PutByte PutByte Failed");
            SetError(pWrapper, ACTION_NOT_READY, kProblem);
            return;
        }
}
}  // namespace HX

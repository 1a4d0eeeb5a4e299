#include "Insteon/Insteon.h"

#include <ctype.h>
#include <string.h>

#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/HandledActions.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/ActionError.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "IOUtils.h"
#include "Insteon/INJob_AddRemoveNodes.h"
#include "Insteon/INJob_GenericSendFrame.h"
#include "Insteon/INJob_GetNodes.h"
#include "Insteon/INJob_Initialize.h"
#include "Insteon/INJob_SendData.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonSerial.h"
#include "Insteon/InsteonNumbers.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
const uint64_t kInitializeLimitMs = 20000;
// The longest payload a host command carries: an extended send (id, flags, cmd1, cmd2, 14 bytes).
const unsigned kMaxRawPayload = 20;

// "ID" as three bytes 00-FF separated by '.' or ':' (one kind); -1 for anything else.
int ParseInsteonId(const char* sID)
{
    std::string s = sID;
    char cSeparator = s.find(':') != std::string::npos ? ':' : '.';
    int iID = 0;
    size_t iPos = 0;
    for (int i = 0; i < 3; ++i)
    {
        size_t iEnd = s.find(cSeparator, iPos);
        if ((i < 2) != (iEnd != std::string::npos))
            return -1;
        std::string sPart = s.substr(iPos, iEnd == std::string::npos ? std::string::npos : iEnd - iPos);
        if (sPart.empty() || sPart.size() > 2)
            return -1;
        for (char c : sPart)
            if (!isxdigit(static_cast<unsigned char>(c)))
                return -1;
        iID = (iID << 8) | int(strtol(sPart.c_str(), nullptr, 16));
        iPos = iEnd + 1;
    }
    return iID;
}

std::string DataText(const StringUtils::SelfDeletingDataBlock& block)
{
    return IOUtils::FormatHexAsciiBuffer(block.m_pBlock, block.m_dwSize, "");
}
}  // namespace

Insteon::Insteon(NetworkHost* pHost, Device_Hubrix* pDevice_Hubrix) : m_pHost(pHost), m_pDevice_Hubrix(pDevice_Hubrix)
{
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    // The network device is plumbing, not something a user operates.
    if (pDevice && !pDevice->m_bInvisible)
    {
        pDevice->m_bInvisible = true;
        if (pHost && pHost->m_pUserData_get())
            pHost->m_pUserData_get()->SetDeviceAttributeInDB(pDevice, "invisible", "1");
    }
}

Insteon::~Insteon() { delete m_pInsteonJobHandler; }

void Insteon::Shutdown()
{
    delete this;
}

bool Insteon::RouteAction(const NetworkAction& action)
{
    if (!OwnsDevice(action.m_pDevice))
        return false;
    HandleActionRequest(action.m_pDevice_Hubrix, action.m_pWrapper, action.m_pScene_Entry);
    return true;
}

bool Insteon::OwnsDevice(Device_Basic* pDevice) const
{
    return IsUnder(pDevice, m_pDevice_Hubrix);
}

bool Insteon::RemoveDevice(Device_Basic* pDevice, bool&)
{
    Device_Hubrix* pCompanion = pDevice ? pDevice->m_pDevice_Hubrix : nullptr;
    if (pCompanion && pCompanion->m_pInsteonNode && OwnsDevice(pDevice))
        pCompanion->m_pInsteonNode->ReceivedMessage_Remove(nullptr);
    return false;
}

void Insteon::ShowRunning(bool) {}

void Insteon::ForgetComPort()
{
    if (m_pInsteonJobHandler)
        m_pInsteonJobHandler->SetVariable(kInsteonNetwork, "ComPort", "");
}

bool Insteon::EngineQuitting() { return m_pHost && m_pHost->m_bQuit_get(); }

bool Insteon::Start()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    InsteonJobHandler* pHandler = new InsteonJobHandler(this);
    m_pInsteonJobHandler = pHandler;
    bool bStarted = pHandler->StartThread();
    pLog->Write(35, "Insteon::Start started thread");
    while (!pHandler->m_bInitialStatus && !EngineQuitting())
    {
        pLog->Write(35, "Insteon::Start waiting for initial status");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (EngineQuitting())
    {
        pHandler->StopThread(-1);
        return false;
    }
    if (pHandler->m_eInsteonStatus == InsteonJobHandler::is_NoPLM)
    {
        pLog->Write(35, "Insteon::Start no dongle.  just quit");
        return true;
    }
    pLog->Write(35, "Insteon::Start StartThread %d status %d", int(bStarted), int(pHandler->m_eInsteonStatus));
    auto* pInit = new INJob_Initialize(pHandler, "init");
    bool bQueued = pHandler->AddJob(pInit, false, false);
    if (!bQueued)
        delete pInit;
    const uint64_t tStart = KolderClock::Milliseconds();
    while (bQueued && pInit->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_SUCCESSFUL && !EngineQuitting() &&
           !pInit->IsDone() && KolderClock::Milliseconds() - tStart < kInitializeLimitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (bQueued && pInit->m_eJobStatus == nsJobHandler::Job::JOBSTATUS_SUCCESSFUL && !EngineQuitting())
    {
        {
            KolderLock lock(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
            pHandler->RemoveJobFromList(pInit);
        }
        pLog->Write(35, "Insteon::Start StartThread initialized");
        auto* pGetNodes = new INJob_GetNodes(pHandler, "getnodes");
        if (!pHandler->AddJob(pGetNodes, false, false))
            delete pGetNodes;
        return true;
    }
    pHandler->AbortAllJobs();
    pLog->Write(1, "Insteon::GetConfig Initialize job failed");
    pHandler->m_eInsteonStatus_set(InsteonJobHandler::is_Failure);
    pHandler->SetVariable(kInsteonNetwork, "LastError", "Cannot initialize dongle");
    pHandler->SetStartupTask("Failed to initialize", 2);
    return false;
}

void Insteon::Reload()
{
    InsteonJobHandler* pHandler = m_pInsteonJobHandler;
    if (!pHandler)
        return;
    pHandler->SetStartupTask("Restarting", 0);
    if (pHandler->m_eInsteonStatus != InsteonJobHandler::is_NoPLM)
        pHandler->m_eInsteonStatus_set(InsteonJobHandler::is_Resetting);
    LoggerWrapper::GetInstance()->Write(26, "Insteon::Reload %p jh %p", static_cast<void*>(this),
                                        static_cast<void*>(pHandler));
    pHandler->StopThread(-1);
}

namespace
{
// Every action of the network device; HandleActionRequest(pWrapper) refuses any other.
const HandledAction kInsteonNetworkActions[] = {
    {kInsteonNetwork, "AddNodes"}, {kInsteonNetwork, "RemoveNodes"},
    {kInsteonNetwork, "StopAddRemoveNodes"}, {kInsteonNetwork, "SendData"},
    {kInsteonNetwork, "ResetNetwork"},
};
}  // namespace

const HandledActionTable g_InsteonNetworkActions = {"Insteon", kInsteonNetworkActions,
                                                    sizeof(kInsteonNetworkActions) / sizeof(kInsteonNetworkActions[0])};

void Insteon::HandleActionRequest(UPnPActionWrapper* pWrapper)
{
    if (!pWrapper)
        return;
    if (!pWrapper->ServiceEquals(kInsteonNetwork))
        SetError(pWrapper, ACTION_NOT_HANDLED, "Unknown Insteon Service");
    else if (!IsHandledAction(g_InsteonNetworkActions, pWrapper))
        SetError(pWrapper, ACTION_NOT_HANDLED, "Unknown Insteon Action");
    else if (pWrapper->ActionEquals("AddNodes"))
        HandleActionRequest_AddNodes(pWrapper, true, false);
    else if (pWrapper->ActionEquals("RemoveNodes"))
        HandleActionRequest_AddNodes(pWrapper, false, false);
    else if (pWrapper->ActionEquals("StopAddRemoveNodes"))
        HandleActionRequest_AddNodes(pWrapper, false, true);
    else if (pWrapper->ActionEquals("SendData"))
        HandleActionRequest_SendData(pWrapper);
    else if (pWrapper->ActionEquals("ResetNetwork"))
        HandleActionRequest_ResetNetwork(pWrapper);
    else
        SetError(pWrapper, ACTION_NOT_HANDLED, "Unknown Insteon Action");
}

void Insteon::HandleActionRequest_AddNodes(UPnPActionWrapper* pWrapper, bool bAdd, bool bStop)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    InsteonJobHandler* pHandler = m_pInsteonJobHandler;
    if (!pHandler)
        return;
    const char* sID = pWrapper->m_Variable_Find("ID", false);
    if (sID && *sID && !bStop)
    {
        int iID = ParseInsteonId(sID);
        if (iID <= 0)
        {
            pLog->Write(1, "Insteon::HandleActionRequest_AddNodes ID %s is bad", sID);
            SetError(pWrapper, -114, "Bad Insteon ID");
            return;
        }
        if (pHandler->m_mapInsteonNode_ByID_Find(iID))
        {
            pLog->Write(1, "Insteon::HandleActionRequest_AddNodes ID %s exists", sID);
            SetError(pWrapper, -114, "Existing Insteon ID");
            return;
        }
        // The link is written outside the job mutex: a send may take 4 x 5 s.
        pHandler->SetALDB(nullptr, iID);
        return;
    }
    nsJobHandler::Job* pNew = nullptr;
    if (!bStop)
    {
        auto* pJob = new INJob_AddRemoveNodes(pHandler, "addn", bAdd);
        pNew = pJob;
        int iJobID = pJob->m_iJobID;
        if (!pHandler->AddJob(pJob, false, false))
        {
            delete pJob;
            pNew = nullptr;
        }
        else
            pWrapper->m_iJobID = iJobID;
    }
    // Every earlier add or remove ends; the stop commands they send go out with the job mutex
    // given back, the jobs pinned meanwhile.
    std::vector<nsJobHandler::Job*> listOld;
    {
        KolderLock lock(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* pJob : pHandler->m_listJob)
            if (pJob && pJob != pNew && pJob->GetType() == "INJob_AddRemoveNodes")
            {
                pHandler->PinJob(pJob);
                listOld.push_back(pJob);
            }
    }
    for (nsJobHandler::Job* pJob : listOld)
        pJob->Abort(false);
    KolderLock lock(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
    for (nsJobHandler::Job* pJob : listOld)
        pHandler->UnpinJob(pJob);
}

void Insteon::HandleActionRequest_SendData(UPnPActionWrapper* pWrapper)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    InsteonJobHandler* pHandler = m_pInsteonJobHandler;
    if (!pHandler)
        return;
    const char* sNode = pWrapper->m_Variable_Find("Node", false);
    const char* sData = pWrapper->m_Variable_Find("Data", false);
    if (!sData)
        return;
    StringUtils::SelfDeletingDataBlock block;
    if (sNode)
    {
        InsteonNode* pNode = pHandler->m_mapInsteonNode_ByID_Find(InsteonNode::ConvertStringToNodeId(sNode));
        if (!pNode)
            return;
        StringUtils::ConvertStringToBinary(sData, &block);
        if (block.m_dwSize == 0)
        {
            pLog->Write(1, "Insteon::HandleActionRequest_SendData %s", DataText(block).c_str());
            return;
        }
        // Two bytes are a standard message, sixteen an extended one (cmd1, cmd2, 14 data bytes).
        if (block.m_dwSize != 2 && block.m_dwSize != 16)
        {
            pLog->Write(1, "Insteon::HandleActionRequest_SendData node %s has %d bytes", sNode, int(block.m_dwSize));
            SetError(pWrapper, ACTION_NOT_HANDLED, "Bad Data Packet");
            return;
        }
        const bool bExtended = block.m_dwSize == 16;
        auto* pCommand = new InsteonCommand(block.m_pBlock[0], block.m_pBlock[1], "", bExtended ? block.m_pBlock + 2 : nullptr,
                                            InsteonCommand::ppc_Keep, false);
        auto* pJob = new INJob_SendData(pNode, pCommand, pHandler, "childcmd node " + StringUtils::itoh(pNode->m_iNodeID), "",
                                        INJob_SendData::mt_ReplyIfExpected, 0, 0);
        int iJobID = pJob->m_iJobID;
        pLog->Write(35, "Insteon::HandleActionRequest_SendData job %s=%s", pJob->ToString().c_str(), DataText(block).c_str());
        if (!pHandler->AddJob(pJob, false, false))
        {
            delete pJob;
            return;
        }
        pWrapper->m_iJobID = iJobID;
        return;
    }
    if (sData[0] == 'R')
    {
        StringUtils::ConvertStringToBinary(sData + 1, &block);
        if (block.m_dwSize < 2)
        {
            pLog->Write(1, "Insteon::HandleActionRequest_SendData BAD DATA %s", DataText(block).c_str());
            return;
        }
        // One whole message of the modem, by the link's length table (start byte included).
        InsteonSerial* pLink = pHandler->m_pInsteonSerial;
        int iLength = pLink ? pLink->MessageLength(block.m_pBlock[0]) : 0;
        if (iLength <= 0 || block.m_dwSize != unsigned(iLength - 1))
        {
            pLog->Write(1, "Insteon::HandleActionRequest_SendData bad injected message %s", DataText(block).c_str());
            SetError(pWrapper, ACTION_NOT_HANDLED, "Bad Data Packet");
            return;
        }
        pHandler->ReceivedFrame(
            InsteonFrame::GetInsteonFrame(pHandler, block.m_pBlock[0], block.m_pBlock + 1, block.m_dwSize - 1, 0));
        return;
    }
    StringUtils::ConvertStringToBinary(sData, &block);
    if (block.m_dwSize < 2)
    {
        pLog->Write(1, "Insteon::HandleActionRequest_SendData BAD DATA %s", DataText(block).c_str());
        return;
    }
    if (block.m_dwSize - 1 > kMaxRawPayload)
    {
        pLog->Write(1, "Insteon::HandleActionRequest_SendData too long %s", DataText(block).c_str());
        SetError(pWrapper, ACTION_NOT_HANDLED, "Bad Data Packet");
        return;
    }
    auto* pFrame = new InsteonFrame(pHandler, "send_code", block.m_pBlock + 1, block.m_dwSize - 1, block.m_pBlock[0], 0);
    auto* pJob = new INJob_GenericSendFrame(pFrame, nullptr, nullptr, false, false, false, pHandler, "send_code", "", nullptr);
    int iJobID = pJob->m_iJobID;
    pLog->Write(35, "Insteon::HandleActionRequest_SendData %s=%s", pJob->ToString().c_str(), DataText(block).c_str());
    if (!pHandler->AddJob(pJob, false, false))
    {
        delete pJob;
        return;
    }
    pWrapper->m_iJobID = iJobID;
}

void Insteon::HandleActionRequest_ResetNetwork(UPnPActionWrapper* pWrapper)
{
    InsteonJobHandler* pHandler = m_pInsteonJobHandler;
    if (!pHandler)
        return;
    auto* pFrame = new InsteonFrame(pHandler, "resetplm", nullptr, 0, IM_RESET, 0);
    auto* pJob = new INJob_GenericSendFrame(pFrame, nullptr, nullptr, false, false, false, pHandler, "reset_plm", "", nullptr);
    int iJobID = pJob->m_iJobID;
    LoggerWrapper::GetInstance()->Write(35, "Insteon::HandleActionRequest_ResetNetwork %s", pJob->ToString().c_str());
    if (!pHandler->AddJob(pJob, false, false))
    {
        delete pJob;
        return;
    }
    pWrapper->m_iJobID = iJobID;
    pHandler->QuitAfterThisJob(true, false, "insteon cmd_reset");
}

void Insteon::HandleActionRequest(Device_Hubrix* pDevice_Hubrix, UPnPActionWrapper* pWrapper, Scene_Entry* pScene_Entry)
{
    InsteonJobHandler* pHandler = m_pInsteonJobHandler;
    if (!pWrapper)
        return;
    int iStatus = pHandler ? int(pHandler->m_eInsteonStatus) : 0;
    if (iStatus != InsteonJobHandler::is_OK && iStatus != InsteonJobHandler::is_Configuring)
    {
        SetError(pWrapper, ACTION_NOT_READY, "Insteon not ready");
        return;
    }
    if (!pDevice_Hubrix || pDevice_Hubrix == m_pDevice_Hubrix)
    {
        HandleActionRequest(pWrapper);
        return;
    }
    Device_Basic* pDevice = pDevice_Hubrix->m_pDevice_Basic;
    if (!pDevice)
        return;
    if (pDevice->m_bNoChildSync)
    {
        InsteonNode::ReceivedX10Message(pHandler, pDevice, pWrapper);
        return;
    }
    InsteonNode* pNode = pDevice_Hubrix->m_pInsteonNode;
    if (!pNode)
        return;
    InsteonNodeCommandList listCommand;
    std::string sDescription;
    pNode->ReceivedMessage(pWrapper, listCommand, sDescription);
    std::string sName = (sDescription.empty() ? std::string("childcmd") : sDescription) + " node " + pDevice->m_sID;
    for (auto& entry : listCommand)
    {
        InsteonCommand* pCommand = entry.second;
        bool bPurge = pCommand->m_ePurgePriorCommand != InsteonCommand::ppc_Keep;
        auto* pJob = new INJob_SendData(entry.first, pCommand, pHandler, sName, "", INJob_SendData::mt_ReplyIfExpected,
                                        pCommand->m_cCmd1, pCommand->m_cCmd2);
        if (pScene_Entry)
            pJob->m_pScene_Entry_set(pScene_Entry);
        int iJobID = pJob->m_iJobID;
        if (!pHandler->AddJob(pJob, false, false))
        {
            delete pJob;
            continue;
        }
        pWrapper->m_iJobID = iJobID;
        // The command stays the job's; the purge only reads it while the job is queued.
        if (bPurge)
            pHandler->PurgeSendData(pCommand, pNode, pJob);
    }
}
}  // namespace HX

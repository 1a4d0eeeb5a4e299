#include "ZWave/Jobs/ZWJob_Download.h"

#include <vector>

#include "Engine/VariableHold.h"
#include "Devices/Device_Basic.h"
#include "IOUtils.h"
#include "Engine/NetworkHost.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"

namespace HX
{
namespace
{
const char kTagDownload[] = "Download";
const char kReloadDownload[] = "download";
const char kReloadSecurity[] = "download security";
// How long learn mode may take, how long the module's new network may stay silent before the job
// ends, and the longest gap between two S0 commands of one exchange.
const time_t kLearnSeconds = 60;
const time_t kQuietSeconds = 10;
const time_t kSecurityGapSeconds = 13;
// The pause before a failed job ends, and the delay of the reload that follows a failed exchange.
const time_t kEndPauseSeconds = 2;
const long kReloadDelaySeconds = 5;

std::string Hex(const uint8_t* pData, unsigned int iLength)
{
    return pData && iLength ? IOUtils::FormatHexBuffer(pData, iLength) : std::string();
}
}  // namespace

ZWJob_Download::ZWJob_Download(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName)
    : ZWJob_Base(pZWaveJobHandler, sName, "DOWNLOAD", NetworkDeviceOf(pZWaveJobHandler))
{
    LoggerWrapper::GetInstance()->Write(24, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(),
                                        int(m_cPriority), int(ZWAVE_PRIORITY_CONTROLLER));
    m_cPriority_set(ZWAVE_PRIORITY_CONTROLLER);
}

ZWJob_Download::~ZWJob_Download()
{
    if (m_pZW_SetLearnMode)
    {
        AbortSending(m_pZW_SetLearnMode);
        delete m_pZW_SetLearnMode;
    }
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->m_bLearnMode = false;
    delete m_pZWaveNode_Inclusion;
}

void ZWJob_Download::m_sNotesInternal_set(std::string sText, JobStatus eStatus)
{
    PostNotes(sText, eStatus, kTagDownload);
}

bool ZWJob_Download::ClaimEnd()
{
    std::lock_guard<std::mutex> g(m_StateMutex);
    if (m_bEnded)
        return false;
    m_bEnded = true;
    return true;
}

void ZWJob_Download::EndAfterPause(JobStatus eStatus, const char* sReload)
{
    {
        std::lock_guard<std::mutex> g(m_StateMutex);
        m_bEnding = true;
        m_eEndStatus = eStatus;
        m_sEndReload = sReload;
    }
    m_tNextRunAttempt_set(long(KolderClock::Now() + kEndPauseSeconds));
    if (m_eJobStatus != JOBSTATUS_WAITING)
        m_eJobStatus_set(JOBSTATUS_WAITING);
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->WakeUp();
}

void ZWJob_Download::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        if (KolderClock::Now() < m_tNextRunAttempt)
            return;
        bool bEnding;
        JobStatus eEnd;
        const char* sReload;
        {
            std::lock_guard<std::mutex> g(m_StateMutex);
            bEnding = m_bEnding;
            eEnd = m_eEndStatus;
            sReload = m_sEndReload;
        }
        if (!bEnding)
        {
            ReturnMessageNotReceived();
            return;
        }
        if (sReload)
            ReloadEngine(kReloadDelaySeconds, sReload);
        if (eEnd == JOBSTATUS_FAILED)
            JobDone();
        m_eJobStatus_set(eEnd);
        return;
    }

    if (!h)
    {
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        return;
    }
    // Until the new network key is in force, S0 decryption first tries the keys of the standard's
    // all-zero temporary key, which the including controller uses for the key itself.
    h->m_bLearnMode = true;
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    m_sNotesInternal_set("Sending Z-Wave commands", JOBSTATUS_RUNNING);
    if (m_pZW_SetLearnMode)
    {
        AbortSending(m_pZW_SetLearnMode);
        delete m_pZW_SetLearnMode;
    }
    m_pZW_SetLearnMode = new ZW_SetLearnMode(h, "dl_slm", h->m_bUse45 ? 2 : 1);
    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(h);
    const int iResult = pLink ? pLink->Send(m_pZW_SetLearnMode) : 0;
    if (iResult == ZWaveSerial::sr_OK)
    {
        m_sNotesInternal_set("Waiting for data", JOBSTATUS_RUNNING);
        m_tNextRunAttempt_set(long(KolderClock::Now() + kLearnSeconds));
        m_eJobStatus_set(JOBSTATUS_WAITING);
        h->BlockAllJobs(this);
        return;
    }
    m_sNotesInternal_set("ERROR: Cannot set learn mode. Please try again.", JOBSTATUS_FAILED);
    pLog->Write(1, "ZWJob_Download::Run %s Failed to run ZW_SetLearnMode %d", ToString().c_str(), iResult);
    if (ClaimEnd())
        EndAfterPause(JOBSTATUS_ABORTED, nullptr);
}

void ZWJob_Download::ReturnMessageNotReceived()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!ClaimEnd())
        return;
    bool bSecurityStarted, bDownloadDone;
    {
        std::lock_guard<std::mutex> g(m_StateMutex);
        bSecurityStarted = m_bSecurityStarted;
        bDownloadDone = m_bDownloadDone;
    }
    if (bSecurityStarted)
    {
        pLog->Write(1, "ZWJob_Download::ReturnMessageNotReceived job %s security failed", ToString().c_str());
        m_sNotesInternal_set("Security failed.", JOBSTATUS_FAILED);
        FileUtils::DelFile(ZWaveSerial::kKeyFile);
        EndAfterPause(JOBSTATUS_FAILED, kReloadDownload);
        return;
    }
    if (bDownloadDone)
    {
        pLog->Write(24, "ZWJob_Download::ReturnMessageNotReceived job %s done", ToString().c_str());
        ReloadEngine(0, kReloadDownload);
        JobDone();
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
        return;
    }
    pLog->Write(2, "ZWJob_Download::ReturnMessageNotReceived job %s", ToString().c_str());
    m_sNotesInternal_set("Timed out waiting for download", JOBSTATUS_FAILED);
    ZW_SetLearnMode off(m_pZWaveJobHandler, "dl_slmX", 0);
    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(m_pZWaveJobHandler);
    const int iResult = pLink ? pLink->Send(&off) : 0;
    if (iResult != ZWaveSerial::sr_OK)
        pLog->Write(2, "ZWJob_Download::ReturnMessageNotReceived Failed to run ZW_SetLearnMode %d", iResult);
    Abort(false);
}

bool ZWJob_Download::ReceivedFrame(ZWaveFrame* pFrame)
{
    if (!pFrame || m_eJobStatus != JOBSTATUS_WAITING)
        return false;
    {
        std::lock_guard<std::mutex> g(m_StateMutex);
        if (m_bEnded)
            return false;
    }
    const uint8_t cFunction = pFrame->GetFunctionID();
    if (cFunction == 0x50)
        return LearnModeCallback(dynamic_cast<ZW_SetLearnMode*>(pFrame));
    if (cFunction != 0x04)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWJob_Download::ReceivedFrame unknown command 0x%x", cFunction);
        return false;
    }
    auto* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame);
    if (!pCommand)
        return false;
    if (!pCommand->m_bValid)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWJob_Download::ReceivedFrame job %s malformed command: dropped",
                                            ToString().c_str());
        return false;
    }
    if (pCommand->m_cCommandClass == COMMAND_CLASS_CONTROLLER_REPLICATION)
    {
        switch (pCommand->m_cCommand)
        {
        case 0x31:
            return TransferGroup(pCommand);
        case 0x32:
            return TransferGroupName(pCommand);
        case 0x33:
            return TransferScene(pCommand);
        case 0x34:
            return TransferSceneName(pCommand);
        default:
            return false;
        }
    }
    if (pCommand->m_cCommandClass == COMMAND_CLASS_SECURITY)
        return Security(pCommand);
    return false;
}

bool ZWJob_Download::LearnModeCallback(ZW_SetLearnMode* pCallback)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pCallback || pCallback->m_cType == ZWAVE_TYPE_RESPONSE)
        return true;
    if (!pCallback->m_bValid)
    {
        pLog->Write(2, "ZWJob_Download::ReceivedFrame job %s learn-mode report too short: dropped", ToString().c_str());
        return true;
    }
    pLog->Write(24, "ZWJob_Download::ReceivedFrame job %s status %d source %d len %d %s", ToString().c_str(),
                pCallback->m_cStatus, pCallback->m_cNodeID, int(pCallback->m_cInfoLen),
                Hex(pCallback->m_vectInfo.data(), unsigned(pCallback->m_vectInfo.size())).c_str());
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    switch (pCallback->m_cStatus)
    {
    case 1:
        m_sNotesInternal_set("Learn mode started", JOBSTATUS_RUNNING);
        pLog->Write(24, "ZWJob_Download::ReceivedFrame job %s started", ToString().c_str());
        return true;
    case 6:
        break;
    case 7:
        if (!ClaimEnd())
            return true;
        m_sNotesInternal_set("ERROR: Download failed due to a Z-Wave error", JOBSTATUS_FAILED);
        JobDone();
        m_eJobStatus_set(JOBSTATUS_FAILED);
        h->WakeUp();
        return true;
    default:
        return true;
    }

    // The module belongs to the other network now: the devices of the old one go. Deleting marks
    // a device deleted; it stays in its parent's list, so the list is copied first.
    std::vector<Device_Basic*> vectChildren;
    if (Device_Basic* pNetwork = NetworkDeviceOf(h))
    {
        NetworkHost* pEngine = EngineOf(h);
        std::unique_ptr<KolderLock> pVariable = HX::LockVariable(pEngine, __FILE__, __LINE__);
        hxc& children = pNetwork->m_hxc_Device_Basic_children;
        for (int i = 0; i < children.m_iCount; ++i)
            if (auto* pChild = static_cast<Device_Basic*>(children.m_pPointers[i]))
                vectChildren.push_back(pChild);
    }
    for (Device_Basic* pChild : vectChildren)
        pChild->Delete(false);
    m_sNotesInternal_set("SUCCESS! Download complete. Please wait 30 seconds before continuing.",
                         JOBSTATUS_SUCCESSFUL);

    ZW_MemoryGetID request(h, "in_mgi");
    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(h);
    const int iResult = pLink ? pLink->Send(&request) : 0;
    auto* pResponse = dynamic_cast<ZW_MemoryGetID*>(request.m_pRes);
    if (iResult == ZWaveSerial::sr_OK && pResponse && pResponse->m_bValid)
    {
        h->m_cNodeID = pResponse->m_cNodeID;
        pLog->Write(24, "ZWJob_Download::ReceivedFrame job %s done new node %d deleted %d devices", ToString().c_str(),
                    h->m_cNodeID, int(vectChildren.size()));
        {
            std::lock_guard<std::mutex> g(m_StateMutex);
            m_bDownloadDone = true;
        }
        m_tNextRunAttempt_set(long(KolderClock::Now() + kQuietSeconds));
        m_eJobStatus_set(JOBSTATUS_WAITING);
        return true;
    }
    pLog->Write(1, "ZWJob_Download::Run Failed to get _ZW_MemoryGetID");
    if (ClaimEnd())
    {
        m_sNotesInternal_set("ERROR: Download failed. Cannot get new node ID", JOBSTATUS_FAILED);
        JobDone();
        m_eJobStatus_set(JOBSTATUS_FAILED);
        h->WakeUp();
    }
    return false;
}

bool ZWJob_Download::Replication(ZW_ApplicationCommandHandler* pCommand, const char* sNote, const char* sMethod)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    {
        // The first replication command names the including controller.
        std::lock_guard<std::mutex> g(m_StateMutex);
        if (!m_cIncludingNode)
            m_cIncludingNode = pCommand->m_cSourceNodeID;
    }
    m_sNotesInternal_set(sNote, JOBSTATUS_RUNNING);
    pLog->Write(24, "ZWJob_Download::%s job %s getting scene %s", sMethod, ToString().c_str(),
                Hex(pCommand->m_pParams, pCommand->m_cParamsLen).c_str());
    ZW_ReplicationCommandComplete complete(m_pZWaveJobHandler, "dl_rcc");
    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(m_pZWaveJobHandler);
    const int iResult = pLink ? pLink->Send(&complete) : 0;
    if (iResult != ZWaveSerial::sr_OK)
    {
        pLog->Write(1, "ZWJob_Download::%s Failed to run __ZW_ReplicationCommandComplete %d", sMethod, iResult);
        if (ClaimEnd())
        {
            m_eJobStatus_set(JOBSTATUS_ABORTED);
            m_pZWaveJobHandler->WakeUp();
        }
    }
    return true;
}

bool ZWJob_Download::TransferGroup(ZW_ApplicationCommandHandler* pCommand)
{
    return Replication(pCommand, "Please wait! Getting groups", "TransferGroup");
}

bool ZWJob_Download::TransferGroupName(ZW_ApplicationCommandHandler* pCommand)
{
    return Replication(pCommand, "Please wait! Getting Group Names", "TransferGroupName");
}

bool ZWJob_Download::TransferScene(ZW_ApplicationCommandHandler* pCommand)
{
    return Replication(pCommand, "Please wait! Getting scenes", "TransferScene");
}

bool ZWJob_Download::TransferSceneName(ZW_ApplicationCommandHandler* pCommand)
{
    return Replication(pCommand, "Please wait! Getting Scene Names", "TransferSceneName");
}

bool ZWJob_Download::Security(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const time_t tNow = KolderClock::Now();
    const uint8_t cSource = pCommand->m_cSourceNodeID;
    bool bFirst = false, bTimedOut = false;
    {
        std::lock_guard<std::mutex> g(m_StateMutex);
        if (!m_bDownloadDone)
            return false;
        // Only the controller that included this one may run the key exchange: the source of the
        // replication or, without one, of the first S0 command.
        if (!m_cIncludingNode)
            m_cIncludingNode = cSource;
        if (cSource != m_cIncludingNode)
        {
            pLog->Write(1, "ZWJob_Download::ReceivedFrame security command 0x%x from node %d refused: the including "
                           "controller is node %d",
                        pCommand->m_cCommand, cSource, m_cIncludingNode);
            return true;
        }
        if (!m_bSecurityStarted && !m_tLastSecurityFrame)
        {
            m_bSecurityStarted = true;
            bFirst = true;
        }
        if (m_tLastSecurityFrame && tNow - m_tLastSecurityFrame >= kSecurityGapSeconds)
            bTimedOut = true;
        else
            m_tLastSecurityFrame = tNow;
    }
    if (bFirst)
        m_sNotesInternal_set("Please wait! Establishing security", JOBSTATUS_RUNNING);
    if (bTimedOut)
    {
        pLog->Write(1, "ZWJob_Download::ReceivedFrame security timed out");
        m_sNotesInternal_set("Security failed.", JOBSTATUS_RUNNING);
        FileUtils::DelFile(ZWaveSerial::kKeyFile);
        return true;
    }

    switch (pCommand->m_cCommand)
    {
    case 0x04:
        return HandlePollUpdate_Security_Scheme_Get(pCommand);
    case 0x06:
        return HandlePollUpdate_Security_Key_Set(pCommand);
    case 0x08:
        return HandlePollUpdate_Security_Scheme_Inherit(pCommand);
    case 0x40:
        return HandlePollUpdate_Security_Nonce_Get(pCommand);
    case 0x81:
    {
        ZWaveNode* pNode = m_pZWaveNode_Inclusion_Verify(pCommand);
        std::unique_ptr<ZW_ApplicationCommandHandler> pInner(pNode ? pNode->DecryptMessage(pCommand, false) : nullptr);
        if (pInner)
            ReceivedFrame(pInner.get());
        return true;
    }
    default:
        return false;
    }
}

ZWaveNode* ZWJob_Download::m_pZWaveNode_Inclusion_Verify(ZW_ApplicationCommandHandler* pCommand)
{
    if (!m_pZWaveNode_Inclusion && pCommand)
    {
        m_pZWaveNode_Inclusion = ZWaveNode::GetZWaveNode(m_pZWaveJobHandler, nullptr, pCommand->m_cSourceNodeID, 0, 0,
                                                         0, 0, 0, 0, nullptr);
        if (m_pZWaveNode_Inclusion)
            m_pZWaveNode_Inclusion->m_bIsSecure = true;
    }
    return m_pZWaveNode_Inclusion;
}

int ZWJob_Download::SendSecurity(ZW_ApplicationCommandHandler* pCommand, uint8_t cCommand, uint8_t cParam,
                                 const char* sName)
{
    ZWaveNode* pNode = m_pZWaveNode_Inclusion_Verify(pCommand);
    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(m_pZWaveJobHandler);
    if (!pNode || !pLink)
        return 0;
    // The command's name decides whether it goes encrypted (IsSecureCommand).
    auto* pZWaveCommand =
        new ZWaveCommand(COMMAND_CLASS_SECURITY, cCommand, sName, &cParam, 1, ZWaveCommand::ppc_None, false);
    ZW_Send_Data frame(m_pZWaveJobHandler, sName, pNode, pZWaveCommand, TRANSMIT_OPTIONS_ACK_AUTO_ROUTE,
                       pNode->m_cManualRoute[0] ? pNode->m_cManualRoute : nullptr, true, true);
    return pLink->Send(&frame);
}

void ZWJob_Download::SecurityFailed()
{
    m_sNotesInternal_set("ERROR: Failed to setup security", JOBSTATUS_RUNNING);
    FileUtils::DelFile(ZWaveSerial::kKeyFile);
    if (ClaimEnd())
        EndAfterPause(JOBSTATUS_ABORTED, nullptr);
}

bool ZWJob_Download::Answer(ZW_ApplicationCommandHandler* pCommand, const char* sMethod, uint8_t cCommand,
                            uint8_t cParam, const char* sName, bool bCheckScheme)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (bCheckScheme)
    {
        const int iScheme = pCommand->m_cParamsLen && pCommand->m_pParams ? pCommand->m_pParams[0] : 0;
        pLog->Write(24, "ZWJob_Download::%s scheme %d/%d", sMethod, int(pCommand->m_cParamsLen), iScheme);
        // Bit 0 set: the including controller does not offer scheme 0, the only one there is.
        if (iScheme & 1)
        {
            pLog->Write(1, "ZWJob_Download::%s unsupported scheme %d", sMethod, iScheme);
            SecurityFailed();
            return false;
        }
    }
    const int iResult = SendSecurity(pCommand, cCommand, cParam, sName);
    if (iResult != ZWaveSerial::sr_OK)
    {
        pLog->Write(1, "ZWJob_Download::%s failed to send %d", sMethod, iResult);
        SecurityFailed();
        return false;
    }
    return true;
}

bool ZWJob_Download::HandlePollUpdate_Security_Scheme_Get(ZW_ApplicationCommandHandler* pCommand)
{
    if (!Answer(pCommand, "HandlePollUpdate_Security_Scheme_Get", 0x05, 0x00, "sec_sch_rep_noenc", true))
        return true;
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_Download::HandlePollUpdate_Security_Scheme_Get node %d sent report",
                                        pCommand->m_cSourceNodeID);
    m_tNextRunAttempt_set(long(KolderClock::Now() + kQuietSeconds));
    return true;
}

bool ZWJob_Download::HandlePollUpdate_Security_Key_Set(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    // The network key travels only inside an encapsulation made with the temporary key: one sent
    // in the clear could come from anyone in radio range.
    if (!pCommand->m_bSecure)
    {
        pLog->Write(1, "ZWJob_Download::HandlePollUpdate_Security_Key_Set node %d sent the key unencrypted: refused",
                    pCommand->m_cSourceNodeID);
        return true;
    }
    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(m_pZWaveJobHandler);
    if (!pLink || !pLink->GenerateAesKeys(pCommand) || !pLink->ConfirmSecurity(true))
    {
        pLog->Write(1, "ZWJob_Download::HandlePollUpdate_Security_Key_Set node %d can't set", pCommand->m_cSourceNodeID);
        return false;
    }
    m_pZWaveJobHandler->m_bLearnMode = false;
    if (!Answer(pCommand, "HandlePollUpdate_Security_Key_Set", 0x07, 0x01, "sec_key_ver", false))
        return true;
    pLog->Write(24, "ZWJob_Download::HandlePollUpdate_Security_Key_Set node %d sent key verify",
                pCommand->m_cSourceNodeID);
    m_tNextRunAttempt_set(long(KolderClock::Now() + kQuietSeconds));
    return true;
}

bool ZWJob_Download::HandlePollUpdate_Security_Scheme_Inherit(ZW_ApplicationCommandHandler* pCommand)
{
    if (!Answer(pCommand, "HandlePollUpdate_Security_Scheme_Inherit", 0x05, 0x00, "sec_sch_rep_enc", true))
        return true;
    LoggerWrapper::GetInstance()->Write(24,
                                        "ZWJob_Download::HandlePollUpdate_Security_Scheme_Inherit node %d sent report",
                                        pCommand->m_cSourceNodeID);
    if (!ClaimEnd())
        return true;
    {
        std::lock_guard<std::mutex> g(m_StateMutex);
        m_bSecurityStarted = false;
    }
    m_sNotesInternal_set("SUCCESS! Security successfully established.", JOBSTATUS_SUCCESSFUL);
    ReloadEngine(kReloadDelaySeconds, kReloadSecurity);
    JobDone();
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    m_pZWaveJobHandler->WakeUp();
    return true;
}

bool ZWJob_Download::HandlePollUpdate_Security_Nonce_Get(ZW_ApplicationCommandHandler* pCommand)
{
    if (ZWaveNode* pNode = m_pZWaveNode_Inclusion_Verify(pCommand))
        pNode->HandlePollUpdate_Security_Nonce_Get(pCommand);
    return true;
}
}  // namespace HX

#include "ZWave/Jobs/ZWJob_ConfigureNode.h"

#include <memory>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineGlobals.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_GetNodeDetails.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// "Variable" of the node's engine, else of the process's engine; none without either.
std::unique_ptr<KolderLock> LockVariableOrGlobal(ZWaveJobHandler* pManager, ZWaveNode* pNode)
{
    return ZWaveNode::LockMutex(ZWaveNode::VariableMutexOrProcess(pManager, pNode), __FILE__, __LINE__);
}
}  // namespace

ZWJob_ConfigureNode::ZWJob_ConfigureNode(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode, bool bHighPriority,
                                         bool bUserConfig, const std::string& sName, bool bPartial)
    : ZWJob_Base(pZWaveJobHandler, sName, bUserConfig ? "USER_CONFIG" : "CONFIG", ZWaveNode::DeviceOf(pNode)),
      m_pZWaveNode(pNode),
      m_bHighPriority(bHighPriority),
      m_bPartial(bPartial),
      m_bUserConfig(bUserConfig)
{
    m_cPriority_set(bHighPriority ? ZWAVE_PRIORITY_CONFIGURE_ASKED : ZWAVE_PRIORITY_CONFIGURE);
    m_bKeepUntilSuperceded = true;
    m_bIgnoreConfigFails =
        pNode && pNode->m_pDevice_Hubrix && pNode->GetVariable_int(kHaDevice, "IgnoreConfigFails", 0) == 1;
    const int iConfigured = pNode ? pNode->m_eConfigured_get() : 1;
    const int iAuto = pNode ? pNode->m_bAutoConfigure : 0;
    if (pNode && iConfigured != 1 && iAuto != 0)
    {
        pNode->m_eConfigured_set(-2, "zw configuring");
        LoggerWrapper::GetInstance()->Write(24, "ZWJob_ConfigureNode::ZWJob_ConfigureNode %s node %d priority %d configured %d auto configure %d",
                                            ToString().c_str(), pNode->m_cNodeID, int(m_cPriority.load()), iConfigured,
                                            iAuto);
        return;
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_ConfigureNode::ZWJob_ConfigureNode job %s node %d aborting because already configured %d or auto %d partial %d",
                                        ToString().c_str(), pNode ? pNode->m_cNodeID : 0, iConfigured, iAuto,
                                        int(bPartial));
    m_sNotes_set("WARNING: This node is already configured");
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
}

ZWJob_ConfigureNode::~ZWJob_ConfigureNode()
{
    // A stop can refuse a sub-job the step had already listed (the manager takes no job once it
    // quits) after an abort emptied the list: whatever is still listed goes with this job.
    std::unique_ptr<KolderLock> pManagerLock =
        LockManager(m_listPendingJobs.empty() ? nullptr : m_pZWaveJobHandler, __FILE__, __LINE__);
    for (nsJobHandler::Job* pJob : m_listPendingJobs)
    {
        pJob->m_pJob_Parent = nullptr;
        if (!m_pZWaveJobHandler)
            delete pJob;
        else if (m_pZWaveJobHandler->ContainsJob(pJob))
            pJob->m_bAutoDelete_set(true);
        else
            m_pZWaveJobHandler->DeleteJob(pJob);
    }
    m_listPendingJobs.clear();
    if (m_pZWJob_GetNodeDetails)
    {
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->DeleteJob(m_pZWJob_GetNodeDetails);
        else
            delete m_pZWJob_GetNodeDetails;
        m_pZWJob_GetNodeDetails = nullptr;
    }
}

std::string ZWJob_ConfigureNode::XMLAttributes()
{
    return NodeXMLAttributes(m_pZWaveNode);
}

std::string ZWJob_ConfigureNode::StageAsText()
{
    static const char* const kStages[] = {"",
                                          "Please wait! Getting the name",
                                          "Please wait! Getting the location",
                                          "Please wait! Getting secure classes",
                                          "Please wait! Getting the manufacturer",
                                          "Please wait! Getting the manufacturer",
                                          "Please wait! Getting Multi Channel info",
                                          "Setting the name",
                                          "Setting the location",
                                          "Setting the Group",
                                          "Purging associations",
                                          "Setting user association",
                                          "Setting special configuration",
                                          "Setting special association",
                                          "Setting user configuration",
                                          "GET_LANG(final_step,Final step)"};
    return m_iConfigStage >= 1 && m_iConfigStage <= 15 ? kStages[m_iConfigStage] : std::string();
}

ZWJob_ConfigureNode::ConfigFunc ZWJob_ConfigureNode::GetConfigFunc(int iStage)
{
    static const ConfigFunc kSteps[] = {nullptr,
                                        &ZWaveNode::config_GetNaming,
                                        &ZWaveNode::config_GetLocation,
                                        &ZWaveNode::config_GetSecureClasses,
                                        &ZWaveNode::config_GetVersion,
                                        &ZWaveNode::config_GetManufacturer,
                                        &ZWaveNode::config_GetMultiChannel,
                                        &ZWaveNode::config_SetName,
                                        &ZWaveNode::config_SetLocation,
                                        &ZWaveNode::config_SetGroup,
                                        &ZWaveNode::config_PurgeAssoc,
                                        &ZWaveNode::config_SetUserAssoc,
                                        &ZWaveNode::config_SetSpecialConfig,
                                        &ZWaveNode::config_SetSpecialAssoc,
                                        &ZWaveNode::config_SetUserConfig,
                                        &ZWaveNode::config_FinalStep};
    return iStage >= 1 && iStage <= 15 ? kSteps[iStage] : nullptr;
}

bool ZWJob_ConfigureNode::Quitting()
{
    // The engine's face the job was made with (a unit test's may have none).
    NetworkHost* pEngine = Host();
    return m_bQuit || (m_pZWaveJobHandler && m_pZWaveJobHandler->IsQuitting()) ||
           (pEngine && pEngine->m_bQuit_get());
}

void ZWJob_ConfigureNode::ShowStage()
{
    const std::string sStage = StageAsText();
    m_sNotes_set(sStage);
    if (m_pZWaveJobHandler && m_pZWaveNode)
        m_pZWaveJobHandler->SetVariable(kZWaveNetwork, "NetStatusText",
                                        ("#" + std::to_string(m_pZWaveNode->m_cNodeID) + ": " + sStage).c_str());
}

void ZWJob_ConfigureNode::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = Host();
    if (!m_pZWaveNode || !m_pZWaveJobHandler || (m_pZWaveJobHandler->m_cQuitAfterThisJob != 0) ||
        (pEngine && pEngine->m_bQuit_get()))
    {
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        return;
    }
    m_bAborting = false;
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    // Once started, the job goes ahead of new jobs of its starting priority.
    if (m_cPriority == ZWAVE_PRIORITY_CONFIGURE_ASKED || m_cPriority == ZWAVE_PRIORITY_CONFIGURE)
        m_cPriority_set(uint8_t(m_cPriority - 1));
    ZWaveNode* pNode = m_pZWaveNode;

    if (m_iStageCalled == 0)
    {
        if (m_pZWJob_GetNodeDetails)
        {
            if (!m_pZWJob_GetNodeDetails->IsDone())
            {
                m_eJobStatus_set(JOBSTATUS_WAITING);
                return;
            }
            const bool bUsable = m_pZWJob_GetNodeDetails->m_eJobStatus == JOBSTATUS_SUCCESSFUL &&
                                 !pNode->m_mapCommandClasses.empty() &&
                                 pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_VERSION) &&
                                 pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_MANUFACTURER_SPECIFIC);
            if (!bUsable)
            {
                InformationFailed();
                return;
            }
        }
        else
        {
            const char* sNodeInfo = pNode->GetVariable(kZWaveDevice, "NodeInfo", false);
            bool bKnown;
            {
                auto pLock = LockVariableOrGlobal(m_pZWaveJobHandler, pNode);
                bKnown = !pNode->m_mapCommandClasses.empty() && pNode->m_cBasic && pNode->m_cGeneric &&
                         pNode->m_cSpecific && sNodeInfo && *sNodeInfo;
            }
            if (!bKnown)
            {
                auto* pDetails = new ZWJob_GetNodeDetails(m_pZWaveJobHandler, ZWJob_GetNodeDetails::cmd_NodeInfo, pNode,
                                                          "getnodedetails " + std::to_string(pNode->m_cNodeID), false);
                m_pZWJob_GetNodeDetails = pDetails;
                if (m_bHighPriority)
                    m_pZWaveJobHandler->BlockAllJobs(pDetails);
                pDetails->m_cPriority_set(uint8_t(m_cPriority - 1));
                pDetails->m_bAutoDelete_set(false);
                m_pZWaveJobHandler->AddJob(pDetails, false, true);
                m_eJobStatus_set(JOBSTATUS_WAITING);
                ShowStage();
                pLog->Write(24, "ZWJob_ConfigureNode::Run %s node %d created ZWJob_GetNodeDetails %s", ToString().c_str(),
                            pNode->m_cNodeID, pDetails->ToString().c_str());
                return;
            }
        }
    }

    for (;;)
    {
        bool bFailed = false;
        if (WaitingOnPendingJobs(bFailed))
        {
            pLog->Write(24, "ZWJob_ConfigureNode::Run job %s node %d waiting on pending", ToString().c_str(),
                        pNode->m_cNodeID);
            return;
        }
        if (m_iStageCalled < m_iConfigStage)
            m_iStage = 1;
        ShowStage();
        int iResult = 1;
        {
            KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
            auto pLock = LockVariableOrGlobal(m_pZWaveJobHandler, pNode);
            if (ConfigFunc pStep = GetConfigFunc(m_iConfigStage))
                iResult = (pNode->*pStep)(this, m_listPendingJobs, m_iStage, bFailed);
        }
        pLog->Write(24, "ZWJob_ConfigureNode::Run job %s node %d at stage %d called %d m_iStage %d failed %d size %d returned %d",
                    ToString().c_str(), pNode->m_cNodeID, m_iConfigStage, m_iStageCalled, m_iStage, int(bFailed),
                    int(m_listPendingJobs.size()), iResult);
        m_iStageCalled = m_iConfigStage;
        if (iResult == 0)
        {
            StepFailed();
            return;
        }
        {
            KolderLock lock(&m_pZWaveJobHandler->m_ThreadMutex, __FILE__, __LINE__);
            auto pLock = LockVariableOrGlobal(m_pZWaveJobHandler, pNode);
            if (iResult == 2)
            {
                for (nsJobHandler::Job* pJob : m_listPendingJobs)
                {
                    pJob->m_bAutoDelete_set(false);
                    pJob->m_cPriority_set(uint8_t(m_cPriority - 1));
                    pJob->m_pJob_Parent = this;
                    if (pJob->GetType() == "ZWJob_SendData")
                    {
                        auto* pSend = static_cast<ZWJob_SendData*>(pJob);
                        Device_Basic* pDevice = ZWaveNode::DeviceOf(pNode);
                        UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
                        if (pNode->m_bNotListening && pDevice && pDevice->m_tCreated != 0 && pUserData &&
                            pDevice->m_tCreated < pUserData->m_tLoadTime)
                        {
                            pLog->Write(999, "RAVAZA - ZWJob_ConfigureNode::Run SETTING RETRIES TO 0 nl:%d tc:%d lt:%d",
                                        int(pNode->m_bNotListening), int(pDevice->m_tCreated),
                                        int(pUserData->m_tLoadTime));
                            pSend->m_iMaxRetries = 0;
                        }
                        pSend->m_bLowerPriorityOnRetry = false;
                        pSend->m_bBlockOtherJobs = false;
                    }
                    if (m_bHighPriority)
                        m_pZWaveJobHandler->BlockAllJobs(pJob);
                }
                m_eJobStatus_set(JOBSTATUS_WAITING);
                return;
            }
            if (WaitingOnPendingJobs(bFailed))
                return;
            for (nsJobHandler::Job* pJob : m_listPendingJobs)
                m_pZWaveJobHandler->DeleteJob(pJob);
            m_listPendingJobs.clear();
        }
        ++m_iConfigStage;
        if (m_iConfigStage > 15)
            break;
        if (m_iConfigStage > 6 && !(pNode->m_pDevice_Hubrix && pNode->m_bAutoConfigure != 0 && !m_bPartial))
            break;
    }

    const bool bAll = m_iConfigStage > 15;
    if (bAll && pNode->m_listNeighbors.empty())
    {
        auto* pRouting = new ZWJob_GetNodeDetails(m_pZWaveJobHandler, ZWJob_GetNodeDetails::cmd_RoutingInfo, pNode,
                                                  "getnodedetails_ri " + std::to_string(pNode->m_cNodeID), false);
        pRouting->m_cPriority_set(ZWAVE_PRIORITY_BACKGROUND);
        pRouting->m_tNextRunAttempt_set(long(KolderClock::Now() + 60));
        m_pZWaveJobHandler->AddJob(pRouting);
        if (pNode->m_pDevice_Hubrix && pNode->GetVariable(kZWaveDevice, "LastWakeup", false))
            pNode->SetVariable(kZWaveDevice, "LastWakeup", nullptr, false);
    }
    m_sNotes_set("SUCCESS! Node Successfully Configured");
    pLog->Write(24, "ZWJob_ConfigureNode::Run job %s node %d configured stage %d device %p room %d autoconf %d",
                ToString().c_str(), pNode->m_cNodeID, m_iConfigStage, static_cast<void*>(pNode->m_pDevice_Hubrix),
                ZWaveNode::DeviceOf(pNode) ? ZWaveNode::DeviceOf(pNode)->m_iRoom_Num : 0,
                int(pNode->m_bAutoConfigure));
    JobDone();
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    if (m_pJobHandler)
        m_pJobHandler->WakeUp();
    if (bAll)
    {
        pNode->m_iConfigRestarts = 0;
        pNode->NodeConfigured(true);
        auto* pPoll = new ZWJob_PollNode(pNode, m_pZWaveJobHandler, "pollnode_conf #" + std::to_string(pNode->m_cNodeID),
                                         true);
        pPoll->m_cPriority_set(ZWAVE_PRIORITY_POLL_CONFIGURED);
        m_pZWaveJobHandler->AddJob(pPoll);
    }
    else if (m_bPartial)
        pNode->m_eConfigured_set(2, "zw configuring 2");
    pNode->SaveDataInDatabase(0, false);
}

void ZWJob_ConfigureNode::StepFailed()
{
    const std::string sStage = StageAsText();
    m_sNotes_set("Failed: " + sStage);
    const bool bQuit = Quitting();
    LoggerWrapper::GetInstance()->Write(2, "ZWJob_ConfigureNode::Run job %s node %d failed to configure quit %d",
                                        ToString().c_str(), m_pZWaveNode->m_cNodeID, int(bQuit));
    m_pZWaveNode->SaveDataInDatabase(0, false);
    m_sNotes_set("Failed at: " + sStage);
    if (!bQuit)
        m_pZWaveNode->m_eConfigured_set(m_pZWaveNode->m_bNotListening ? -1 : -3, "zw configuring fail");
    Abort(false, nullptr);
}

void ZWJob_ConfigureNode::InformationFailed()
{
    const bool bQuit = Quitting();
    LoggerWrapper::GetInstance()->Write(2, "ZWJob_ConfigureNode::Run job %s node %d aborting because of ZWJob_GetNodeDetails %s with status %d and %d commands quit %d",
                                        ToString().c_str(), m_pZWaveNode->m_cNodeID,
                                        m_pZWJob_GetNodeDetails ? m_pZWJob_GetNodeDetails->ToString().c_str() : "",
                                        m_pZWJob_GetNodeDetails ? int(m_pZWJob_GetNodeDetails->m_eJobStatus.load()) : -1,
                                        int(m_pZWaveNode->m_mapCommandClasses.size()), int(bQuit));
    m_sNotes_set("ERROR: Unable to get any information on node");
    if (!bQuit)
        m_pZWaveNode->m_eConfigured_set(m_pZWaveNode->m_bNotListening ? -1 : -3, "zw configuring nr1");
    Abort(false, nullptr);
}

bool ZWJob_ConfigureNode::WaitingOnPendingJobs(bool& bFailed)
{
    auto pLock = LockVariableOrGlobal(m_pZWaveJobHandler, m_pZWaveNode);
    for (nsJobHandler::Job* pJob : m_listPendingJobs)
    {
        if (pJob->IsDone())
        {
            if (pJob->m_eJobStatus != JOBSTATUS_SUCCESSFUL)
            {
                if (m_bIgnoreConfigFails)
                    LoggerWrapper::GetInstance()->Write(2, "ZWJob_ConfigureNode::WaitingOnPendingJobs %s ok to fail job %s",
                                                        ToString().c_str(), pJob->ToString().c_str());
                else
                    bFailed = true;
            }
            continue;
        }
        LoggerWrapper::GetInstance()->Write(24, "ZWJob_ConfigureNode::WaitingOnPendingJobs %s waiting on job %s",
                                            ToString().c_str(), pJob->ToString().c_str());
        m_eJobStatus_set(JOBSTATUS_WAITING);
        return true;
    }
    return false;
}

bool ZWJob_ConfigureNode::ReadyToRun()
{
    if (m_pZWJob_GetNodeDetails && !m_pZWJob_GetNodeDetails->IsDone())
    {
        LoggerWrapper::GetInstance()->Write(24, "ZWJob_ConfigureNode::ReadyToRun waiting on node details");
        return false;
    }
    bool bFailed = false;
    if (WaitingOnPendingJobs(bFailed))
    {
        LoggerWrapper::GetInstance()->Write(24, "ZWJob_ConfigureNode::ReadyToRun not ready");
        return false;
    }
    return true;
}

void ZWJob_ConfigureNode::ChildChanged(nsJobHandler::Job* pChild, JobStatus eStatus)
{
    if (m_bAborting || (eStatus != JOBSTATUS_FAILED && eStatus != JOBSTATUS_ABORTED))
        return;
    if (m_bIgnoreConfigFails)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWJob_ConfigureNode::ChildChanged ok to fail %s for %s",
                                            pChild->ToString().c_str(), ToString().c_str());
        return;
    }
    // The question whether a node holds the network key goes on apart from its configuration
    // (config_GetSecureClasses hands it to the engine's own questions): a node not known to hold
    // it is configured on everything else it lists.
    // (A send job's name ends with its node: "secure node 5 N:5".)
    if (m_pZWaveNode && m_pZWaveNode->m_eSecureInclusion != ZWaveNode::SecureInclusion_Secure &&
        pChild->m_sName.rfind("secure node " + std::to_string(m_pZWaveNode->m_cNodeID) + " ", 0) == 0)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWJob_ConfigureNode::ChildChanged %s for %s: its security is asked apart",
                                            pChild->ToString().c_str(), ToString().c_str());
        return;
    }
    LoggerWrapper::GetInstance()->Write(2, "ZWJob_ConfigureNode::ChildChanged aborting %s for %s",
                                        pChild->ToString().c_str(), ToString().c_str());
    Abort(false, pChild);
}

bool ZWJob_ConfigureNode::Abort(bool bRequeue, nsJobHandler::Job* pSpare)
{
    m_bQuit_set(true, "ZWJob_ConfigureNode::Abort");
    if (m_bAborting)
    {
        LoggerWrapper::GetInstance()->Write(24, "ZWJob_ConfigureNode::Abort job %s already being aborted",
                                            ToString().c_str());
        return false;
    }
    std::unique_ptr<KolderLock> pManagerLock = LockManager(m_pZWaveJobHandler, __FILE__, __LINE__);
    auto pLock = LockVariableOrGlobal(m_pZWaveJobHandler, m_pZWaveNode);
    m_bAborting = true;
    std::list<nsJobHandler::Job*> listJobs;
    listJobs.swap(m_listPendingJobs);
    for (nsJobHandler::Job* pJob : listJobs)
    {
        if (pJob == pSpare)
            continue;
        // No news of this abort comes back here.
        pJob->m_pJob_Parent = nullptr;
        pJob->Abort(false);
        if (m_pZWaveJobHandler && m_pZWaveJobHandler->ContainsJob(pJob))
            pJob->m_bAutoDelete_set(true);
        else if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->DeleteJob(pJob);
    }
    if (pSpare && m_pZWaveJobHandler)
    {
        // The failed sub-job ends as it is; the manager disposes of it.
        pSpare->m_pJob_Parent = nullptr;
        pSpare->m_bAutoDelete_set(true);
    }
    if (m_pZWJob_GetNodeDetails)
        m_pZWJob_GetNodeDetails->Abort(false);
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_ConfigureNode::Abort %s node %d aborting", ToString().c_str(),
                                        m_pZWaveNode ? m_pZWaveNode->m_cNodeID : 0);
    if (bRequeue)
    {
        m_iStage = 1;
        m_iConfigStage = 1;
    }
    if (m_pZWaveNode && m_pZWaveNode->m_eConfigured_get() == -2)
        m_pZWaveNode->m_eConfigured_set(0, "zw aborting");
    const bool bResult = nsJobHandler::Job::Abort(bRequeue);
    if (!bRequeue && m_pZWaveNode && m_pZWaveJobHandler)
        m_pZWaveJobHandler->ScheduleReconfigure(m_pZWaveNode);
    return bResult;
}

void ZWJob_ConfigureNode::RestartAtBeginning()
{
    LoggerWrapper::GetInstance()->Write(24, "ZWJob_ConfigureNode::RestartAtBeginning %s", ToString().c_str());
    m_bAborting = false;
    m_iConfigStage = 1;
    m_iStageCalled = 0;
    auto pLock = LockVariableOrGlobal(m_pZWaveJobHandler, m_pZWaveNode);
    for (nsJobHandler::Job* pJob : m_listPendingJobs)
    {
        // The manager aborts and disposes of it; its end must not abort this job.
        pJob->m_pJob_Parent = nullptr;
        if (m_pZWaveJobHandler)
            m_pZWaveJobHandler->PostAlarm(0, ZWAVE_ALARM_ABORT_JOB, pJob, false);
    }
    m_listPendingJobs.clear();
}

bool ZWJob_ConfigureNode::LoseNode(ZWaveNode* pNode)
{
    return Forget(m_pZWaveNode, pNode);
}
}  // namespace HX

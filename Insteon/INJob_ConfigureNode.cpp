#include "Insteon/INJob_ConfigureNode.h"

#include <memory>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Insteon/INJob_SendData.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Devices/ServiceIds.h"
#include "Insteon/InsteonServiceIds.h"
#include "Insteon/InsteonNumbers.h"

namespace HX
{
INJob_ConfigureNode::INJob_ConfigureNode(InsteonJobHandler* pHandler, InsteonNode* pNode, bool bHighPriority,
                                         const std::string& sName, bool bKeepAwake)
    : INJob_Base(pHandler, sName, "CONFIG", pNode ? pNode->DeviceBasic() : nullptr),
      m_bKeepAwake(bKeepAwake),
      m_pInsteonNode(pNode),
      m_bHighPriority(bHighPriority)
{
    m_cPriority_set(bHighPriority ? INSTEON_PRIORITY_CONFIGURE_ASKED : INSTEON_PRIORITY_CONFIGURE);
    m_bKeepUntilSuperceded = true;
    Device_Basic* pDevice = pNode ? pNode->DeviceBasic() : nullptr;
    if (pDevice && (pDevice->m_eConfigured == Device_Basic::CONFIGURED_YES ||
                    (pDevice->m_iRoom_Num != 0 && pNode->m_cAutoConfigure == 0)))
    {
        LoggerWrapper::GetInstance()->Write(
            26, "INJob_ConfigureNode::INJob_ConfigureNode job %s node %s aborting because already configured or %d",
            ToString().c_str(), InsteonNodeText(pNode).c_str(), int(pNode->m_cAutoConfigure));
        m_sNotes_set("Node already configured");
        m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    }
}

INJob_ConfigureNode::~INJob_ConfigureNode()
{
    if (m_pJob_NodeDetails && m_pJobHandler)
        m_pJobHandler->DeleteJob(m_pJob_NodeDetails);
}

std::string INJob_ConfigureNode::XMLAttributes()
{
    return " Node=\"" + InsteonNodeText(m_pInsteonNode) + "\" NodeType=\"" +
           (m_pInsteonNode ? m_pInsteonNode->GetClassName() : std::string()) + "\" NodeDescription=\"" +
           (m_pInsteonNode ? m_pInsteonNode->DeviceName() : std::string()) + "\"";
}

nsJobHandler::Job* INJob_ConfigureNode::MakeSend(unsigned char cCmd1, unsigned char cCmd2, const char* sCommand,
                                                 const std::string& sName, int iMessageType, unsigned char cExpected1,
                                                 unsigned char cExpected2)
{
    auto* pCommand = new InsteonCommand(cCmd1, cCmd2, sCommand, nullptr, InsteonCommand::ppc_Keep, false);
    auto* pJob = new INJob_SendData(m_pInsteonNode, pCommand, m_pInsteonJobHandler, sName, "",
                                    static_cast<INJob_SendData::MessageType>(iMessageType), cExpected1, cExpected2);
    pJob->m_iMaxRetries = 0;
    return pJob;
}

void INJob_ConfigureNode::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = InsteonNodeText(m_pInsteonNode);
    m_bAborting = false;
    m_eJobStatus_set(JOBSTATUS_RUNNING);
    if (!m_pInsteonNode || !m_pJobHandler)
    {
        Abort(false);
        return;
    }
    if (m_bKeepAwake && !m_bStayAwakeSent)
    {
        m_bStayAwakeSent = true;
        nsJobHandler::Job* pAwake = MakeSend(IN_CMD_EXTENDED_SET, 0x06, "stay awake", "awake_jh#" + sNode, 0, 0, 0);
        pAwake->m_cPriority_set(INSTEON_PRIORITY_STAY_AWAKE);
        std::string sAwake = pAwake->ToString();
        if (m_pJobHandler->AddJob(pAwake, true, false))
            m_pJobHandler->BlockAllJobs(pAwake);
        else
            delete pAwake;
        m_eJobStatus_set(JOBSTATUS_WAITING);
        pLog->Write(26, "INJob_ConfigureNode::Run %s node %s created wakeup %s", ToString().c_str(), sNode.c_str(),
                    sAwake.c_str());
        return;
    }
    if (m_cPriority == INSTEON_PRIORITY_CONFIGURE_ASKED || m_cPriority == INSTEON_PRIORITY_CONFIGURE)
        m_cPriority_set(m_cPriority - 1);
    if (m_iStageCalled == 0)
    {
        if (!m_pJob_NodeDetails)
        {
            m_pJob_NodeDetails = MakeSend(IN_CMD_ID_REQUEST, 0x00, "config", "conf_gnd_jh#" + sNode, 3, 1, 0);
            m_pJob_NodeDetails->m_cPriority_set(static_cast<unsigned char>(m_cPriority - 1));
            m_pJob_NodeDetails->m_bAutoDelete_set(false);
            std::string sDetails = m_pJob_NodeDetails->ToString();
            if (!m_pJobHandler->AddJob(m_pJob_NodeDetails, false, true))
            {
                delete m_pJob_NodeDetails;
                m_pJob_NodeDetails = nullptr;
                Abort(false);
                return;
            }
            if (m_bHighPriority)
                m_pJobHandler->BlockAllJobs(m_pJob_NodeDetails);
            m_eJobStatus_set(JOBSTATUS_WAITING);
            pLog->Write(26, "INJob_ConfigureNode::Run %s node %s created INJob_GetNodeDetails %s", ToString().c_str(),
                        sNode.c_str(), sDetails.c_str());
            return;
        }
        if (!m_pJob_NodeDetails->IsDone())
        {
            m_eJobStatus_set(JOBSTATUS_WAITING);
            return;
        }
        if (m_pJob_NodeDetails->m_eJobStatus != JOBSTATUS_SUCCESSFUL || m_pInsteonNode->m_cCategory == IN_CAT_UNKNOWN)
        {
            pLog->Write(2,
                        "INJob_ConfigureNode::Run job %s node %s aborting because of INJob_GetNodeDetails %s with "
                        "status %d and category %d",
                        ToString().c_str(), sNode.c_str(), m_pJob_NodeDetails->ToString().c_str(),
                        int(m_pJob_NodeDetails->m_eJobStatus.load()), int(m_pInsteonNode->m_cCategory));
            m_sNotes_set("Unable to get any information on node");
            m_pInsteonNode->SetVariable(kHaDevice, "LastUpdate", "-1");
            Abort(false);
            return;
        }
    }
    for (;;)
    {
        bool bFailed = false;
        if (WaitingOnPendingJobs(bFailed))
        {
            pLog->Write(26, "INJob_ConfigureNode::Run job %s node %s waiting on pending", ToString().c_str(), sNode.c_str());
            return;
        }
        ConfigFunc pFunc = GetConfigFunc(m_iCurrentStage);
        if (!pFunc)
        {
            Abort(false);
            return;
        }
        if (m_iStageCalled < m_iCurrentStage)
            m_iStage = 1;
        int iResult = (m_pInsteonNode->*pFunc)(this, m_listPendingJobs, m_iStage, bFailed);
        pLog->Write(26, "INJob_ConfigureNode::Run job %s node %s stage %d (%s) step %d returned %d", ToString().c_str(),
                    sNode.c_str(), m_iCurrentStage, StageAsText().c_str(), m_iStage, iResult);
        m_iStageCalled = m_iCurrentStage;
        if (iResult == 0)
        {
            pLog->Write(2, "INJob_ConfigureNode::Run job %s node %s failed to configure", ToString().c_str(), sNode.c_str());
            m_sNotes_set("Failed at: " + StageAsText());
            m_pInsteonNode->SetVariable(kHaDevice, "LastUpdate", "-1");
            Abort(false);
            return;
        }
        if (iResult == 2)
        {
            for (INJob_Base* pJob : m_listPendingJobs)
            {
                pJob->m_bAutoDelete_set(false);
                pJob->m_cPriority_set(static_cast<unsigned char>(m_cPriority - 1));
                if (m_bHighPriority)
                    m_pJobHandler->BlockAllJobs(pJob);
            }
            m_eJobStatus_set(JOBSTATUS_WAITING);
            return;
        }
        if (WaitingOnPendingJobs(bFailed))
            return;
        for (INJob_Base* pJob : m_listPendingJobs)
            m_pJobHandler->DeleteJob(pJob);
        m_listPendingJobs.clear();
        ++m_iCurrentStage;
        if (m_iCurrentStage > 2)
        {
            Device_Basic* pDevice = m_pInsteonNode->DeviceBasic();
            m_sNotes_set("Node Successfully Configured");
            pLog->Write(26, "INJob_ConfigureNode::Run job %s node %s configured stage %d device %p room %d autoconf %d",
                        ToString().c_str(), sNode.c_str(), m_iCurrentStage, static_cast<void*>(pDevice),
                        pDevice ? pDevice->m_iRoom_Num : 0, int(m_pInsteonNode->m_cAutoConfigure));
            JobDone();
            ResetBattery();
            m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
            m_pJobHandler->WakeUp();
            m_pInsteonNode->NodeConfigured(true);
            m_pInsteonNode->SaveDataInDatabase(0);
            return;
        }
    }
}

bool INJob_ConfigureNode::ReadyToRun()
{
    if (m_pJob_NodeDetails && !m_pJob_NodeDetails->IsDone())
    {
        LoggerWrapper::GetInstance()->Write(26, "INJob_ConfigureNode::ReadyToRun waiting on node details");
        return false;
    }
    bool bFailed = false;
    if (WaitingOnPendingJobs(bFailed))
    {
        LoggerWrapper::GetInstance()->Write(26, "INJob_ConfigureNode::ReadyToRun not ready");
        return false;
    }
    return true;
}

bool INJob_ConfigureNode::WaitingOnPendingJobs(bool& bFailed)
{
    auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
    for (INJob_Base* pJob : m_listPendingJobs)
    {
        if (!pJob->IsDone())
        {
            LoggerWrapper::GetInstance()->Write(26, "INJob_ConfigureNode::WaitingOnPendingJobs %s waiting on job %s",
                                                ToString().c_str(), pJob->ToString().c_str());
            m_eJobStatus_set(JOBSTATUS_WAITING);
            return true;
        }
        if (pJob->m_eJobStatus != JOBSTATUS_SUCCESSFUL)
            bFailed = true;
    }
    return false;
}

std::string INJob_ConfigureNode::StageAsText()
{
    switch (m_iCurrentStage)
    {
        case 1: return "Confirming ALDB";
        case 2: return "Programming the scenes";
        default: return "Unknown stage";
    }
}

INJob_ConfigureNode::ConfigFunc INJob_ConfigureNode::GetConfigFunc(int iStage)
{
    switch (iStage)
    {
        case 1: return &InsteonNode::config_ConfirmAldb;
        case 2: return &InsteonNode::config_ProgramScenes;
        default: return nullptr;
    }
}

void INJob_ConfigureNode::RestartAtBeginning()
{
    LoggerWrapper::GetInstance()->Write(26, "INJob_ConfigureNode::RestartAtBeginning %s", ToString().c_str());
    m_iCurrentStage = 2;
    m_bAborting = false;
    m_iStageCalled = 0;
    auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
    AlarmManager* pAlarms = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pAlarmManager_get() : nullptr;
    for (INJob_Base* pJob : m_listPendingJobs)
    {
        // Without a manager, or refused by a stopped one, the job goes at once.
        if ((!pAlarms ||
             pAlarms->AddRelativeAlarm(0, m_pInsteonJobHandler, InsteonJobHandler::ALARM_ABORT_JOB, pJob, false, false) <
                 0) &&
            m_pJobHandler)
            m_pJobHandler->DeleteJob(pJob);
    }
    m_listPendingJobs.clear();
}

void INJob_ConfigureNode::ResetBattery()
{
    if (!m_bStayAwakeSent || !m_pJobHandler)
        return;
    nsJobHandler::Job* pStop =
        MakeSend(IN_CMD_EXTENDED_SET, 0x07, "stop stay awake", "stop_awake_jh#" + InsteonNodeText(m_pInsteonNode), 0, 0, 0);
    if (!m_pJobHandler->AddJob(pStop, false, true))
        delete pStop;
}

bool INJob_ConfigureNode::Abort(bool bRequeue)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    m_bQuit_set(true, "INJob_ConfigureNode::Abort");
    if (m_bAborting)
    {
        pLog->Write(26, "INJob_ConfigureNode::Abort job %s already being aborted", ToString().c_str());
        return false;
    }
    std::unique_ptr<KolderLock> lockJobs;
    if (m_pJobHandler)
        lockJobs.reset(new KolderLock(&m_pJobHandler->m_ThreadMutex, __FILE__, __LINE__));
    auto lock = InsteonJobHandler::LockVariable(m_pInsteonJobHandler);
    for (INJob_Base* pJob : m_listPendingJobs)
    {
        pJob->Abort(false);
        if (m_pJobHandler && m_pJobHandler->ContainsJob(pJob))
            pJob->m_bAutoDelete_set(true);
        else if (m_pJobHandler)
            m_pJobHandler->DeleteJob(pJob);
    }
    m_listPendingJobs.clear();
    if (m_pJob_NodeDetails)
        m_pJob_NodeDetails->Abort(false);
    pLog->Write(26, "INJob_ConfigureNode::Abort %s node %s aborting", ToString().c_str(), InsteonNodeText(m_pInsteonNode).c_str());
    m_bAborting = true;
    if (bRequeue)
        m_iStage = m_iCurrentStage = 1;
    bool bResult = nsJobHandler::Job::Abort(bRequeue && !(m_pJobHandler && m_pJobHandler->IsQuitting()));
    ResetBattery();
    return bResult;
}
}  // namespace HX

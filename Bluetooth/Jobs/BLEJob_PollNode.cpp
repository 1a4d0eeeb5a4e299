#include "Bluetooth/Jobs/BLEJob_PollNode.h"

#include "Bluetooth/Jobs/BLEJob_SendCommand.h"
#include "Bluetooth/Gatt/BluetoothCharacteristic.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/BluetoothNumbers.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "Devices/Device_Basic.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace HX
{
BLEJob_PollNode::BLEJob_PollNode(BluetoothNode* pNode, const std::string& sName, const std::string& sNotes)
    : BLEJob_Base(pNode ? pNode->m_pBluetoothJobHandler : nullptr, sName, sNotes,
                  pNode ? pNode->m_pDeviceBasic_get() : nullptr)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BLEJob_PollNode::BLEJob_PollNode %s %p", sName.c_str(), static_cast<void*>(pNode));
    m_pBluetoothNode = pNode;
    m_cPriority_set(BLUETOOTH_PRIORITY_POLL);
    if (!pNode)
    {
        pLog->Write(1, "BLEJob_PollNode::BLEJob_PollNode no Bluetooth node");
        return;
    }
    std::vector<BluetoothCharacteristic*> vectCharacteristics;
    pNode->GetPollableCharacteristics(vectCharacteristics);
    for (size_t i = 0; i < vectCharacteristics.size(); ++i)
    {
        if (!vectCharacteristics[i])
        {
            pLog->Write(2, "BLEJob_PollNode::BLEJob_PollNode charactersitic %d/%d is null", int(i),
                        int(vectCharacteristics.size()));
            continue;
        }
        m_vCommands.push_back(
            BluetoothCommand::CreateCommandCharacteristicReadByHandler(pNode, vectCharacteristics[i]->m_iValueHandle));
    }
    std::vector<BluetoothCommand*> vectCustom;
    pNode->GetCustomPollCommands(vectCustom);
    for (size_t i = 0; i < vectCustom.size(); ++i)
    {
        BLEJob_Base* pJob =
            vectCustom[i] ? NewBLEJob_SendCommand(pNode, vectCustom[i], "custom_poll_command", false, 10, 3) : nullptr;
        if (!pJob)
        {
            pLog->Write(2, "BLEJob_PollNode::BLEJob_PollNode custom command %d/%d is null", int(i),
                        int(vectCustom.size()));
            // Without a job to own it the command would stay registered at the node.
            if (vectCustom[i])
                BluetoothCommand::DeleteCommand(pNode, vectCustom[i], false);
            continue;
        }
        m_vCustomJobs.push_back(pJob);
    }
    pLog->Write(28, "BLEJob_PollNode::BLEJob_PollNode pollable characteristics %d/%d, custom commands %d/%d",
                int(m_vCommands.size()), int(vectCharacteristics.size()), int(m_vCustomJobs.size()),
                int(vectCustom.size()));
    m_bReadingCharacteristics = true;
}

BLEJob_PollNode::~BLEJob_PollNode()
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_PollNode::~BLEJob_PollNode %s %p", m_sName.c_str(),
                                        static_cast<void*>(this));
    DeleteCommands();
    // Jobs handed to the handler are the handler's; the others (and their commands) go here.
    if (!m_bCustomJobsQueued)
        for (BLEJob_Base* pJob : m_vCustomJobs)
            delete pJob;
    m_vCustomJobs.clear();
}

void BLEJob_PollNode::ResetState(bool bSuccess)
{
    if (bSuccess)
        m_iRetries = 0;
    else
        ++m_iRetries;
    m_bCommandSent = false;
    m_tWaitStart = KolderClock::Now();
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_tNextRunAttempt_set(KolderClock::Now());
}

void BLEJob_PollNode::SetWaitForCallback(int iSeconds, bool bRestart)
{
    if (bRestart)
        m_tWaitStart = KolderClock::Now();
    m_iWaitTimeout = iSeconds;
    m_tNextRunAttempt_set(m_tWaitStart + iSeconds);
    m_eJobStatus_set(JOBSTATUS_WAITING);
}

void BLEJob_PollNode::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    kolder_pthread_mutex_t* pMutex = &m_pBluetoothJobHandler->m_ThreadMutex;
    KolderLock lock(pMutex, __FILE__, __LINE__);
    RunScope scope(this);
    pLog->Write(28, "BLEJob_PollNode::Run  Step %d", m_iStep);
    if (!m_pBluetoothNode)
    {
        pLog->Write(1, "BLEJob_PollNode::Run no Bluetooth Node");
        JobFailed();
        return;
    }
    if (!m_pBluetoothNode->m_bConnected)
    {
        pLog->Write(1, "BLEJob_PollNode::Run Node not connected");
        JobFailed();
        return;
    }
    if (m_bRegisterConnectCallback)
    {
        m_pConnectCallbackPair = new BluetoothConnectCallbackPair{&BLEJob_Base::ConnectCallback, this};
        if (!m_pBluetoothNode->InsertConnectCallback(m_pConnectCallbackPair))
        {
            delete m_pConnectCallbackPair;
            m_pConnectCallbackPair = nullptr;
        }
        m_bRegisterConnectCallback = false;
    }
    if (m_iRetries >= 2)
    {
        pLog->Write(1, "BLEJob_PollNode::Run max retries reached");
        JobFailed();
        return;
    }
    // The time-out guards an unanswered read; the custom jobs of phase 2 are waited for in 1 s
    // looks, however long they take.
    const time_t tNow = KolderClock::Now();
    if (m_bReadingCharacteristics && m_tWaitStart != 0 && tNow - m_tWaitStart >= m_iWaitTimeout)
    {
        pLog->Write(2, "BLEJob_PollNode::Run %s TIMEOUT!. Step %d start time %d, %ds>=%ds", m_sName.c_str(), m_iStep,
                    int(m_tWaitStart), int(tNow - m_tWaitStart), m_iWaitTimeout);
        bool bWaiting = false;
        if (m_pCurrentCommand && m_pBluetoothNode->ExistCommand(m_pCurrentCommand, bWaiting) && bWaiting)
            m_pCurrentCommand->FinishMe(false, false);
        m_pCurrentCommand = nullptr;
        ResetState(false);
        return;
    }

    if (m_bReadingCharacteristics)
    {
        if (m_bCommandSent)
        {
            if (m_bWaitingForCallback)
                SetWaitForCallback(5, false);
            else
            {
                ResetState(true);
                ++m_iStep;
            }
        }
        else if (m_iStep >= int(m_vCommands.size()))
        {
            m_bReadingCharacteristics = false;
            m_bCustomJobsQueued = false;
            m_eJobStatus_set(JOBSTATUS_QUEUED);
            return;
        }
        else
        {
            m_pCurrentCommand = m_vCommands[m_iStep];
            if (!m_pCurrentCommand)
            {
                pLog->Write(2, "BLEJob_PollNode::Run %s command in index %d was null", m_sName.c_str(), m_iStep);
                ++m_iStep;
                ResetState(true);
                return;
            }
            BluetoothCommand* pCommand = m_pCurrentCommand;
            pCommand->m_pCallback = &BLEJob_PollNode::CallbackFunctionHandler;
            pCommand->m_pCallbackData = this;
            // An answer inside Execute comes back through Receive, which takes the mutex.
            m_bWaitingForCallback = true;
            const int iHolds = KolderLock::UnlockAll(pMutex);
            const bool bExecuted = pCommand->Execute(false, 5);
            KolderLock::RelockN(pMutex, iHolds);
            if (bExecuted)
            {
                m_bCommandSent = true;
                if (!m_bWaitingForCallback && pCommand->m_bDone && pCommand->m_bSuccess)
                {
                    ++m_iStep;
                    ResetState(true);
                    return;
                }
                if (m_bWaitingForCallback)
                    SetWaitForCallback(5, true);
            }
            else
            {
                m_bWaitingForCallback = false;
                ResetState(false);
            }
        }
        if (m_eJobStatus == JOBSTATUS_WAITING)
        {
            lock.Release();
            pLog->Write(28, "BLEJob_PollNode::Run Blocking all jobs");
            m_pBluetoothJobHandler->BlockAllJobs(this);
        }
        return;
    }

    if (!m_bCustomJobsQueued)
    {
        int iAdded = 0;
        for (size_t i = 0; i < m_vCustomJobs.size(); ++i)
        {
            BLEJob_Base* pJob = m_vCustomJobs[i];
            if (!pJob)
            {
                pLog->Write(2, "BLEJob_PollNode::Run %s, job %d/%d", m_sName.c_str(), int(i), int(m_vCustomJobs.size()));
                continue;
            }
            pJob->m_cPriority_set(m_cPriority - 1);
            if (m_pBluetoothJobHandler->AddJob(pJob, false, false))
                ++iAdded;
        }
        // From here on the handler owns the custom jobs (one it refused is aborted and deleted by it).
        m_bCustomJobsQueued = true;
        if (iAdded == 0)
        {
            m_vCustomJobs.clear();
            JobDone();
            return;
        }
        SetWaitForCallback(1, true);
        m_pBluetoothJobHandler->RemoveBlockedJob(this);
        return;
    }
    bool bFailed = false;
    for (size_t i = 0; i < m_vCustomJobs.size(); ++i)
    {
        BLEJob_Base* pJob = m_vCustomJobs[i];
        if (!pJob)
        {
            pLog->Write(2, "BLEJob_ConfigDevice::Run %s, job %d/%d", m_sName.c_str(), int(i), int(m_vCustomJobs.size()));
            continue;
        }
        const JobStatus eStatus = pJob->m_eJobStatus;
        if (eStatus == JOBSTATUS_FAILED || eStatus == JOBSTATUS_ABORTED)
            bFailed = true;
        else if (eStatus != JOBSTATUS_SUCCESSFUL)
        {
            SetWaitForCallback(1, true);
            return;
        }
    }
    m_vCustomJobs.clear();
    if (bFailed)
        JobFailed();
    else
        JobDone();
}

void BLEJob_PollNode::Receive(bool bSuccess, BluetoothCommand* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    bool bWaiting = false;
    if (!pCommand || !m_pBluetoothNode || !m_pBluetoothNode->ExistCommand(pCommand, bWaiting))
    {
        pLog->Write(1, "BLEJob_PollNode::Receive command already deleted");
        return;
    }
    pLog->Write(pCommand == m_pCurrentCommand ? 28 : 2,
                "BLEJob_PollNode::Receive %s callback received status %d, command: %p, waiting %p", m_sName.c_str(),
                int(bSuccess), static_cast<void*>(pCommand), static_cast<void*>(m_pCurrentCommand));
    if (pCommand != m_pCurrentCommand)
        return;
    if (!bSuccess)
    {
        // The job goes on waiting; its time-out tries the step again.
        m_pBluetoothNode->m_bLastContactFailed_set(true, "command not received", false);
        return;
    }
    m_pBluetoothNode->m_bLastContactFailed_set(false, "command received", false);
    m_bWaitingForCallback = false;
    m_tNextRunAttempt_set(KolderClock::Now());
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_pCurrentCommand = nullptr;
    lock.Release();
    m_pBluetoothJobHandler->BroadcastCond();
}

bool BLEJob_PollNode::CallbackFunctionHandler(bool bSuccess, BluetoothNode* pNode, BluetoothCommand* pCommand,
                                              void* pJob, void* pResultData)
{
    auto* pThis = static_cast<BLEJob_PollNode*>(pJob);
    if (!pThis)
        return false;
    if (pNode == pThis->m_pBluetoothNode)
        pThis->Receive(bSuccess, pCommand);
    else
        LoggerWrapper::GetInstance()->Write(1,
                                            "BLEJob_PollNode::CallbackFunctionHandler %s node mismatch expected %p, "
                                            "received %p",
                                            pThis->m_sName.c_str(), static_cast<void*>(pThis->m_pBluetoothNode),
                                            static_cast<void*>(pNode));
    return false;
}

void BLEJob_PollNode::DeleteCommands()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    // From another thread while Run is under way (an Abort) the commands are only finished: Run
    // may be inside one's Execute, and deletes them when it ends (EndedElsewhere).
    if (!RunningElsewhere())
        m_pCurrentCommand = nullptr;
    for (BluetoothCommand*& pCommand : m_vCommands)
        DropJobCommand(pCommand, false);
}

void BLEJob_PollNode::RecordPoll(bool bAnswered)
{
    if (Device_Basic* pDevice = m_pBluetoothNode ? m_pBluetoothNode->m_pDeviceBasic_get() : nullptr)
        pDevice->AddPoll(KolderClock::Now(), bAnswered);
    DeleteCommands();
}

void BLEJob_PollNode::JobDone()
{
    RecordPoll(true);
    BLEJob_Base::JobDone();
}

void BLEJob_PollNode::JobFailed()
{
    RecordPoll(false);
    BLEJob_Base::JobFailed();
}

bool BLEJob_PollNode::Abort(bool bRequeue)
{
    DeleteCommands();
    return BLEJob_Base::Abort(bRequeue);
}

BLEJob_Base* NewBLEJob_SendCommand(BluetoothNode* pNode, BluetoothCommand* pCommand, const char* sName,
                                   bool bConfigureFirst, int iTimeout, int iRetries)
{
    if (!pNode || !pCommand)
        return nullptr;
    return new BLEJob_SendCommand(pNode, pCommand, sName, bConfigureFirst, iTimeout, unsigned(iRetries));
}
}  // namespace HX

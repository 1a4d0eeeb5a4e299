#include "Bluetooth/Jobs/BLEJob_SendCommand.h"

#include "Bluetooth/Jobs/BLEJob_ConfigDevice.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace HX
{
BLEJob_SendCommand::BLEJob_SendCommand(BluetoothNode* pNode, BluetoothCommand* pCommand, const std::string& sName,
                                       bool bConfigureFirst, int iTimeout, unsigned int iMaxRetries)
    : BLEJob_Base(pNode ? pNode->m_pBluetoothJobHandler : nullptr, sName, "",
                  pNode ? pNode->m_pDeviceBasic_get() : nullptr)
{
    Init(pNode, pCommand, sName, bConfigureFirst, iTimeout, iMaxRetries);
}

BLEJob_SendCommand::~BLEJob_SendCommand()
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_SendCommand::~BLEJob_SendCommand %s %p", m_sName.c_str(),
                                        static_cast<void*>(this));
    if (m_pBluetoothJobHandler)
        DropCommand();
}

void BLEJob_SendCommand::Init(BluetoothNode* pNode, BluetoothCommand* pCommand, const std::string& sName,
                              bool bConfigureFirst, int iTimeout, unsigned int iMaxRetries)
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_SendCommand::Init %s %p", sName.c_str(), static_cast<void*>(this));
    m_tWaitStart = 0;
    m_iRetries = 0;
    m_bStarted = m_bAcknowledged = m_bResponseReceived = false;
    m_bConnectRequested = m_bConnected = m_bConfigured = false;
    m_pBluetoothNode = pNode;
    m_pBluetoothCommand = pCommand;
    m_bConfigureFirst = bConfigureFirst;
    m_iTimeout = iTimeout;
    m_iMaxRetries = iMaxRetries;
    m_iWaitSeconds = iTimeout;
    m_bHandleNotifications = pCommand && !pCommand->m_mapExpectedResponses.empty();
    // The follow-up chain becomes the job's: it runs with the handler's mutex given back, when an
    // ending from another thread may delete the command.
    m_pOwnedJobCallBack.reset(pCommand ? pCommand->m_pJobCallBack : nullptr);
    if (pCommand)
        pCommand->m_pJobCallBack = nullptr;
    m_pJobCallBack = m_pOwnedJobCallBack.get();
}

bool BLEJob_SendCommand::CommandAlive()
{
    bool bWaiting = false;
    return m_pBluetoothCommand && m_pBluetoothNode && m_pBluetoothNode->ExistCommand(m_pBluetoothCommand, bWaiting);
}

void BLEJob_SendCommand::DropCommand()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    DropJobCommand(m_pBluetoothCommand, false);
    if (!m_pBluetoothCommand)
        m_pJobCallBack = nullptr;  // the job has ended: the follow-up no longer runs
}

void BLEJob_SendCommand::WakeNow()
{
    m_tNextRunAttempt_set(KolderClock::Now());
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_pBluetoothJobHandler->WakeUp();
}

void BLEJob_SendCommand::ResetState(bool bResetRetries)
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_SendCommand::ResetState %s reset retries %d", ToString().c_str(),
                                        int(bResetRetries));
    if (bResetRetries)
        m_iRetries = 0;
    else
        ++m_iRetries;
    m_bStarted = m_bAcknowledged = m_bResponseReceived = false;
    m_tWaitStart = KolderClock::Now();
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_tNextRunAttempt_set(KolderClock::Now());
}

void BLEJob_SendCommand::SetWaitForCallback(int iSeconds, bool bNewStart)
{
    if (bNewStart)
        m_tWaitStart = KolderClock::Now();
    m_iWaitSeconds = iSeconds;
    m_tNextRunAttempt_set(m_tWaitStart + iSeconds);
    m_eJobStatus_set(JOBSTATUS_WAITING);
}

void BLEJob_SendCommand::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    kolder_pthread_mutex_t* pMutex = &m_pBluetoothJobHandler->m_ThreadMutex;
    KolderLock lock(pMutex, __FILE__, __LINE__);
    RunScope scope(this);
    const std::string sJob = ToString();
    pLog->Write(28, "BLEJob_SendCommand::Run %s", sJob.c_str());
    if (!m_pBluetoothCommand || !m_pBluetoothNode)
    {
        pLog->Write(1, "BLEJob_SendCommand::Run %s No command", sJob.c_str());
        JobFailed();
        return;
    }
    const time_t tNow = KolderClock::Now();
    if (m_tWaitStart != 0 && tNow - m_tWaitStart >= m_iWaitSeconds)
    {
        ++m_iRetries;
        m_bStarted = m_bAcknowledged = m_bResponseReceived = false;
        pLog->Write(2, "BLEJob_SendCommand::Run %s TIMEOUT Retries: %d/%d", sJob.c_str(), int(m_iRetries),
                    int(m_iMaxRetries));
        bool bWaiting = false;
        if (m_pBluetoothNode->ExistCommand(m_pBluetoothCommand, bWaiting) && bWaiting)
            m_pBluetoothCommand->FinishMe(false, false);
    }
    if (m_iRetries >= kRetryLimit)
    {
        pLog->Write(1, "BLEJob_SendCommand::Run %s Max Retries Reached: %d/%d", sJob.c_str(), int(m_iRetries),
                    int(m_iMaxRetries));
        JobFailed();
        return;
    }

    if (m_bConfigureFirst && !m_bConfigured)
    {
        if (!m_bConnectRequested)
        {
            auto* pConfig = new BLEJob_ConfigDevice(m_pBluetoothNode, "ble_config_first", false);
            m_pConfigJob = pConfig;
            m_iConfigJobID = pConfig->m_iJobID;
            pLog->Write(10, "Job::m_cPriority_set %s was %d now %d", pConfig->ToString().c_str(),
                        int(pConfig->m_cPriority), int(m_cPriority) - 1);
            pConfig->m_cPriority_set(static_cast<unsigned char>(m_cPriority - 1));
            m_pBluetoothJobHandler->AddJob(pConfig, false, true);
            m_eJobStatus_set(JOBSTATUS_WAITING);
            m_pBluetoothJobHandler->RemoveBlockedJob(this);
            m_bConnectRequested = true;
            return;
        }
        // The configuration job is the handler's: asked for by id, it may be gone.
        JobStatus eStatus = JOBSTATUS_FAILED;
        m_pBluetoothJobHandler->JobStatusByID(m_iConfigJobID, &eStatus);
        if (eStatus == JOBSTATUS_SUCCESSFUL)
        {
            m_bConfigured = true;
            m_pConfigJob = nullptr;
            // The configuration's connection is this job's too: registered below as for a node
            // found connected.
            m_bConnectRequested = false;
        }
        else if (eStatus == JOBSTATUS_FAILED || eStatus == JOBSTATUS_ABORTED)
        {
            m_pConfigJob = nullptr;
            JobFailed();
            return;
        }
        else
        {
            m_tWaitStart = 0;
            SetWaitForCallback(1, false);
            return;
        }
    }

    bool bContinue = false;
    if (m_pBluetoothNode->m_bConnected)
    {
        if (!m_bConnectRequested)
        {
            pLog->Write(28, "BLEJob_SendCommand::Run was already connected");
            RemoveConnectCallback(m_pBluetoothNode);
            m_pConnectCallbackPair = new BluetoothConnectCallbackPair{&BLEJob_Base::ConnectCallback, this};
            if (!m_pBluetoothNode->InsertConnectCallback(m_pConnectCallbackPair))
            {
                delete m_pConnectCallbackPair;
                m_pConnectCallbackPair = nullptr;
            }
            m_bConnectRequested = true;
        }
        bContinue = true;
    }
    else if (m_bConnectRequested)
    {
        if (m_bConnected)
        {
            pLog->Write(28, "BLEJob_SendCommand::Run connected");
            bContinue = true;
        }
        else
            SetWaitForCallback(10, false);
    }
    else
    {
        RemoveConnectCallback(m_pBluetoothNode);
        m_bConnectRequested = true;
        m_pConnectCallbackPair = new BluetoothConnectCallbackPair{&BLEJob_Base::ConnectCallback, this};
        BluetoothNode* pNode = m_pBluetoothNode;
        BluetoothConnectCallbackPair* pPair = m_pConnectCallbackPair;
        const int iHolds = KolderLock::UnlockAll(pMutex);
        const bool bConnecting = pNode->Connect(pPair);
        KolderLock::RelockN(pMutex, iHolds);
        if (IsDone())
            return;  // ended meanwhile (a lost link)
        if (!bConnecting)
        {
            pLog->Write(28, "BLEJob_SendCommand::Run connect command failed");
            // Connect registered nothing it refused.
            if (m_pConnectCallbackPair == pPair && !pNode->RemoveConnectCallback(pPair))
            {
                delete m_pConnectCallbackPair;
                m_pConnectCallbackPair = nullptr;
            }
            JobFailed();
            return;
        }
        // A connection made while the mutex was given back has woken the job already: waiting
        // for it would lose that wake-up and count its 10 s as a failed try.
        if (!m_bConnected)
            SetWaitForCallback(10, true);
    }
    pLog->Write(28, "BLEJob_SendCommand::Run %s bcontinue %d", sJob.c_str(), int(bContinue));

    if (bContinue)
    {
        if (m_bStarted)
        {
            pLog->Write(28, "BLEJob_SendCommand::Run %s started ack %d wait %d response %d", sJob.c_str(),
                        int(m_bAcknowledged), int(m_bHandleNotifications), int(m_bResponseReceived));
            if (m_bAcknowledged)
            {
                pLog->Write(28, "Ack true waitResponse %d response %d", int(m_bHandleNotifications),
                            int(m_bResponseReceived));
                if (!m_bHandleNotifications || m_bResponseReceived)
                {
                    if (!m_bHandleNotifications)
                    {
                        const int iHolds = KolderLock::UnlockAll(pMutex);
                        RunJobCallback();
                        KolderLock::RelockN(pMutex, iHolds);
                    }
                    if (IsDone())
                        return;  // the follow-up failed the job
                    JobDone();
                    return;
                }
            }
            SetWaitForCallback(m_iTimeout, false);
        }
        else
        {
            pLog->Write(28, "BLEJob_SendCommand::Run %s starting", sJob.c_str());
            BluetoothCommand* pCommand = m_pBluetoothCommand;
            pCommand->m_pCallback = &BLEJob_SendCommand::CallbackHandler;
            pCommand->m_pCallbackData = this;
            // Cleared before the start: a completion that arrives while the mutex is given back
            // sets it again and is not lost.
            m_bAcknowledged = false;
            m_bResponseReceived = false;
            const int iHolds = KolderLock::UnlockAll(pMutex);
            const bool bStarted = pCommand->Execute(false, 5);
            KolderLock::RelockN(pMutex, iHolds);
            if (IsDone())
                return;  // ended meanwhile (a lost link)
            if (!bStarted)
            {
                ResetState(false);
                return;
            }
            if (pCommand->m_eType == BluetoothCommand::bct_CharacteristicWriteCommand)
            {
                const bool bAnswered = m_bResponseReceived;
                ResetState(true);
                m_bAcknowledged = true;
                m_bResponseReceived = bAnswered;
            }
            else if (m_bAcknowledged)
                m_tWaitStart = KolderClock::Now();  // answered already: due now, the answer's wait starts
            else
                SetWaitForCallback(m_iTimeout, true);
            m_bStarted = true;
        }
    }

    if (m_eJobStatus == JOBSTATUS_WAITING)
    {
        lock.Release();
        pLog->Write(28, "BLEJob_SendCommand::Run %s blocking others", sJob.c_str());
        m_pBluetoothJobHandler->BlockAllJobs(this);
    }
}

bool BLEJob_SendCommand::CallbackHandler(bool bSuccess, BluetoothNode* pNode, BluetoothCommand* pCommand,
                                         void* pJob, void* pResultData)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BLEJob_SendCommand::CallbackHandler status %d", int(bSuccess));
    auto* pThis = static_cast<BLEJob_SendCommand*>(pJob);
    if (!pThis)
    {
        pLog->Write(1, "BLEJob_SendCommand::CallbackHandler status %d job null", int(bSuccess));
        return false;
    }
    if (pNode != pThis->m_pBluetoothNode)
    {
        pLog->Write(1, "BLEJob_SendCommand::CallbackHandler %s node mismatch expected %p, received %p",
                    pThis->m_sName.c_str(), static_cast<void*>(pThis->m_pBluetoothNode), static_cast<void*>(pNode));
        return false;
    }
    pThis->Receive(bSuccess, pCommand);
    pLog->Write(28, "BLEJob_SendCommand::CallbackHandler exiting");
    return true;
}

void BLEJob_SendCommand::Receive(bool bSuccess, BluetoothCommand* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    bool bWaiting = false;
    if (!pCommand || !m_pBluetoothNode || !m_pBluetoothNode->ExistCommand(pCommand, bWaiting))
    {
        pLog->Write(1, "BLEJob_SendCommand::Receive command %p already deleted", static_cast<void*>(pCommand));
        return;
    }
    pLog->Write(28, "BLEJob_SendCommand::Receive callback received status %d, command: %p, waiting %p", int(bSuccess),
                static_cast<void*>(pCommand), static_cast<void*>(m_pBluetoothCommand));
    if (pCommand == m_pBluetoothCommand && !IsDone())
    {
        if (bSuccess)
        {
            m_pBluetoothNode->m_bLastContactFailed_set(false, "command received", false);
            // The follow-up runs on the handler's thread at the next run: here it would run inside
            // the command's own completion, and a follow-up that fails the job would delete the
            // command under it.
            if (!m_bHandleNotifications)
                pLog->Write(28, "BLEJob_SendCommand::Receive %s don't expecting anything else, calling JobCallback",
                            m_sName.c_str());
            m_bAcknowledged = true;
            WakeNow();
        }
        else
            m_pBluetoothNode->m_bLastContactFailed_set(true, "command not received", false);
    }
    pLog->Write(28, "BLEJob_SendCommand::Receive %s exiting callback received status %d, command: %p, waiting %p",
                m_sName.c_str(), int(bSuccess), static_cast<void*>(pCommand), static_cast<void*>(m_pBluetoothCommand));
}

bool BLEJob_SendCommand::Connected()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_SendCommand::Connected waking up");
    if (IsDone())
        return true;
    m_bConnected = true;
    WakeNow();
    return true;
}

bool BLEJob_SendCommand::Disconnected()
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_SendCommand::Disconnected Aborting Disconnected");
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    if (!IsDone())
        JobFailed();
    return false;
}

bool BLEJob_SendCommand::HandleNotification(unsigned short iHandle, unsigned short iLength, unsigned char* pData)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    kolder_pthread_mutex_t* pMutex = &m_pBluetoothJobHandler->m_ThreadMutex;
    KolderLock lock(pMutex, __FILE__, __LINE__);
    const std::string sJob = m_sName;
    if (!CommandAlive())
    {
        pLog->Write(2, "BLEJob_SendCommand::HandleNotification %s command %p already deleted", sJob.c_str(),
                    static_cast<void*>(m_pBluetoothCommand));
        return false;
    }
    BluetoothCommand* pCommand = m_pBluetoothCommand;
    bool bWaiting = false;
    m_pBluetoothNode->ExistCommand(pCommand, bWaiting);
    if (pCommand->m_eType != BluetoothCommand::bct_CharacteristicWriteCommand &&
        (bWaiting || !pCommand->m_bDone || !pCommand->m_bSuccess))
    {
        pLog->Write(2, "BLEJob_SendCommand::HandleNotification %s command %p hasn't finish waiting %d, done %d, success %d",
                    sJob.c_str(), static_cast<void*>(pCommand), int(bWaiting), int(pCommand->m_bDone),
                    int(pCommand->m_bSuccess));
        return false;
    }
    BluetoothNode_ExpectedResponse* pResponse = pCommand->GetExpectedResponese(iHandle);
    if (!pResponse || !pResponse->m_pfResponseFunction)
    {
        pLog->Write(2, "BLEJob_SendCommand::HandleNotification %s expected response for handler %04x is null",
                    sJob.c_str(), iHandle);
        pCommand->RemoveExpectedResponseFunction(iHandle, false);
        return false;
    }
    pLog->Write(28, "BLEJob_SendCommand::HandleNotification %s calling expected response for handler %04x",
                sJob.c_str(), iHandle);
    m_pBluetoothNode->m_bAnswerRefused = false;
    if (!pResponse->m_pfResponseFunction(m_pBluetoothNode, iHandle, iLength, pData, pResponse->m_pResponseData))
    {
        pLog->Write(2, "BLEJob_SendCommand::HandleNotification %s expected response for handler %04x failed",
                    sJob.c_str(), iHandle);
        return false;
    }
    if (m_pBluetoothNode->m_bAnswerRefused)
    {
        // The device answered that it did not carry the command out: the job fails, and the
        // follow-up (the status variables) goes with the command.
        m_pBluetoothNode->m_bAnswerRefused = false;
        pLog->Write(1, "BLEJob_SendCommand::HandleNotification %s the device refused the command (handler %04x)",
                    sJob.c_str(), iHandle);
        m_bResponseReceived = true;
        JobFailed();
        return true;
    }
    pLog->Write(28, "BLEJob_SendCommand::HandleNotification %s expected response for handler %04x success",
                sJob.c_str(), iHandle);
    // The response counts as received once its follow-ups (the status variables) have run: the
    // job's thread ends the job on the flag, and a client that sees the job done must read the new
    // statuses.
    const int iHolds = KolderLock::UnlockAll(pMutex);
    RunJobCallback();
    KolderLock::RelockN(pMutex, iHolds);
    m_bResponseReceived = true;
    if (!IsDone())
        WakeNow();
    // The command may have gone with a failed follow-up.
    if (m_pBluetoothCommand == pCommand)
        pCommand->RemoveExpectedResponseFunction(iHandle, true);
    return true;
}

bool BLEJob_SendCommand::Abort(bool bRequeue)
{
    DropCommand();
    return BLEJob_Base::Abort(bRequeue);
}

void BLEJob_SendCommand::JobFailed()
{
    DropCommand();
    BLEJob_Base::JobFailed();
}

void BLEJob_SendCommand::JobDone()
{
    DropCommand();
    BLEJob_Base::JobDone();
}
}  // namespace HX

#include "Bluetooth/Jobs/BLEJob_ConfigDevice.h"

#include "Bluetooth/Jobs/BLEJob_PollNode.h"
#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothDeviceTable.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Gatt/BluetoothService.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{

// Whether a job of that status is still to run or running.
bool StillActive(nsJobHandler::Job::JobStatus e)
{
    return e == nsJobHandler::Job::JOBSTATUS_QUEUED || e == nsJobHandler::Job::JOBSTATUS_RUNNING ||
           e == nsJobHandler::Job::JOBSTATUS_WAITING || e == nsJobHandler::Job::JOBSTATUS_REQUEUE ||
           e == nsJobHandler::Job::JOBSTATUS_PENDINGDATA;
}
}  // namespace

BLEJob_ConfigDevice::BLEJob_ConfigDevice(BluetoothJobHandler* pBluetoothJobHandler, const std::string& sName,
                                         const std::string& sNotes, const std::string& sAddress,
                                         bool bReloadAfterAdd, int iSeconds)
    : BLEJob_Base(pBluetoothJobHandler, sName, sNotes,
                  Bluetooth::NetworkDevice(pBluetoothJobHandler ? pBluetoothJobHandler->m_pBluetooth : nullptr))
{
    Init(nullptr, sAddress, iSeconds, true, true, bReloadAfterAdd);
}

BLEJob_ConfigDevice::BLEJob_ConfigDevice(BluetoothNode* pNode, const std::string& sName, bool bPolling)
    : BLEJob_Base(pNode ? pNode->m_pBluetoothJobHandler : nullptr, sName, "",
                  pNode ? pNode->m_pDeviceBasic_get() : nullptr)
{
    Init(pNode, pNode ? pNode->m_sAddress : "", 5, false, bPolling, false);
}

BLEJob_ConfigDevice::~BLEJob_ConfigDevice()
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_ConfigDevice::~BLEJob_ConfigDevice %s %p", m_sName.c_str(),
                                        static_cast<void*>(this));
    if (!m_pBluetoothJobHandler)
        return;
    DropCommand(false);
    if (m_bOwnsNode && m_pBluetoothNode)
    {
        // The node never got a device: nothing else knows it.
        RemoveConnectCallback(m_pBluetoothNode);
        m_pBluetoothNode->Disconect();
        delete m_pBluetoothNode;
        m_pBluetoothNode = nullptr;
    }
}

void BLEJob_ConfigDevice::Init(BluetoothNode* pNode, const std::string& sAddress, int iSeconds, bool bPairing,
                               bool bPolling, bool bReloadAfterAdd)
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_ConfigDevice::BLEJob_ConfigDevice %s %p", m_sName.c_str(),
                                        static_cast<void*>(this));
    m_sAddress = sAddress;
    m_pBluetoothNode = pNode;
    m_iSeconds = iSeconds;
    m_bPairing = bPairing;
    m_bPolling = bPolling;
    m_bReloadAfterAdd = bReloadAfterAdd;
    m_eStep = BluetoothNode::bleConfigStepInit;
    m_iRetries = 0;
    m_tWaitStart = 0;
    m_pBluetoothCommand = nullptr;
    if (m_bPairing)
        ReportPairingStatus(1, 0, 0, 0);
    m_iWaitSeconds = 5;
    m_pPollJob = nullptr;
    m_bServicesChanged = false;
    m_iAddedDevices = 0;
    SetNextState(m_eStep, true, false);
}

void BLEJob_ConfigDevice::ReportPairingStatus(int iStatus, int iDevice, int iDeviceStatus, int iPK_KitDevice)
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_ConfigDevice::ReportPairingStatus %s status %d device %d %d kit %d added %d",
                                        m_sName.c_str(), iStatus, iDevice, iDeviceStatus, iPK_KitDevice,
                                        m_iAddedDevices);
    NetworkHost* pEngine = m_pBluetoothJobHandler ? m_pBluetoothJobHandler->m_pHost : nullptr;
    if (pEngine)
        pEngine->UpdatePairingStatus(Bluetooth::kProtocolBluetooth, true, m_iJobID, iStatus, iDevice, iDeviceStatus,
                                     iPK_KitDevice, m_iAddedDevices, 0);
}

void BLEJob_ConfigDevice::ReportDevice(int iPK_KitDevice)
{
    const bool bConfigured = m_pBluetoothNode->m_eConfigured == Device_Basic::CONFIGURED_YES;
    ReportPairingStatus(3, m_pBluetoothNode->m_iDeviceNum_get(), bConfigured ? 2 : 3, iPK_KitDevice);
}

void BLEJob_ConfigDevice::m_eJobStatus_set(JobStatus eStatus)
{
    if (eStatus != m_eJobStatus)
    {
        if (eStatus == JOBSTATUS_SUCCESSFUL)
            ReportPairingStatus(4, 0, 0, 0);
        else if (eStatus == JOBSTATUS_FAILED || eStatus == JOBSTATUS_ABORTED)
            ReportPairingStatus(2, 0, 0, 0);
    }
    BLEJob_Base::m_eJobStatus_set(eStatus);
}

void BLEJob_ConfigDevice::SetNextState(BluetoothNode::BLEConfigStep eStep, bool bResetRetries, bool bNewStart)
{
    m_eStep = eStep;
    if (bResetRetries)
        m_iRetries = 0;
    else
        ++m_iRetries;
    if (bNewStart)
        m_tWaitStart = KolderClock::Now();
    switch (eStep)
    {
    case BluetoothNode::bleConfigStepConnect:
        m_bConnectRequested = m_bConnected = false;
        break;
    case BluetoothNode::bleConfigStepGetPrimaryServices:
        m_bPrimaryServicesRequested = m_bPrimaryServicesReceived = false;
        break;
    case BluetoothNode::bleConfigStepGetIncludedServices:
        m_bIncludedServicesRequested = m_bIncludedServicesReceived = false;
        break;
    default:
        break;
    }
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_tNextRunAttempt_set(KolderClock::Now());
}

void BLEJob_ConfigDevice::SetWaitForCallback(int iSeconds, bool bNewStart)
{
    if (bNewStart)
        m_tWaitStart = KolderClock::Now();
    m_iWaitSeconds = iSeconds;
    m_tNextRunAttempt_set(m_tWaitStart + iSeconds);
    m_eJobStatus_set(JOBSTATUS_WAITING);
}

void BLEJob_ConfigDevice::DropCommand(bool bFinish)
{
    DropJobCommand(m_pBluetoothCommand, bFinish);
}

void BLEJob_ConfigDevice::HandOverNode()
{
    if (!m_bOwnsNode || !m_pBluetoothNode || !m_pBluetoothNode->m_pDevice_Hubrix)
        return;
    if (m_pBluetooth && m_pBluetooth->m_pBluetoothDeviceTable)
    {
        m_pBluetooth->m_pBluetoothDeviceTable->Add(m_pBluetoothNode);
        m_bOwnsNode = false;
    }
}

bool BLEJob_ConfigDevice::StartCommand(BluetoothCommand* pCommand, bool& rbRequested)
{
    kolder_pthread_mutex_t* pMutex = &m_pBluetoothJobHandler->m_ThreadMutex;
    DropCommand(true);
    m_pBluetoothCommand = pCommand;
    pCommand->m_pCallback = &BLEJob_ConfigDevice::CallbackHandler;
    pCommand->m_pCallbackData = this;
    rbRequested = true;
    const int iHolds = KolderLock::UnlockAll(pMutex);
    const bool bStarted = pCommand->Execute(false, 5);
    KolderLock::RelockN(pMutex, iHolds);
    if (!bStarted)
    {
        DropCommand(false);
        SetNextState(m_eStep, false, true);
    }
    return bStarted;
}

void BLEJob_ConfigDevice::Run()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    RunScope scope(this);
    const std::string sJob = ToString();
    pLog->Write(28, "BLEJob_ConfigDevice::Run %s Step %d", sJob.c_str(), int(m_eStep));
    if (m_bPairing)
        m_pBluetoothJobHandler->SetBlinking('F', 0, char(-1));
    if (m_bAborting || IsDone())
        return;
    if (m_eStep != BluetoothNode::bleConfigStepInit && !m_pBluetoothNode)
    {
        pLog->Write(1, "BLEJob_ConfigDevice::Run no Bluetooth Node created");
        JobFailed();
        return;
    }
    if (m_iRetries >= kRetryLimit)
    {
        pLog->Write(1, "BLEJob_ConfigDevice::Run max retries reached");
        JobFailed();
        return;
    }
    const time_t tNow = KolderClock::Now();
    if (m_eStep != BluetoothNode::bleConfigStepPoll && m_eStep != BluetoothNode::bleConfigStepCustomConfig &&
        m_tWaitStart != 0 && tNow - m_tWaitStart >= m_iWaitSeconds)
    {
        pLog->Write(2, "BLEJob_ConfigDevice::Run %s TIMEOUT!. Step %d start time %d, %ds>=%d", sJob.c_str(),
                    int(m_eStep), int(m_tWaitStart), int(tNow - m_tWaitStart), m_iWaitSeconds);
        DropCommand(true);
        SetNextState(m_eStep, false, true);
        return;
    }

    switch (m_eStep)
    {
    case BluetoothNode::bleConfigStepInit:
        StepInit();
        break;
    case BluetoothNode::bleConfigStepConnect:
        StepConnect(lock);
        break;
    case BluetoothNode::bleConfigStepGetPrimaryServices:
        StepGetPrimaryServices(lock);
        break;
    case BluetoothNode::bleConfigStepGetIncludedServices:
        StepGetIncludedServices(lock);
        break;
    case BluetoothNode::bleConfigStepGetCharacteristics:
        StepGetCharacteristics(lock);
        break;
    case BluetoothNode::bleConfigStepPoll:
        StepPoll(lock);
        break;
    case BluetoothNode::bleConfigStepCustomConfig:
        StepCustomConfig(lock);
        break;
    default:
        pLog->Write(28, "BLEJob_ConfigDevice state? %d", int(m_eStep));
        break;
    }

    // A GATT answer or a connection is due: no other job of the handler runs meanwhile.
    const bool bGattWait = m_eStep == BluetoothNode::bleConfigStepConnect ||
                           m_eStep == BluetoothNode::bleConfigStepGetPrimaryServices ||
                           m_eStep == BluetoothNode::bleConfigStepGetIncludedServices;
    if (bGattWait && m_eJobStatus == JOBSTATUS_WAITING)
    {
        lock.Release();
        pLog->Write(28, "BLEJob_ConfigDevice::Run Blocking all jobs");
        m_pBluetoothJobHandler->BlockAllJobs(this);
    }
}

void BLEJob_ConfigDevice::StepInit()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BLEJob_ConfigDevice bleConfigStepInit");
    if (m_bPairing)
        ReportPairingStatus(2, 0, 0, 0);
    if (!m_pBluetoothNode)
    {
        if (!m_bPairing)
        {
            pLog->Write(1, "BLEJob_ConfigDevice no Bluetooth Node");
            JobFailed();
            return;
        }
        if (!Bluetooth::IsValidAddress(m_sAddress.c_str()) || bachk(m_sAddress.c_str()) < 0 ||
            str2ba(m_sAddress.c_str(), &m_bdAddress) < 0)
        {
            pLog->Write(1, "BLEJob_ConfigDevice bad ble mac %s", m_sAddress.c_str());
            JobFailed();
            return;
        }
        NetworkHost* pEngine = m_pBluetoothJobHandler->m_pHost;
        Device_Basic* pDevice = pEngine && pEngine->m_pUserData_get()
                                    ? pEngine->m_pUserData_get()->m_hxc_Device_Basic_FindByMac(m_sAddress.c_str())
                                    : nullptr;
        if (pDevice && pDevice->m_pDevice_Hubrix)
        {
            pLog->Write(28, "BLEJob_ConfigDevice device with Mac address %s exist %d", m_sAddress.c_str(),
                        pDevice->m_iDevice_Num);
            m_pBluetoothNode = pDevice->m_pDevice_Hubrix->m_pBluetoothNode;
            if (!m_pBluetoothNode)
            {
                pLog->Write(2, "BLEJob_ConfigDevice device with Mac address %s exist %d but not a bluetooth node\n",
                            m_sAddress.c_str(), pDevice->m_iDevice_Num);
                // Bound to that device rather than given a second one for the same address.
                m_pBluetoothNode = new BluetoothNode(m_pBluetooth, pDevice->m_pDevice_Hubrix);
                m_bOwnsNode = true;
                HandOverNode();
            }
        }
        else
        {
            pLog->Write(28, "BLEJob_ConfigDevice new device %s", m_sAddress.c_str());
            m_pBluetoothNode = new BluetoothNode(m_pBluetooth, m_sAddress, false);
            m_bOwnsNode = true;
        }
    }
    SetNextState(BluetoothNode::bleConfigStepConnect, true, true);
}

void BLEJob_ConfigDevice::StepConnect(KolderLock& lock)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    kolder_pthread_mutex_t* pMutex = &m_pBluetoothJobHandler->m_ThreadMutex;
    pLog->Write(28, "BLEJob_ConfigDevice bleConfigStepConnect");
    BluetoothNode* pNode = m_pBluetoothNode;
    if (m_bConnectRequested)
    {
        if (!m_bConnected)
        {
            SetWaitForCallback(10, false);
            return;
        }
        if (m_bPairing)
        {
            if (!pNode->m_pDevice_Hubrix && pNode->CreateDeviceBasic())
                HandOverNode();
            ++m_iAddedDevices;
            ReportPairingStatus(3, 0, 0, 0);
        }
        SetNextState(BluetoothNode::bleConfigStepGetPrimaryServices, true, true);
        return;
    }
    RemoveConnectCallback(pNode);
    m_pConnectCallbackPair = new BluetoothConnectCallbackPair{&BLEJob_Base::ConnectCallback, this};
    if (pNode->m_bConnected)
    {
        if (!pNode->InsertConnectCallback(m_pConnectCallbackPair))
        {
            delete m_pConnectCallbackPair;
            m_pConnectCallbackPair = nullptr;
        }
        if (m_bPairing)
        {
            if (!pNode->m_pDevice_Hubrix && pNode->CreateDeviceBasic())
                HandOverNode();
            if (Device_Basic* pDevice = pNode->m_pDeviceBasic_get())
                pDevice->m_eConfigured_set(Device_Basic::CONFIGURED_NO, "init device", false);
            ++m_iAddedDevices;
            ReportPairingStatus(3, 0, 0, 0);
        }
        else if (pNode->m_eConfigured != Device_Basic::CONFIGURED_YES)
            pNode->m_eConfigured_set(Device_Basic::CONFIGURING_WAKEUP, "config in progress");
        SetNextState(BluetoothNode::bleConfigStepGetPrimaryServices, true, true);
        return;
    }
    m_bConnectRequested = true;
    BluetoothConnectCallbackPair* pPair = m_pConnectCallbackPair;
    const int iHolds = KolderLock::UnlockAll(pMutex);
    const bool bConnecting = pNode->Connect(pPair);
    KolderLock::RelockN(pMutex, iHolds);
    if (IsDone())
        return;
    if (!bConnecting)
    {
        // A refused connect registered nothing.
        if (m_pConnectCallbackPair == pPair && !pNode->RemoveConnectCallback(pPair))
        {
            delete m_pConnectCallbackPair;
            m_pConnectCallbackPair = nullptr;
        }
        SetNextState(BluetoothNode::bleConfigStepConnect, false, true);
        return;
    }
    if (!m_bConnected)
        SetWaitForCallback(10, true);
}

void BLEJob_ConfigDevice::StepGetPrimaryServices(KolderLock& lock)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    BluetoothNode* pNode = m_pBluetoothNode;
    pLog->Write(28, "BLEJob_ConfigDevice::Run bleConfigStepGetPrimaryServices %d", int(pNode->m_bPrimaryServicesComplete));
    if (pNode->m_bPrimaryServicesComplete)
    {
        pNode->m_vSupportedServices_get(m_vServices);
        SetNextState(BluetoothNode::bleConfigStepGetIncludedServices, true, true);
        return;
    }
    if (!m_bPrimaryServicesRequested)
    {
        if (StartCommand(BluetoothCommand::CreateCommandGetPrimaryServices(pNode, ""), m_bPrimaryServicesRequested) &&
            !m_bPrimaryServicesReceived && !IsDone())
            SetWaitForCallback(5, true);
        return;
    }
    if (!m_bPrimaryServicesReceived)
    {
        SetWaitForCallback(5, false);
        return;
    }
    pNode->m_bPrimaryServicesComplete_set(true);
    pNode->m_vSupportedServices_get(m_vServices);
    m_iServiceIndex = 0;
    m_bServicesChanged = true;
    pNode->FindPnPId(true);
    if (m_bServicesChanged)
    {
        pNode->SaveServices();
        m_bServicesChanged = false;
    }
    SetNextState(BluetoothNode::bleConfigStepGetIncludedServices, true, true);
}

void BLEJob_ConfigDevice::StepGetIncludedServices(KolderLock& lock)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    BluetoothNode* pNode = m_pBluetoothNode;
    const int iCount = int(m_vServices.size());
    if (m_bIncludedServicesRequested)
    {
        pLog->Write(28, "BLEJob_ConfigDevice::Run bleConfigStepGetIncludedServices started %d/%d", int(m_iServiceIndex),
                    iCount);
        if (!m_bIncludedServicesReceived)
        {
            SetWaitForCallback(5, false);
            return;
        }
        pLog->Write(28, "BLEJob_ConfigDevice::Run bleConfigStepGetIncludedServices received %d/%d",
                    int(m_iServiceIndex), iCount);
        if (m_iServiceIndex < m_vServices.size() && m_vServices[m_iServiceIndex])
        {
            m_bServicesChanged = true;
            pLog->Write(28, "BLEJob_ConfigDevice::Run bleConfigStepGetIncludedServices completed %d/%d",
                        int(m_iServiceIndex), iCount);
            m_vServices[m_iServiceIndex]->m_bIncludedServicesRead = true;
            pNode->FindPnPId(true);
        }
        ++m_iServiceIndex;
        m_bIncludedServicesRequested = m_bIncludedServicesReceived = false;
    }
    if (m_iServiceIndex < m_vServices.size())
    {
        pLog->Write(28, "BLEJob_ConfigDevice::Run bleConfigStepGetIncludedServices %d/%d", int(m_iServiceIndex), iCount);
        BluetoothService* pService = m_vServices[m_iServiceIndex];
        if (pService && pService->m_pServiceHandler && !pService->m_bIncludedServicesRead)
        {
            m_bIncludedServicesReceived = false;
            if (StartCommand(BluetoothCommand::CreateCommandFindIncludeServices(pNode, pService->m_iStartHandle,
                                                                                pService->m_iEndHandle),
                             m_bIncludedServicesRequested) &&
                !m_bIncludedServicesReceived && !IsDone())
                SetWaitForCallback(10, true);
            return;
        }
        pLog->Write(2,
                    "BLEJob_ConfigDevice::Run bleConfigStepGetIncludedServices skipping unknown BluetoothService %s "
                    "complete %d %d/%d",
                    pService ? pService->m_sUUID.c_str() : "null", pService ? int(pService->m_bIncludedServicesRead) : 0,
                    int(m_iServiceIndex), iCount);
        ++m_iServiceIndex;
        SetNextState(BluetoothNode::bleConfigStepGetIncludedServices, true, true);
        return;
    }
    m_iServiceIndex = 0;
    pNode->m_vSupportedServices_get(m_vServices);
    if (m_bServicesChanged)
    {
        pNode->SaveServices();
        m_bServicesChanged = false;
    }
    SetNextState(BluetoothNode::bleConfigStepGetCharacteristics, true, true);
}

void BLEJob_ConfigDevice::StepGetCharacteristics(KolderLock& lock)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    kolder_pthread_mutex_t* pMutex = &m_pBluetoothJobHandler->m_ThreadMutex;
    BluetoothNode* pNode = m_pBluetoothNode;
    pLog->Write(28, "BLEJob_ConfigDevice bleConfigStepGetCharacteristics %d/%d", int(m_iServiceIndex),
                int(m_vServices.size()));
    DropCommand(true);
    if (m_iServiceIndex < m_vServices.size())
    {
        while (m_iServiceIndex < m_vServices.size())
        {
            BluetoothService* pService = m_vServices[m_iServiceIndex];
            if (!pService || !pService->m_pServiceHandler)
            {
                ++m_iServiceIndex;
                SetNextState(BluetoothNode::bleConfigStepGetCharacteristics, true, true);
                return;
            }
            // Characteristics from the stored list lack their descriptors: those are found again,
            // or their notifications could not be switched on after a restart.
            const bool bAll = !pService->m_bCharacteristicsRead;
            if (bAll || pService->NeedsDescriptors())
            {
                pLog->Write(28, "BLEJob_ConfigDevice %s bleConfigStepGetCharacteristics reading %s %s", m_sName.c_str(),
                            bAll ? "characteristics" : "descriptors", pService->m_sUUID.c_str());
                const int iHolds = KolderLock::UnlockAll(pMutex);
                const bool bRead = bAll ? pService->ReadCharacteristics(10) : pService->ReadDescriptors(10);
                KolderLock::RelockN(pMutex, iHolds);
                if (IsDone())
                    return;
                if (!bRead)
                {
                    SetNextState(BluetoothNode::bleConfigStepGetCharacteristics, false, true);
                    return;
                }
            }
            const int iHolds = KolderLock::UnlockAll(pMutex);
            pLog->Write(28, "BLEJob_ConfigDevice %s bleConfigStepGetCharacteristics con characteristics %s",
                        m_sName.c_str(), pService->m_sUUID.c_str());
            const bool bConfigured = pService->Configure();
            KolderLock::RelockN(pMutex, iHolds);
            if (IsDone())
                return;
            if (!bConfigured)
            {
                SetNextState(BluetoothNode::bleConfigStepGetCharacteristics, false, true);
                return;
            }
            ++m_iServiceIndex;
            SetNextState(BluetoothNode::bleConfigStepGetCharacteristics, true, true);
            if (m_iServiceIndex >= m_vServices.size())
                return;
        }
        return;
    }
    if (m_bPairing)
    {
        if (Device_Basic* pDevice = pNode->m_pDeviceBasic_get())
        {
            pDevice->m_eConfigured_set(Device_Basic::CONFIGURED_YES, "device configured", false);
            ReportDevice(m_pDevice_Basic ? m_pDevice_Basic->m_iPnpID : 0);
        }
    }
    SetNextState(BluetoothNode::bleConfigStepPoll, true, true);
    auto* pPoll = new BLEJob_PollNode(pNode, "ble_config_poll", "");
    m_pPollJob = pPoll;
    m_iPollJobID = pPoll->m_iJobID;
    pPoll->m_cPriority_set(static_cast<unsigned char>(m_cPriority - 1));
    m_pBluetoothJobHandler->AddJob(pPoll, false, true);
    m_eJobStatus_set(JOBSTATUS_WAITING);
    m_pBluetoothJobHandler->RemoveBlockedJob(this);
}

void BLEJob_ConfigDevice::StepPoll(KolderLock& lock)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BLEJob_ConfigDevice bleConfigStepPoll %s", m_sName.c_str());
    if (!m_bPolling)
    {
        pLog->Write(28, "BLEJob_ConfigDevice bleConfigStepPoll %s Polling is disabled", m_sName.c_str());
        SetNextState(BluetoothNode::bleConfigStepCustomConfig, true, true);
        return;
    }
    if (!m_iPollJobID)
    {
        pLog->Write(1, "BLEJob_ConfigDevice::Run %s No active Job", m_sName.c_str());
        JobFailed();
        return;
    }
    // The poll job is the handler's: known by its id only.
    JobStatus eStatus = JOBSTATUS_FAILED;
    m_pBluetoothJobHandler->JobStatusByID(m_iPollJobID, &eStatus);
    if (StillActive(eStatus))
    {
        SetWaitForCallback(1, true);
        return;
    }
    m_pPollJob = nullptr;
    m_bCustomJobsQueued = false;
    SetNextState(BluetoothNode::bleConfigStepCustomConfig, true, true);
    StepCustomConfig(lock);
}

void BLEJob_ConfigDevice::StepCustomConfig(KolderLock& lock)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    BluetoothNode* pNode = m_pBluetoothNode;
    pLog->Write(28, "BLEJob_ConfigDevice bleConfigStepCustomConfig");
    if (!m_bCustomJobsQueued)
    {
        pNode->GetCustomConfigJobs(m_vCustomJobs);
        m_vCustomJobIDs.clear();
        for (size_t i = 0; i < m_vCustomJobs.size(); ++i)
        {
            BLEJob_Base* pJob = m_vCustomJobs[i];
            if (!pJob)
            {
                pLog->Write(2, "BLEJob_ConfigDevice::Run %s, job %d/%d", m_sName.c_str(), int(i),
                            int(m_vCustomJobs.size()));
                continue;
            }
            pNode->FindPnPId(true);
            pJob->m_cPriority_set(static_cast<unsigned char>(m_cPriority - 1));
            const int iID = pJob->m_iJobID;
            // A job the handler refuses is its to abort and delete.
            if (m_pBluetoothJobHandler->AddJob(pJob, false, false))
                m_vCustomJobIDs.push_back(iID);
        }
        m_vCustomJobs.clear();
        if (!m_vCustomJobIDs.empty())
        {
            m_bCustomJobsQueued = true;
            SetNextState(BluetoothNode::bleConfigStepCustomConfig, true, true);
            SetWaitForCallback(1, true);
            m_pBluetoothJobHandler->RemoveBlockedJob(this);
            return;
        }
        JobDone();
        return;
    }
    bool bFailed = false;
    for (int iID : m_vCustomJobIDs)
    {
        JobStatus eStatus = JOBSTATUS_SUCCESSFUL;
        if (!m_pBluetoothJobHandler->JobStatusByID(iID, &eStatus))
            continue;  // gone long after it ended
        if (StillActive(eStatus))
        {
            SetWaitForCallback(1, true);
            return;
        }
        if (eStatus == JOBSTATUS_FAILED || eStatus == JOBSTATUS_ABORTED)
            bFailed = true;
    }
    if (bFailed)
    {
        JobFailed();
        return;
    }
    if (m_bPairing)
    {
        pNode->FindPnPId(true);
        if (Device_Basic* pDevice = pNode->m_pDeviceBasic_get())
            ReportDevice(pDevice->m_iPnpID);
    }
    JobDone();
}

bool BLEJob_ConfigDevice::CallbackHandler(bool bSuccess, BluetoothNode* pNode, BluetoothCommand* pCommand,
                                          void* pJob, void* pResultData)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BLEJob_ConfigDevice::CallbackHandler status %d", int(bSuccess));
    auto* pThis = static_cast<BLEJob_ConfigDevice*>(pJob);
    if (!pThis)
        return false;
    if (pNode != pThis->m_pBluetoothNode)
    {
        pLog->Write(1, "BLEJob_ConfigDevice::CallbackHandler %s node mismatch expected %p, received %p",
                    pThis->m_sName.c_str(), static_cast<void*>(pThis->m_pBluetoothNode), static_cast<void*>(pNode));
        return false;
    }
    // The discovery's result is stored before the job is woken, so that its next run finds the
    // services; told true, the node does not store it again.
    bool bStored = false;
    if (bSuccess && pCommand && pResultData)
    {
        auto* pList = static_cast<GSList*>(pResultData);
        if (pCommand->m_eType == BluetoothCommand::bct_GetPrimaryServices)
            bStored = pNode->HandlePrimaryServices(pList);
        else if (pCommand->m_eType == BluetoothCommand::bct_FindIncludeServices)
            bStored = pNode->HandleIncludedServices(pList);
    }
    pThis->Receive(bSuccess, pCommand);
    return bStored;
}

void BLEJob_ConfigDevice::Receive(bool bSuccess, BluetoothCommand* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    bool bWaiting = false;
    if (!pCommand || !m_pBluetoothNode || !m_pBluetoothNode->ExistCommand(pCommand, bWaiting))
    {
        pLog->Write(1, "BLEJob_ConfigDevice::Receive command %p already deleted null", static_cast<void*>(pCommand));
        return;
    }
    if (pCommand != m_pBluetoothCommand || IsDone())
        return;
    pLog->Write(28, "BLEJob_ConfigDevice::Receive callback received status %d, command: %p, waiting %p type %d",
                int(bSuccess), static_cast<void*>(pCommand), static_cast<void*>(m_pBluetoothCommand),
                int(pCommand->m_eType));
    if (!bSuccess)
    {
        // The step runs into its time-out and tries again.
        m_pBluetoothNode->m_bLastContactFailed_set(true, "command not received", false);
        return;
    }
    m_pBluetoothNode->m_bLastContactFailed_set(false, "command received", false);
    if (pCommand->m_eType == BluetoothCommand::bct_GetPrimaryServices &&
        m_eStep == BluetoothNode::bleConfigStepGetPrimaryServices)
        m_bPrimaryServicesReceived = true;
    if (pCommand->m_eType == BluetoothCommand::bct_FindIncludeServices &&
        m_eStep == BluetoothNode::bleConfigStepGetIncludedServices)
        m_bIncludedServicesReceived = true;
    m_tNextRunAttempt_set(KolderClock::Now());
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_pBluetoothJobHandler->WakeUp();
}

bool BLEJob_ConfigDevice::Connected()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_ConfigDevice::Connected");
    if (IsDone())
        return true;
    m_bConnected = true;
    m_tNextRunAttempt_set(KolderClock::Now());
    m_eJobStatus_set(JOBSTATUS_QUEUED);
    m_pBluetoothJobHandler->WakeUp();
    return true;
}

bool BLEJob_ConfigDevice::Disconnected()
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_ConfigDevice::Disconnected Aborting Disconnected");
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    if (!IsDone())
        JobFailed();
    return false;
}

void BLEJob_ConfigDevice::JobDone()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    LoggerWrapper::GetInstance()->Write(10, "BLEJob_ConfigDevice::JobDone %s job done", m_sName.c_str());
    if (m_iAddedDevices > 0 && m_bReloadAfterAdd)
        m_pBluetoothJobHandler->QuitAfterThisJob(true, false, "new ble device");
    if (m_pBluetoothNode)
    {
        m_pBluetoothNode->m_eConfigured_set(Device_Basic::CONFIGURED_YES, "config done");
        m_pBluetoothNode->m_tLastConfigAttempt_set(KolderClock::Now(), true);
    }
    if (m_bPairing)
        m_pBluetoothJobHandler->SetBlinking('X', 2, 1);
    DropCommand(false);
    BLEJob_Base::JobDone();
}

void BLEJob_ConfigDevice::JobFailed()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    LoggerWrapper::GetInstance()->Write(2, "BLEJob_ConfigDevice::JobFailed %s job failed", m_sName.c_str());
    if (m_pBluetoothNode)
    {
        if (m_pBluetoothNode->m_eConfigured != Device_Basic::CONFIGURED_YES)
            m_pBluetoothNode->m_eConfigured_set(Device_Basic::CONFIGURED_FAILED, "config failed");
        m_pBluetoothNode->m_tLastConfigAttempt_set(KolderClock::Now(), true);
    }
    if (m_bPairing)
        m_pBluetoothJobHandler->SetBlinking(1, 0, char(-1));
    DropCommand(false);
    BLEJob_Base::JobFailed();
}

bool BLEJob_ConfigDevice::Abort(bool bRequeue)
{
    {
        KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        LoggerWrapper::GetInstance()->Write(2, "BLEJob_ConfigDevice::JobDone %s job aborted", m_sName.c_str());
        DropCommand(false);
        if (m_bPairing)
            m_pBluetoothJobHandler->SetBlinking(1, 0, char(-1));
    }
    return BLEJob_Base::Abort(bRequeue);
}
}  // namespace HX

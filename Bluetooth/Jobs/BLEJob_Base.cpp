#include "Bluetooth/Jobs/BLEJob_Base.h"

#include "Bluetooth/Jobs/BLEJob_ConfigDevice.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "Devices/System_Message.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace HX
{
BLEJob_Base::BLEJob_Base(BluetoothJobHandler* pBluetoothJobHandler, const std::string& sName,
                         const std::string& sNotes, Device_Basic* pDevice)
    : nsJobHandler::Job(pBluetoothJobHandler, sName, sNotes, pDevice),
      m_pBluetoothJobHandler(pBluetoothJobHandler),
      m_pBluetooth(pBluetoothJobHandler ? pBluetoothJobHandler->m_pBluetooth : nullptr)
{
}

BLEJob_Base::~BLEJob_Base()
{
    RemoveConnectCallback(m_pBluetoothNode);
}

void BLEJob_Base::RemoveConnectCallback(BluetoothNode* pNode)
{
    if (!m_pConnectCallbackPair || !pNode)
        return;
    KolderLock lock(pNode->JobMutex(), __FILE__, __LINE__);
    pNode->RemoveConnectCallback(m_pConnectCallbackPair);
    delete m_pConnectCallbackPair;
    m_pConnectCallbackPair = nullptr;
}

bool BLEJob_Base::ConnectCallback(BluetoothNode* pNode, bool bConnected, void* pJob)
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_Base::ConnectCallback");
    auto* pThis = static_cast<BLEJob_Base*>(pJob);
    if (!pThis || pNode != pThis->m_pBluetoothNode)
        return false;
    if (bConnected)
        pThis->Connected();
    else
        pThis->Disconnected();
    return true;
}

bool BLEJob_Base::Abort(bool bRequeue)
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_Base::Abort %s Requee %d", Description().c_str(), int(bRequeue));
    m_bAborting = true;
    {
        KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
        m_eJobStatus_set(JOBSTATUS_ABORTED);
        RemoveConnectCallback(m_pBluetoothNode);
    }
    return nsJobHandler::Job::Abort(bRequeue);
}

void BLEJob_Base::Ending(const char* sWhat, JobStatus eStatus)
{
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_Base::%s %s", sWhat, Description().c_str());
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    m_eJobStatus_set(eStatus);
    RemoveConnectCallback(m_pBluetoothNode);
}

void BLEJob_Base::JobFailed()
{
    Ending("JobFailed", JOBSTATUS_FAILED);
}

void BLEJob_Base::JobDone()
{
    Ending("JobDone", JOBSTATUS_SUCCESSFUL);
}

void BLEJob_Base::RunJobCallback()
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    if (!m_pJobCallBack || !m_pBluetoothNode)
        return;
    LoggerWrapper::GetInstance()->Write(28, "BLEJob_Base::Receive %s Running Job Callback", Description().c_str());
    BluetoothNode_JobCallBack* pRecord = m_pJobCallBack;
    BluetoothNode* pNode = m_pBluetoothNode;
    lock.Release();
    const bool bOk = pNode->JobCallBack(this, true, pRecord);
    if (!bOk)
    {
        LoggerWrapper::GetInstance()->Write(1, "BLEJob_Base::Receive %s Error in Job Callback", Description().c_str());
        JobFailed();
    }
}

void BLEJob_Base::SetNotesAndMessage(const std::string& sNotes, int iSeconds, nsJobHandler::Job::JobStatus eStatus)
{
    if (m_eMessageStatus == JOBSTATUS_FAILED || m_eMessageStatus == JOBSTATUS_SUCCESSFUL)
        return;
    m_eMessageStatus = eStatus;
    if (iSeconds == 0 && (eStatus == JOBSTATUS_FAILED || eStatus == JOBSTATUS_SUCCESSFUL))
        iSeconds = 60;
    m_sNotes_set(sNotes);
    NetworkHost* pEngine = m_pBluetoothJobHandler ? m_pBluetoothJobHandler->m_pHost : nullptr;
    if (pEngine)
        pEngine->AddMessage(new System_Message(eStatus, sNotes.c_str(), iSeconds, System_Message::InternTag(m_sName)),
                            System_Message::InternTag(m_sName));
}

void BLEJob_Base::DropJobCommand(BluetoothCommand*& rpCommand, bool bFinish)
{
    KolderLock lock(&m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    if (!rpCommand)
        return;
    bool bWaiting = false;
    if (RunningElsewhere())
    {
        // Only stopped here; Run deletes it when it ends.
        if (m_pBluetoothNode && m_pBluetoothNode->ExistCommand(rpCommand, bWaiting) && bWaiting)
            rpCommand->FinishMe(false, false);
        return;
    }
    if (m_pBluetoothNode)
        BluetoothCommand::DeleteCommand(m_pBluetoothNode, rpCommand, bFinish);
    else
    {
        delete rpCommand;
        rpCommand = nullptr;
    }
}

RunScope::RunScope(BLEJob_Base* pJob) : m_pJob(pJob)
{
    KolderLock lock(&pJob->m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    pJob->m_bInRun = true;
    pJob->m_RunThread = std::this_thread::get_id();
}

RunScope::~RunScope()
{
    KolderLock lock(&m_pJob->m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__);
    m_pJob->m_bInRun = false;
    if (m_pJob->IsDone())
        m_pJob->EndedElsewhere();
}

BLEJob_Base* NewBLEJob_ConfigDevice(BluetoothNode* pNode, const char* sName, bool bPoll)
{
    return pNode ? new BLEJob_ConfigDevice(pNode, sName, bPoll) : nullptr;
}
}  // namespace HX

#include "Bluetooth/Node/BluetoothCommand.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "Bluetooth/Node/BluetoothNode.h"
#include "KolderLock.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"

namespace HX
{
BluetoothNode_ExpectedResponse::BluetoothNode_ExpectedResponse(unsigned short iHandle,
                                                               ExpectedResponseFunction pFunction,
                                                               void* pResponseData)
    : m_pfResponseFunction(pFunction), m_iValueHandle(iHandle), m_pResponseData(pResponseData)
{
    LoggerWrapper::GetInstance()->Write(
        28, "BluetoothNode_ExpectedResponse::BluetoothNode_ExpectedResponse %p handler %p callback %p data %p",
        static_cast<void*>(this), reinterpret_cast<void*>(uintptr_t(iHandle)), reinterpret_cast<void*>(pFunction),
        pResponseData);
}

BluetoothNode_ExpectedResponse::~BluetoothNode_ExpectedResponse()
{
    LoggerWrapper::GetInstance()->Write(28, "BluetoothNode_ExpectedResponse::~BluetoothNode_ExpectedResponse %p", this);
}

namespace
{
BluetoothCommand* CreateWrite(BluetoothNode* pNode, BluetoothCommand::BLECommandType eType, unsigned short iHandle,
                              const unsigned char* pData, unsigned short iLength)
{
    auto* p = new BluetoothCommand(pNode, eType);
    p->m_iHandle = iHandle;
    p->m_pData_set(pData, iLength);
    return p;
}
}  // namespace

BluetoothCommand::BluetoothCommand(BluetoothNode* pNode, BLECommandType eType) : m_eType(eType), m_pNode(pNode)
{
    if (m_pNode)
        m_pNode->InsertCommand(this, false);
    else
        LoggerWrapper::GetInstance()->Write(1, "BluetoothCommand::BluetoothCommand %p no bluteooth node", this);
}

BluetoothCommand::~BluetoothCommand()
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BluetoothCommand::~BluetoothCommand %p", this);
    if (m_iFd != 0 && m_pNode && m_pNode->m_pAttrib)
    {
        const gboolean bResult = g_attrib_cancel(m_pNode->m_pAttrib, m_iFd);
        pLog->Write(28, "BluetoothCommand::~BluetoothCommand %p canceling command %d, result %d", this, m_iFd,
                    int(bResult));
    }
    m_pData.reset();
    delete m_pJobCallBack;
    m_pJobCallBack = nullptr;
    DeleteConnectCallbackPair();
    ClearExecedResponsesFunctions(true);
    if (m_pNode)
        m_pNode->RemoveCommand(this);
    else
        pLog->Write(1, "BluetoothCommand::~BluetoothCommand %p no bluteooth node", this);
}

BluetoothCommand* BluetoothCommand::CreateCommandGetPrimaryServices(BluetoothNode* pNode, std::string sUUID)
{
    auto* p = new BluetoothCommand(pNode, bct_GetPrimaryServices);
    p->m_sUUID = sUUID;
    return p;
}

BluetoothCommand* BluetoothCommand::CreateCommandFindIncludeServices(BluetoothNode* pNode, unsigned short iStart,
                                                                     unsigned short iEnd)
{
    auto* p = new BluetoothCommand(pNode, bct_FindIncludeServices);
    p->m_iStartHandle = iStart;
    p->m_iEndHandle = iEnd;
    return p;
}

BluetoothCommand* BluetoothCommand::CreateCommandCharacteristicsDiscovery(BluetoothNode* pNode, unsigned short iStart,
                                                                          unsigned short iEnd, std::string sUUID)
{
    auto* p = new BluetoothCommand(pNode, bct_CharacteristicsDiscovery);
    p->m_iStartHandle = iStart;
    p->m_iEndHandle = iEnd;
    p->m_sUUID = sUUID;
    return p;
}

BluetoothCommand* BluetoothCommand::CreateCommandCharacteristicsDescriptorsDiscovery(BluetoothNode* pNode,
                                                                                     unsigned short iStart,
                                                                                     unsigned short iEnd)
{
    auto* p = new BluetoothCommand(pNode, bct_CharacteristicsDescriptorsDiscovery);
    p->m_iStartHandle = iStart;
    p->m_iEndHandle = iEnd;
    return p;
}

BluetoothCommand* BluetoothCommand::CreateCommandCharacteristicReadByHandler(BluetoothNode* pNode,
                                                                             unsigned short iHandle)
{
    auto* p = new BluetoothCommand(pNode, bct_CharacteristicReadByHandler);
    p->m_iHandle = iHandle;
    return p;
}

BluetoothCommand* BluetoothCommand::CreateCommandCharacteristicReadByUUID(BluetoothNode* pNode, std::string sUUID,
                                                                          unsigned short iStart, unsigned short iEnd)
{
    auto* p = new BluetoothCommand(pNode, bct_CharacteristicReadByUUID);
    p->m_sUUID = sUUID;
    p->m_iStartHandle = iStart;
    p->m_iEndHandle = iEnd;
    return p;
}

BluetoothCommand* BluetoothCommand::CreateCommandCharacteristicWriteRequest(BluetoothNode* pNode,
                                                                            unsigned short iHandle,
                                                                            unsigned char* pData,
                                                                            unsigned short iLength)
{
    return CreateWrite(pNode, bct_CharacteristicWriteRequest, iHandle, pData, iLength);
}

BluetoothCommand* BluetoothCommand::CreateCommandCharacteristicWriteCommand(BluetoothNode* pNode,
                                                                            unsigned short iHandle,
                                                                            unsigned char* pData,
                                                                            unsigned short iLength)
{
    return CreateWrite(pNode, bct_CharacteristicWriteCommand, iHandle, pData, iLength);
}

void BluetoothCommand::m_pData_set(const unsigned char* pData, unsigned short iLength)
{
    m_pData.reset();
    m_iDataLength = 0;
    if (!pData || iLength == 0)
        return;
    m_pData.reset(new unsigned char[iLength]);
    memcpy(m_pData.get(), pData, iLength);
    m_iDataLength = iLength;
}

bool BluetoothCommand::Execute(bool bWait, int iTimeout)
{
    auto* pLog = LoggerWrapper::GetInstance();
    m_bWait = bWait;
    m_bDone = false;
    m_bSuccess = false;
    m_bFinished = false;
    if (!m_pNode)
    {
        // A command without a node cannot have run: never report it as done.
        pLog->Write(1, "BluetoothCommand::Execute no BluetoothNode");
        return false;
    }
    m_bExecuted = true;
    KolderLock lock(m_pNode->JobMutex(), __FILE__, __LINE__);
    pLog->Write(28, "BluetoothCommand::Execute %p", this);
    m_pNode->InsertCommand(this, true);
    const time_t tStart = KolderClock::Now();
    pLog->Write(28, "BluetoothCommand::Execute command %p starting at %d", this, int(tStart));

    DeleteConnectCallbackPair();
    m_pConnectCallbackPair = new BluetoothConnectCallbackPair{&BluetoothCommand::ConnectCallback, this};
    m_pNode->InsertConnectCallback(m_pConnectCallbackPair);

    bool bStarted = false;
    switch (m_eType)
    {
        case bct_CharacteristicWriteCommand:
        {
            const bool bResult = m_pNode->CharacteristicWriteCommand(this);
            FinishMe(bResult, false);
            return bResult;
        }
        case bct_GetPrimaryServices: bStarted = m_pNode->GetPrimaryServices(this); break;
        case bct_FindIncludeServices: bStarted = m_pNode->FindServices(this); break;
        case bct_CharacteristicsDiscovery: bStarted = m_pNode->CharacteristicsDiscovery(this); break;
        case bct_CharacteristicsDescriptorsDiscovery: bStarted = m_pNode->CharacteristicsDescriptorsDiscovery(this); break;
        case bct_CharacteristicReadByHandler: bStarted = m_pNode->CharacteristicReadByHandler(this); break;
        case bct_CharacteristicReadByUUID: bStarted = m_pNode->CharacteristicReadByUUID(this); break;
        case bct_CharacteristicWriteRequest: bStarted = m_pNode->CharacteristicWriteRequest(this); break;
        default: FinishMe(false, false); return false;
    }
    if (!bStarted)
    {
        FinishMe(false, false);
        return false;
    }
    if (!bWait)
        return true;

    while (KolderClock::Now() - tStart < iTimeout)
    {
        // The loop thread delivers the answer under this mutex, so it is dropped while sleeping,
        // however many holds the calling thread has on it.
        const int iHolds = KolderLock::UnlockAll(m_pNode->JobMutex());
        usleep(100 * 1000);
        KolderLock::RelockN(m_pNode->JobMutex(), iHolds);
        // Done once the completion has returned too: the caller may delete the command at once.
        if (m_bDone && !m_bInCallback)
        {
            pLog->Write(m_bSuccess ? 28 : 2, "BluetoothCommand::Execute cmd %p success %d", this, int(m_bSuccess));
            if (!m_bSuccess)
                FinishMe(false, false);
            return m_bSuccess;
        }
    }
    pLog->Write(2, "BluetoothCommand::Execute cmd %p timeout", this);
    FinishMe(false, false);
    return false;
}

bool BluetoothCommand::FinishMe(bool bSuccess, bool bKeepConnectCallback)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_pNode)
    {
        pLog->Write(1, "BluetoothCommand::FinishMe %p no Node", this);
        return bSuccess;
    }
    KolderLock lock(m_pNode->JobMutex(), __FILE__, __LINE__);
    if (m_bFinished)
    {
        pLog->Write(28, "BluetoothCommand::FinishMe %p already finished", this);
        return bSuccess;
    }
    m_bFinished = true;
    m_pNode->InsertCommand(this, false);
    // Success cancels a request still under way (a time-out, a dropped link), so its id goes after.
    Success(bSuccess);
    SetFd(0);
    bool bResult = false;
    if (m_pCallback)
    {
        // Dropped entirely, not by one hold: the callback may wait for another thread that needs it.
        m_bInCallback = true;
        BluetoothNode* pNode = m_pNode;
        const int iHolds = KolderLock::UnlockAll(pNode->JobMutex());
        bResult = m_pCallback(bSuccess, pNode, this, m_pCallbackData, m_pResultData);
        KolderLock::RelockN(pNode->JobMutex(), iHolds);
        m_bInCallback = false;
    }
    if (!bKeepConnectCallback)
        DeleteConnectCallbackPair();
    return bResult;
}

void BluetoothCommand::Success(bool bSuccess)
{
    if (!m_pNode)
        return;
    KolderLock lock(m_pNode->JobMutex(), __FILE__, __LINE__);
    m_bDone = true;
    m_bSuccess = bSuccess;
    LoggerWrapper::GetInstance()->Write(28, "BluetoothCommand::Success %p status %d done %d", this, int(bSuccess),
                                        int(m_bDone));
    if (m_pNode->m_pAttrib && m_iFd != 0)
        g_attrib_cancel(m_pNode->m_pAttrib, m_iFd);
}

void BluetoothCommand::SetFd(unsigned int iFd)
{
    m_iFd = iFd;
    LoggerWrapper::GetInstance()->Write(28, "BluetoothCommand::SetFd %p fd = %d", this, int(iFd));
}

bool BluetoothCommand::ConnectCallback(BluetoothNode* pNode, bool bConnected, void* pData)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BluetoothCommand::ConnectCallback");
    if (!pNode)
    {
        pLog->Write(1, "BluetoothCommand::ConnectCallback no Bluetooth Node");
        return false;
    }
    auto* pCommand = static_cast<BluetoothCommand*>(pData);
    KolderLock lock(pNode->JobMutex(), __FILE__, __LINE__);
    bool bWaiting = false;
    if (!pNode->ExistCommand(pCommand, bWaiting))
    {
        pLog->Write(2, "BluetoothCommand::ConnectCallback command %p already deleted", pCommand);
        return false;
    }
    if (!bConnected)
    {
        pLog->Write(28, "BluetoothCommand::ConnectCallback %p Finishing command", pCommand);
        // The pair stays registered until the owner removes it.
        pCommand->FinishMe(false, true);
    }
    return true;
}

void BluetoothCommand::DeleteConnectCallbackPair()
{
    if (!m_pConnectCallbackPair)
        return;
    if (m_pNode)
        m_pNode->RemoveConnectCallback(m_pConnectCallbackPair);
    delete m_pConnectCallbackPair;
    m_pConnectCallbackPair = nullptr;
}

void BluetoothCommand::DeleteCommand(BluetoothNode* pNode, BluetoothCommand*& rpCommand, bool bFinish)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(28, "BluetoothCommand::DeleteCommand node %p, command %p finish %d", pNode, rpCommand, int(bFinish));
    if (!rpCommand)
        return;
    // The caller owns the command: it is deleted in every case (a command that never reached a
    // node, or whose node is gone, would otherwise be lost).
    if (!pNode)
        pLog->Write(1, "BluetoothCommand::DeleteCommand node null");
    bool bWaiting = false;
    if (pNode && pNode->ExistCommand(rpCommand, bWaiting))
    {
        KolderLock lock(pNode->JobMutex(), __FILE__, __LINE__);
        pLog->Write(28, "BluetoothCommand::DeleteCommand command %p exist waiting %d", rpCommand, int(bWaiting));
        if (bFinish || bWaiting)
            rpCommand->FinishMe(false, false);
        // A completion still running on the loop thread is let finish before the command goes.
        for (int i = 0; rpCommand->m_bInCallback && i < 600; i++)
        {
            const int iHolds = KolderLock::UnlockAll(pNode->JobMutex());
            usleep(10 * 1000);
            KolderLock::RelockN(pNode->JobMutex(), iHolds);
        }
        delete rpCommand;
    }
    else
        delete rpCommand;
    rpCommand = nullptr;
}

bool BluetoothCommand::AddExpectedResponseFunction(BluetoothNode_ExpectedResponse* pResponse)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!pResponse)
    {
        pLog->Write(2, " BluetoothCommand::AddExpectedResponseFunction %p adding expectedResponse %p failed", this,
                    pResponse);
        return false;
    }
    if (m_mapExpectedResponses.count(pResponse->m_iValueHandle))
    {
        pLog->Write(2, " BluetoothCommand::AddExpectedResponseFunction %p adding expectedResponse %p already exist",
                    this, pResponse);
        return false;
    }
    m_mapExpectedResponses[pResponse->m_iValueHandle] = pResponse;
    m_bExpectResponses = true;
    pLog->Write(28, " BluetoothCommand::AddExpectedResponseFunction %p adding expectedResponse %p", this, pResponse);
    return true;
}

BluetoothNode_ExpectedResponse* BluetoothCommand::GetExpectedResponese(unsigned short iHandle)
{
    auto it = m_mapExpectedResponses.find(iHandle);
    if (it == m_mapExpectedResponses.end())
    {
        LoggerWrapper::GetInstance()->Write(28, "BluetoothCommand::GetExpectedResponese %p no response for %04x", this,
                                            iHandle);
        return nullptr;
    }
    LoggerWrapper::GetInstance()->Write(28, "BluetoothCommand::GetExpectedResponese %p found %p for %04x", this,
                                        it->second, iHandle);
    return it->second;
}

bool BluetoothCommand::RemoveExpectedResponseFunction(unsigned short iHandle, bool bDelete)
{
    auto it = m_mapExpectedResponses.find(iHandle);
    if (it == m_mapExpectedResponses.end())
    {
        LoggerWrapper::GetInstance()->Write(
            28, "BluetoothCommand::RemoveExpectedResponseFunction %p, no expected response with handler %04x", this,
            iHandle);
        return false;
    }
    if (bDelete)
        delete it->second;
    m_mapExpectedResponses.erase(it);
    if (m_mapExpectedResponses.empty())
        m_bExpectResponses = false;
    return true;
}

void BluetoothCommand::ClearExecedResponsesFunctions(bool bDelete)
{
    if (bDelete)
    {
        for (auto& entry : m_mapExpectedResponses)
        {
            if (!entry.second)
                LoggerWrapper::GetInstance()->Write(2, "BluetoothCommand::GetExpectedResponese cmd %p null expected response",
                                                    this);
            delete entry.second;
        }
    }
    m_mapExpectedResponses.clear();
    m_bExpectResponses = false;
}
}  // namespace HX

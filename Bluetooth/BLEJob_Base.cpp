#include "Bluetooth/BLEJob_Base.h"

#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/BluetoothNode.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"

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
    HX_NOT_BUILT("BLEJob_Base::Abort");
    return nsJobHandler::Job::Abort(bRequeue);
}

void BLEJob_Base::JobFailed()
{
    HX_NOT_BUILT("BLEJob_Base::JobFailed");
}

void BLEJob_Base::JobDone()
{
    HX_NOT_BUILT("BLEJob_Base::JobDone");
}

void BLEJob_Base::SetNotesAndMessage(const std::string& sNotes, int iSeconds, nsJobHandler::Job::JobStatus eStatus)
{
    HX_NOT_BUILT("BLEJob_Base::SetNotesAndMessage");
}
}  // namespace HX

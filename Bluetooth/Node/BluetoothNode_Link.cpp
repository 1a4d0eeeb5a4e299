// The node's link to its peripheral and the table of its live commands.
#include <vector>

#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/Node/BluetoothCommand.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "gatt.h"

namespace HX
{
kolder_pthread_mutex_t BluetoothNode::m_ConnectMutex("BluetoothNode::m_ConnectMutex", true);
std::map<GIOChannel*, BluetoothNode*> BluetoothNode::m_mapChannelNodeMap;

// ---- Command table ----

bool BluetoothNode::InsertConnectCallback(BluetoothConnectCallbackPair* pCallback)
{
    if (!pCallback)
        return false;
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    m_setConnectCallbacks.insert(pCallback);
    return true;
}

bool BluetoothNode::RemoveConnectCallback(BluetoothConnectCallbackPair* pCallback)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    return m_setConnectCallbacks.erase(pCallback) > 0;
}

bool BluetoothNode::InsertCommand(BluetoothCommand* pCommand, bool bWaiting)
{
    if (!pCommand)
        return false;
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    LoggerWrapper::GetInstance()->Write(28, "BluetoothNode::InsertCommand command %p waiting %d", pCommand,
                                        int(bWaiting));
    const bool bNew = !m_mapCommands.count(pCommand);
    m_mapCommands[pCommand] = bWaiting;
    return bNew;
}

bool BluetoothNode::RemoveCommand(BluetoothCommand* pCommand)
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (pCommand)
        ForgetRequests(pCommand);
    return m_mapCommands.erase(pCommand) > 0;
}

bool BluetoothNode::ExistCommand(BluetoothCommand* pCommand, bool& bWaiting)
{
    if (!pCommand)
        return false;
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    auto it = m_mapCommands.find(pCommand);
    if (it == m_mapCommands.end())
        return false;
    bWaiting = it->second;
    return true;
}

bool BluetoothNode::CancelCommands()
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    // The commands belong to whoever created them; here they are only finished, so that a job
    // waiting on one learns of the failure. A callback may delete a later command meanwhile.
    std::vector<BluetoothCommand*> vectWaiting;
    for (auto& entry : m_mapCommands)
        if (entry.second)
            vectWaiting.push_back(entry.first);
    for (BluetoothCommand* p : vectWaiting)
    {
        bool bWaiting = false;
        if (ExistCommand(p, bWaiting) && bWaiting)
            p->FinishMe(false, false);
    }
    return m_pAttrib ? bool(g_attrib_cancel_all(m_pAttrib)) : true;
}

// ---- Link ----

bool BluetoothNode::Connect(BluetoothConnectCallbackPair* pCallback)
{
    auto* pLog = LoggerWrapper::GetInstance();
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (pCallback && pCallback->m_pFunction)
        m_setConnectCallbacks.insert(pCallback);
    if (m_bConnected && m_pChannel)
    {
        pLog->Write(10, "BluetoothNode::Connect already connected");
        return true;
    }
    // One attempt at a time: a second caller waits for the outcome of the first.
    if (m_bConnecting && m_pChannel)
    {
        pLog->Write(10, "BluetoothNode::Connect already connecting");
        return true;
    }
    if (m_pChannel)
        Disconect();
    g_clear_error(&m_pConnectError);
    m_bConnecting = true;
    {
        // Held until the channel is in the map, so that the connect-done callback finds it.
        KolderLock connectLock(&m_ConnectMutex, __FILE__, __LINE__);
        const std::string sSource = m_pBluetooth && !m_pBluetooth->m_sHCIDevice.empty() ? m_pBluetooth->m_sHCIDevice
                                                                                         : "hci0";
        GIOChannel* pChannel = gatt_connect(sSource.c_str(), m_sAddress.c_str(), "public", "medium", 0, 0,
                                            &BluetoothNode::ConnectCallback, &m_pConnectError);
        if (!pChannel)
        {
            pLog->Write(1, "BluetoothNode::Connect Error creating connection %s",
                        m_pConnectError ? m_pConnectError->message : "");
            g_clear_error(&m_pConnectError);
            m_bConnecting = false;
            m_bConnected = false;
            return false;
        }
        m_pChannel = pChannel;
        m_mapChannelNodeMap[pChannel] = this;
        m_iChannelWatch = g_io_add_watch(pChannel, G_IO_HUP, &BluetoothNode::ChannelWatcher, this);
    }
    pLog->Write(10, "BluetoothNode::Connect success");
    return true;
}

void BluetoothNode::ConnectCallback(GIOChannel* pChannel, GError* pError, void*)
{
    auto* pLog = LoggerWrapper::GetInstance();
    BluetoothNode* pNode = nullptr;
    {
        KolderLock connectLock(&m_ConnectMutex, __FILE__, __LINE__);
        auto it = m_mapChannelNodeMap.find(pChannel);
        if (it == m_mapChannelNodeMap.end())
        {
            pLog->Write(1, "BluetoothNode::ConnectCallback Error, no channel found");
            return;
        }
        pNode = it->second;
    }
    if (!pNode)
    {
        pLog->Write(1, "BluetoothNode::ConnectCallback Error, no Bluetooth Node");
        return;
    }
    KolderLock lock(pNode->JobMutex(), __FILE__, __LINE__);
    if (pNode->m_pChannel != pChannel)
        return;  // an attempt the node has given up meanwhile
    if (pError)
    {
        pLog->Write(1, "BluetoothNode::ConnectCallback %d (%s) Error: %s", pNode->m_iDeviceNum_get(),
                    pNode->m_sAddress.c_str(), pError->message);
        // A failed attempt leaves nothing behind: no channel, no map entry, callbacks told.
        pNode->LinkDown();
        return;
    }
    uint16_t iMtu = 0, iCid = 0;
    GError* pMtuError = nullptr;
    if (!bt_io_get(pChannel, &pMtuError, BT_IO_OPT_IMTU, &iMtu, BT_IO_OPT_CID, &iCid, BT_IO_OPT_INVALID))
    {
        pLog->Write(1, "BluetoothNode::ConnectCallback %d (%s) Can't detect MTU, using default: %s",
                    pNode->m_iDeviceNum_get(), pNode->m_sAddress.c_str(), pMtuError ? pMtuError->message : "");
        g_clear_error(&pMtuError);
        iMtu = ATT_DEFAULT_LE_MTU;
    }
    if (iCid == ATT_CID || iMtu < ATT_DEFAULT_LE_MTU)
        iMtu = ATT_DEFAULT_LE_MTU;
    if (pNode->m_pAttrib)
        g_attrib_unref(pNode->m_pAttrib);
    pNode->m_pAttrib = g_attrib_new(pChannel, iMtu, FALSE);
    g_attrib_register(pNode->m_pAttrib, ATT_OP_HANDLE_NOTIFY, GATTRIB_ALL_HANDLES, &BluetoothNode::EventsHandler,
                      pNode, nullptr);
    g_attrib_register(pNode->m_pAttrib, ATT_OP_HANDLE_IND, GATTRIB_ALL_HANDLES, &BluetoothNode::EventsHandler, pNode,
                      nullptr);
    pNode->m_bConnected = true;
    pNode->m_bConnecting = false;
    for (BluetoothConnectCallbackPair* pPair : std::set<BluetoothConnectCallbackPair*>(pNode->m_setConnectCallbacks))
    {
        if (!pPair || !pPair->m_pFunction)
        {
            pNode->m_setConnectCallbacks.erase(pPair);
            continue;
        }
        pPair->m_pFunction(pNode, true, pPair->m_pData);
    }
    pLog->Write(80, "BluetoothNode::ConnectCallback %d (%s) Connection successful", pNode->m_iDeviceNum_get(),
                pNode->m_sAddress.c_str());
}

gboolean BluetoothNode::ChannelWatcher(GIOChannel* pChannel, GIOCondition eCondition, void* pData)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!(eCondition & G_IO_HUP))
        return FALSE;
    BluetoothNode* pNode = nullptr;
    {
        // The channel, not the watch's data, says which node is still there to be told.
        KolderLock connectLock(&m_ConnectMutex, __FILE__, __LINE__);
        auto it = m_mapChannelNodeMap.find(pChannel);
        if (it != m_mapChannelNodeMap.end() && it->second == pData)
            pNode = it->second;
    }
    if (!pNode)
    {
        pLog->Write(1, "BluetoothNode::ChannelWatcher Error, no BluetoothNode");
        return FALSE;
    }
    KolderLock lock(pNode->JobMutex(), __FILE__, __LINE__);
    if (pNode->m_pChannel == pChannel)
        pNode->m_iChannelWatch = 0;  // this watch ends with the return below
    pLog->Write(10, "BluetoothNode::ChannelWatcher Disconnected");
    pNode->Disconect();
    return FALSE;
}

void BluetoothNode::Disconect()
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    if (!m_bConnected)
        return;
    LinkDown();
}

void BluetoothNode::DropChannel()
{
    if (!m_pChannel)
        return;
    {
        KolderLock connectLock(&m_ConnectMutex, __FILE__, __LINE__);
        m_mapChannelNodeMap.erase(m_pChannel);
    }
    if (m_iChannelWatch)
    {
        g_source_remove(m_iChannelWatch);
        m_iChannelWatch = 0;
    }
    // The bearer goes with the channel: its socket is closed below, and a bearer writing to a
    // closed descriptor number could reach whatever reuses it.
    if (m_pAttrib)
    {
        g_attrib_unref(m_pAttrib);
        m_pAttrib = nullptr;
    }
    g_io_channel_shutdown(m_pChannel, TRUE, nullptr);
    g_io_channel_unref(m_pChannel);
    m_pChannel = nullptr;
    LoggerWrapper::GetInstance()->Write(10, "BluetoothNode::Disconect freeing resources");
}

void BluetoothNode::LinkDown()
{
    KolderLock lock(JobMutex(), __FILE__, __LINE__);
    m_bConnected = false;
    m_bConnecting = false;
    DropChannel();
    const std::set<BluetoothConnectCallbackPair*> setPairs = m_setConnectCallbacks;
    for (BluetoothConnectCallbackPair* pPair : setPairs)
    {
        // A callback may remove (and free) pairs not yet visited: look only at those still there.
        if (!m_setConnectCallbacks.count(pPair) || !pPair || !pPair->m_pFunction)
            continue;
        auto pFunction = pPair->m_pFunction;
        void* pData = pPair->m_pData;
        const int iHolds = KolderLock::UnlockAll(JobMutex());
        pFunction(this, false, pData);
        KolderLock::RelockN(JobMutex(), iHolds);
    }
    m_setConnectCallbacks.clear();
    LoggerWrapper::GetInstance()->Write(10, "BluetoothNode::Disconect Disconected");
}
}  // namespace HX

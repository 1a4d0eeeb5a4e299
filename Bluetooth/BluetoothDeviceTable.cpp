#include "Bluetooth/BluetoothDeviceTable.h"

#include <memory>
#include <vector>

#include "Bluetooth/Jobs/BLEJob_Base.h"
#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/BluetoothJobHandler.h"
#include "Bluetooth/Node/BluetoothNode.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "Engine/VariableHold.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace HX
{
namespace
{
// Nodes go only under the job handler's mutex and then "Variable" (in that order): the handler's
// loops, which read the nodes under "Variable" and queue their jobs under the handler's mutex,
// never meet a node that is being deleted.
class NodeGuard
{
public:
    explicit NodeGuard(Bluetooth* pBluetooth)
    {
        if (pBluetooth && pBluetooth->m_pBluetoothJobHandler)
            m_pHandler.reset(new KolderLock(&pBluetooth->m_pBluetoothJobHandler->m_ThreadMutex, __FILE__, __LINE__));
        m_pVariable = LockVariable(pBluetooth ? pBluetooth->m_pHost : nullptr, __FILE__, __LINE__);
    }

private:
    std::unique_ptr<KolderLock> m_pHandler;
    std::unique_ptr<KolderLock> m_pVariable;
};
}  // namespace

BluetoothDeviceTable::BluetoothDeviceTable(Bluetooth* pBluetooth) : m_pBluetooth(pBluetooth)
{
    LoggerWrapper::GetInstance()->Write(28, "BluetoothDeviceTable::BluetoothDeviceTable");
}

BluetoothDeviceTable::~BluetoothDeviceTable()
{
    LoggerWrapper::GetInstance()->Write(35, "BluetoothDeviceTable::~BluetoothDeviceTable");
    Clear();
    m_mapScanResults.clear();
}

void BluetoothDeviceTable::Clear()
{
    NodeGuard guard(m_pBluetooth);
    for (auto& entry : m_mapNodes)
        delete entry.second;
    m_mapNodes.clear();
}

void BluetoothDeviceTable::AbortJobsOf(BluetoothNode* pNode)
{
    BluetoothJobHandler* pHandler = m_pBluetooth ? m_pBluetooth->m_pBluetoothJobHandler : nullptr;
    if (!pHandler)
        return;
    std::vector<nsJobHandler::Job*> vectJobs;
    {
        KolderLock lock(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
        for (nsJobHandler::Job* pJob : pHandler->m_listJob)
        {
            auto* pBLEJob = dynamic_cast<BLEJob_Base*>(pJob);
            if (pBLEJob && pBLEJob->m_pBluetoothNode == pNode && !pJob->IsDone())
                vectJobs.push_back(pJob);
        }
        // Aborted under the mutex: a done job stays in the list (and alive) until the loop purges
        // it, which needs this mutex.
        for (nsJobHandler::Job* pJob : vectJobs)
            pJob->Abort(false);
    }
}

void BluetoothDeviceTable::Add(BluetoothNode* pNode)
{
    if (!pNode)
    {
        LoggerWrapper::GetInstance()->Write(1, "BluetoothDeviceTable::add no BluetoothNode");
        return;
    }
    const std::string sKey = StringUtils::ToUpper(pNode->m_sAddress);
    auto it = m_mapNodes.find(sKey);
    if (it != m_mapNodes.end())
    {
        LoggerWrapper::GetInstance()->Write(2, "BluetoothDeviceTable::add BluetoothNode %s already existed",
                                            sKey.c_str());
        if (it->second && it->second != pNode)
        {
            NodeGuard guard(m_pBluetooth);
            // No queued job may be left working on the node that goes.
            AbortJobsOf(it->second);
            delete it->second;
        }
        it->second = pNode;
        return;
    }
    m_mapNodes[sKey] = pNode;
}

bool BluetoothDeviceTable::Load()
{
    Device_Basic* pNetwork = m_pBluetooth && m_pBluetooth->m_pDevice_Hubrix ? m_pBluetooth->m_pDevice_Hubrix->m_pDevice_Basic
                                                                            : nullptr;
    if (!pNetwork)
        return true;
    NodeGuard guard(m_pBluetooth);
    for (int i = 0; i < pNetwork->m_hxc_Device_Basic_children.m_iCount; ++i)
    {
        auto* pChild = static_cast<Device_Basic*>(pNetwork->m_hxc_Device_Basic_children.m_pPointers[i]);
        if (!pChild || pChild->m_bDeleted)
            continue;
        if (!pChild->m_pDevice_Hubrix)
        {
            LoggerWrapper::GetInstance()->Write(2, "BluetoothDeviceTable::Load Device Basic without Device_Hubrix");
            continue;
        }
        // The node binds itself to the run-time object as it is made.
        auto* pNode = new BluetoothNode(m_pBluetooth, pChild->m_pDevice_Hubrix);
        pChild->m_pDevice_Hubrix->m_pBluetoothNode = pNode;
        Add(pNode);
        // A node replaced under the same address let go of its device as it went.
        pChild->m_pDevice_Hubrix->m_pBluetoothNode = pNode;
    }
    return true;
}

bool BluetoothDeviceTable::exist(const std::string& sAddress)
{
    return m_mapNodes.count(StringUtils::ToUpper(sAddress)) != 0;
}

bool BluetoothDeviceTable::exist(BluetoothNode* pNode)
{
    if (!pNode)
    {
        LoggerWrapper::GetInstance()->Write(1, "BluetoothDeviceTable::add no BluetoothNode");
        return false;
    }
    return exist(pNode->m_sAddress);
}

BluetoothNode* BluetoothDeviceTable::FindNode(const std::string& sAddress)
{
    auto it = m_mapNodes.find(StringUtils::ToUpper(sAddress));
    return it == m_mapNodes.end() ? nullptr : it->second;
}

BluetoothNode* BluetoothDeviceTable::FindNode(const bdaddr_t& bdAddress)
{
    char sAddress[18];
    ba2str(&bdAddress, sAddress);
    return FindNode(std::string(sAddress));
}
}  // namespace HX

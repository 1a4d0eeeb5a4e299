#include "Bluetooth/BluetoothDeviceTable.h"

#include "Bluetooth/Bluetooth.h"
#include "Bluetooth/BluetoothNode.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace HX
{
BluetoothDeviceTable::~BluetoothDeviceTable()
{
    for (auto& entry : m_mapNodes)
        delete entry.second;
    m_mapNodes.clear();
    m_mapScanResults.clear();
}

bool BluetoothDeviceTable::Load()
{
    Device_Basic* pNetwork = m_pBluetooth && m_pBluetooth->m_pDevice_Hubrix ? m_pBluetooth->m_pDevice_Hubrix->m_pDevice_Basic
                                                                            : nullptr;
    if (!pNetwork || !m_pBluetooth->m_pJobHandler_Hubrix)
        return true;
    KolderLock lock(&m_pBluetooth->m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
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
        auto* pNode = new BluetoothNode(m_pBluetooth, pChild->m_pDevice_Hubrix);
        BluetoothNode*& rpSlot = m_mapNodes[pNode->m_sAddress];
        if (rpSlot && rpSlot != pNode)
        {
            delete rpSlot;
            // The old node let go of the device as it went.
            pChild->m_pDevice_Hubrix->m_pBluetoothNode = pNode;
        }
        rpSlot = pNode;
    }
    return true;
}
}  // namespace HX

#include "Zigbee/ZigbeeDeviceTable.h"

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/VariableHold.h"
#include "LoggerWrapper.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Node/ZigbeeNode.h"

namespace HX
{
ZigbeeDeviceTable::ZigbeeDeviceTable(Zigbee* pZigbee) : m_pZigbee(pZigbee)
{
    LoggerWrapper::GetInstance()->Write(35, "ZigbeeDeviceTable::ZigbeeDeviceTable");
}

ZigbeeDeviceTable::~ZigbeeDeviceTable()
{
    LoggerWrapper::GetInstance()->Write(35, "ZigbeeDeviceTable::~ZigbeeDeviceTable");
    std::vector<ZigbeeNode*> nodes;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        nodes.swap(m_vNodes);
    }
    // The devices outlive the network object (a reload makes a new one): a device must not keep
    // pointing at its deleted node, or a later purge would call into freed memory.
    VariableHold hold(m_pZigbee ? m_pZigbee->m_pHost : nullptr);
    for (ZigbeeNode* pNode : nodes)
    {
        if (pNode->m_pDeviceHubrix && pNode->m_pDeviceHubrix->m_pZigbeeNode == pNode)
            pNode->m_pDeviceHubrix->m_pZigbeeNode = nullptr;
        delete pNode;
    }
}

ZigbeeNode* ZigbeeDeviceTable::get(unsigned short iShortAddr)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (ZigbeeNode* pNode : m_vNodes)
        if (pNode->m_iShortAddr == iShortAddr)
            return pNode;
    return nullptr;
}

ZigbeeNode* ZigbeeDeviceTable::getByNumId(int iDevice_Num)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (ZigbeeNode* pNode : m_vNodes)
        if (pNode->m_iDeviceNum_get() == iDevice_Num)
            return pNode;
    return nullptr;
}

int ZigbeeDeviceTable::getSize()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return (int)m_vNodes.size();
}

bool ZigbeeDeviceTable::exist(unsigned short iShortAddr, unsigned char* pEui64)
{
    ZigbeeNode* pNode = get(iShortAddr);
    if (!pNode)
        return false;
    pNode->m_eui64_get(pEui64);
    return true;
}

void ZigbeeDeviceTable::add(ZigbeeNode* pNode)
{
    if (!pNode)
        return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_vNodes.push_back(pNode);
    }
    LoggerWrapper::GetInstance()->Write(35,
                                        "ZigbeeDeviceTable::add added zigbeeNode to the device table, shortAddr: %x, "
                                        "eui64: %s",
                                        pNode->m_iShortAddr, eui64ToHexString(pNode->m_eui64).c_str());
}

bool ZigbeeDeviceTable::load()
{
    Device_Basic* pNetwork =
        m_pZigbee && m_pZigbee->m_pDevice_Hubrix ? m_pZigbee->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pNetwork)
        return true;
    std::vector<Device_Hubrix*> children;
    {
        VariableHold hold(m_pZigbee->m_pHost);
        hxc& list = pNetwork->m_hxc_Device_Basic_children;
        for (int i = 0; i < list.m_iCount; i++)
        {
            Device_Basic* pChild = static_cast<Device_Basic*>(list.m_pPointers[i]);
            if (!pChild)
                continue;
            if (!pChild->m_pDevice_Hubrix)
                LoggerWrapper::GetInstance()->Write(2, "ZigbeeDeviceTable::load Device Basic without Device_Hubrix");
            else
                children.push_back(pChild->m_pDevice_Hubrix);
        }
    }
    // Each node reads its device's variables (taking "Variable" itself), so the table's lock is
    // taken only to append.
    for (Device_Hubrix* pChild : children)
    {
        ZigbeeNode* pNode = new ZigbeeNode(m_pZigbee, pChild);
        pChild->m_pZigbeeNode = pNode;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_vNodes.push_back(pNode);
    }
    return true;
}
}  // namespace HX

#include "Zigbee/ZigbeeDiscoQueue.h"

#include <string.h>

#include <algorithm>

namespace HX
{
ZigbeeDiscoQueue::ZigbeeDiscoQueue(int iCapacity) : m_iCapacity(std::max(iCapacity, 1)), m_vEntries(m_iCapacity) {}

bool ZigbeeDiscoQueue::add(ZigbeeDiscoQueueEntry entry)
{
    if (exist(entry.m_eui64))
        return true;
    if (m_iCount >= m_iCapacity)
        return false;
    m_vEntries[(m_iFirst + m_iCount) % m_iCapacity] = entry;
    m_iCount++;
    return true;
}

ZigbeeDiscoQueueEntry* ZigbeeDiscoQueue::peek() { return m_iCount ? &m_vEntries[m_iFirst] : nullptr; }

bool ZigbeeDiscoQueue::pop()
{
    if (!m_iCount)
        return false;
    m_iFirst = (m_iFirst + 1) % m_iCapacity;
    m_iCount--;
    return true;
}

bool ZigbeeDiscoQueue::exist(const uint8_t* pEui64)
{
    if (!pEui64)
        return false;
    for (int i = 0; i < m_iCount; i++)
        if (memcmp(m_vEntries[(m_iFirst + i) % m_iCapacity].m_eui64, pEui64, 8) == 0)
            return true;
    return false;
}
}  // namespace HX

// HX::ZigbeeDiscoQueue: the devices that joined during pairing and wait to be attended, a ring of
// fixed capacity holding each EUI-64 at most once.
#ifndef ZIGBEE_ZIGBEEDISCOQUEUE_H
#define ZIGBEE_ZIGBEEDISCOQUEUE_H

#include <stdint.h>

#include <vector>

namespace HX
{
struct ZigbeeDiscoQueueEntry
{
    uint16_t m_iShortAddr = 0;
    uint8_t m_eui64[8] = {0};
    int32_t m_iJoinTimeMs = 0;  // wall clock in milliseconds when it joined, wrapping
};

class ZigbeeDiscoQueue
{
public:
    // Room for iCapacity entries (at least 1).
    explicit ZigbeeDiscoQueue(int iCapacity);

    // True without change when the EUI-64 is queued already; false when full; else appended.
    bool add(ZigbeeDiscoQueueEntry entry);
    // The first entry, or null when empty. Valid until the next add or pop.
    ZigbeeDiscoQueueEntry* peek();
    // Drops the first entry; false when empty.
    bool pop();
    // True when a queued entry has this EUI-64 (8 bytes).
    bool exist(const uint8_t* pEui64);
    int size() const { return m_iCount; }

    int m_iCapacity;
    int m_iFirst = 0;
    int m_iCount = 0;
    std::vector<ZigbeeDiscoQueueEntry> m_vEntries;
};
}  // namespace HX

#endif

// HX::ZigbeeDeviceTable: the nodes of the Zigbee network, one per child device of the Zigbee
// network device, filled when the job handler starts and grown by pairing and rediscovery. It owns
// the nodes.
//
// The table has a lock of its own: job threads add nodes while the alarm thread and the frame path
// look them up. That lock is a leaf: it is never held while the handler mutex or "Variable" is
// taken. A node pointer handed out stays valid for the life of the table (nodes are never removed).
#ifndef ZIGBEE_ZIGBEEDEVICETABLE_H
#define ZIGBEE_ZIGBEEDEVICETABLE_H

#include <mutex>
#include <vector>

namespace HX
{
class Zigbee;
class ZigbeeNode;

class ZigbeeDeviceTable
{
public:
    // An empty table of the network pZigbee (not owned).
    explicit ZigbeeDeviceTable(Zigbee* pZigbee);
    // Deletes the nodes, each after clearing its device's pointer to it.
    ~ZigbeeDeviceTable();
    ZigbeeDeviceTable(const ZigbeeDeviceTable&) = delete;
    ZigbeeDeviceTable& operator=(const ZigbeeDeviceTable&) = delete;

    // The first node with that short address / whose device has that number; null when none.
    ZigbeeNode* get(unsigned short iShortAddr);
    ZigbeeNode* getByNumId(int iDevice_Num);
    int getSize();
    // When a node has that short address, copies its EUI-64 into pEui64 (8 bytes) and gives true.
    bool exist(unsigned short iShortAddr, unsigned char* pEui64);
    // Appends the node; the table owns it from then on.
    void add(ZigbeeNode* pNode);
    // Makes one node for each child device of the network device that has its run-time part
    // (reading each node's state from its device). Always true.
    bool load();

    Zigbee* m_pZigbee;  // not owned

private:
    std::mutex m_Mutex;                 // guards m_vNodes; a leaf lock
    std::vector<ZigbeeNode*> m_vNodes;  // in insertion order; owned
};
}  // namespace HX

#endif

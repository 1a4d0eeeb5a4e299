// HX::ZigbeeDeviceTable: the nodes of the Zigbee network, filled from the network device's
// children when the job handler starts. It owns the nodes.
#ifndef ZIGBEE_ZIGBEEDEVICETABLE_H
#define ZIGBEE_ZIGBEEDEVICETABLE_H

namespace HX
{
class Zigbee;

class ZigbeeDeviceTable
{
public:
    // An empty table of the network pZigbee (not owned).
    explicit ZigbeeDeviceTable(Zigbee* pZigbee) : m_pZigbee(pZigbee) {}
    ZigbeeDeviceTable(const ZigbeeDeviceTable&) = delete;
    ZigbeeDeviceTable& operator=(const ZigbeeDeviceTable&) = delete;

    // Makes one node for each child device of the network device.
    void load();

    Zigbee* m_pZigbee;  // not owned
};
}  // namespace HX

#endif

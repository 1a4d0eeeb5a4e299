// HX::ZigbeeNode: a node of the Zigbee network, bound to its device's HX::Device_Hubrix.
//
// Only the removal used by a purging device deletion is declared so far.
#ifndef ZIGBEE_ZIGBEENODE_H
#define ZIGBEE_ZIGBEENODE_H

namespace HX
{
class ZigbeeNode
{
public:
    virtual ~ZigbeeNode() = default;

    // Queues a leave request for the node; the Zigbee stack removes the device afterwards.
    // True when the removal was taken over.
    virtual bool RemoveFromNetwork();
};
}  // namespace HX

#endif

// HX::ZigbeeNode: a node of the Zigbee network, bound to its device's HX::Device_Hubrix.
//
// Only the removal used by a purging device deletion and the address text form are declared so
// far.
#ifndef ZIGBEE_ZIGBEENODE_H
#define ZIGBEE_ZIGBEENODE_H

#include <string>

namespace HX
{
class ZigbeeNode
{
public:
    virtual ~ZigbeeNode() = default;

    // Queues a leave request for the node; the Zigbee stack removes the device afterwards.
    // True when the removal was taken over.
    virtual bool RemoveFromNetwork();

    // The text form of an EUI-64 (byte 0 the least significant): 16 lower-case hexadecimal
    // digits, byte 7 first; "" for a null pointer.
    static std::string eui64ToHexString(const unsigned char* pEui64);
};
}  // namespace HX

#endif

// HX::ZigbeeNode: a node of the Zigbee network, bound to its device's HX::Device_Hubrix.
//
// Declared so far: the identity that commands address (short address, EUI-64, HA endpoint), the
// frame entry, the removal used by a purging device deletion and the address text form.
#ifndef ZIGBEE_ZIGBEENODE_H
#define ZIGBEE_ZIGBEENODE_H

#include <stdint.h>

#include <map>
#include <string>

namespace HX
{
class ZigbeeCommand;
class ZigbeeFrame;

class ZigbeeNode
{
public:
    virtual ~ZigbeeNode() = default;

    // Handles a frame from the node; pCommand is the sent command it answers (null when none).
    // pCluster, when given, receives the frame's cluster; pAttributes, when given, whether each
    // attribute was applied. True when the frame was handled.
    virtual bool HandleMessage(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand, uint16_t* pCluster,
                               std::map<uint16_t, bool>* pAttributes);

    // Queues a leave request for the node; the Zigbee stack removes the device afterwards.
    // True when the removal was taken over.
    virtual bool RemoveFromNetwork();

    // The text form of an EUI-64 (byte 0 the least significant): 16 lower-case hexadecimal
    // digits, byte 7 first; "" for a null pointer.
    static std::string eui64ToHexString(const unsigned char* pEui64);

    unsigned char m_eui64[8] = {0};  // IEEE address, byte 0 the least significant
    uint16_t m_iShortAddr = 0;       // network (short) address
    uint8_t m_cHaEndpoint = 0;       // Home Automation endpoint
};
}  // namespace HX

#endif

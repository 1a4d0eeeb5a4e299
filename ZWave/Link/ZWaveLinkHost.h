// HX::ZWaveLinkHost: what a serial API frame asks of the layer above the link while it lays out a
// request or parses what arrived.
//
// The link sits below the network manager and its nodes and never reads their state: a frame that
// must name this controller, pick the Send Data form the module speaks, or say which node a
// received frame comes from asks its host, which the network manager implements. The node objects
// stay opaque to the link: it keeps and compares their pointers and reads their address only
// through AddressOf.
#ifndef ZWAVE_ZWAVELINKHOST_H
#define ZWAVE_ZWAVELINKHOST_H

#include <stdint.h>

namespace HX
{
class ZWaveNode;

// Where a command for a node goes: the node id, the endpoint (0: the node itself) and whether the
// node speaks Multi Channel (rather than Multi Instance) to its endpoints.
struct ZWaveNodeAddress
{
    uint8_t cNodeID = 0;
    uint8_t cEndpoint = 0;
    bool bMultiChannel = false;
};

// Which of its serial forms a Send Data for one node takes.
enum class ZWaveSendForm
{
    Plain,    // 0x13
    Routed,   // 0x19: explicit routes are in use
    Bridge    // 0xA9: the module runs the bridge library
};

class ZWaveLinkHost
{
public:
    virtual ~ZWaveLinkHost() = default;

    // This controller's own node id; 0 while it is not known.
    virtual uint8_t LinkOwnNodeID() = 0;
    // The form a Send Data for one node takes now.
    virtual ZWaveSendForm LinkSendForm() = 0;
    // The node of cNodeID, or null when the host keeps none (a received frame's source).
    virtual ZWaveNode* LinkFindNode(uint8_t cNodeID) = 0;
    // The address of pNode (not null).
    virtual ZWaveNodeAddress LinkAddressOf(ZWaveNode* pNode) = 0;
};
}  // namespace HX

#endif

// HX::ZWaveLinkHost: what the serial link and its frames ask of the layer above them, and what they
// tell it.
//
// The link sits below the network manager and its nodes and never reads their state: a frame that
// must name this controller, pick the Send Data form the module speaks, or say which node a
// received frame comes from asks its host, which the network manager implements. The serial link
// hands every frame nobody on the link awaits up through the host, reports what happens on the line
// (a stray ACK, a NAK, a CAN, a lost frame, a dead port), and asks the host for what only the layers
// above know: whether the connection still answers, a soft reset or a reload, and the S0 encryption
// of a node's command. The node objects stay opaque to the link: it keeps and compares their
// pointers and reads their address only through AddressOf.
#ifndef ZWAVE_ZWAVELINKHOST_H
#define ZWAVE_ZWAVELINKHOST_H

#include <stdint.h>

#include "ZWave/Link/ZWaveFrame.h"

namespace HX
{
class ZW_ApplicationCommandHandler;
class ZW_Send_Data;
class ZWaveCommand;
class ZWaveNode;
class ZWaveSerial;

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

// What happens on the line that the host counts or reacts to (LinkEvent).
enum class ZWaveLinkEvent
{
    Sending,        // a frame other than a poll is about to be written
    UnexpectedAck,  // an ACK that no send was waiting for
    Nak,            // the module answered a frame with NAK
    Can,            // the module answered a frame with CAN
    FrameLost       // an incomplete frame was dropped after its time-out
};

// What LinkEncrypt did with a command for a node.
enum class ZWaveEncryptResult
{
    Clear,      // the command travels in the clear
    Encrypted,  // the frame now carries the command in its S0 envelope
    HeldBack,   // the node's secure classes are not known yet, and the command is never sent in the clear
    Failed      // the command must travel under S0 and the node could not encrypt it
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

    // What the serial link tells and asks. Each has a neutral answer here, for a host that only
    // answers its frames (a test, a benchmark): it takes no frames, counts nothing, never stops,
    // and neither resets, reloads nor encrypts.
    //
    // A frame the link parsed and nobody on the link awaited; the host owns it from here, and
    // deletes it when it is stopping. Called with the link's "SendReceiveMutex" held.
    virtual void LinkReceivedFrame(ZWaveFrame* pFrame) { delete pFrame; }
    // Something happened on the line; see ZWaveLinkEvent.
    virtual void LinkEvent(ZWaveLinkEvent eEvent) {}
    // Whether the host is stopping: the link stops waiting for replies and its reading ends.
    virtual bool LinkQuitting() { return false; }
    // Whether the host or the whole program is stopping: a dead port then asks for no reload.
    virtual bool LinkStopping() { return false; }
    // Shows sError as the network's last error.
    virtual void LinkSetLastError(const char* sError) {}
    // Whether the module still answers on pLink (it is asked through that link itself).
    virtual bool LinkConnectionIsValid(ZWaveSerial* pLink) { return true; }
    // Resets the module's software; true when the module confirmed it.
    virtual bool LinkSoftReset() { return false; }
    // The module stopped answering altogether: the whole program reloads now. Called with none of
    // the link's mutexes held.
    virtual void LinkReload() {}
    // The port is gone: the network shows that it has no hardware.
    virtual void LinkNoHardware() {}
    // The port is gone: the host, the link's one owner, is asked to take the link down and reload.
    // Called on the receive thread, which must not wait for what waits for it.
    virtual void LinkPortDied() {}
    // The board's model number, and whether the module is of the 500 series: the module's reset
    // line exists only on some boards.
    virtual int LinkBoardModel() { return 0; }
    virtual bool LinkIs500Series() { return false; }
    // The program's break when the program started, against which the link logs its memory growth;
    // null when unknown.
    virtual void* LinkMemoryStart() { return nullptr; }
    // Puts pCommand, the command pFrame carries for its node (not null), into its S0 envelope when
    // the node or the frame requires it.
    virtual ZWaveEncryptResult LinkEncrypt(ZW_Send_Data* pFrame, ZWaveCommand* pCommand)
    {
        return ZWaveEncryptResult::Clear;
    }
    // The command an S0 envelope from pNode carries, decrypted (the caller owns it), or null.
    virtual ZW_ApplicationCommandHandler* LinkDecrypt(ZWaveNode* pNode, ZW_ApplicationCommandHandler* pEnvelope)
    {
        return nullptr;
    }
};
}  // namespace HX

#endif

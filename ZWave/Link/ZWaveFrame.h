// HX::ZWaveFrame: one serial API frame between the engine and the Z-Wave controller module.
//
// A frame knows its function id, how to lay out its payload, which replies the link waits for and
// how long, how often it may be resent, how to recognise its own response and callback among the
// frames that arrive, and whether the replies mean success. The link (HX::ZWaveSerial) sends frames
// and hangs the replies on the frame being sent; jobs and the network manager build frames and
// judge the outcome. Each serial API function has its own subclass (ZW_Capability.h, ZW_Memory.h,
// ZW_NetworkManagement.h, ZW_Transport.h).
//
// Ownership: a frame owns its name, its payload and the reply frames m_pRes and m_pReq; it never
// owns the network manager or the node.
#ifndef ZWAVE_ZWAVEFRAME_H
#define ZWAVE_ZWAVEFRAME_H

#include <stdint.h>

#include <atomic>
#include <string>

#include "ZWave/Link/ZWaveSerialApi.h"

namespace HX
{
class ZWaveLinkHost;
class ZWaveNode;

class ZWaveFrame
{
public:
    // What the link waits for after writing the frame (ExpectedReply).
    enum ExpectedReplyKind
    {
        REPLY_NONE = 0,                // nothing: complete once written
        REPLY_ACK = 1,                 // the module's ACK
        REPLY_ACK_RESPONSE = 2,        // the ACK and the response
        REPLY_ACK_RESPONSE_CALLBACK = 3,  // the ACK, the response and the callback
        REPLY_ACK_CALLBACK = 4,        // the ACK and the callback
        REPLY_INCOMING_ONLY = 5        // frames of this class only arrive
    };

    // Takes the next frame id, copies sName, and copies iDataLen bytes of pData when pData is not
    // null (an empty payload otherwise). cType is 0 for a frame to send, the received type for a
    // parsed one. pHost is not owned and may be null. cFunctionID and iExpectedReply
    // (one of ExpectedReplyKind) are the frame's declaration: each subclass gives them here, once,
    // and GetFunctionID and ExpectedReply answer them.
    ZWaveFrame(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
               unsigned int iDataLen, uint8_t cFunctionID, int iExpectedReply = REPLY_NONE);
    // Releases the name and the payload and deletes the attached response and callback.
    virtual ~ZWaveFrame();

    ZWaveFrame(const ZWaveFrame&) = delete;
    ZWaveFrame& operator=(const ZWaveFrame&) = delete;

    // Lays out m_pData/m_iDataLen from the class's own members; called before every transmission.
    // The base keeps the payload it was given.
    virtual void BuildData() {}
    // The serial API function id, as declared at construction.
    uint8_t GetFunctionID() const { return m_cFunctionID; }
    // One of ExpectedReplyKind: the one declared at construction. The few classes whose answer
    // depends on the response that arrived (a refusal ends the wait early) override it.
    virtual int ExpectedReply() { return m_iExpectedReply; }
    // Milliseconds the link waits for the ACK of one transmission.
    virtual int AckWaitMs() { return 2000; }
    // Milliseconds the link waits, after the ACK, for the response and the callback.
    virtual int ReplyWaitMs() { return 20000; }
    // A frame-list job sends the frame again while m_iRetries is not above this.
    virtual int MaxJobRetries() { return 3; }
    // Retransmissions the link makes after a NAK, a CAN or a missing ACK.
    virtual int NumRetriesForAck() { return 3; }
    // Whether pFrame, just received, is this frame's response: a response of the same function id
    // that parsed well.
    virtual bool MatchesResponse(ZWaveFrame* pFrame);
    // Whether pFrame, just received, is this frame's callback: a request of the same function id
    // that parsed well.
    virtual bool MatchesRequest(ZWaveFrame* pFrame);
    // Judges m_pRes/m_pReq after a successful send; on failure a class may put a text for the user
    // into sError. The base answers true.
    virtual bool IsSuccess(std::string& sError) { return true; }
    // For IsSuccess: true when pRes is a well-parsed response of this frame's function; otherwise
    // sError names sWhat as missing or malformed.
    bool ValidResponse(const ZWaveFrame* pRes, const char* sWhat, std::string& sError);
    // When a frame-list job gives up on this frame, it first stops the module's transmission.
    virtual bool AbortOnFailure() { return false; }

    // Replaces the payload with a copy of iDataLen bytes of pData (an empty payload for 0 or null).
    void SetData(const uint8_t* pData, unsigned int iDataLen);

    // The frame built from a received payload: the class of cFunctionID, parsed. pData may be null
    // with iDataLen 0. The caller owns the result.
    static ZWaveFrame* GetZWaveFrame(ZWaveLinkHost* pHost, uint8_t cType, uint8_t cFunctionID,
                                     const uint8_t* pData, unsigned int iDataLen);

    // Log text for bytes that may carry a secret. A command (class, command, parameters) is a User
    // Code Set/Report or a Network Key Set also when it sits inside CRC-16 or Multi Channel/Instance
    // wrappers; SecretAt gives the offset of its first secret byte in pCommand, iLength when none.
    static unsigned int SecretAt(const uint8_t* pCommand, unsigned int iLength);
    // A frame's data (after the function id) in hexadecimal, the secret part of the command it
    // carries shown as "***". bOutgoing: written to the module, which places the command differently.
    static std::string DataLogText(uint8_t cType, uint8_t cFunctionID, const uint8_t* pData, unsigned int iDataLen,
                                   bool bOutgoing);
    // Bytes of the serial line (whole or partial SOF frames, single ACK/NAK/CAN bytes) as
    // IOUtils::FormatHexAsciiBuffer shows them; when a frame carries a secret, the hexadecimal alone
    // with "***" for its secret part.
    static std::string LineLogText(const uint8_t* pBytes, unsigned int iLength, bool bOutgoing, const char* sColour);

    // Takes a callback id from one class's counter: its current value, after which the counter
    // moves on, from 255 back to 1. 0 is never given out, so a callback id always means "answer me".
    static uint8_t NextCallbackID(std::atomic<uint8_t>& cCounter);

    // The number the next frame takes; process-wide, first value 0.
    static std::atomic<int> g_FrameID;

    int m_iFrameID;                       // this frame's number, for the log lines about it
    char* m_sName;                        // name tag (strdup); never null
    uint8_t* m_pData;                     // payload between function id and checksum; null when empty
    unsigned int m_iDataLen;              // payload bytes
    uint8_t m_cFunctionID;                // function id given at construction
    int m_iExpectedReply;                 // ExpectedReplyKind given at construction
    uint8_t m_cType;                      // ZWAVE_TYPE_REQUEST or ZWAVE_TYPE_RESPONSE
    ZWaveFrame* m_pRes;                   // the response matched while sending; owned
    ZWaveFrame* m_pReq;                   // the callback matched while sending; owned
    bool m_bValid;                        // received: the payload parsed for its class
    bool m_bDone;                         // a frame-list job sent it and judged it successful
    bool m_bGotAck;                       // the module acknowledged the current transmission
    bool m_bAbort;                        // give up sending; the link stops waiting
    uint8_t m_cFailure;                   // ZWAVE_NAK or ZWAVE_CAN after either, else 0
    bool m_bPoll;                         // a poll frame: does not count as the manager's last send
    bool m_bDeleteAfterDispatch;          // received: delete after dispatch unless a job keeps it
    bool m_bSecure;                       // outgoing: force S0; received: came in S0-encrypted
    ZWaveLinkHost* m_pHost;               // the layer above (the network manager); not owned; may be null
    ZWaveNode* m_pZWaveNode;              // target or source node, opaque to the link (see ZWaveLinkHost);
                                          // null for controller functions; not owned
    int m_iRetries;                       // failed attempts counted by a frame-list job
};
}  // namespace HX

#endif

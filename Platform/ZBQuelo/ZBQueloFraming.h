// The framing between libZB_quelo and its coordinator.
//
// Each record travels as one HDLC-style frame: flag 0x7E, the escaped body, the escaped CRC, flag
// 0x7E. Inside a frame 0x7E and 0x7D are sent as 0x7D followed by the byte XOR 0x20. The CRC is
// CRC-16/CCITT (polynomial 0x1021, initial value 0xFFFF, no reflection) over the body, sent low
// byte first. Two frames may share the flag between them. All multi-byte fields are little-endian.
//
// Body: record type (1 byte), then the record's fields.
//   host -> coordinator                          coordinator -> host (answer: type | 0x80)
//   0x01 init:        -                          0x81 status, stack version text (rest)
//   0x02 network info: -                         0x82 status, state, channel, PAN id (2), EUI-64 (8),
//                                                     extended PAN id (8)
//   0x03 form: mode (0 resume, 1 new), channel,  0x83 status, channel, PAN id (2), extended PAN id (8)
//        PAN id (2), extended PAN id (8)
//   0x04 permit join: seconds                    0x84 status
//   0x05 send: destination (2), profile (2),     0x85 status, APS sequence
//        cluster (2), source endpoint,
//        destination endpoint, tag, APS sequence,
//        length (1), payload
// Reports, coordinator -> host, at any time:
//   0xC0 delivery: status, destination (2), profile (2), cluster (2), source endpoint, destination
//        endpoint, APS sequence, length (2), payload
//   0xC1 incoming: profile (2), cluster (2), source endpoint, destination endpoint, extra (2),
//        extra (2), sequence, sender (2), length (2), payload
//   0xC2 join: short address (2), EUI-64 (8), parent (2), status, decision
#ifndef PLATFORM_ZBQUELO_ZBQUELOFRAMING_H
#define PLATFORM_ZBQUELO_ZBQUELOFRAMING_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace ZBQueloFraming
{
constexpr uint8_t kFlag = 0x7E;
constexpr uint8_t kEscape = 0x7D;
constexpr uint8_t kEscapeXor = 0x20;
// The longest body a frame may carry: a report with the longest payload and its fields.
constexpr size_t kMaxBody = 512;

enum Record : uint8_t
{
    kInit = 0x01,
    kNetworkInfo = 0x02,
    kForm = 0x03,
    kPermitJoin = 0x04,
    kSend = 0x05,
    kAnswer = 0x80,  // or-ed into the request's type
    kDelivery = 0xC0,
    kIncoming = 0xC1,
    kJoin = 0xC2,
};

// CRC-16/CCITT of the bytes (see above).
uint16_t Crc16(const uint8_t* pData, size_t iLength);

// The whole frame, flags included, for one record body.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& vBody);

// Splits a byte stream into record bodies. Bytes before the first flag are skipped; a frame with a
// bad CRC, a broken escape, no room for its CRC or a body over kMaxBody is dropped with one line
// to the complaint function, and reading goes on at the next flag.
class Deframer
{
public:
    using BodyFn = std::function<void(const uint8_t* pBody, size_t iLength)>;
    using ComplainFn = std::function<void(const std::string& sLine)>;

    Deframer(BodyFn fnBody, ComplainFn fnComplain) : m_fnBody(std::move(fnBody)), m_fnComplain(std::move(fnComplain)) {}
    Deframer(const Deframer&) = delete;
    Deframer& operator=(const Deframer&) = delete;

    // Takes the next bytes of the stream; calls the body function once for each good frame ended.
    void Feed(const uint8_t* pData, size_t iLength);

    // Forgets a frame begun; the next byte that counts is a flag.
    void Reset();

    unsigned m_iGood = 0;     // frames delivered
    unsigned m_iDropped = 0;  // frames dropped

private:
    void EndFrame();
    void Drop(const char* sWhy);

    BodyFn m_fnBody;
    ComplainFn m_fnComplain;
    std::vector<uint8_t> m_vFrame;  // unescaped bytes of the frame begun
    bool m_bInFrame = false;        // a flag has been seen
    bool m_bEscape = false;         // the last byte was the escape
    bool m_bOverflow = false;       // the frame begun is too long and is being skipped
};
}  // namespace ZBQueloFraming

#endif

// HX::ZigbeeFrame: what the radio library delivers (a received message, the delivery report of a
// sent one, or a join report), with its ZCL header, ZDO decode and attribute records.
//
// A frame points at the library's payload buffer and never copies it: it lives only while the
// receive path hands it on, and whoever needs its data later copies it.
#ifndef ZIGBEE_ZIGBEEFRAME_H
#define ZIGBEE_ZIGBEEFRAME_H

#include <stdint.h>

#include <vector>

#include "Zigbee/Messages/ZigbeeZDOHandler.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
class ZigbeeCommand;
class ZigbeeZCLAttrStatus;

enum ZigbeeFrameType
{
    ZIGBEE_FRAME_INVALID = -1,
    ZIGBEE_FRAME_MESSAGE = 1,
    ZIGBEE_FRAME_ACK = 2,
    ZIGBEE_FRAME_JOIN = 4,
};

class ZigbeeFrame
{
public:
    // A message (type 1, parsed at once) or ack (type 2); any other type gives an invalid frame.
    ZigbeeFrame(ZigbeeFrameType eType, uint16_t iShortAddr, uint16_t iProfileId, uint16_t iClusterId,
                uint8_t cSrcEndpoint, uint8_t cDstEndpoint, uint16_t iExtra1, uint16_t iExtra2, uint8_t cSequence,
                uint8_t cTag, uint8_t cStatus, uint16_t iLength, unsigned char* pPayload);
    // A join report (type 4); the 8 EUI-64 bytes are copied.
    ZigbeeFrame(uint16_t iShortAddr, const unsigned char* pEui64, uint16_t iParent, uint8_t cStatus, uint8_t cDecision);
    // Deletes the attribute records too: the frame owns them.
    ~ZigbeeFrame();
    ZigbeeFrame(const ZigbeeFrame&) = delete;
    ZigbeeFrame& operator=(const ZigbeeFrame&) = delete;

    // Parses a message frame (ZDO for profile 0, ZCL otherwise); false for acks and joins.
    bool ParseFrame();
    // Reads the ZCL header from the payload; bytes the payload lacks read as 0.
    void fillHeader();
    bool ParseZCLFrame();
    bool ParseZDOFrame();
    // True when this ack reports the delivery of the command: sent, and every field equal.
    bool CompareAckWithCommand(ZigbeeCommand* pCommand);

    // The ZCL header's size: 5 with a manufacturer code, else 3.
    int HeaderSize() const { return (m_iFrameControl & ZCL_FC_MANUFACTURER_SPECIFIC) ? 5 : 3; }

    ZigbeeFrameType m_eFrameType;
    uint16_t m_iProfileId = 0;
    uint16_t m_iClusterId = 0;
    uint8_t m_cSrcEndpoint = 0;
    uint8_t m_cDstEndpoint = 0;
    uint16_t m_iExtra1 = 0;
    uint16_t m_iExtra2 = 0;
    uint8_t m_cSequence = 0;
    uint8_t m_cTag = 0;
    uint16_t m_iShortAddr = 0;
    uint16_t m_iLength = 0;
    unsigned char* m_pPayload = nullptr;  // the library's buffer; not owned
    uint8_t m_cStatus = 0;
    unsigned char m_eui64[8] = {0};
    uint16_t m_iParent = 0;
    uint8_t m_cDecision = 0;
    bool m_bClusterSpecific = false;
    uint8_t m_cZCLCommand = 0;
    uint16_t m_iManufacturerCode = 0;
    uint16_t m_iTransactionSequence = 0;
    int m_iFrameControl = 0;
    ZigbeeZDOHandler m_ZigbeeZDOHandler;
    bool m_bParseResult = false;
    std::vector<ZigbeeZCLAttrStatus*> m_vZCLAttrStatus;  // owned

private:
    void ClearRecords();
};
}  // namespace HX

#endif

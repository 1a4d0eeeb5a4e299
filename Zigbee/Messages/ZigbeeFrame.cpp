#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"

#include <string.h>

#include "LoggerWrapper.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeNumbers.h"

namespace HX
{
namespace
{
uint16_t ZbFrameU16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Types whose Configure Reporting record carries a reportable change: the analog ones.
bool IsAnalog(int iType)
{
    return (iType >= ZCL_TYPE_UINT8 && iType <= ZCL_TYPE_INT64) ||
           (iType >= ZCL_TYPE_SEMI_FLOAT && iType <= ZCL_TYPE_DOUBLE) ||
           (iType >= ZCL_TYPE_TIME_OF_DAY && iType <= ZCL_TYPE_UTC_TIME);
}
}  // namespace

ZigbeeFrame::ZigbeeFrame(ZigbeeFrameType eType, uint16_t iShortAddr, uint16_t iProfileId, uint16_t iClusterId,
                         uint8_t cSrcEndpoint, uint8_t cDstEndpoint, uint16_t iExtra1, uint16_t iExtra2,
                         uint8_t cSequence, uint8_t cTag, uint8_t cStatus, uint16_t iLength, unsigned char* pPayload)
    : m_eFrameType(eType)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (eType == ZIGBEE_FRAME_ACK)
    {
        m_iShortAddr = iShortAddr;
        m_iProfileId = iProfileId;
        m_iClusterId = iClusterId;
        m_cSrcEndpoint = cSrcEndpoint;
        m_cDstEndpoint = cDstEndpoint;
        m_cSequence = cSequence;
        m_cTag = cTag;
        m_cStatus = cStatus;
        m_iLength = pPayload ? iLength : 0;
        m_pPayload = pPayload;
        m_bParseResult = false;
        pLog->Write(35, "ZigbeeFrame::ZigbeeFrame %p ack", (void*)this);
    }
    else if (eType == ZIGBEE_FRAME_MESSAGE)
    {
        m_iShortAddr = iShortAddr;
        m_iProfileId = iProfileId;
        m_iClusterId = iClusterId;
        m_cSrcEndpoint = cSrcEndpoint;
        m_cDstEndpoint = cDstEndpoint;
        m_iExtra1 = iExtra1;
        m_iExtra2 = iExtra2;
        m_cSequence = cSequence;
        m_iLength = pPayload ? iLength : 0;
        m_pPayload = pPayload;
        pLog->Write(35, "ZigbeeFrame::ZigbeeFrame %p msg", (void*)this);
        m_bParseResult = ParseFrame();
    }
    else
    {
        m_eFrameType = ZIGBEE_FRAME_INVALID;
        pLog->Write(1, "ZigbeeFrame::ZigbeeFrame %p Wrong Constructor for this frame", (void*)this);
        m_bParseResult = false;
    }
}

ZigbeeFrame::ZigbeeFrame(uint16_t iShortAddr, const unsigned char* pEui64, uint16_t iParent, uint8_t cStatus,
                         uint8_t cDecision)
    : m_eFrameType(ZIGBEE_FRAME_JOIN), m_iShortAddr(iShortAddr), m_cStatus(cStatus), m_iParent(iParent),
      m_cDecision(cDecision)
{
    if (pEui64)
        memcpy(m_eui64, pEui64, 8);
    m_bParseResult = false;
    LoggerWrapper::GetInstance()->Write(35, "ZigbeeFrame::ZigbeeFrame %p join", (void*)this);
}

ZigbeeFrame::~ZigbeeFrame()
{
    LoggerWrapper::GetInstance()->Write(35, "ZigbeeFrame::~ZigbeeFrame %p", (void*)this);
    ClearRecords();
}

void ZigbeeFrame::ClearRecords()
{
    for (ZigbeeZCLAttrStatus* pRecord : m_vZCLAttrStatus)
        delete pRecord;
    m_vZCLAttrStatus.clear();
}

bool ZigbeeFrame::ParseFrame()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(27, "ZigbeeFrame::ParseFrame starting");
    if (m_eFrameType != ZIGBEE_FRAME_MESSAGE)
    {
        pLog->Write(27, "ZigbeeFrame::ParseFrame ACK or JOIN, not parsing");
        return false;
    }
    return m_iProfileId == ZB_PROFILE_ZDO ? ParseZDOFrame() : ParseZCLFrame();
}

void ZigbeeFrame::fillHeader()
{
    auto Byte = [this](int i) -> unsigned { return m_pPayload && i < m_iLength ? m_pPayload[i] : 0; };
    m_iFrameControl = (int)Byte(0);
    if (m_iFrameControl & ZCL_FC_MANUFACTURER_SPECIFIC)
    {
        m_iManufacturerCode = (uint16_t)(Byte(1) | (Byte(2) << 8));
        m_iTransactionSequence = (uint16_t)Byte(3);
        m_cZCLCommand = (uint8_t)Byte(4);
    }
    else
    {
        m_iManufacturerCode = 0;
        m_iTransactionSequence = (uint16_t)Byte(1);
        m_cZCLCommand = (uint8_t)Byte(2);
    }
}

bool ZigbeeFrame::ParseZCLFrame()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_iProfileId == ZB_PROFILE_ZDO)
    {
        pLog->Write(27, "ZigbeeFrame::ParseZCLFrame ZDO frame");
        return false;
    }
    fillHeader();
    if (!(m_iFrameControl & ZCL_FC_SERVER_TO_CLIENT))
    {
        pLog->Write(27, "ZigbeeFrame::ParseZCLFrame frame from Controller to Device");
        return false;
    }
    if ((m_iFrameControl & ZCL_FC_TYPE_MASK) == ZCL_FC_CLUSTER_SPECIFIC)
    {
        m_bClusterSpecific = true;
        pLog->Write(27, "ZigbeeFrame::ParseZCLFrame frame is Cluster Specific");
        return true;
    }
    m_bClusterSpecific = false;
    const int iHeader = HeaderSize();
    if (m_iLength < iHeader)
    {
        pLog->Write(1, "ZigbeeFrame::ParseZCLFrame, Error in Header Size, header %d, message %d", iHeader, m_iLength);
        return false;
    }
    pLog->Write(27, "ZigbeeFrame::ParseZCLFrame FrameControl 0x%02x, Sequence 0x%02x, Command 0x%02x eCommand 0x%02x",
                m_iFrameControl, m_iTransactionSequence, m_cZCLCommand, m_cZCLCommand);

    ClearRecords();
    const unsigned char* p = m_pPayload;
    const int n = m_iLength;
    int off = iHeader;
    // Each list reads records until the payload ends. A record that does not fit in what is left
    // (or whose value size cannot be told) ends the list: the parse gives false with the list's
    // error line, and nothing beyond the payload is read.
    auto Fail = [pLog](const char* sError) {
        pLog->Write(1, "%s", sError);
        return false;
    };
    switch (m_cZCLCommand)
    {
    case ZCL_CMD_READ_ATTRIBUTES:
        while (off < n)
        {
            if (n - off < 2)
                return Fail("ZigbeeFrame::ParseZCLFrame size of message unconsistent in Read Attribute request.");
            m_vZCLAttrStatus.push_back(new ZigbeeZCLAttrStatus(ZbFrameU16(p + off), 0, ZCL_TYPE_UNKNOWN, nullptr, 0));
            off += 2;
        }
        pLog->Write(27, "ZigbeeFrame::ParseZCLFrame Read Attribute request Successfull");
        return true;
    case ZCL_CMD_READ_ATTRIBUTES_RESPONSE:
        while (off < n)
        {
            const char* sError = "ZigbeeFrame::ParseZCLFrame, Error parsing a Read Attribute response";
            if (n - off < 3)
                return Fail(sError);
            uint16_t iId = ZbFrameU16(p + off);
            uint8_t cStatus = p[off + 2];
            if (cStatus != ZCL_STATUS_SUCCESS)
            {
                m_vZCLAttrStatus.push_back(new ZigbeeZCLAttrStatus(iId, cStatus, ZCL_TYPE_UNKNOWN, nullptr, 0));
                off += 3;
                continue;
            }
            if (n - off < 4)
                return Fail(sError);
            int iType = p[off + 3];
            int iLeft = n - off - 4;
            int iSpan = ZigbeeDataType::getRecordSpan(iType, p + off + 4, iLeft);
            if (iSpan < 0 || iSpan > iLeft)
                return Fail(sError);
            m_vZCLAttrStatus.push_back(new ZigbeeZCLAttrStatus(iId, 0, iType, p + off + 4, iLeft));
            off += 4 + iSpan;
        }
        pLog->Write(27, "ZigbeeFrame::ParseZCLFrame Read Attribute response Successfull");
        return true;
    case ZCL_CMD_WRITE_ATTRIBUTES:
    case ZCL_CMD_WRITE_ATTRIBUTES_UNDIVIDED:
    case ZCL_CMD_WRITE_ATTRIBUTES_NO_RESPONSE:
    case ZCL_CMD_REPORT_ATTRIBUTES:
    {
        const bool bReport = m_cZCLCommand == ZCL_CMD_REPORT_ATTRIBUTES;
        const char* sError = bReport ? "ZigbeeFrame::ParseZCLFrame, Error parsing a Report Attribute"
                                     : "ZigbeeFrame::ParseZCLFrame, Error parsing a Command Write Attr Request";
        while (off < n)
        {
            if (n - off < 3)
                return Fail(sError);
            int iType = p[off + 2];
            int iLeft = n - off - 3;
            int iSpan = ZigbeeDataType::getRecordSpan(iType, p + off + 3, iLeft);
            if (iSpan < 0 || iSpan > iLeft)
                return Fail(sError);
            m_vZCLAttrStatus.push_back(new ZigbeeZCLAttrStatus(ZbFrameU16(p + off), 0, iType, p + off + 3, iLeft));
            off += 3 + iSpan;
        }
        pLog->Write(27, bReport ? "ZigbeeFrame::ParseZCLFrame Report Attr Successfull"
                                : "ZigbeeFrame::ParseZCLFrame Command Write Attr Request Successfull");
        return true;
    }
    case ZCL_CMD_WRITE_ATTRIBUTES_RESPONSE:
        // A lone status byte is the short form: every attribute was written.
        if (n - off == 1)
        {
            pLog->Write(27, "ZigbeeFrame::ParseZCLFrame Command Write Attr response Successfull");
            return true;
        }
        while (off < n)
        {
            if (n - off < 3)
                return Fail("ZigbeeFrame::ParseZCLFrame, Error parsing a Command Write Attr response");
            m_vZCLAttrStatus.push_back(new ZigbeeZCLAttrStatus(ZbFrameU16(p + off + 1), p[off], ZCL_TYPE_UNKNOWN, nullptr, 0));
            off += 3;
        }
        pLog->Write(27, "ZigbeeFrame::ParseZCLFrame Command Write Attr response Successfull");
        return true;
    case ZCL_CMD_CONFIGURE_REPORTING:
        while (off < n)
        {
            const char* sError = "ZigbeeFrame::ParseZCLFrame, Error parsing a Configure Reporting Request";
            uint8_t cDirection = p[off];
            if (cDirection == ZCL_REPORT_DIRECTION_SEND)
            {
                if (n - off < 8)
                    return Fail(sError);
                int iType = p[off + 3];
                int iChange = 0;
                if (IsAnalog(iType))
                    iChange = ZigbeeDataType::getByteSize(iType);
                if (iChange < 0 || iChange > n - off - 8)
                    return Fail(sError);
                pLog->Write(27,
                            "ZigbeeFrame::ParseZCLFrame Configure Reporting Request DataType %02x, minRepInt %04x, "
                            "maxRepInt %04x, DataLength %d",
                            iType, ZbFrameU16(p + off + 4), ZbFrameU16(p + off + 6), iChange);
                off += 8 + iChange;
            }
            else if (cDirection == ZCL_REPORT_DIRECTION_RECEIVE)
            {
                // Direction 1: attribute id and time-out.
                if (n - off < 5)
                    return Fail(sError);
                pLog->Write(27, "ZigbeeFrame::ParseZCLFrame Configure Reporting Request configReportDir: 0x01");
                off += 5;
            }
            else
            {
                pLog->Write(2, "ZigbeeFrame::ParseZCLFrame Configure Reporting Request reserved value");
                return false;
            }
        }
        pLog->Write(27, "ZigbeeFrame::ParseZCLFrame Configure Reporting Request Successfull");
        return true;
    case ZCL_CMD_CONFIGURE_REPORTING_RESPONSE:
        // A lone status byte is the short form: every attribute was configured.
        if (n - off == 1)
        {
            pLog->Write(27, "ZigbeeFrame::ParseZCLFrame Configure reporting response parsed successfully");
            return true;
        }
        while (off < n)
        {
            if (n - off < 4)
                return Fail("ZigbeeFrame::ParseZCLFrame, Error parsing a Report Attribute");
            m_vZCLAttrStatus.push_back(
                new ZigbeeZCLAttrStatus(ZbFrameU16(p + off + 2), p[off], ZCL_TYPE_ENUM8, p + off + 1, 1));
            off += 4;
        }
        pLog->Write(27, "ZigbeeFrame::ParseZCLFrame Configure reporting response parsed successfully");
        return true;
    case ZCL_CMD_READ_REPORTING_CONFIG:
        pLog->Write(2, "ZigbeeFrame::ParseZCLFrame ZCL_COMMAND_READ_REPORTING_CONF_REQ not parsing");
        return false;
    case ZCL_CMD_READ_REPORTING_CONFIG_RESPONSE:
        pLog->Write(2, "ZigbeeFrame::ParseZCLFrame ZCL_COMMAND_READ_REPOSTING_CONF_RESP not parsing");
        return false;
    case ZCL_CMD_DEFAULT_RESPONSE:
        pLog->Write(2, "ZigbeeFrame::ParseZCLFrame ZCL_COMMAND_DEFAULT_RESP not parsing");
        return false;
    case ZCL_CMD_DISCOVER_ATTRIBUTES:
        pLog->Write(2, "ZigbeeFrame::ParseZCLFrame ZCL_COMMAND_DISCOVER_ATTR_REQ not parsing");
        return false;
    case ZCL_CMD_DISCOVER_ATTRIBUTES_RESPONSE:
        pLog->Write(2, "ZigbeeFrame::ParseZCLFrame ZCL_COMMAND_DISCOVER_ATTR_RESP not parsing");
        return false;
    case ZCL_CMD_READ_ATTRIBUTES_STRUCTURED:
        pLog->Write(2, "ZigbeeFrame::ParseZCLFrame ZCL_COMMAND_READ_ATTR_STRUCTURED not parsing");
        return false;
    case ZCL_CMD_WRITE_ATTRIBUTES_STRUCTURED:
        pLog->Write(2, "ZigbeeFrame::ParseZCLFrame ZCL_COMMAND_WRITE_ATTR_STRUCTURED_REQ not parsing");
        return false;
    case ZCL_CMD_WRITE_ATTRIBUTES_STRUCTURED_RESPONSE:
        pLog->Write(2, "ZigbeeFrame::ParseZCLFrame ZCL_COMMAND_WRITE_ATTR_STRUCTURED_RESP not parsing");
        return false;
    default: pLog->Write(1, "ZigbeeFrame::ParseZCLFrame UNKNOWN COMMAND"); return false;
    }
}

bool ZigbeeFrame::ParseZDOFrame()
{
    if (m_iProfileId != ZB_PROFILE_ZDO)
    {
        LoggerWrapper::GetInstance()->Write(
            27, "ZigbeeFrame::ParseZDOFrame is not a ZDO, is a ZCL frame profile: 0x%04x", m_iProfileId);
        return false;
    }
    bool bResult = m_ZigbeeZDOHandler.HandleZDOMessage(this) != 0;
    if (bResult && m_iClusterId == ZDO_IEEE_ADDRESS_RESPONSE)
        m_iShortAddr = m_ZigbeeZDOHandler.m_iNwkAddr;
    return bResult;
}

bool ZigbeeFrame::CompareAckWithCommand(ZigbeeCommand* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const char* sTag = "ZigbeeFrame::CompareAckWithCommand";
    if (!pCommand || !pCommand->m_bSent)
    {
        pLog->Write(27, "%s Command hasn't been sent yet or was unsuccessfull", sTag);
        return false;
    }
    if (m_eFrameType != ZIGBEE_FRAME_ACK)
    {
        pLog->Write(27, "%s Frame not an ACK, frame type: %d", sTag, (int)m_eFrameType);
        return false;
    }
    if (m_iShortAddr != pCommand->m_iDestAddr)
    {
        pLog->Write(27, "%s node id doesn't match, frame: 0x%04x, command: 0x%04x", sTag, m_iShortAddr,
                    pCommand->m_iDestAddr);
        return false;
    }
    if (m_iProfileId != pCommand->m_iProfileId)
    {
        pLog->Write(27, "%s profile id doesn't match, frame: 0x%04x, command: 0x%04x", sTag, m_iProfileId,
                    pCommand->m_iProfileId);
        return false;
    }
    if (m_iClusterId != pCommand->m_iClusterId)
    {
        pLog->Write(27, "%s cluster id doesn't match, frame: 0x%04x, command: 0x%04x", sTag, m_iClusterId,
                    pCommand->m_iClusterId);
        return false;
    }
    if (m_cSrcEndpoint != pCommand->m_cSrcEndpoint)
    {
        pLog->Write(27, "%s source endpoint doesn't match, frame: 0x%02x, command: 0x%02x", sTag, m_cSrcEndpoint,
                    pCommand->m_cSrcEndpoint);
        return false;
    }
    if (m_cDstEndpoint != pCommand->m_cDstEndpoint)
    {
        pLog->Write(27, "%s destination endpoint doesn't match, frame: 0x%02x, command: 0x%02x", sTag,
                    m_cDstEndpoint, pCommand->m_cDstEndpoint);
        return false;
    }
    if (m_cSequence != pCommand->m_cApsSequence)
    {
        pLog->Write(27, "%s sequence doesn't match, frame: 0x%02x, command: 0x%02x", sTag, m_cSequence,
                    pCommand->m_cApsSequence);
        return false;
    }
    uint16_t iCommandLength = pCommand->m_pData ? pCommand->m_iDataLength : 0;
    if (m_iLength != iCommandLength)
    {
        pLog->Write(27, "%s message length doesn't match, frame: %d, command: %d", sTag, m_iLength, iCommandLength);
        return false;
    }
    if (m_iLength > 0 && memcmp(m_pPayload, pCommand->m_pData, m_iLength) != 0)
    {
        pLog->Write(27, "%s message doesn't match, frame: %s, command: %s", sTag,
                    ZigbeeMsg2String(m_iLength, m_pPayload).c_str(),
                    ZigbeeMsg2String(iCommandLength, pCommand->m_pData).c_str());
        return false;
    }
    return true;
}
}  // namespace HX

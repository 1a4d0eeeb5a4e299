#include "ZWave/Link/ZWaveFrame.h"

#include <stdlib.h>
#include <string.h>

#include <utility>
#include <vector>

#include "IOUtils.h"
#include "ZWave/ZWaveNumbers.h"

namespace HX
{
std::atomic<int> ZWaveFrame::g_FrameID{0};

ZWaveFrame::ZWaveFrame(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                       unsigned int iDataLen, uint8_t cFunctionID, int iExpectedReply)
    : m_iFrameID(g_FrameID++),
      m_sName(strdup(sName ? sName : "")),
      m_pData(nullptr),
      m_iDataLen(0),
      m_cFunctionID(cFunctionID),
      m_iExpectedReply(iExpectedReply),
      m_cType(cType),
      m_pRes(nullptr),
      m_pReq(nullptr),
      m_bValid(false),
      m_bDone(false),
      m_bGotAck(false),
      m_bAbort(false),
      m_cFailure(0),
      m_bPoll(false),
      m_bDeleteAfterDispatch(true),
      m_bSecure(false),
      m_pHost(pHost),
      m_pZWaveNode(nullptr),
      m_iRetries(0)
{
    if (pData)
        SetData(pData, iDataLen);
}

ZWaveFrame::~ZWaveFrame()
{
    free(m_sName);
    delete[] m_pData;
    delete m_pRes;
    delete m_pReq;
}

void ZWaveFrame::SetData(const uint8_t* pData, unsigned int iDataLen)
{
    delete[] m_pData;
    m_pData = nullptr;
    m_iDataLen = 0;
    if (!pData || iDataLen == 0)
        return;
    m_pData = new uint8_t[iDataLen];
    memcpy(m_pData, pData, iDataLen);
    m_iDataLen = iDataLen;
}

bool ZWaveFrame::MatchesResponse(ZWaveFrame* pFrame)
{
    if (!pFrame || pFrame->m_cType != ZWAVE_TYPE_RESPONSE || pFrame->GetFunctionID() != GetFunctionID())
        return false;
    return pFrame->m_bValid;
}

bool ZWaveFrame::MatchesRequest(ZWaveFrame* pFrame)
{
    if (!pFrame || pFrame->m_cType != ZWAVE_TYPE_REQUEST || pFrame->GetFunctionID() != GetFunctionID())
        return false;
    return pFrame->m_bValid;
}

bool ZWaveFrame::ValidResponse(const ZWaveFrame* pRes, const char* sWhat, std::string& sError)
{
    if (pRes && pRes->m_bValid && pRes->m_cType == ZWAVE_TYPE_RESPONSE && pRes->m_cFunctionID == GetFunctionID())
        return true;
    sError = std::string(pRes ? "malformed " : "no ") + sWhat;
    return false;
}

uint8_t ZWaveFrame::NextCallbackID(std::atomic<uint8_t>& cCounter)
{
    // Compare-and-swap, so that two threads taking ids at once get different ones and the counter
    // never holds 0.
    uint8_t cSeen = cCounter.load();
    for (;;)
    {
        const uint8_t cTake = cSeen ? cSeen : 1;
        const uint8_t cNext = cTake == 255 ? 1 : uint8_t(cTake + 1);
        if (cCounter.compare_exchange_weak(cSeen, cNext))
            return cTake;
    }
}
unsigned int ZWaveFrame::SecretAt(const uint8_t* pCommand, unsigned int iLength)
{
    if (!pCommand)
        return iLength;
    unsigned int iAt = 0;
    // A few wrappers deep at most: a command does not nest further in practice.
    for (int iDepth = 0; iDepth < 4 && iAt + 2 <= iLength; ++iDepth)
    {
        const uint8_t cClass = pCommand[iAt], cCommand = pCommand[iAt + 1];
        if (cClass == COMMAND_CLASS_CRC_16_ENCAP && cCommand == CRC_16_ENCAP)
            iAt += 2;                                    // CRC-16: the checksum trails the command
        else if (cClass == COMMAND_CLASS_MULTI_CHANNEL && cCommand == MULTI_CHANNEL_CMD_ENCAP)
            iAt += 4;                                    // Multi Channel: source and destination endpoint
        else if (cClass == COMMAND_CLASS_MULTI_CHANNEL && cCommand == MULTI_INSTANCE_CMD_ENCAP)
            iAt += 3;                                    // Multi Instance: the instance
        else if (cClass == COMMAND_CLASS_NOTIFICATION && cCommand == NOTIFICATION_REPORT && iAt + 9 < iLength &&
                 pCommand[iAt + 8] >= 2)
            iAt += 9;                                    // Notification: event parameters may embed a
                                                         // User Code Report, with the code entered
        else
        {
            const bool bSecret =
                (cClass == COMMAND_CLASS_USER_CODE && (cCommand == USER_CODE_SET || cCommand == USER_CODE_REPORT)) ||
                (cClass == COMMAND_CLASS_SECURITY && cCommand == SECURITY_NETWORK_KEY_SET);
            // An Entry Control Notification carries the typed code or tag after its four header
            // bytes (sequence, data type, event type, length).
            if (cClass == COMMAND_CLASS_ENTRY_CONTROL && cCommand == ENTRY_CONTROL_NOTIFICATION)
                return iAt + 6 < iLength ? iAt + 6 : iLength;
            // Everything after class and command goes, the CRC-16 trailer included: a checksum
            // over a short code gives the code away.
            return bSecret && iAt + 2 < iLength ? iAt + 2 : iLength;
        }
    }
    return iLength;
}

namespace
{
// Where the command lies in a frame's data (after the function id): its offset, or iDataLen when
// the frame carries none. *piCommandLen: its length, cut to what the data holds.
unsigned int CommandOf(uint8_t cType, uint8_t cFunctionID, const uint8_t* pData, unsigned int iDataLen,
                       bool bOutgoing, unsigned int* piCommandLen)
{
    *piCommandLen = 0;
    if (cType != ZWAVE_TYPE_REQUEST || !pData)
        return iDataLen;
    unsigned int iLengthAt = iDataLen;
    if (bOutgoing)
    {
        if (cFunctionID == FUNC_ID_ZW_SEND_DATA || cFunctionID == FUNC_ID_ZW_SEND_DATA_ROUTED ||
            cFunctionID == FUNC_ID_ZW_REPLICATION_SEND_DATA)
            iLengthAt = 1;                               // node, length, command
        else if (cFunctionID == FUNC_ID_ZW_SEND_DATA_BRIDGE)
            iLengthAt = 2;                               // source, destination, length, command
        else if (cFunctionID == FUNC_ID_ZW_SEND_DATA_MULTI && iDataLen > 0)
            iLengthAt = 1u + pData[0];                   // count, nodes, length, command
    }
    else if (cFunctionID == FUNC_ID_APPLICATION_COMMAND_HANDLER)
        iLengthAt = 2;                                   // status, source, length, command
    else if (cFunctionID == FUNC_ID_APPLICATION_COMMAND_HANDLER_BRIDGE)
        iLengthAt = 3;                                   // status, destination, source, length, command
    if (iLengthAt >= iDataLen)
        return iDataLen;
    const unsigned int iAt = iLengthAt + 1;
    const unsigned int iHeld = iDataLen - iAt;
    *piCommandLen = pData[iLengthAt] < iHeld ? pData[iLengthAt] : iHeld;
    return iAt;
}

// The secret span [first, last) of a frame's data, or (iDataLen, iDataLen).
std::pair<unsigned int, unsigned int> SecretSpan(uint8_t cType, uint8_t cFunctionID, const uint8_t* pData,
                                                 unsigned int iDataLen, bool bOutgoing)
{
    unsigned int iCommandLen = 0;
    const unsigned int iAt = CommandOf(cType, cFunctionID, pData, iDataLen, bOutgoing, &iCommandLen);
    if (iAt >= iDataLen)
        return {iDataLen, iDataLen};
    const unsigned int iSecret = ZWaveFrame::SecretAt(pData + iAt, iCommandLen);
    if (iSecret >= iCommandLen)
        return {iDataLen, iDataLen};
    return {iAt + iSecret, iAt + iCommandLen};
}

// Hexadecimal of pBytes with each span of listSpans shown as one "***".
std::string MaskedHex(const uint8_t* pBytes, unsigned int iLength,
                      const std::vector<std::pair<unsigned int, unsigned int>>& listSpans)
{
    std::string s;
    unsigned int iFrom = 0;
    auto append = [&s](const std::string& sPart) {
        if (sPart.empty())
            return;
        if (!s.empty())
            s += ' ';
        s += sPart;
    };
    for (const auto& span : listSpans)
    {
        append(IOUtils::FormatHexBuffer(pBytes + iFrom, span.first - iFrom));
        append("***");
        iFrom = span.second;
    }
    append(IOUtils::FormatHexBuffer(pBytes + iFrom, iLength - iFrom));
    return s;
}
}  // namespace

std::string ZWaveFrame::DataLogText(uint8_t cType, uint8_t cFunctionID, const uint8_t* pData, unsigned int iDataLen,
                                    bool bOutgoing)
{
    if (!pData)
        return std::string();
    const auto span = SecretSpan(cType, cFunctionID, pData, iDataLen, bOutgoing);
    if (span.first >= iDataLen)
        return IOUtils::FormatHexBuffer(pData, iDataLen);
    return MaskedHex(pData, iDataLen, {span});
}

std::string ZWaveFrame::LineLogText(const uint8_t* pBytes, unsigned int iLength, bool bOutgoing, const char* sColour)
{
    if (!pBytes)
        return std::string();
    std::vector<std::pair<unsigned int, unsigned int>> listSpans;
    unsigned int i = 0;
    while (i + 3 < iLength)
    {
        if (pBytes[i] != ZWAVE_SOF)
        {
            ++i;                                         // ACK, NAK, CAN or noise
            continue;
        }
        // SOF, length (type, function, data, checksum), type, function, data: possibly cut short.
        const unsigned int iFrameLen = pBytes[i + 1];
        const unsigned int iDataAt = i + 4;
        const unsigned int iDataLen = iFrameLen >= 3 ? iFrameLen - 3 : 0;
        const unsigned int iHeld = iDataAt <= iLength ? iLength - iDataAt : 0;
        const unsigned int iSeen = iDataLen < iHeld ? iDataLen : iHeld;
        const auto span = SecretSpan(pBytes[i + 2], pBytes[i + 3], pBytes + iDataAt, iSeen, bOutgoing);
        if (span.first < iSeen)
            listSpans.push_back({iDataAt + span.first, iDataAt + span.second});
        i += iFrameLen + 2 > 1 ? iFrameLen + 2 : 1;
    }
    if (listSpans.empty())
        return IOUtils::FormatHexAsciiBuffer(pBytes, iLength, sColour);
    return MaskedHex(pBytes, iLength, listSpans);
}
}  // namespace HX

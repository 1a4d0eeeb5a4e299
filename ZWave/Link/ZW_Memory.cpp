#include "ZWave/Link/ZW_Memory.h"

namespace HX
{
std::atomic<uint8_t> ZW_MemoryPutByte::g_cNextCallbackID{1};
std::atomic<uint8_t> ZW_MemoryPutBuffer::g_cNextCallbackID{1};

namespace
{
// A put's answers: the response's return value, or the callback's id.
void ReadPutReply(uint8_t cType, const uint8_t* pData, unsigned int iDataLen, uint8_t& cReturnValue,
                  uint8_t& cCallbackID, bool& bValid)
{
    if (!pData)
        return;
    if (cType == ZWAVE_TYPE_RESPONSE && iDataLen == 1)
    {
        cReturnValue = pData[0];
        bValid = true;
    }
    else if (cType == ZWAVE_TYPE_REQUEST && iDataLen >= 1)
    {
        cCallbackID = pData[0];
        bValid = true;
    }
}
}  // namespace

ZW_MemoryGetID::ZW_MemoryGetID(ZWaveLinkHost* pHost, const char* sName)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_MEMORY_GET_ID, REPLY_ACK_RESPONSE)
{
}

ZW_MemoryGetID::ZW_MemoryGetID(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                               const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_MEMORY_GET_ID, REPLY_ACK_RESPONSE)
{
    if (!pData || iDataLen < 5)
        return;
    m_iHomeID = (uint32_t(pData[0]) << 24) | (uint32_t(pData[1]) << 16) | (uint32_t(pData[2]) << 8) | pData[3];
    m_cNodeID = pData[4];
    m_bValid = true;
}

void ZW_MemoryGetID::BuildData()
{
    SetData(nullptr, 0);
}

bool ZW_MemoryGetID::IsSuccess(std::string& sError)
{
    return ValidResponse(m_pRes, "home id", sError);
}

int ZW_MemoryGetID::ReplyWaitMs()
{
    return 1000;
}

ZW_MemoryGetByte::ZW_MemoryGetByte(ZWaveLinkHost* pHost, const char* sName, uint16_t iOffset)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_MEMORY_GET_BYTE, REPLY_ACK_RESPONSE), m_iOffset(iOffset)
{
}

ZW_MemoryGetByte::ZW_MemoryGetByte(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                   const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_MEMORY_GET_BYTE, REPLY_ACK_RESPONSE)
{
    if (pData && cType == ZWAVE_TYPE_RESPONSE && iDataLen)
    {
        SetData(pData, iDataLen);
        m_bValid = true;
    }
}

void ZW_MemoryGetByte::BuildData()
{
    const uint8_t a[2] = {uint8_t(m_iOffset >> 8), uint8_t(m_iOffset & 0xFF)};
    SetData(a, 2);
}

ZW_MemoryPutByte::ZW_MemoryPutByte(ZWaveLinkHost* pHost, const char* sName, uint16_t iOffset,
                                   uint8_t cValue)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_MEMORY_PUT_BYTE, REPLY_ACK_RESPONSE),
      m_iOffset(iOffset),
      m_cValue(cValue),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
}

ZW_MemoryPutByte::ZW_MemoryPutByte(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                   const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_MEMORY_PUT_BYTE, REPLY_ACK_RESPONSE)
{
    ReadPutReply(cType, pData, iDataLen, m_cReturnValue, m_cCallbackID, m_bValid);
}

void ZW_MemoryPutByte::BuildData()
{
    // The module's put-byte takes no callback id, although one is taken for every frame.
    const uint8_t a[3] = {uint8_t(m_iOffset >> 8), uint8_t(m_iOffset & 0xFF), m_cValue};
    SetData(a, 3);
}

int ZW_MemoryPutByte::AckWaitMs()
{
    return 5000;
}

ZW_MemoryGetBuffer::ZW_MemoryGetBuffer(ZWaveLinkHost* pHost, const char* sName, uint16_t iOffset,
                                       uint8_t cLength)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_MEMORY_GET_BUFFER, REPLY_ACK_RESPONSE),
      m_iOffset(iOffset), m_cLength(cLength)
{
}

ZW_MemoryGetBuffer::ZW_MemoryGetBuffer(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                       const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_MEMORY_GET_BUFFER, REPLY_ACK_RESPONSE)
{
    if (pData && cType == ZWAVE_TYPE_RESPONSE && iDataLen)
    {
        SetData(pData, iDataLen);
        m_bValid = true;
    }
}

void ZW_MemoryGetBuffer::BuildData()
{
    const uint8_t a[3] = {uint8_t(m_iOffset >> 8), uint8_t(m_iOffset & 0xFF), m_cLength};
    SetData(a, 3);
}

ZW_MemoryPutBuffer::ZW_MemoryPutBuffer(ZWaveLinkHost* pHost, const char* sName, uint16_t iOffset,
                                       uint8_t cLength, const uint8_t* pData)
    : ZWaveFrame(pHost, sName, ZWAVE_TYPE_REQUEST, nullptr, 0, FUNC_ID_MEMORY_PUT_BUFFER),
      m_iOffset(iOffset),
      m_cLength(pData ? cLength : 0),
      m_cCallbackID(NextCallbackID(g_cNextCallbackID))
{
    if (pData)
        m_vectBuffer.assign(pData, pData + cLength);
}

ZW_MemoryPutBuffer::ZW_MemoryPutBuffer(ZWaveLinkHost* pHost, const char* sName, uint8_t cType,
                                       const uint8_t* pData, unsigned int iDataLen)
    : ZWaveFrame(pHost, sName, cType, nullptr, 0, FUNC_ID_MEMORY_PUT_BUFFER)
{
    ReadPutReply(cType, pData, iDataLen, m_cReturnValue, m_cCallbackID, m_bValid);
}

void ZW_MemoryPutBuffer::BuildData()
{
    std::vector<uint8_t> v = {uint8_t(m_iOffset >> 8), uint8_t(m_iOffset & 0xFF), 0, m_cLength};
    v.insert(v.end(), m_vectBuffer.begin(), m_vectBuffer.end());
    v.push_back(m_cCallbackID);
    SetData(v.data(), (unsigned int)v.size());
}

int ZW_MemoryPutBuffer::ExpectedReply()
{
    // A module that refuses the write (response 0) sends no callback.
    auto* pResponse = dynamic_cast<ZW_MemoryPutBuffer*>(m_pRes);
    if (pResponse && pResponse->m_bValid && pResponse->m_cReturnValue == 0)
        return REPLY_ACK_RESPONSE;
    return REPLY_ACK_RESPONSE_CALLBACK;
}

int ZW_MemoryPutBuffer::AckWaitMs()
{
    return 5000;
}
}  // namespace HX

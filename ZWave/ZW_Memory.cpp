#include "ZWave/ZW_Memory.h"

#include "NotBuilt.h"

namespace HX
{
ZW_MemoryGetID::ZW_MemoryGetID(ZWaveJobHandler* pZWaveJobHandler, const char* sName)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x20)
{
    HX_NOT_BUILT("ZW_MemoryGetID::ZW_MemoryGetID");
}

ZW_MemoryGetID::ZW_MemoryGetID(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                               const uint8_t* pData,
                               unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x20)
{
    HX_NOT_BUILT("ZW_MemoryGetID::ZW_MemoryGetID");
}

void ZW_MemoryGetID::BuildData()
{
    HX_NOT_BUILT("ZW_MemoryGetID::BuildData");
}

uint8_t ZW_MemoryGetID::GetFunctionID()
{
    HX_NOT_BUILT("ZW_MemoryGetID::GetFunctionID");
    return m_cFunctionID;
}

int ZW_MemoryGetID::ExpectedReply()
{
    HX_NOT_BUILT("ZW_MemoryGetID::ExpectedReply");
    return 0;
}

int ZW_MemoryGetID::ReplyWaitMs()
{
    HX_NOT_BUILT("ZW_MemoryGetID::ReplyWaitMs");
    return 20000;
}

ZW_MemoryGetByte::ZW_MemoryGetByte(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint16_t iOffset)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x21)
{
    HX_NOT_BUILT("ZW_MemoryGetByte::ZW_MemoryGetByte");
}

ZW_MemoryGetByte::ZW_MemoryGetByte(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                   const uint8_t* pData,
                                   unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x21)
{
    HX_NOT_BUILT("ZW_MemoryGetByte::ZW_MemoryGetByte");
}

void ZW_MemoryGetByte::BuildData()
{
    HX_NOT_BUILT("ZW_MemoryGetByte::BuildData");
}

uint8_t ZW_MemoryGetByte::GetFunctionID()
{
    HX_NOT_BUILT("ZW_MemoryGetByte::GetFunctionID");
    return m_cFunctionID;
}

int ZW_MemoryGetByte::ExpectedReply()
{
    HX_NOT_BUILT("ZW_MemoryGetByte::ExpectedReply");
    return 0;
}

std::atomic<uint8_t> ZW_MemoryPutByte::g_cNextCallbackID{1};

ZW_MemoryPutByte::ZW_MemoryPutByte(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint16_t iOffset,
                                   uint8_t cValue)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x22)
{
    HX_NOT_BUILT("ZW_MemoryPutByte::ZW_MemoryPutByte");
}

ZW_MemoryPutByte::ZW_MemoryPutByte(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                   const uint8_t* pData,
                                   unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x22)
{
    HX_NOT_BUILT("ZW_MemoryPutByte::ZW_MemoryPutByte");
}

void ZW_MemoryPutByte::BuildData()
{
    HX_NOT_BUILT("ZW_MemoryPutByte::BuildData");
}

uint8_t ZW_MemoryPutByte::GetFunctionID()
{
    HX_NOT_BUILT("ZW_MemoryPutByte::GetFunctionID");
    return m_cFunctionID;
}

int ZW_MemoryPutByte::ExpectedReply()
{
    HX_NOT_BUILT("ZW_MemoryPutByte::ExpectedReply");
    return 0;
}

int ZW_MemoryPutByte::AckWaitMs()
{
    HX_NOT_BUILT("ZW_MemoryPutByte::AckWaitMs");
    return 2000;
}

ZW_MemoryGetBuffer::ZW_MemoryGetBuffer(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint16_t iOffset,
                                       uint8_t cLength)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x23)
{
    HX_NOT_BUILT("ZW_MemoryGetBuffer::ZW_MemoryGetBuffer");
}

ZW_MemoryGetBuffer::ZW_MemoryGetBuffer(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                       const uint8_t* pData,
                                       unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x23)
{
    HX_NOT_BUILT("ZW_MemoryGetBuffer::ZW_MemoryGetBuffer");
}

void ZW_MemoryGetBuffer::BuildData()
{
    HX_NOT_BUILT("ZW_MemoryGetBuffer::BuildData");
}

uint8_t ZW_MemoryGetBuffer::GetFunctionID()
{
    HX_NOT_BUILT("ZW_MemoryGetBuffer::GetFunctionID");
    return m_cFunctionID;
}

int ZW_MemoryGetBuffer::ExpectedReply()
{
    HX_NOT_BUILT("ZW_MemoryGetBuffer::ExpectedReply");
    return 0;
}

std::atomic<uint8_t> ZW_MemoryPutBuffer::g_cNextCallbackID{1};

ZW_MemoryPutBuffer::ZW_MemoryPutBuffer(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint16_t iOffset,
                                       uint8_t cLength, const uint8_t* pData)
    : ZWaveFrame(pZWaveJobHandler, sName, 0, nullptr, 0, 0x24)
{
    HX_NOT_BUILT("ZW_MemoryPutBuffer::ZW_MemoryPutBuffer");
}

ZW_MemoryPutBuffer::ZW_MemoryPutBuffer(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType,
                                       const uint8_t* pData,
                                       unsigned int iDataLen)
    : ZWaveFrame(pZWaveJobHandler, sName, cType, nullptr, 0, 0x24)
{
    HX_NOT_BUILT("ZW_MemoryPutBuffer::ZW_MemoryPutBuffer");
}

void ZW_MemoryPutBuffer::BuildData()
{
    HX_NOT_BUILT("ZW_MemoryPutBuffer::BuildData");
}

uint8_t ZW_MemoryPutBuffer::GetFunctionID()
{
    HX_NOT_BUILT("ZW_MemoryPutBuffer::GetFunctionID");
    return m_cFunctionID;
}

int ZW_MemoryPutBuffer::ExpectedReply()
{
    HX_NOT_BUILT("ZW_MemoryPutBuffer::ExpectedReply");
    return 0;
}

int ZW_MemoryPutBuffer::AckWaitMs()
{
    HX_NOT_BUILT("ZW_MemoryPutBuffer::AckWaitMs");
    return 2000;
}

}  // namespace HX

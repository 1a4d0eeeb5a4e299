// The module's memory: its home id and node id, and bytes and blocks of its non-volatile memory.
//
// Each class lays out its own request and parses its own answers; the link only moves the bytes.
#ifndef ZWAVE_ZW_MEMORY_H
#define ZWAVE_ZW_MEMORY_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "ZWave/Link/ZWaveFrame.h"

namespace HX
{
class ZWaveCommand;
class ZWaveNode;

// The home id and the controller's own node id. Function 0x20.
class ZW_MemoryGetID : public ZWaveFrame
{
public:
    // The request to send.
    ZW_MemoryGetID(ZWaveLinkHost* pHost, const char* sName);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_MemoryGetID(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                   unsigned int iDataLen);

    void BuildData() override;
    int ReplyWaitMs() override;

    uint32_t m_iHomeID = 0;
    uint8_t m_cNodeID = 0;
    // The request: refuses an answer shorter than home id and node id.
    bool IsSuccess(std::string& sError) override;
};

// One byte of the application memory. Function 0x21.
class ZW_MemoryGetByte : public ZWaveFrame
{
public:
    // The request to send.
    ZW_MemoryGetByte(ZWaveLinkHost* pHost, const char* sName, uint16_t iOffset);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_MemoryGetByte(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                     unsigned int iDataLen);

    void BuildData() override;

    uint16_t m_iOffset = 0;
};

// Writes one byte of the application memory. Function 0x22.
class ZW_MemoryPutByte : public ZWaveFrame
{
public:
    // The request to send.
    ZW_MemoryPutByte(ZWaveLinkHost* pHost, const char* sName, uint16_t iOffset, uint8_t cValue);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_MemoryPutByte(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                     unsigned int iDataLen);

    void BuildData() override;
    int AckWaitMs() override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    uint16_t m_iOffset = 0;
    uint8_t m_cValue = 0;
    uint8_t m_cCallbackID = 0;                               // taken, not sent
    uint8_t m_cReturnValue = 0;
};

// A block of the application memory. Function 0x23.
class ZW_MemoryGetBuffer : public ZWaveFrame
{
public:
    // The request to send.
    ZW_MemoryGetBuffer(ZWaveLinkHost* pHost, const char* sName, uint16_t iOffset, uint8_t cLength);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_MemoryGetBuffer(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                       unsigned int iDataLen);

    void BuildData() override;

    uint16_t m_iOffset = 0;
    uint8_t m_cLength = 0;
};

// Writes a block of the application memory. Function 0x24.
class ZW_MemoryPutBuffer : public ZWaveFrame
{
public:
    // The request to send.
    ZW_MemoryPutBuffer(ZWaveLinkHost* pHost, const char* sName, uint16_t iOffset, uint8_t cLength,
                       const uint8_t* pData);
    // A frame received from the module, parsed from pData/iDataLen.
    ZW_MemoryPutBuffer(ZWaveLinkHost* pHost, const char* sName, uint8_t cType, const uint8_t* pData,
                       unsigned int iDataLen);

    void BuildData() override;
    int ExpectedReply() override;
    int AckWaitMs() override;

    // The next callback id of this class; see ZWaveFrame::NextCallbackID.
    static std::atomic<uint8_t> g_cNextCallbackID;

    uint16_t m_iOffset = 0;
    uint8_t m_cLength = 0;
    std::vector<uint8_t> m_vectBuffer;                       // the bytes to write
    uint8_t m_cCallbackID = 0;
    uint8_t m_cReturnValue = 0;
};

}  // namespace HX

#endif

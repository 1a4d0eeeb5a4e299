#include "LZO.h"

#include <lzo/lzo1x.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <mutex>

#include "LoggerWrapper.h"

namespace
{
bool InitLzo()
{
    static std::once_flag s_once;
    static bool s_bOk = false;
    std::call_once(s_once, [] { s_bOk = lzo_init() == LZO_E_OK; });
    return s_bOk;
}

// The compressor's dictionary. One per thread, so compressions on different threads never share
// it and need no lock; made on a thread's first compression.
lzo_voidp WorkArea()
{
    thread_local std::unique_ptr<lzo_align_t[]> t_pWork;
    if (!t_pWork)
        t_pWork.reset(new lzo_align_t[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t)]);
    return t_pWork.get();
}
}  // namespace

unsigned char* LZO::Compress(unsigned char* pIn, unsigned long iLength, unsigned long* pOutLength)
{
    *pOutLength = 0;
    if (iLength > UINT32_MAX || (pIn == nullptr && iLength != 0) || !InitLzo())
        return nullptr;
    // LZO1X-1's worst case for incompressible input, plus the length prefix.
    const unsigned long iCapacity = iLength + iLength / 16 + 64 + 3;
    unsigned char* pOut = static_cast<unsigned char*>(malloc(4 + iCapacity));
    if (pOut == nullptr)
        return nullptr;
    static const unsigned char s_empty = 0;
    lzo_uint iStream = iCapacity;
    int r = lzo1x_1_compress(pIn ? pIn : &s_empty, iLength, pOut + 4, &iStream, WorkArea());
    if (r != LZO_E_OK)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "LZO::Compress failed result %d", r);
        free(pOut);
        return nullptr;
    }
    pOut[0] = uint8_t(iLength);
    pOut[1] = uint8_t(iLength >> 8);
    pOut[2] = uint8_t(iLength >> 16);
    pOut[3] = uint8_t(iLength >> 24);
    *pOutLength = iStream + 4;
    return pOut;
}

unsigned char* LZO::Decompress(unsigned char* pIn, unsigned long iLength, unsigned long* pOutLength)
{
    *pOutLength = 0;
    if (pIn == nullptr || iLength < 4)
    {
        // Not even a length prefix: nothing to decode.
        HX::LoggerWrapper::GetInstance()->Write(1, "LZO::Decompress corrupt LZO failed result %d size %d",
                                                LZO_E_INPUT_OVERRUN, 0);
        return nullptr;
    }
    const uint32_t n = uint32_t(pIn[0]) | uint32_t(pIn[1]) << 8 | uint32_t(pIn[2]) << 16 | uint32_t(pIn[3]) << 24;
    if (n > kMaxDecodedLength)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "LZO::Decompress corrupt LZO is too big %d", int(n));
        return nullptr;
    }
    if (!InitLzo())
        return nullptr;
    // Zero-filled, one byte more than announced: the data can always be used as a C text.
    unsigned char* pOut = static_cast<unsigned char*>(calloc(size_t(n) + 1, 1));
    if (pOut == nullptr)
        return nullptr;
    // The safe decoder stops at the N bytes announced: a stream that would decode to more is an
    // error, not a write past the buffer.
    lzo_uint iDecoded = n;
    int r = lzo1x_decompress_safe(pIn + 4, iLength - 4, pOut, &iDecoded, nullptr);
    if (r == LZO_E_OK && iDecoded != 0)
    {
        *pOutLength = iDecoded;
        return pOut;
    }
    HX::LoggerWrapper::GetInstance()->Write(1, "LZO::Decompress corrupt LZO failed result %d size %d", r,
                                            int(iDecoded));
    free(pOut);
    return nullptr;
}

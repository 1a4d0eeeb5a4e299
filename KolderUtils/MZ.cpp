#include "MZ.h"

#include <stdlib.h>
#include <zlib.h>

#include "LoggerWrapper.h"

namespace MZ
{
unsigned char* Compress(unsigned char* pData, int iLength, int* piOutLength)
{
    if (piOutLength)
        *piOutLength = 0;
    if ((!pData && iLength != 0) || iLength < 0)
        return nullptr;
    static const unsigned char kEmpty = 0;
    const Bytef* pIn = pData ? pData : &kEmpty;
    uLongf iBound = compressBound(uLong(iLength));
    unsigned char* pOut = static_cast<unsigned char*>(malloc(iBound ? iBound : 1));
    if (!pOut)
        return nullptr;
    int rc = compress2(pOut, &iBound, pIn, uLong(iLength), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
    {
        HX::LoggerWrapper::GetInstance()->Write(1, "MZ::Compress failed %d for %d bytes", rc, iLength);
        free(pOut);
        return nullptr;
    }
    if (piOutLength)
        *piOutLength = int(iBound);
    return pOut;
}
}  // namespace MZ

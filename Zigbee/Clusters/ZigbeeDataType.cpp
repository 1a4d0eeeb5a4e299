#include "Zigbee/Clusters/ZigbeeDataType.h"

#include "LoggerWrapper.h"

namespace HX
{
int ZigbeeDataType::getByteSize(int iType)
{
    if (iType == 0x00 || iType == 0xFF)
        return 0;
    if (iType >= 0x08 && iType <= 0x0F)
        return iType - 0x07;
    if (iType == 0x10)
        return 1;
    if (iType >= 0x18 && iType <= 0x1F)
        return iType - 0x17;
    if (iType >= 0x20 && iType <= 0x27)
        return iType - 0x1F;
    if (iType >= 0x28 && iType <= 0x2F)
        return iType - 0x27;
    switch (iType)
    {
    case 0x30: return 1;
    case 0x31: return 2;
    case 0x38: return 2;
    case 0x39: return 4;
    case 0x3A: return 8;
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x44: return kNeedsData;
    case 0x48:
    case 0x4C:
    case 0x50:
    case 0x51: return kNotSupported;
    case 0xE0:
    case 0xE1:
    case 0xE2: return 4;
    case 0xE8:
    case 0xE9: return 2;
    case 0xEA: return 4;
    case 0xF0: return 8;
    case 0xF1: return 16;
    default: return kUnknownType;
    }
}

int ZigbeeDataType::getByteSize(int iType, const unsigned char* pData, int iAvailable)
{
    if (!pData)
        return kNoData;
    int iSize = getByteSize(iType);
    if (iSize != kNeedsData)
        return iSize;
    if (iType == 0x41 || iType == 0x42)
    {
        if (iAvailable < 1)
            return kNoData;
        return pData[0] == 0xFF ? kInvalidLength : pData[0] + 1;
    }
    if (iType == 0x43 || iType == 0x44)
    {
        if (iAvailable < 2)
            return kNoData;
        int iLength = pData[0] | (pData[1] << 8);
        return iLength == 0xFFFF ? kInvalidLength : iLength + 2;
    }
    return kNotSupported;
}

int ZigbeeDataType::getRecordSpan(int iType, const unsigned char* pData, int iAvailable)
{
    int iSize = getByteSize(iType, pData, iAvailable);
    if (iSize >= 0)
        return iSize;
    if (iSize == kInvalidLength)
        return iType == 0x41 || iType == 0x42 ? 1 : 2;
    return -1;
}

bool ZigbeeDataType::isValid(int iType, int& iSize, const unsigned char* pData, int iAvailable)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    iSize = 0;
    if (!pData)
    {
        pLog->Write(27, "ZigbeeDataType::isValid data null");
        return false;
    }
    int iBytes = getByteSize(iType);
    if (iBytes == kNeedsData)
    {
        pLog->Write(27, "ZigbeeDataType::isValid require data to estimate");
        iBytes = getByteSize(iType, pData, iAvailable);
    }
    if (iBytes < 0 || iBytes > iAvailable)
    {
        pLog->Write(27, "ZigbeeDataType::isValid invalid size %d", iBytes);
        iSize = iBytes < 0 ? iBytes : 0;
        return false;
    }
    iSize = iBytes;
    bool bValid = true;
    if (iType == 0x28)
        bValid = iBytes < 1 || pData[0] != 0x80;
    else if (iType >= 0x29 && iType <= 0x2F)
        bValid = pData[iBytes - 1] != 0x80;
    else if (iType == 0x30 || iType == 0x31 || (iType >= 0xE0 && iType <= 0xE2) || (iType >= 0xE8 && iType <= 0xEA) ||
             iType == 0xF0)
    {
        bValid = false;
        for (int i = 0; i < iBytes; i++)
            if (pData[i] != 0xFF)
                bValid = true;
    }
    pLog->Write(27, "ZigbeeDataType::isValid returning dataType: 0x%02x, size %d", iType, iSize);
    return bValid;
}
}  // namespace HX

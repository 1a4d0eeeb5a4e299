#include "Zigbee/Clusters/ZigbeeDataType.h"

#include "LoggerWrapper.h"

namespace HX
{
int ZigbeeDataType::getByteSize(int iType)
{
    if (iType == ZCL_TYPE_NO_DATA || iType == ZCL_TYPE_UNKNOWN)
        return 0;
    if (iType >= ZCL_TYPE_DATA8 && iType <= ZCL_TYPE_DATA64)
        return iType - ZCL_TYPE_DATA8 + 1;
    if (iType == ZCL_TYPE_BOOLEAN)
        return 1;
    if (iType >= ZCL_TYPE_BITMAP8 && iType <= ZCL_TYPE_BITMAP64)
        return iType - ZCL_TYPE_BITMAP8 + 1;
    if (iType >= ZCL_TYPE_UINT8 && iType <= ZCL_TYPE_UINT64)
        return iType - ZCL_TYPE_UINT8 + 1;
    if (iType >= ZCL_TYPE_INT8 && iType <= ZCL_TYPE_INT64)
        return iType - ZCL_TYPE_INT8 + 1;
    switch (iType)
    {
    case ZCL_TYPE_ENUM8: return 1;
    case ZCL_TYPE_ENUM16: return 2;
    case ZCL_TYPE_SEMI_FLOAT: return 2;
    case ZCL_TYPE_FLOAT: return 4;
    case ZCL_TYPE_DOUBLE: return 8;
    case ZCL_TYPE_OCTET_STRING:
    case ZCL_TYPE_CHAR_STRING:
    case ZCL_TYPE_LONG_OCTET_STRING:
    case ZCL_TYPE_LONG_CHAR_STRING: return kNeedsData;
    case ZCL_TYPE_ARRAY:
    case ZCL_TYPE_STRUCT:
    case ZCL_TYPE_SET:
    case ZCL_TYPE_BAG: return kNotSupported;
    case ZCL_TYPE_TIME_OF_DAY:
    case ZCL_TYPE_DATE:
    case ZCL_TYPE_UTC_TIME: return 4;
    case ZCL_TYPE_CLUSTER_ID:
    case ZCL_TYPE_ATTRIBUTE_ID: return 2;
    case ZCL_TYPE_BACNET_OID: return 4;
    case ZCL_TYPE_IEEE_ADDRESS: return 8;
    case ZCL_TYPE_SECURITY_KEY: return 16;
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
    if (iType == ZCL_TYPE_OCTET_STRING || iType == ZCL_TYPE_CHAR_STRING)
    {
        if (iAvailable < 1)
            return kNoData;
        return pData[0] == 0xFF ? kInvalidLength : pData[0] + 1;
    }
    if (iType == ZCL_TYPE_LONG_OCTET_STRING || iType == ZCL_TYPE_LONG_CHAR_STRING)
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
        return iType == ZCL_TYPE_OCTET_STRING || iType == ZCL_TYPE_CHAR_STRING ? 1 : 2;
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
    if (iType == ZCL_TYPE_INT8)
        bValid = iBytes < 1 || pData[0] != 0x80;
    else if (iType >= ZCL_TYPE_INT16 && iType <= ZCL_TYPE_INT64)
        bValid = pData[iBytes - 1] != 0x80;
    else if (iType == ZCL_TYPE_ENUM8 || iType == ZCL_TYPE_ENUM16 || (iType >= ZCL_TYPE_TIME_OF_DAY && iType <= ZCL_TYPE_UTC_TIME) || (iType >= ZCL_TYPE_CLUSTER_ID && iType <= ZCL_TYPE_BACNET_OID) ||
             iType == ZCL_TYPE_IEEE_ADDRESS)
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

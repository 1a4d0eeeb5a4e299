// HX::ZigbeeDataType: byte sizes and invalid values of the ZCL data types.
#ifndef ZIGBEE_ZIGBEEDATATYPE_H
#define ZIGBEE_ZIGBEEDATATYPE_H

namespace HX
{
// ZCL data type ids (one byte on the air, held in an int).
enum ZigbeeDataTypeEnum
{
    ZCL_TYPE_NO_DATA = 0x00,
    ZCL_TYPE_DATA8 = 0x08,
    ZCL_TYPE_DATA64 = 0x0F,
    ZCL_TYPE_BOOLEAN = 0x10,
    ZCL_TYPE_BITMAP8 = 0x18,
    ZCL_TYPE_BITMAP16 = 0x19,
    ZCL_TYPE_BITMAP32 = 0x1B,
    ZCL_TYPE_BITMAP64 = 0x1F,
    ZCL_TYPE_UINT8 = 0x20,
    ZCL_TYPE_UINT16 = 0x21,
    ZCL_TYPE_UINT24 = 0x22,
    ZCL_TYPE_UINT32 = 0x23,
    ZCL_TYPE_UINT48 = 0x25,
    ZCL_TYPE_UINT64 = 0x27,
    ZCL_TYPE_INT8 = 0x28,
    ZCL_TYPE_INT16 = 0x29,
    ZCL_TYPE_INT24 = 0x2A,
    ZCL_TYPE_INT32 = 0x2B,
    ZCL_TYPE_INT64 = 0x2F,
    ZCL_TYPE_ENUM8 = 0x30,
    ZCL_TYPE_ENUM16 = 0x31,
    ZCL_TYPE_SEMI_FLOAT = 0x38,
    ZCL_TYPE_FLOAT = 0x39,
    ZCL_TYPE_DOUBLE = 0x3A,
    ZCL_TYPE_OCTET_STRING = 0x41,
    ZCL_TYPE_CHAR_STRING = 0x42,
    ZCL_TYPE_LONG_OCTET_STRING = 0x43,
    ZCL_TYPE_LONG_CHAR_STRING = 0x44,
    ZCL_TYPE_ARRAY = 0x48,
    ZCL_TYPE_STRUCT = 0x4C,
    ZCL_TYPE_SET = 0x50,
    ZCL_TYPE_BAG = 0x51,
    ZCL_TYPE_TIME_OF_DAY = 0xE0,
    ZCL_TYPE_DATE = 0xE1,
    ZCL_TYPE_UTC_TIME = 0xE2,
    ZCL_TYPE_CLUSTER_ID = 0xE8,
    ZCL_TYPE_ATTRIBUTE_ID = 0xE9,
    ZCL_TYPE_BACNET_OID = 0xEA,
    ZCL_TYPE_IEEE_ADDRESS = 0xF0,
    ZCL_TYPE_SECURITY_KEY = 0xF1,
    ZCL_TYPE_UNKNOWN = 0xFF,
};

class ZigbeeDataType
{
public:
    ZigbeeDataType() = delete;

    // Results of the size functions besides a size.
    static constexpr int kNoData = -1;         // no value bytes given
    static constexpr int kInvalidLength = -2;  // the length field holds the invalid value
    static constexpr int kNeedsData = -3;      // the size depends on the value bytes
    static constexpr int kUnknownType = -4;    // not a ZCL type
    static constexpr int kNotSupported = -5;   // arrays, structures, sets and bags

    // The fixed byte size of a type, or one of the results above.
    static int getByteSize(int iType);

    // The byte size of the value at pData, reading at most iAvailable bytes of it: the fixed size,
    // or for the string types the length field plus its width. kNoData for a null pointer or
    // fewer bytes than the length field takes.
    static int getByteSize(int iType, const unsigned char* pData, int iAvailable);

    // Whether the value at pData is a valid value of the type; iSize gets its byte size (0 when
    // it cannot be told). A value reaching beyond iAvailable bytes is not valid.
    static bool isValid(int iType, int& iSize, const unsigned char* pData, int iAvailable);

    // How many bytes the value at pData takes in a record, invalid values included (a string
    // whose length field says invalid takes only that field), or -1 when that cannot be told
    // (unknown or unsupported type, too few bytes to read the length field).
    static int getRecordSpan(int iType, const unsigned char* pData, int iAvailable);
};
}  // namespace HX

#endif

// The node's big-endian field conversions that every command class reads and writes values with.
#include <gtest/gtest.h>

#include <vector>

#include "ZWave/Node/ZWaveNode.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_Encodings_test {

namespace
{
using Bytes = std::vector<uint8_t>;
using HX::ZWaveNode;

TEST(ZWaveNodeEncodingsTest, ConvertPtrToSizeReadsEachSizeWithItsOwnSignRule)
{
    const struct
    {
        Bytes data;
        uint8_t cSize;
        int iSigned, iUnsigned;
    } cases[] = {
        {{0xFF, 0xFE}, 2, -2, 65534},
        {{0x7F, 0xFF}, 2, 32767, 32767},
        {{0xFF}, 1, -1, 255},
        {{0x80, 0x12}, 0, -128, 128},              // any other size reads the first byte
        {{0x80, 0x12}, 5, -128, 128},
        {{0xFF, 0xFF, 0xFF}, 3, 16777215, 16777215},  // 24 bits are never sign-extended
        {{0x01, 0x02, 0x03}, 3, 0x010203, 0x010203},
        {{0xFF, 0xFF, 0xFF, 0xFE}, 4, -2, -2},     // 32 bits are two's complement either way
        {{0x80, 0x00, 0x00, 0x00}, 4, INT32_MIN, INT32_MIN},
        {{0x12, 0x34, 0x56, 0x78}, 4, 0x12345678, 0x12345678},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.data) + " size " + std::to_string(c.cSize));
        EXPECT_EQ(ZWaveNode::ConvertPtrToSize(c.data.data(), c.cSize, true), c.iSigned);
        EXPECT_EQ(ZWaveNode::ConvertPtrToSize(c.data.data(), c.cSize, false), c.iUnsigned);
    }
}

TEST(ZWaveNodeEncodingsTest, ConvertPtrToDoubleDividesByThePrecision)
{
    const struct
    {
        Bytes data;
        uint8_t cSize;
        int iPrecision;
        bool bSigned;
        double dValue;
    } cases[] = {
        {{0x00, 0xE1}, 2, 1, true, 22.5},
        {{0x00, 0xE1}, 2, 0, true, 225.0},
        {{0xFF, 0x38}, 2, 2, true, -2.0},
        {{0xFF, 0x38}, 2, 2, false, 653.36},
        {{0x00, 0x01, 0x86, 0xA0}, 4, 3, true, 100.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dValue);
        EXPECT_DOUBLE_EQ(ZWaveNode::ConvertPtrToDouble(c.data.data(), c.cSize, c.iPrecision, c.bSigned), c.dValue);
    }
}

TEST(ZWaveNodeEncodingsTest, ConvertLongToPtrWritesTheLowBytesMostSignificantFirst)
{
    const struct
    {
        long iValue;
        int iSize;
        Bytes expected;  // the whole four-byte buffer afterwards, which starts as EE EE EE EE
    } cases[] = {
        {0x0102, 2, {0x01, 0x02, 0xEE, 0xEE}},
        {0x0102, 1, {0x02, 0xEE, 0xEE, 0xEE}},
        {0x0102, 0, {0x02, 0xEE, 0xEE, 0xEE}},
        {0x0102, 7, {0x02, 0xEE, 0xEE, 0xEE}},
        {0x01020304, 3, {0x02, 0x03, 0x04, 0xEE}},
        {0x01020304, 4, {0x01, 0x02, 0x03, 0x04}},
        {-2, 4, {0xFF, 0xFF, 0xFF, 0xFE}},
        {-2, 2, {0xFF, 0xFE, 0xEE, 0xEE}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.iValue) + " size " + std::to_string(c.iSize));
        Bytes buffer(4, 0xEE);
        ZWaveNode::ConvertLongToPtr(buffer.data(), c.iValue, c.iSize);
        EXPECT_EQ(buffer, c.expected);
        if (c.iSize >= 2 && c.iSize <= 4 && c.iValue >= 0)
        {
            EXPECT_EQ(ZWaveNode::ConvertPtrToSize(buffer.data(), uint8_t(c.iSize), false),
                      c.iValue & (c.iSize == 4 ? 0xFFFFFFFFL : (1L << (8 * c.iSize)) - 1));
        }
    }
}
}  // namespace

}  // namespace hxt_ZWaveNode_Encodings_test

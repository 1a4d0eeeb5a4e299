#include <gtest/gtest.h>

#include <string>

#include "IOUtils.h"

namespace
{
const unsigned char kBytes[] = {0x41, 0x0a, 0x00};
}

TEST(IOUtilsTest, HexBuffer)
{
    EXPECT_EQ(HX::IOUtils::FormatHexBuffer(kBytes, 3), "0x41 0xa 0x0");
    const unsigned char high[] = {0x7f, 0x80, 0xff, 0x10, 0x0d};
    EXPECT_EQ(HX::IOUtils::FormatHexBuffer(high, 5), "0x7f 0x80 0xff 0x10 0xd");
    EXPECT_EQ(HX::IOUtils::FormatHexBuffer(kBytes, 0), "");
    EXPECT_EQ(HX::IOUtils::FormatHexBuffer(nullptr, 3), "");
}

TEST(IOUtilsTest, HexAsciiBufferExactBytes)
{
    const std::string expected = std::string("0x41 0xa 0x0 (") + '\x1b' + "[32;1m" + "A\\n#" + '\x1b' + "[0m)";
    EXPECT_EQ(HX::IOUtils::FormatHexAsciiBuffer(kBytes, 3, "32"), expected);

    const unsigned char mixed[] = {' ', '~', 0x7f, 0x80, 0xff, '\r', 0x1f};
    EXPECT_EQ(HX::IOUtils::FormatHexAsciiBuffer(mixed, 7, "36"),
              std::string("0x20 0x7e 0x7f 0x80 0xff 0xd 0x1f (\x1b[36;1m ~###\\r#\x1b[0m)"));

    EXPECT_EQ(HX::IOUtils::FormatHexAsciiBuffer(kBytes, 0, "32"), "");
    EXPECT_EQ(HX::IOUtils::FormatHexAsciiBuffer(kBytes, 0, ""), "");
    EXPECT_EQ(HX::IOUtils::FormatHexAsciiBuffer(nullptr, 3, "32"), "");
}

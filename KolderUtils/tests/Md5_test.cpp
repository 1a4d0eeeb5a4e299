// The MD5 texts that downloads and the web server's Digest authorisation compare.
#include <gtest/gtest.h>

#include <string>

#include "Md5.h"

namespace
{
TEST(Md5Test, WritesTheDigestAsThirtyTwoLowerCaseHexDigits)
{
    const struct
    {
        std::string sData;
        const char* sExpected;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Md5::Hex(c.sData), c.sExpected) << c.sData;
        char acOut[33];
        Md5::HexInto(acOut, c.sData.data(), c.sData.size());
        EXPECT_STREQ(acOut, c.sExpected) << c.sData;
    }
}
}  // namespace

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <string>

#include "MZ.h"

namespace
{
std::string Inflate(const unsigned char* p, int n, size_t iExpected)
{
    std::string out(iExpected + 1, '\0');
    uLongf iLen = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &iLen, p, uLong(n)) != Z_OK)
        return "<bad stream>";
    out.resize(iLen);
    return out;
}
}  // namespace

TEST(MZTest, CompressesIntoAZlibStreamThatInflates)
{
    for (std::string s : {std::string("{\"devices\":[]}"), std::string(100000, 'x'), std::string()})
    {
        int n = -1;
        unsigned char* p = MZ::Compress(reinterpret_cast<unsigned char*>(&s[0]), int(s.size()), &n);
        ASSERT_NE(p, nullptr);
        ASSERT_GT(n, 2);
        EXPECT_EQ(p[0], 0x78);  // zlib header: deflate, 32 KiB window
        EXPECT_EQ(Inflate(p, n, s.size()), s);
        free(p);
    }
}

TEST(MZTest, RefusesBadArguments)
{
    int n = 5;
    EXPECT_EQ(MZ::Compress(nullptr, 3, &n), nullptr);
    EXPECT_EQ(n, 0);
    unsigned char b = 1;
    EXPECT_EQ(MZ::Compress(&b, -1, &n), nullptr);
}

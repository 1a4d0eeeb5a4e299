#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestJpeg.h"
#include "ThumbnailManager.h"

namespace
{
// The thumbnail of a JPEG, decoded; fails the test when none is made.
cvtest::Decoded Thumbnail(const std::vector<unsigned char>& vJpeg)
{
    storage::ThumbnailManager thumbnails;
    unsigned char* p = nullptr;
    unsigned uSize = 0;
    EXPECT_TRUE(thumbnails.createThumbnail(vJpeg.data(), vJpeg.size(), p, uSize));
    if (!p)
        return {};
    cvtest::Decoded d = cvtest::DecodeJpeg(p, uSize);
    free(p);
    return d;
}
}  // namespace

TEST(ThumbnailManager, LongerSideBecomes256)
{
    struct
    {
        unsigned w, h, tw, th;
    } cases[] = {
        {640, 480, 256, 192}, {480, 640, 192, 256}, {1000, 999, 256, 255}, {300, 300, 256, 256},
        {1920, 1080, 256, 144}, {100, 50, 256, 128},  // a small picture is enlarged
        {3000, 5, 256, 1},                              // never below one pixel
    };
    for (const auto& c : cases)
    {
        const cvtest::Decoded d = Thumbnail(cvtest::MakeJpeg(c.w, c.h));
        EXPECT_EQ(d.uWidth, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(d.uHeight, c.th) << c.w << "x" << c.h;
        EXPECT_EQ(d.iComponents, 3);
    }
    const cvtest::Decoded grey = Thumbnail(cvtest::MakeJpeg(512, 256, 1));
    EXPECT_EQ(grey.uWidth, 256u);
    EXPECT_EQ(grey.uHeight, 128u);
    EXPECT_EQ(grey.iComponents, 1);
}

TEST(ThumbnailManager, KeepsTheColours)
{
    const unsigned char colour[3] = {200, 40, 90};
    const cvtest::Decoded d = Thumbnail(cvtest::MakeJpeg(1000, 700, 3, colour));
    ASSERT_EQ(d.vPixels.size(), 256u * 179 * 3);
    for (size_t i : {size_t(0), d.vPixels.size() / 2 / 3 * 3, d.vPixels.size() - 3})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(d.vPixels[i + c], colour[c], 12) << "pixel " << i / 3 << " channel " << c;
}

TEST(ThumbnailManager, RefusesWhatIsNotAJpegAndLeavesTheOutputs)
{
    const std::vector<unsigned char> vGood = cvtest::MakeJpeg(64, 64);
    const std::string sText = "hello, this is not a picture\n";
    struct
    {
        const char* sWhat;
        const unsigned char* p;
        unsigned uSize;
    } cases[] = {
        {"text", reinterpret_cast<const unsigned char*>(sText.data()), static_cast<unsigned>(sText.size())},
        {"empty", vGood.data(), 0},
        {"null", nullptr, 100},
        {"first 10 bytes of a JPEG", vGood.data(), 10},
    };
    unsigned char sentinel = 0;
    for (const auto& c : cases)
    {
        unsigned char* p = &sentinel;
        unsigned uSize = 4242;
        storage::ThumbnailManager thumbnails;
        EXPECT_FALSE(thumbnails.createThumbnail(c.p, c.uSize, p, uSize)) << c.sWhat;
        EXPECT_EQ(p, &sentinel) << c.sWhat;
        EXPECT_EQ(uSize, 4242u) << c.sWhat;
    }
}

// The infrared code conversions: known vectors, a decoder written here from the published RC5 and
// RC6 mode 0 definitions that every encoded code must decode back, and hostile texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Devices/ProntoCodes.h"

namespace
{
std::vector<unsigned> HexWords(const std::string& s)
{
    std::vector<unsigned> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        words.push_back(static_cast<unsigned>(std::stoul(w, nullptr, 16)));
    return words;
}

// The carrier levels of a raw Pronto code in units of iUnit carrier periods ('1' on, '0' off),
// the once part only, without the lead-out of the last pair; empty when a time is not a whole
// number of units.
std::string Levels(const std::string& sRaw, unsigned iUnit)
{
    const std::vector<unsigned> w = HexWords(sRaw);
    if (w.size() < 4 || w[0] != 0)
        return "";
    const unsigned iPairs = w[2] ? w[2] : w[3];
    if (w.size() != 4 + 2 * iPairs)
        return "";
    std::string s;
    for (unsigned i = 0; i < iPairs; ++i)
    {
        const unsigned iOn = w[4 + 2 * i], iOff = w[5 + 2 * i];
        if (iOn % iUnit)
            return "";
        s.append(iOn / iUnit, '1');
        if (i + 1 < iPairs)
        {
            if (iOff % iUnit)
                return "";
            s.append(iOff / iUnit, '0');
        }
    }
    return s;
}

struct Decoded
{
    bool bOk = false;
    unsigned iSystem = 0, iCommand = 0, iToggle = 0;
};

// RC5: 14 bits, Manchester coded with a 1 as off-then-on; start bit 1, field bit (the inverted
// seventh command bit), toggle, 5 address bits, 6 command bits. The off half of the first start
// bit is silent and does not appear in the code.
Decoded DecodeRC5(const std::string& sRaw)
{
    std::string s = "0" + Levels(sRaw, 32);
    s.resize(28, '0');
    Decoded d;
    unsigned bits = 0;
    for (int i = 0; i < 14; ++i)
    {
        const std::string half = s.substr(2 * i, 2);
        if (half != "01" && half != "10")
            return d;
        bits = (bits << 1) | (half == "01" ? 1u : 0u);
    }
    if (!(bits & 0x2000))
        return d;
    d.iToggle = (bits >> 11) & 1;
    d.iSystem = (bits >> 6) & 0x1F;
    d.iCommand = (bits & 0x3F) | ((bits & 0x1000) ? 0u : 0x40u);
    d.bOk = true;
    return d;
}

// RC6 mode 0 at T = 16 carrier periods: leader 6T on and 2T off, start bit 1, mode bits 000, the
// trailer bit at double width, then 8 address and 8 command bits; a 1 is on-then-off.
Decoded DecodeRC6(const std::string& sRaw)
{
    std::string s = Levels(sRaw, 16);
    s.resize(52, '0');
    Decoded d;
    if (s.compare(0, 16, "1111110010010101") != 0)
        return d;
    const std::string trailer = s.substr(16, 4);
    if (trailer != "1100" && trailer != "0011")
        return d;
    d.iToggle = trailer == "1100";
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        const std::string half = s.substr(20 + 2 * i, 2);
        if (half != "01" && half != "10")
            return d;
        bits = (bits << 1) | (half == "10" ? 1u : 0u);
    }
    d.iSystem = bits >> 8;
    d.iCommand = bits & 0xFF;
    d.bOk = true;
    return d;
}

std::string Form(const char* sType, unsigned iSystem, unsigned iCommand)
{
    char s[64];
    snprintf(s, sizeof(s), "%s 0073 0000 0001 %.4X %.4X", sType, iSystem, iCommand);
    return s;
}

const char kRC5First[] =
    "0000 0073 000D 0000 0020 0020 0020 0020 0040 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 "
    "0020 0020 0020 0020 0020 0040 0020 09B7";
const char kRC5Second[] =
    "0000 0073 000D 0000 0020 0020 0040 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 0020 "
    "0020 0020 0020 0020 0020 0040 0020 09B7";
const char kRC6First[] =
    "0000 0073 0014 0000 0060 0020 0010 0020 0010 0010 0010 0010 0030 0030 0010 0010 0010 0010 0010 0010 0010 0010 "
    "0010 0010 0010 0010 0010 0010 0010 0010 0010 0010 0010 0010 0010 0010 0020 0010 0010 0020 0010 0010 0010 09B7";

class ProntoTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetProntoEncoderForTest(); }
    void TearDown() override { ResetProntoEncoderForTest(); }
};

// Each row runs after the one before it without a reset unless it asks for one: the toggle bit
// and the repeat flag carry over, as they do in the running engine.
struct Vector
{
    bool bReset;  // the first conversion after start
    const char* sForm;
    std::string sRaw;
};

TEST_F(ProntoTest, KnownFormsGiveTheirRawCodesAndTheToggleAlternates)
{
    const std::string sRepeatForm = std::string("0000 0073 0000 000D") + (kRC5First + 19);
    const Vector vectors[] = {
        {true, "5000 0073 0000 0001 0000 0001", kRC5First},
        {false, "5000 0073 0000 0001 0000 0001", kRC5Second},
        {false, "5000 0073 0000 0001 0000 0001", kRC5First},
        {true, "6000 0073 0000 0001 0000 000C", kRC6First},
        // A frequency word of 0 encodes at 36,000 Hz, whose word is 0073 again; the lead-out of
        // 69 ms is 2,484 periods at that carrier.
        {true, "5000 0000 0000 0001 0000 0001", std::string(kRC5First, sizeof(kRC5First) - 5) + "09B4"},
        // A seventh word sets the repeat flag: the pairs go to the repeat part, and stay there for
        // forms without a seventh word.
        {true, "5000 0073 0000 0001 0000 0001 0001", sRepeatForm},
        {false, "5000 0073 0000 0001 0000 0001", std::string("0000 0073 0000 000D") + (kRC5Second + 19)},
        // Out of range or of another form: nothing.
        {true, "5000 0073 0001 0001 0000 0001", ""},
        {true, "5000 0073 0000 0000 0000 0001", ""},
        {true, "5000 0073 0000 0001 0020 0001", ""},
        {true, "5000 0073 0000 0001 0000 0080", ""},
        {true, "5001 0073 0000 0002 0000 0001", ""},
        {true, "6001 0073 0000 0002 0000 0001", ""},
        {true, "6000 0073 0000 0001 0100 0001", ""},
        {true, "6000 0073 0000 0001 0001 0100", ""},
        {true, "0000 0073 0000 0001 0000 0001", ""},
    };
    for (const Vector& v : vectors)
    {
        if (v.bReset)
            ResetProntoEncoderForTest();
        EXPECT_EQ(ConvertRC5_6(v.sForm), v.sRaw) << v.sForm;
    }
}

TEST_F(ProntoTest, EveryRC5CodeDecodesBackToItsSystemCommandAndToggle)
{
    for (unsigned iSystem = 0; iSystem < 32; ++iSystem)
        for (unsigned iCommand = 0; iCommand < 128; ++iCommand)
        {
            const std::string sForm = Form("5000", iSystem, iCommand);
            const std::string sRaw = ConvertRC5_6(sForm);
            const Decoded d = DecodeRC5(sRaw);
            ASSERT_TRUE(d.bOk) << sForm << " -> " << sRaw;
            ASSERT_EQ(d.iSystem, iSystem) << sForm;
            ASSERT_EQ(d.iCommand, iCommand) << sForm;
            // The toggle flips before every conversion: odd conversions after the reset carry 1.
            ASSERT_EQ(d.iToggle, (iSystem * 128 + iCommand + 1) % 2) << sForm;
        }
}

TEST_F(ProntoTest, RC6CodesDecodeBackToTheirSystemCommandAndToggle)
{
    unsigned iConversions = 0;
    for (unsigned iSystem : {0u, 1u, 0x5Au, 0x80u, 0xFFu})
        for (unsigned iCommand : {0u, 1u, 0x0Cu, 0x3Fu, 0xA5u, 0xFFu})
        {
            const std::string sForm = Form("6000", iSystem, iCommand);
            const Decoded d = DecodeRC6(ConvertRC5_6(sForm));
            ++iConversions;
            ASSERT_TRUE(d.bOk) << sForm;
            EXPECT_EQ(d.iSystem, iSystem) << sForm;
            EXPECT_EQ(d.iCommand, iCommand) << sForm;
            EXPECT_EQ(d.iToggle, iConversions % 2) << sForm;
        }
}

struct Gc100Case
{
    const char* sCode;
    bool bOk;
    const char* sGc100;
};

TEST_F(ProntoTest, ProntoToGc100)
{
    const Gc100Case cases[] = {
        {"0000 006D 0002 0000 0157 00AC 0015 0689", true, "38000,2,5,343,172,21,1673"},
        {"0100 006D 0002 0000 0157 00AC 0015 0689", true, "38000,2,5,343,172,21,1673"},
        {"0001 006D 0002 0000 0157 00AC 0015 0689", false, ""},
        // 28 characters are too short to hold a pair.
        {"0000 006D 0001 0000 0157 00A", false, ""},
        // Announcing three pairs but holding two: the two that are there.
        {"0000 006D 0003 0000 0157 00AC 0015 0689", true, "38000,2,7,343,172,21,1673"},
        // Two blanks end the reading like the end of the code does.
        {"0000 006D 0002 0000 0157 00AC  0015 0689", true, "38000,2,5,343,172"},
        // Hostile texts: no carrier, words that are no numbers, garbage, forms too short to encode.
        {"0000 0000 0001 0000 0010 0010", false, ""},
        {"0000 0000 0002 0000 0157 00AC 0015 0689", false, ""},
        {"00G0 006D 0002 0000 0157 00AC 0015 0689", false, ""},
        {"0000 006D 0002 0000 0157 zzzz 0015 0689", false, ""},
        {"0000 006D 0002 0000 0157 12345 0015 0689", false, ""},
        {"5", false, ""},
        {"5000 0073", false, ""},
        {"6000 0073 0000 0001", false, ""},
        {"5000 0073 0000 0001 00x0 0001", false, ""},
        {"", false, ""},
    };
    for (const Gc100Case& c : cases)
    {
        std::string sCode = c.sCode, sGc100 = "left over";
        EXPECT_EQ(ConvertPronto(sCode, sGc100), c.bOk) << c.sCode;
        EXPECT_EQ(sGc100, c.sGc100) << c.sCode;
    }

    std::string sGarbage(5000, 'F');
    for (size_t i = 4; i < sGarbage.size(); i += 5)
        sGarbage[i] = ' ';
    sGarbage.replace(0, 4, "0000");
    // Frequency word FFFF is below 1 kHz; the counts announce 131,070 pairs and the reading stops
    // at the end of the text.
    std::string sGc100;
    EXPECT_TRUE(ConvertPronto(sGarbage, sGc100));
    EXPECT_EQ(sGc100.compare(0, 23, "0,2,131071,65535,65535,"), 0) << sGc100.substr(0, 40);
    EXPECT_EQ(std::count(sGc100.begin(), sGc100.end(), ','), 2 + 996);
    std::string sNoise(3000, '\xff');
    EXPECT_FALSE(ConvertPronto(sNoise, sGc100));
}

TEST_F(ProntoTest, ShortFormsAreReplacedByTheirRawCodeAndConverted)
{
    std::string sCode = "5000 0073 0000 0001 0000 0001", sGc100;
    ASSERT_TRUE(ConvertPronto(sCode, sGc100));
    EXPECT_EQ(sCode, kRC5First);
    // 0x73: 41450 / 115 = 360 -> 36 kHz.
    std::string sExpected = "36000,2,27";
    const std::vector<unsigned> w = HexWords(kRC5First);
    for (size_t i = 4; i < w.size(); ++i)
        sExpected += "," + std::to_string(w[i]);
    EXPECT_EQ(sGc100, sExpected);
}
}  // namespace

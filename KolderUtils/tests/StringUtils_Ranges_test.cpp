// Rounding and the range lists that the device tables and the notification rules are written in.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "StringUtils.h"

namespace
{
TEST(StringUtilsRoundTest, RoundsHalvesAwayFromZeroThroughSixtyFourBits)
{
    const struct
    {
        double dValue;
        int iDecimals;
        double dExpected;
    } cases[] = {
        {2.346, 2, 2.35},
        {2.5, 0, 3.0},
        {-2.5, 0, -3.0},
        {0.4, 0, 0.0},
        {-0.4, 0, 0.0},
        {99.5, 0, 100.0},
        {-1.25, 1, -1.3},
        {21.0, 2, 21.0},
        // Beyond the 32-bit range the value keeps its magnitude: a meter reading of millions.
        {3000000.0, 3, 3000000.0},
        {3000000.0004, 3, 3000000.0},
        {3000000.0006, 3, 3000000.001},
        {-3000000.0006, 3, -3000000.001},
        {2147483.6476, 3, 2147483.648},
        {3e9, 0, 3e9},
        {3e9 + 0.5, 0, 3e9 + 1.0},
        {-3e9 - 0.5, 0, -3e9 - 1.0},
        {123456789012.25, 1, 123456789012.3},
        // Past 2^63 once scaled there is nothing left to round.
        {1e300, 2, 1e300},
        {-1e300, 2, -1e300},
        {INFINITY, 2, INFINITY},
        {-INFINITY, 0, -INFINITY},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.dValue) + " to " + std::to_string(c.iDecimals));
        EXPECT_DOUBLE_EQ(StringUtils::round(c.dValue, c.iDecimals), c.dExpected);
    }
    EXPECT_TRUE(std::isnan(StringUtils::round(NAN, 1)));
}

TEST(StringUtilsRangeListTest, DecimalListsOfThirtyTwoBitValues)
{
    const struct
    {
        const char* sList;
        int iValue;
        bool bContained;
    } cases[] = {
        {"5-9", 5, true},   {"5-9", 7, true},    {"5-9", 9, true},    {"5-9", 4, false},  {"5-9", 10, false},
        {"3,!4", 3, true},  {"3,!4", 0, true},   {"3,!4", 100, true}, {"3,!4", 4, false},
        {"!4", 4, false},   {"!4", 5, true},     {"", 0, false},      {"", 4, false},
        {"9-5", 9, true},   {"9-5", 7, false},   {"9-5", 5, false},   // reversed: only its first bound
        {"12", 12, true},   {"12", 13, false},   {"1,2,300", 300, true}, {"1,,2", 0, false},
        {"18-20,!3", 3, false}, {"18-20,!3", 19, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.sList + "\" " + std::to_string(c.iValue));
        EXPECT_EQ(StringUtils::IsValueContained<int>(c.iValue, c.sList, 'd'), c.bContained);
    }
}

TEST(StringUtilsRangeListTest, HexadecimalListsAndEightBitValues)
{
    for (int i = 25; i <= 32; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(StringUtils::IsValueContained<int>(i, "1A-1F", 'h'), i >= 26 && i <= 31);
        EXPECT_EQ(StringUtils::IsValueContained<uint8_t>(uint8_t(i), "1A-1F", 'h'), i >= 26 && i <= 31);
    }
    // An 8-bit value meets the low 8 bits of a single number or an excluded one, but the full
    // bounds of a range.
    const struct
    {
        const char* sList;
        char cMode;
        uint8_t cValue;
        bool bContained;
    } cases[] = {
        {"FF", 'h', 0xFF, true},     {"!FF", 'h', 0xFF, false},  {"!FF", 'h', 0xFE, true},
        {"256", 'd', 0, true},       {"!260", 'd', 4, false},    {"!260", 'd', 5, true},
        {"250-300", 'd', 255, true}, {"250-300", 'd', 4, false}, {"0A,0C", 'h', 0x0C, true},
        {"0A,0C", 'd', 0x0C, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.sList + "\" " + c.cMode + " " + std::to_string(c.cValue));
        EXPECT_EQ(StringUtils::IsValueContained<uint8_t>(c.cValue, c.sList, c.cMode), c.bContained);
    }
    EXPECT_TRUE(StringUtils::IsInRange<int>(9, "5-9", 'd'));
    EXPECT_FALSE(StringUtils::IsInRange<int>(10, "5-9", 'd'));
    EXPECT_FALSE(StringUtils::IsInRange<int>(5, "5", 'd'));
}
}  // namespace

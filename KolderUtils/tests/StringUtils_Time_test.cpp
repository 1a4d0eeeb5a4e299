#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "KolderClock.h"
#include "KolderRoot.h"
#include "StringUtils.h"

namespace
{
// 2020-05-06 10:20:30 UTC and midnight of that day.
constexpr time_t kUtc102030 = 1588760430;
constexpr time_t kUtcMidnight = 1588723200;

// Sets TZ for one scope and restores the previous zone (and the clocks) afterwards.
class TimeTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tz = getenv("TZ");
        m_bHadTz = tz != nullptr;
        if (m_bHadTz)
            m_sTz = tz;
    }
    void TearDown() override
    {
        if (m_bHadTz)
            setenv("TZ", m_sTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        KolderClock::Reset();
    }
    static void Zone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool m_bHadTz = false;
    std::string m_sTz;
};

// Zones given as POSIX rules, so no zone database is needed; offset is local minus UTC in May.
struct ZoneCase
{
    const char* tz;
    long mayOffset;
};
const ZoneCase kZones[] = {
    {"UTC0", 0},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 2 * 3600},
    {"EST5EDT,M3.2.0,M11.1.0", -4 * 3600},
};

class TempRoot
{
public:
    TempRoot()
    {
        char tmpl[] = "/tmp/stringutils_time_XXXXXX";
        m_sDir = mkdtemp(tmpl);
        KolderRoot::Set(m_sDir);
    }
    ~TempRoot()
    {
        KolderRoot::Set("");
        std::string cmd = "rm -rf " + m_sDir;
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << m_sDir;
    }
    void Write(const std::string& path, const std::string& content)
    {
        std::string full = m_sDir + path;
        std::string cmd = "mkdir -p " + full.substr(0, full.rfind('/'));
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::ofstream(full, std::ios::binary) << content;
    }

private:
    std::string m_sDir;
};

TEST_F(TimeTexts, SqlDateTimeParsesEveryFormAsLocalTime)
{
    struct
    {
        const char* text;
        time_t utcEquivalent;  // the same wall-clock reading taken as UTC
    } cases[] = {
        {"20200506102030", kUtc102030},
        {"2020-05-06 10:20:30", kUtc102030},
        {"2020-05-06T10:20:30+02:00", kUtc102030},  // the zone suffix is ignored
        {"2020-05-06T10:20:30.5", kUtc102030},
        {"2020-5-6 10:20:30", kUtc102030},
        {"2020/05/06 10:20:30", kUtc102030},
        {"2020/05/06T10:20:30", kUtc102030},
        {"2020/05/06 10:20", kUtc102030 - 30},
        {"2020-05-06 10:20", kUtc102030 - 30},
        {"2020-05-06", kUtcMidnight},
        {"2020-05-06 10", kUtcMidnight + 10 * 3600},
        {"2020/05/06", kUtcMidnight},
    };
    for (const ZoneCase& z : kZones)
    {
        Zone(z.tz);
        for (const auto& c : cases)
            EXPECT_EQ(StringUtils::SQLDateTime(std::string(c.text)), c.utcEquivalent - z.mayOffset)
                << c.text << " in " << z.tz;
    }
}

TEST_F(TimeTexts, SqlDateTimeRejects)
{
    Zone("UTC0");
    for (const char* bad : {"2020-05 10:20", "2020-05-06x10:20", "2020/05/06+10:20", "abc", "",
                            "1960-01-01 00:00:00"})
        EXPECT_EQ(StringUtils::SQLDateTime(std::string(bad)), 0) << bad;
    // Past 2038: a 64-bit time, not a wrapped 32-bit one.
    EXPECT_EQ(StringUtils::SQLDateTime(std::string("2100-01-01 00:00:00")), 4102444800);
    EXPECT_EQ(StringUtils::StringToDate("2020-05-06 10:20:30"), 0);
}

TEST_F(TimeTexts, TimeToText)
{
    Zone("UTC0");
    EXPECT_EQ(StringUtils::SQLDateTime(0L), "<Invalid date 0>");
    EXPECT_EQ(StringUtils::SQLDateTime(-5L), "<Invalid date -5>");
    EXPECT_EQ(StringUtils::SQLDateTime(long(kUtc102030)), "2020-05-06 10:20:30");
    EXPECT_EQ(StringUtils::SQLDateTime(4102444800L), "2100-01-01 00:00:00");

    const long t090507 = kUtcMidnight + 9 * 3600 + 5 * 60 + 7;
    EXPECT_EQ(StringUtils::SQLDateTime(t090507), "2020-05-06 09:05:07");
    EXPECT_EQ(StringUtils::AsciiTime(t090507), "2020-05-06 9:05:07");

    Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(StringUtils::SQLDateTime(long(kUtc102030)), "2020-05-06 12:20:30");
    EXPECT_EQ(StringUtils::AsciiTime(t090507), "2020-05-06 11:05:07");

    // 0 means now, read from the system clock.
    KolderClock::Freeze(t090507);
    EXPECT_EQ(StringUtils::AsciiTime(0), "2020-05-06 11:05:07");
    EXPECT_EQ(StringUtils::HourMinute(0, true), "11:05");
}

TEST_F(TimeTexts, HourMinute)
{
    Zone("UTC0");
    struct
    {
        int hour, minute;
        bool h24;
        const char* text;
    } cases[] = {
        {12, 30, false, "12:30am"}, {0, 15, false, "0:15am"}, {0, 5, false, "0:05am"},
        {13, 5, false, "1:05pm"},   {23, 59, false, "11:59pm"}, {13, 5, true, "13:05"},
        {0, 7, true, "0:07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::HourMinute(kUtcMidnight + c.hour * 3600 + c.minute * 60, c.h24), c.text);
}

TEST(StringUtilsTime, DaysAndDurations)
{
    struct
    {
        int day;
        bool flag;
        const char* text;
    } dows[] = {{0, false, "Sun"}, {6, false, "Sat"}, {7, false, ""}, {-1, false, ""}, {0, true, ""}};
    for (const auto& c : dows)
        EXPECT_EQ(StringUtils::GetDow(c.day, c.flag), c.text) << c.day;

    struct
    {
        int seconds;
        const char* text;
    } durations[] = {{5, ":05"}, {65, "1:05"}, {3605, "1:00:05"}, {0, ":00"}, {3600, "1:00:00"},
                     {360000, "100:00:00"}};
    for (const auto& c : durations)
        EXPECT_EQ(StringUtils::SecondsAsTime(c.seconds), c.text) << c.seconds;

    struct
    {
        const char* text;
        int seconds;
    } parsed[] = {{"1:02:03", 3723}, {"5", 5}, {"1::5", 65}, {"", 0}, {"9:1:02:03", 3723},
                  {"2:30", 150}};
    for (const auto& c : parsed)
        EXPECT_EQ(StringUtils::TimeAsSeconds(c.text), c.seconds) << c.text;
}

TEST_F(TimeTexts, ClockTexts)
{
    Zone("UTC0");
    KolderClock::Freeze(kUtcMidnight + 9 * 3600 + 5 * 60 + 7);
    KolderClock::Advance(125);
    EXPECT_EQ(StringUtils::PrecisionTime(), "05/06/20 9:05:07.125");
    EXPECT_EQ(StringUtils::GetTimeInMiliSeconds(), (kUtcMidnight + 9 * 3600 + 5 * 60 + 7) * 1000LL + 125);
    EXPECT_EQ(StringUtils::TimeInMiliSecondsToString(), "1588755907125");
    // A clock not set yet (1970) keeps a two-digit year.
    KolderClock::Freeze(0);
    EXPECT_EQ(StringUtils::PrecisionTime(), "01/01/70 0:00:00.000");
}

TEST_F(TimeTexts, MakeTime)
{
    Zone("UTC0");
    EXPECT_EQ(StringUtils::MakeTime(120, 4, 6, 10, 20, 30), kUtc102030);
    EXPECT_EQ(StringUtils::MakeTime(120, 4, 36, 10, 20, 30), kUtc102030 + 30 * 86400);  // normalised
    EXPECT_EQ(StringUtils::MakeTime(INT_MAX, INT_MAX, 1, 0, 0, 0), -1);
    Zone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(StringUtils::MakeTime(120, 4, 6, 10, 20, 30), kUtc102030 + 4 * 3600);  // summer time
    EXPECT_EQ(StringUtils::MakeTime(120, 0, 6, 10, 20, 30), 1578306030 + 5 * 3600);
}

TEST(StringUtilsFields, TagsValuesAndAddresses)
{
    const std::string markup = "<dev name=\"Lamp\" id=\"42\" open=\"x>";
    EXPECT_EQ(StringUtils::GetTag(markup, "id"), "42");
    EXPECT_EQ(StringUtils::GetTag(markup, "name"), "Lamp");
    EXPECT_EQ(StringUtils::GetTag(markup, "nope"), "");
    EXPECT_EQ(StringUtils::GetTag(markup, "open"), "");

    struct
    {
        const char* s;
        const char* name;
        const char* delims;
        const char* value;
    } values[] = {
        {"A=1;b=2", "a", nullptr, "1"},
        {"A=1;b=2", "c", nullptr, "def"},
        {"a=1; b=2", "b", nullptr, "def"},  // two delimiters in a row end the search
        {"a=1;b=", "b", nullptr, ""},
        {"a:1|b:2", "B", ":|", "2"},
        {"x&y", "x", "&", "y"},
        {"", "a", nullptr, "def"},
    };
    for (const auto& c : values)
        EXPECT_EQ(StringUtils::ParseValueFromString(c.s, c.name, "def", c.delims), c.value)
            << c.s << " " << c.name;
    EXPECT_EQ(StringUtils::ParseIntFromString("x=5", "X", 0), 5);
    EXPECT_EQ(StringUtils::ParseIntFromString("y=5", "X", -1), -1);
    EXPECT_EQ(StringUtils::ParseIntFromString("a b;c=12x", "C", -1), 12);

    struct
    {
        const char* s;
        const char* address;
        int port;
    } addresses[] = {{"host:8080", "host", 8080}, {"host", "host", 80}, {"host:", "host", 80},
                     {":9", "", 9}, {"h:x", "h", 0}};
    for (const auto& c : addresses)
    {
        std::string address = "old";
        int port = -1;
        StringUtils::AddressAndPortFromString(c.s, 80, address, port);
        EXPECT_EQ(address, c.address) << c.s;
        EXPECT_EQ(port, c.port) << c.s;
    }

    struct
    {
        const char* url;
        const char* base;
    } urls[] = {{"https://example.org/a/b", "https://example.org"},
                {"HTTP://h:8080/x", "HTTP://h:8080"},
                {"host/x", "host"},
                {"host", "host"},
                {"http://", "http://"}};
    for (const auto& c : urls)
        EXPECT_EQ(StringUtils::BaseUrl(c.url), c.base) << c.url;
    EXPECT_EQ(StringUtils::BaseUrl(nullptr), "");
}

TEST(StringUtilsFields, NamesWithNumbers)
{
    struct
    {
        const char* s;
        bool ok;
        const char* base;
        long number;
    } cases[] = {{"Lamp 3", true, "Lamp", 3},        {"My Lamp 12", true, "My Lamp", 12},
                 {"Lamp -2", true, "Lamp", -2},      {"Lamp 3a", false, "Lamp 3a", 0},
                 {"Lamp", false, "Lamp", 0},         {"Lamp ", false, "Lamp ", 0},
                 {"Lamp +", false, "Lamp +", 0}};
    for (const auto& c : cases)
    {
        std::string base = "old";
        long number = 77;
        EXPECT_EQ(StringUtils::GetBaseAndNumber(c.s, base, number), c.ok) << c.s;
        EXPECT_EQ(base, c.base) << c.s;
        EXPECT_EQ(number, c.number) << c.s;
    }
    EXPECT_EQ(StringUtils::GetNewName("Lamp", 3), "Lamp 4");
    EXPECT_EQ(StringUtils::GetNewName("Lamp", LONG_MAX), "Lamp 9223372036854775808");
}

TEST(StringUtilsFields, CommandLineArguments)
{
    struct
    {
        std::string line;
        std::vector<std::string> args;
        int next;
    } cases[] = {
        {"cmd -a \"b c\" d", {"cmd", "-a", "b c", "d"}, 0},
        {"a b & c d", {"a", "b"}, 6},
        {"a\nb", {"a"}, 2},
        {"", {}, 0},
        {"   ", {}, 0},
        {"  a  ", {"a"}, 0},
        {"\"x\\\" y\" z", {"x\\\" y", "z"}, 0},  // an escaped quote stays, backslash and all
        {"\"abc", {"\"abc"}, 0},                 // no blank and no closing quote: not quoted
        {"\"abc\"", {"abc"}, 0},
        {"\"a b", {"a b"}, 0},                   // quoted up to the end of the text
        {"a&b \rx", {"a&b"}, 5},
        {"\"q\"\nnext", {"q"}, 4},
    };
    for (const auto& c : cases)
    {
        int count = -1;
        int next = -1;
        char** args = StringUtils::ConvertStringToArgs(c.line, count, &next);
        ASSERT_NE(args, nullptr);
        std::vector<std::string> got(args, args + count);
        EXPECT_EQ(got, c.args) << c.line;
        EXPECT_EQ(next, c.next) << c.line;
        EXPECT_EQ(args[count], nullptr);
        StringUtils::FreeArgs(args, count);
    }

    // No fixed limit on the number of arguments.
    std::string many;
    for (int i = 0; i < 600; ++i)
        many += "x" + std::to_string(i) + " ";
    int count = 0;
    char** args = StringUtils::ConvertStringToArgs(many, count);
    ASSERT_EQ(count, 600);
    EXPECT_STREQ(args[599], "x599");
    StringUtils::FreeArgs(args, count);
    StringUtils::FreeArgs(nullptr, 3);
}

TEST(StringUtilsFields, BytesFromText)
{
    struct
    {
        const char* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"01 02 0xFF x1a", {1, 2, 255, 26}},
        {"1-2_3", {1, 2, 3}},
        {"300 -1", {44, 255}},   // low 8 bits; a leading "-" belongs to the number
        {"zz 5", {0, 5}},        // a token that is no number still takes its byte
        {"7 ", {7}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        StringUtils::SelfDeletingDataBlock block;
        block.Alloc(3);
        bool ok = StringUtils::ConvertStringToBinary(c.text, &block);
        EXPECT_EQ(ok, !c.bytes.empty()) << c.text;
        ASSERT_EQ(block.m_dwSize, c.bytes.size()) << c.text;
        EXPECT_EQ(std::vector<unsigned char>(block.m_pBlock, block.m_pBlock + block.m_dwSize), c.bytes)
            << c.text;
    }
    StringUtils::SelfDeletingDataBlock block;
    EXPECT_TRUE(block.Alloc(0));
    EXPECT_EQ(block.m_pBlock, nullptr);
    EXPECT_FALSE(StringUtils::ConvertStringToBinary(nullptr, &block));
    EXPECT_FALSE(StringUtils::ConvertStringToBinary("1", nullptr));
}

TEST(StringUtilsFields, SmallFormats)
{
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> m;
    EXPECT_EQ(StringUtils::StateTokensHtml(m), "");
    m[{"b", "k2"}] = {"v2", "x"};
    m[{"a", "k1"}] = {"v1", "y"};
    m[{"a", "k0"}] = {"v0", "z"};
    EXPECT_EQ(StringUtils::StateTokensHtml(m), "k0=v0 k1=v1 k2=v2");

    EXPECT_EQ(StringUtils::makeUpPlayerAddressFromPlayerId(0x0a0b0c0d), "00:00:0a:0b:0c:0d");
    EXPECT_EQ(StringUtils::makeUpPlayerAddressFromPlayerId(0), "00:00:00:00:00:00");
    EXPECT_EQ(StringUtils::makeUpPlayerAddressFromPlayerId(0xffffffff), "00:00:ff:ff:ff:ff");

    struct
    {
        const char* text;
        int width;
        std::vector<std::string> lines;
    } wraps[] = {
        {"the quick brown fox", 10, {"the quick", "brown fox"}},
        {"abc def", 7, {"abc def"}},
        {"abcdefghijkl x", 5, {"abcde", "fghij", "kl x"}},
        {"  a   b  ", 3, {"a b"}},
        {"", 4, {}},
    };
    for (const auto& c : wraps)
    {
        std::vector<std::string> lines = {"before"};
        StringUtils::BreakIntoLines(c.text, &lines, c.width);
        std::vector<std::string> want = {"before"};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(lines, want) << c.text;
    }
}

TEST(StringUtilsFields, ModelFromBoardFiles)
{
    {
        TempRoot root;
        std::string model = "untouched";
        EXPECT_EQ(StringUtils::GetModel(&model), 999);  // neither file
        EXPECT_EQ(model, "untouched");

        root.Write("/proc/cpuinfo", "system type\t\t: X\nmachine\t\t\t: Ferrox board\nother: y\n");
        EXPECT_EQ(StringUtils::GetModel(&model), 33);
        EXPECT_EQ(model, "Ferrox board");

        root.Write("/proc/diag/model", "Ferrox-500 rev B\r\nmore");
        EXPECT_EQ(StringUtils::GetModel(&model), 34);  // the model file wins
        EXPECT_EQ(model, "Ferrox-500 rev B");
        EXPECT_EQ(StringUtils::GetModel(nullptr), 34);

        root.Write("/proc/diag/model", "Widget 9\n");
        EXPECT_EQ(StringUtils::GetModel(&model), 999);
        EXPECT_EQ(model, "Widget 9");

        model = "untouched";
        root.Write("/proc/diag/model", "");  // opened but empty: no fallback
        EXPECT_EQ(StringUtils::GetModel(&model), 999);
        EXPECT_EQ(model, "untouched");
    }
    {
        TempRoot root;
        root.Write("/proc/cpuinfo", "processor\t: 0\nmodel name\t: Some CPU\n");
        std::string model = "untouched";
        EXPECT_EQ(StringUtils::GetModel(&model), 999);  // no "machine" line
        EXPECT_EQ(model, "untouched");
    }
}
}  // namespace

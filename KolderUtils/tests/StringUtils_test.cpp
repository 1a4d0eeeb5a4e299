#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "KolderRoot.h"
#include "StringUtils.h"

namespace
{
std::string Hex(const std::string& s)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s)
    {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& h)
{
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// Runs a python3 script over inputs handed as hexadecimal arguments; the script prints one line
// per input (hexadecimal output, or "ERR"). Returns the lines.
std::vector<std::string> PythonOracle(const std::string& script, const std::vector<std::string>& inputs)
{
    char path[] = "/tmp/stringutils_oracle_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    fputs(script.c_str(), f);
    fclose(f);
    std::string cmd = std::string(HX_PYTHON3) + " " + path;
    for (const std::string& in : inputs)
        cmd += " x" + Hex(in);  // "x" keeps an empty input a real argument
    std::vector<std::string> lines;
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    char buf[65536];
    while (p != nullptr && fgets(buf, sizeof(buf), p) != nullptr)
    {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    if (p != nullptr)
    {
        EXPECT_EQ(pclose(p), 0);
    }
    unlink(path);
    return lines;
}

// Texts that cover every byte value (the zero byte apart where noted), plain words and marks.
std::vector<std::string> OracleInputs(bool withZero)
{
    std::vector<std::string> v = {"", "a b&c", "~", "hello world", "x=1;y=2?z#w",
                                  "'()*-./:_", "!\"$%+,<=>@[\\]^`{|}", "caf\xc3\xa9", "\x7f\x80\xff"};
    for (int start = withZero ? 0 : 1; start < 256; start += 32)
    {
        std::string s;
        for (int b = start; b < start + 32 && b < 256; ++b)
            s += static_cast<char>(b);
        v.push_back(s);
    }
    return v;
}
}  // namespace

TEST(StringUtils, TokenizeWithPosition)
{
    const std::string s = "a,,b";
    unsigned pos = 0;
    EXPECT_EQ(StringUtils::Tokenize(s, ",", pos), "a");
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(StringUtils::Tokenize(s, ",", pos), "");
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(StringUtils::Tokenize(s, ",", pos), "b");
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(StringUtils::Tokenize(s, ",", pos), "");
    EXPECT_EQ(pos, 5u);

    struct Case
    {
        std::string s, delims;
        bool whole;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a,b", ", ", false, {"a", "b"}},   // two characters: each separates
        {"a, b", ", ", true, {"a", "b"}},   // whole: the text ", " separates
        {"a,b,", ",", false, {"a", "b"}},   // a trailing delimiter gives no empty token
        {"a::b", "::", true, {"a", "b"}},
        {"abc", "", true, {"abc"}},         // an empty delimiter text separates nothing
        {"abc", "", false, {"abc"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> got;
        unsigned p = 0;
        for (int guard = 0; p < c.s.size() && guard < 100; ++guard)
            got.push_back(StringUtils::Tokenize(c.s, c.delims, p, c.whole));
        EXPECT_EQ(got, c.tokens) << c.s << " / " << c.delims;
    }
}

TEST(StringUtils, TokenizeIntoListAndQueue)
{
    std::vector<std::string> list = {"keep"};
    StringUtils::Tokenize(",a,,b,", ",", list);
    EXPECT_EQ(list, (std::vector<std::string>{"keep", "a", "b"}));
    list.clear();
    StringUtils::Tokenize("a,b;c", ",;:.", list);  // four delimiters: nothing
    EXPECT_TRUE(list.empty());
    StringUtils::Tokenize("a,b;c:d", ",;:", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c", "d"}));
    list.clear();
    StringUtils::Tokenize(std::string("a,b\0,c", 6), ",", list);  // read up to the zero byte
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));

    std::deque<std::string> q;
    StringUtils::Tokenize("a,,b", ",", q);
    EXPECT_EQ(q, (std::deque<std::string>{"a"}));
    q.clear();
    StringUtils::Tokenize("a,b,c", ",", q, true);
    EXPECT_EQ(q, (std::deque<std::string>{"c", "b", "a"}));
}

TEST(StringUtils, Split)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(StringUtils::Split("a,b,", ","), (V{"a", "b"}));
    EXPECT_EQ(StringUtils::Split(",a", ","), (V{"", "a"}));
    EXPECT_EQ(StringUtils::Split(",a", ",", true), (V{"a"}));
    EXPECT_EQ(StringUtils::Split("a;;b c", "; "), (V{"a", "", "b", "c"}));
    EXPECT_EQ(StringUtils::Split("", ","), V{});
}

TEST(StringUtils, NumberConversions)
{
    EXPECT_EQ(StringUtils::itos(-42), "-42");
    EXPECT_EQ(StringUtils::ltos(-9000000000L), "-9000000000");
    EXPECT_EQ(StringUtils::lltos(-1234567890123LL), "-1234567890123");
    EXPECT_EQ(StringUtils::i64tos(18446744073709551615ULL), "18446744073709551615");
    EXPECT_EQ(StringUtils::itoh(255), "ff");
    EXPECT_EQ(StringUtils::itoh(-1), "ffffffff");

    struct
    {
        const char* in;
        int out;
    } hex[] = {{"ff", 255}, {"0xFF", 255}, {"  1a", 26}, {"zz", 0}, {"", 0}};
    for (const auto& c : hex)
        EXPECT_EQ(StringUtils::htoi(c.in), c.out) << c.in;

    struct
    {
        const char* in;
        unsigned long long out;
    } a64[] = {{"12345678901234", 12345678901234ULL}, {"-5", 0}, {" 5", 0}, {"42abc", 42},
               {"", 0}, {nullptr, 0}, {"99999999999999999999999", 18446744073709551615ULL}};
    for (const auto& c : a64)
        EXPECT_EQ(StringUtils::atoi64(c.in), c.out) << (c.in ? c.in : "null");

    EXPECT_EQ(StringUtils::ftos(2.5, -1), "2.500000");
    EXPECT_EQ(StringUtils::ftos(2.5, 3), "2.500");
    EXPECT_EQ(StringUtils::ftos(3.14159, 2), "3.14");
    EXPECT_EQ(StringUtils::ftos(1e300, 0).size(), 301u);  // longer than any small stack buffer

    EXPECT_EQ(StringUtils::HexByte2Num("7f"), 127);
    EXPECT_EQ(StringUtils::HexByte2Num("80"), -128);
    EXPECT_EQ(StringUtils::HexByte2Num("ff"), -1);
    EXPECT_EQ(StringUtils::HexByte2Num("fz"), 15);
    EXPECT_EQ(StringUtils::HexByte2Num(""), 0);

    EXPECT_EQ(StringUtils::RepeatChar('x', 0), "");
    EXPECT_EQ(StringUtils::RepeatChar('x', -3), "");
    EXPECT_EQ(StringUtils::RepeatChar('x', 3), "xxx");

    const char data[] = {1, 2, '\x80', '\xff'};
    EXPECT_EQ(StringUtils::CalcChecksum(4, data), 1 + 2 - 128 - 1);
}

TEST(StringUtils, FormatCutsAt4095)
{
    std::string big(5000, 'q');
    std::string out = StringUtils::Format("%s", big.c_str());
    EXPECT_EQ(out, big.substr(0, 4095));
    EXPECT_EQ(StringUtils::Format("%d-%s", 7, "x"), "7-x");
}

TEST(StringUtils, CaseAndFilters)
{
    EXPECT_EQ(StringUtils::ToUpper("aZ\xe9-1"), "AZ\xe9-1");
    EXPECT_EQ(StringUtils::ToLower("aZ\xc9-1"), "az\xc9-1");
    EXPECT_EQ(StringUtils::AZ09Only("ab-12", false, true), "ab");
    EXPECT_EQ(StringUtils::AZ09Only("ab-12", true, false), "12");
    EXPECT_EQ(StringUtils::AZ09Only("a\xe9" "b", false, false), "ab");
    EXPECT_EQ(StringUtils::UpperAZ09Only("a-b9"), "AB9");
    EXPECT_EQ(StringUtils::AsciiOnly("a\tb\x7f\x80\xff~ "), "ab~ ");

    struct
    {
        std::string s;
        bool nonAscii;
    } na[] = {{"plain text ~", false}, {"tab\t", true}, {"del\x7f", true}, {"hi\xc3\xa9", true},
              {"", false}};
    for (const auto& c : na)
        EXPECT_EQ(StringUtils::ContainsNonAscii(c.s), c.nonAscii) << Hex(c.s);

    EXPECT_TRUE(StringUtils::OnlyWhiteSpace(""));
    EXPECT_TRUE(StringUtils::OnlyWhiteSpace(" \t\r\n"));
    EXPECT_FALSE(StringUtils::OnlyWhiteSpace(" x "));
    EXPECT_TRUE(StringUtils::OnlyWhiteSpace(std::string(" \0x", 3)));  // up to the zero byte

    std::string t = " \ta b\r\n";
    EXPECT_EQ(StringUtils::TrimSpaces(t), "a b");
    EXPECT_EQ(t, "a b");
    std::string blanks = "    ";
    EXPECT_EQ(StringUtils::TrimSpaces(blanks), "");
    EXPECT_EQ(blanks, "");

    char xml[] = "a\tb#c'!$+^`~\xe9<ok=\"1\"/>@;%&*";
    StringUtils::CleanXml(xml);
    EXPECT_EQ(std::string(xml), "a b c" + std::string(8, ' ') + "<ok=\"1\"/>@;%&*");
}

TEST(StringUtils, CompareAndSearch)
{
    EXPECT_TRUE(StringUtils::StartsWith("Hello", "he", true));
    EXPECT_FALSE(StringUtils::StartsWith("Hello", "he", false));
    EXPECT_TRUE(StringUtils::StartsWith("Hello", "He"));
    EXPECT_FALSE(StringUtils::EndsWith("a", "abc"));
    EXPECT_TRUE(StringUtils::EndsWith("file.LZO", ".lzo", true));
    EXPECT_FALSE(StringUtils::EndsWith("file.LZO", ".lzo", false));

    EXPECT_EQ(StringUtils::CompareNoCase("ABC", "abc"), 0);
    EXPECT_LT(StringUtils::CompareNoCase("abc", "abd"), 0);
    EXPECT_GT(StringUtils::CompareNoCase("b", "A"), 0);
    // Only the first 256 characters count.
    EXPECT_EQ(StringUtils::CompareNoCase(std::string(256, 'a') + "x", std::string(256, 'A') + "y"), 0);

    char data[] = "abcabd";
    EXPECT_EQ(StringUtils::memfind(data, 6, "abd", 3), data + 3);
    EXPECT_EQ(StringUtils::memfind(data, 6, "abe", 3), nullptr);
    EXPECT_EQ(StringUtils::memfind(data, 2, "abc", 3), nullptr);
    EXPECT_EQ(StringUtils::memfind(data, 6, "", 0), data);
}

TEST(StringUtils, Replace)
{
    struct
    {
        std::string s, find, with, out;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not searched again
        {"abc", "x", "y", "abc"},
        {"a-b-c", "-", "", "abc"},
        {"abab", "ab", "ba", "baba"},
        {"abc", "", "x", "abc"},       // an empty search text leaves the text alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::Replace(c.s, c.find, c.with), c.out) << c.s;

    std::string s = "x\"y\"";
    EXPECT_EQ(StringUtils::Replace(&s, "\"", ""), "xy");
    EXPECT_EQ(s, "xy");
    EXPECT_EQ(StringUtils::Replace(static_cast<std::string*>(nullptr), "a", "b"), "");
}

TEST(StringUtils, ReplaceInFile)
{
    char tmpl[] = "/tmp/stringutils_root_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    KolderRoot::Set(tmpl);
    const std::string root = tmpl;
    {
        std::ofstream f(root + "/src.txt", std::ios::binary);
        f << "one two one" << '\0' << "one";
    }
    chmod((root + "/src.txt").c_str(), 0640);

    EXPECT_TRUE(StringUtils::Replace("/src.txt", "/out/deeper/dst.txt", "one", "1"));
    std::ifstream in(root + "/out/deeper/dst.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "1 two 1");  // the text ends at the zero byte
    struct stat st {};
    ASSERT_EQ(stat((root + "/out/deeper/dst.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    EXPECT_FALSE(StringUtils::Replace("/missing.txt", "/x.txt", "a", "b"));

    KolderRoot::Set("");
    std::string cmd = "rm -rf " + root;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(StringUtils, EscapeAndUnEscape)
{
    struct
    {
        std::string raw, escaped;
    } cases[] = {
        {"plain \\ text", "plain \\ text"},
        {"a\tb\rc\nd", "a\\tb\\rc\\nd"},
        {std::string("\x1b\x7f\xe9", 3), "\\1b\\7f\\e9"},
        {std::string("\0", 1), "\\0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::Escape(c.raw), c.escaped) << Hex(c.raw);

    // One digit for values below 16 makes UnEscape read the next character with it.
    EXPECT_EQ(StringUtils::Escape("\x01" "A"), "\\1A");
    EXPECT_EQ(StringUtils::UnEscape("\\1A"), "\x1a");

    EXPECT_EQ(StringUtils::UnEscape("a\\\\b\\tc\\rd\\ne"), "a\\b\tc\rd\ne");
    EXPECT_EQ(StringUtils::UnEscape("\\e9\\7f"), "\xe9\x7f");
    EXPECT_EQ(StringUtils::UnEscape("end\\"), "end\\");
    EXPECT_EQ(StringUtils::UnEscape("\\zzq"), "q");  // two characters taken, no digit, nothing added
    // Bytes of 16 and more round-trip, except the backslash, which Escape leaves as it is.
    std::string all;
    for (int b = 16; b < 256; ++b)
        if (b != '\\')
            all += static_cast<char>(b);
    EXPECT_EQ(StringUtils::UnEscape(StringUtils::Escape(all)), all);
}

TEST(StringUtils, EscapeChars)
{
    struct
    {
        std::string in, out;
    } cases[] = {
        {"a\\tb\\nc", "a\tb\nc"},
        {"a\\\\tb", "a\\tb"},        // an escaped backslash is not read as a tab
        {"\\x41\\x4a", "AJ"},
        {"\\x4A", std::string("\x04", 1) + "A"},  // upper-case digits do not count
        {"\\x7fz", "\x7fz"},
        {"\\\\x41", "A"},            // the marker is undone before the hexadecimal pass
        {"a\\rb", "a\\rb"},          // backslash-r is not decoded
        {"\\xg", "g"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::EscapeChars(c.in), c.out) << c.in;
}

TEST(StringUtils, JsonSqlAndBashEscapes)
{
    EXPECT_EQ(StringUtils::jsonEscape(" a\"b\n "), "a\\\"b");
    EXPECT_EQ(StringUtils::jsonEscape("c:\\x\ty\r/"), "c:\\\\x\\ty\\r/");

    EXPECT_EQ(StringUtils::SQLEscape("it's"), "it\\'s");
    EXPECT_EQ(StringUtils::SQLEscape("say \"hi\""), "say \\\"hi\\\"");
    EXPECT_EQ(StringUtils::SQLEscape("a\\b\\", true), "a\\\\\\\\b\\\\");
    EXPECT_EQ(StringUtils::SQLEscape("a\\b\\", false), "a\\\\b\\\\");
    EXPECT_EQ(StringUtils::SQLEscape(std::string("a'\0'", 4)), "a\\'");

    EXPECT_EQ(StringUtils::BashPatternEscape("a*b?", ""), "a\\*b\\?");
    EXPECT_EQ(StringUtils::BashPatternEscape("a*b?", "*"), "a*b\\?");
    EXPECT_EQ(StringUtils::BashPatternEscape("[x],\\", ""), "\\[x\\]\\,\\\\");
}

TEST(StringUtils, UrlCodingAgainstPython)
{
    EXPECT_EQ(StringUtils::URLEncode("a b&c"), "a%20b%26c");
    EXPECT_EQ(StringUtils::URLEncode("~"), "%7E");
    EXPECT_EQ(StringUtils::HtmlEscape("<a href=\"x\">O'Neil & co</a>"),
              "&lt;a href=&quot;x&quot;&gt;O&#39;Neil &amp; co&lt;/a&gt;");
    EXPECT_EQ(StringUtils::URLDecode("a+b%41"), "a bA");

    // Python's quote keeps "~" unreserved; this system encodes it.
    const std::string encode =
        "import sys, urllib.parse\n"
        "for a in sys.argv[1:]:\n"
        "    b = bytes.fromhex(a[1:])\n"
        "    q = urllib.parse.quote(b, safe=\"'()*-./:_\").replace('~', '%7E')\n"
        "    print(q.encode().hex())\n";
    std::vector<std::string> inputs = OracleInputs(true);
    std::vector<std::string> want = PythonOracle(encode, inputs);
    ASSERT_EQ(want.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(StringUtils::URLEncode(inputs[i]), Unhex(want[i])) << Hex(inputs[i]);

    // Decoding what Python's quote_plus produced (lower-case hex too) gives the bytes back.
    const std::string plus =
        "import re, sys, urllib.parse\n"
        "for i, a in enumerate(sys.argv[1:]):\n"
        "    q = urllib.parse.quote_plus(bytes.fromhex(a[1:]))\n"
        "    if i % 2: q = re.sub('%..', lambda m: m.group(0).lower(), q)\n"
        "    print(q.encode().hex())\n";
    inputs = OracleInputs(false);
    want = PythonOracle(plus, inputs);
    ASSERT_EQ(want.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(StringUtils::URLDecode(Unhex(want[i])), inputs[i]) << want[i];
}

TEST(StringUtils, UrlDecodeOddInput)
{
    struct
    {
        std::string in, out;
    } cases[] = {
        {"a%00b", "a"},    // the result ends at a zero byte
        {"a%zqb", "aqb"},  // the character after "%" is skipped, nothing added
        {"ab%", "ab"},
        {"ab%4", "ab"},
        {"%4g1", "g1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::URLDecode(c.in), c.out) << c.in;
}

TEST(StringUtils, Base64DecodeAgainstPython)
{
    const std::string script =
        "import sys, base64\n"
        "for a in sys.argv[1:]:\n"
        "    print(base64.b64encode(bytes.fromhex(a[1:])).hex())\n";
    std::vector<std::string> inputs = OracleInputs(true);
    for (size_t n = 1; n <= 5; ++n)
        inputs.push_back(std::string(n, '\xfb'));  // every padding length, "+" and "/" digits
    std::vector<std::string> encoded = PythonOracle(script, inputs);
    ASSERT_EQ(encoded.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(StringUtils::Base64Decode(Unhex(encoded[i]).c_str()), inputs[i]) << encoded[i];

    // Texts Python refuses as well give an empty text.
    const std::string strict =
        "import sys, base64, binascii\n"
        "for a in sys.argv[1:]:\n"
        "    try:\n"
        "        print(base64.b64decode(bytes.fromhex(a[1:]), validate=True).hex())\n"
        "    except binascii.Error:\n"
        "        print('ERR')\n";
    std::vector<std::string> bad = {"YQ", "YQ=", "Y", "====", "Y Q==", "YQ==\n", "YW*="};
    std::vector<std::string> verdicts = PythonOracle(strict, bad);
    ASSERT_EQ(verdicts.size(), bad.size());
    for (size_t i = 0; i < bad.size(); ++i)
    {
        EXPECT_EQ(verdicts[i], "ERR") << bad[i];
        EXPECT_EQ(StringUtils::Base64Decode(bad[i].c_str()), "") << bad[i];
    }
    EXPECT_EQ(StringUtils::Base64Decode(nullptr), "");
}

TEST(StringUtils, Xor)
{
    EXPECT_EQ(StringUtils::XOR("secret", ""), "secret");
    std::string mixed("a\0b\xff", 4);
    std::string once = StringUtils::XOR(mixed, "k1");
    EXPECT_EQ(once, std::string("\x0a\x31\x09\xce", 4));
    EXPECT_EQ(StringUtils::XOR(once, "k1"), mixed);
}

// Numbers from outside are clamped, never wrapped: "2147483648" must not become a negative delay.
TEST(StringUtils, BoundedIntClampsInsteadOfWrapping)
{
    const struct
    {
        const char* s;
        int iMin, iMax, iExpected;
    } cases[] = {
        {"42", INT_MIN, INT_MAX, 42},
        {"  -7x", INT_MIN, INT_MAX, -7},
        {"2147483648", INT_MIN, INT_MAX, INT_MAX},
        {"99999999999999999999999", INT_MIN, INT_MAX, INT_MAX},
        {"-2147483649", INT_MIN, INT_MAX, INT_MIN},
        {"4294967297", INT_MIN, INT_MAX, INT_MAX},
        {"abc", INT_MIN, INT_MAX, 0},
        {nullptr, INT_MIN, INT_MAX, 0},
        {"70000", 0, 60000, 60000},
        {"-5", 0, 60000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::BoundedInt(c.s, c.iMin, c.iMax), c.iExpected) << (c.s ? c.s : "null");
}

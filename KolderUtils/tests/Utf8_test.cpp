#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "Utf8.h"

namespace
{
TEST(Utf8, WellFormedAndBrokenSequences)
{
    struct Case
    {
        std::string s;
        bool bValid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\xC3\xA9", true},                  // é
        {"\xE2\x82\xAC", true},              // €
        {"\xF0\x9F\x8F\xA0", true},          // a house
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\xC3\xA9\xFF\xFE", false},         // the request that broke the user data
        {"\xC3", false},                     // truncated
        {"\xE2\x82", false},                 // truncated
        {"\x80", false},                     // continuation without a lead
        {"\xC0\xAF", false},                 // overlong "/"
        {"\xE0\x80\xAF", false},             // overlong "/"
        {"\xF0\x80\x80\xAF", false},         // overlong "/"
        {"\xED\xA0\x80", false},             // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", false},         // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"a\xC3(b", false},                  // a lead followed by ASCII
        {std::string("nul\0inside", 10), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8::IsValid(c.s), c.bValid) << testing::PrintToString(c.s);
}

// Every two-byte text and the three- and four-byte texts around each lead byte's edges agree
// with python3's strict UTF-8 decoder.
TEST(Utf8, AgreesWithPython)
{
    std::vector<std::string> inputs;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            inputs.push_back(std::string{char(a), char(b)});
    for (int lead : {0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5})
        for (int b = 0x70; b < 0xD0; ++b)
            for (int c : {0x41, 0x7F, 0x80, 0xBF, 0xC0})
            {
                inputs.push_back(std::string{char(lead), char(b), char(c)});
                inputs.push_back(std::string{char(lead), char(b), char(c), char(0x80)});
            }
    char path[] = "/tmp/utf8_oracle_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    for (const std::string& s : inputs)
    {
        for (unsigned char c : s)
            fprintf(f, "%02x", c);
        fputc('\n', f);
    }
    fclose(f);
    const std::string sCommand = std::string(HX_PYTHON3) +
                                 " -c 'import sys\n"
                                 "for l in open(sys.argv[1]):\n"
                                 "    b = bytes.fromhex(l.strip())\n"
                                 "    try:\n"
                                 "        b.decode(\"utf-8\"); print(1)\n"
                                 "    except UnicodeDecodeError:\n"
                                 "        print(0)' " +
                                 path;
    FILE* p = popen(sCommand.c_str(), "r");
    ASSERT_NE(p, nullptr);
    size_t i = 0, iMismatches = 0;
    char line[16];
    while (fgets(line, sizeof(line), p) && i < inputs.size())
    {
        const bool bPython = line[0] == '1';
        if (Utf8::IsValid(inputs[i]) != bPython && ++iMismatches < 10)
            ADD_FAILURE() << "disagrees with python on " << testing::PrintToString(inputs[i]);
        ++i;
    }
    pclose(p);
    unlink(path);
    EXPECT_EQ(i, inputs.size());
    EXPECT_EQ(iMismatches, 0u);
}
}  // namespace

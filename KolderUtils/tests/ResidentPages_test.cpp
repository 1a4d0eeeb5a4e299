#include "ResidentPages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
long StatusKb(const char* field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(std::string(field) + ":", 0) == 0)
            return std::stol(line.substr(strlen(field) + 1));
    return -1;
}

// What the process wrote or the loader relocated must survive: a table in writable data, one of
// pointers (relocated at load, then made read-only) and a function pointer taken from a library.
int g_aWritable[4] = {1, 2, 3, 4};
const char* const g_aRelocated[] = {"alpha", "beta", "gamma"};
int Twice(int i)
{
    return 2 * i;
}
int (*const g_pTwice)(int) = Twice;
size_t (*const g_pStrlen)(const char*) = strlen;
}  // namespace

TEST(ResidentPagesTest, DroppedPagesComeBackAndNothingWrittenIsLost)
{
    g_aWritable[2] = 30;
    const long fileBefore = StatusKb("RssFile");
    ASSERT_GT(fileBefore, 0);

    const size_t dropped = ResidentPages::DropCleanFilePages();
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(StatusKb("RssFile"), fileBefore);

    // Code of the program and of its libraries runs again, on this thread and on a new one.
    std::ostringstream out;
    out << std::regex_replace(std::string("a1b22"), std::regex("[0-9]+"), "#");
    EXPECT_EQ(out.str(), "a#b#");
    std::string fromThread;
    std::thread([&] { fromThread = std::to_string(g_pTwice(21)); }).join();
    EXPECT_EQ(fromThread, "42");

    EXPECT_EQ(g_aWritable[0] + g_aWritable[1] + g_aWritable[2] + g_aWritable[3], 37);
    EXPECT_STREQ(g_aRelocated[1], "beta");
    EXPECT_EQ(g_pStrlen(g_aRelocated[2]), 5u);

    // Again, while other threads run library code.
    std::vector<std::thread> busy;
    std::vector<std::string> results(4);
    for (size_t i = 0; i < results.size(); ++i)
        busy.emplace_back([&, i] {
            for (int k = 0; k < 2000; ++k)
                results[i] = std::to_string(k * int(i));
        });
    ResidentPages::DropCleanFilePages();
    for (std::thread& t : busy)
        t.join();
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], std::to_string(1999 * int(i)));
}

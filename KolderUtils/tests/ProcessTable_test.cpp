#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "FileUtils.h"
#include "KolderRoot.h"
#include "ProcessTable.h"

// A "/proc" under a temporary root: the newest process of a name is found, entries that are not
// process ids are passed over, and a name that no process has gives 0.
TEST(ProcessTable, FindsTheNewestProcessOfANameUnderTheRoot)
{
    char sTemplate[] = "/tmp/proctable.XXXXXX";
    ASSERT_NE(mkdtemp(sTemplate), nullptr);
    const std::string sRoot = sTemplate;
    const std::pair<const char*, const char*> entries[] = {
        {"12", "Uplinkd\n"}, {"40", "Uplinkd\n"}, {"7", "other\n"}, {"self", "Uplinkd\n"}, {"99x", "Uplinkd\n"},
    };
    mkdir((sRoot + "/proc").c_str(), 0755);
    for (const auto& e : entries)
    {
        mkdir((sRoot + "/proc/" + e.first).c_str(), 0755);
        std::ofstream(sRoot + "/proc/" + e.first + "/comm") << e.second;
    }
    KolderRoot::Set(sRoot);
    EXPECT_EQ(ProcessTable::FindNewest("Uplinkd"), 40);
    EXPECT_EQ(ProcessTable::FindNewest("other"), 7);
    EXPECT_EQ(ProcessTable::FindNewest("Uplink"), 0);
    EXPECT_EQ(ProcessTable::NameOf(7), "other");
    EXPECT_EQ(ProcessTable::NameOf(8), "");
    EXPECT_EQ(ProcessTable::NameOf(0), "");
    KolderRoot::Set("");
    FileUtils::DelDir(sRoot);
}

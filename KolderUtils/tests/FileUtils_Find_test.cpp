#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "TempLog.h"

namespace
{
class FindTest : public TempLogTest
{
protected:
    void Put(const std::string& sFixed)
    {
        std::filesystem::create_directories(std::filesystem::path(m_sDir + sFixed).parent_path());
        std::ofstream(m_sDir + sFixed) << "x";
    }
    void Link(const std::string& sTarget, const std::string& sFixed)
    {
        std::filesystem::create_symlink(sTarget, m_sDir + sFixed);
    }

    static std::vector<std::string> Sorted(const std::list<std::string>& l)
    {
        std::vector<std::string> v(l.begin(), l.end());
        std::sort(v.begin(), v.end());
        return v;
    }

    std::vector<std::string> Files(const std::string& sFolder, const std::string& sSpec, bool bRecursive = false,
                                   bool bFull = true)
    {
        std::list<std::string> l;
        EXPECT_FALSE(FileUtils::FindFiles(l, sFolder, sSpec, bRecursive, bFull, 0, "", nullptr));
        return Sorted(l);
    }
};
using V = std::vector<std::string>;

TEST_F(FindTest, PatternsMatchNames)
{
    for (const char* s : {"/f/a.XML", "/f/b.xml", "/f/c.json", "/f/.hidden.xml", "/f/d.lzo", "/f/E.LZO",
                          "/f/notlzo", "/f/x[1],y.txt", "/f/x1.txt", "/f/Report2020.csv", "/f/report1.csv"})
        Put(s);
    struct Case
    {
        std::string pattern;
        V out;
    } cases[] = {
        {"*.xml", {"/f/a.XML", "/f/b.xml"}},
        {"*.xml\t*.json", {"/f/a.XML", "/f/b.xml", "/f/c.json"}},
        {".lzo", {"/f/E.LZO", "/f/d.lzo"}},
        {"lzo", {"/f/E.LZO", "/f/d.lzo", "/f/notlzo"}},  // a plain ending matches without the dot too
        {"x[1],y.txt", {"/f/x[1],y.txt"}},               // brackets and commas are literal
        {"Report*", {"/f/Report2020.csv", "/f/report1.csv"}},
        {"", {"/f/E.LZO", "/f/Report2020.csv", "/f/a.XML", "/f/b.xml", "/f/c.json", "/f/d.lzo", "/f/notlzo",
              "/f/report1.csv", "/f/x1.txt", "/f/x[1],y.txt"}},
        {"nothing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Files("/f", c.pattern), c.out) << c.pattern;
}

TEST_F(FindTest, RecursiveSearchWithRelativeAndFullPaths)
{
    Put("/f/a.txt");
    Put("/f/sub/b.txt");
    Put("/f/sub/deeper/c.txt");
    Put("/f/.git/d.txt");
    EXPECT_EQ(Files("/f", "*.txt", true, false), (V{"a.txt", "sub/b.txt", "sub/deeper/c.txt"}));
    EXPECT_EQ(Files("/f/", "*.txt", true, true), (V{"/f/a.txt", "/f/sub/b.txt", "/f/sub/deeper/c.txt"}));
    EXPECT_EQ(Files("/f", "*.txt", false, true), (V{"/f/a.txt"}));

    std::list<std::string> l;
    EXPECT_FALSE(FileUtils::FindDirectories(l, "/f", true, false, 0, "", nullptr));
    EXPECT_EQ(Sorted(l), (V{"sub", "sub/deeper"}));
    l.clear();
    EXPECT_FALSE(FileUtils::FindDirectories(l, "/f", false, true, 0, "", nullptr));
    EXPECT_EQ(Sorted(l), (V{"/f/sub"}));
}

TEST_F(FindTest, MaximumStopsTheSearch)
{
    for (int i = 0; i < 10; ++i)
        Put("/m/f" + std::to_string(i) + ".log");
    std::list<std::string> l;
    EXPECT_TRUE(FileUtils::FindFiles(l, "/m", "*.log", false, true, 5, "", nullptr));
    EXPECT_EQ(l.size(), 6u);
    l.clear();
    EXPECT_FALSE(FileUtils::FindFiles(l, "/m", "*.log", false, true, 0, "", nullptr));
    EXPECT_EQ(l.size(), 10u);
    // Entries held before the call count.
    l.assign(5, "old");
    EXPECT_TRUE(FileUtils::FindFiles(l, "/m", "*.log", false, true, 5, "", nullptr));
    EXPECT_EQ(l.size(), 6u);
}

TEST_F(FindTest, SymlinkLoopEnds)
{
    Put("/f/a.txt");
    Put("/f/sub/b.txt");
    Link(m_sDir + "/f", "/f/sub/up");  // back to an ancestor
    Link("..", "/f/sub/parent");       // the same, relative
    Link(".", "/f/dot");               // a link whose text is a single dot
    Link("missing", "/f/dangling.txt");
    Put("/other/o.txt");
    Link(m_sDir + "/other", "/f/other");
    // Each file is listed once, under whichever path the walk reached it first.
    V names;
    for (const std::string& s : Files("/f", "*.txt", true, false))
        names.push_back(std::filesystem::path(s).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (V{"a.txt", "b.txt", "dangling.txt", "o.txt"}));

    std::list<std::string> l;
    EXPECT_FALSE(FileUtils::FindDirectories(l, "/f", true, false, 0, "", nullptr));
    EXPECT_LE(l.size(), 6u);
}

TEST_F(FindTest, CallersSeenSetIsShared)
{
    Put("/f/a.txt");
    FileUtils::SeenMap seen;
    std::list<std::string> l;
    FileUtils::FindFiles(l, "/f", "", true, true, 0, "", &seen);
    FileUtils::FindFiles(l, "/f", "", true, true, 0, "", &seen);
    EXPECT_EQ(l, (std::list<std::string>{"/f/a.txt"}));
    EXPECT_FALSE(seen.empty());
}

TEST_F(FindTest, ProcAndMissingFoldersGiveNothing)
{
    KolderRoot::Set("");
    std::list<std::string> l;
    EXPECT_TRUE(FileUtils::BlackListedFileSystem("/proc/self"));
    EXPECT_FALSE(FileUtils::FindFiles(l, "/proc", "", true, true, 0, "", nullptr));
    EXPECT_FALSE(FileUtils::FindDirectories(l, "/proc/", true, true, 0, "", nullptr));
    EXPECT_TRUE(l.empty());
    KolderRoot::Set(m_sDir);
    EXPECT_TRUE(FileUtils::BlackListedFileSystem("/no/such/folder"));
    EXPECT_FALSE(FileUtils::FindFiles(l, "/no/such/folder", "", true, true, 0, "", nullptr));
    EXPECT_FALSE(FileUtils::BlackListedFileSystem("/"));
}
}  // namespace

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "FileUtils.h"
#include "TempLog.h"

namespace
{
using Text = std::unique_ptr<char, void (*)(void*)>;

class FileUtilsTest : public TempLogTest
{
protected:
    std::string L(const std::string& s) const { return m_sDir + s; }  // the path on this machine

    void Put(const std::string& sFixed, const std::string& s)
    {
        std::filesystem::create_directories(std::filesystem::path(L(sFixed)).parent_path());
        std::ofstream(L(sFixed), std::ios::binary) << s;
    }

    std::string Get(const std::string& sFixed)
    {
        std::ifstream in(L(sFixed), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool Exists(const std::string& sFixed) { return std::filesystem::exists(std::filesystem::symlink_status(L(sFixed))); }

    // ReadFileIntoBuffer as a text; "<null>" for a null result. iSize gets the size.
    std::string Read(const std::string& sFixed, bool bLzo, uint32_t& iSize)
    {
        iSize = 12345;
        Text p(FileUtils::ReadFileIntoBuffer(sFixed, iSize, bLzo), free);
        if (!p)
            return "<null>";
        EXPECT_EQ(p.get()[iSize], '\0');
        return std::string(p.get(), iSize);
    }

    // Names of the entries of a folder (hidden ones included).
    std::vector<std::string> Entries(const std::string& sFixed)
    {
        std::vector<std::string> v;
        for (auto& e : std::filesystem::directory_iterator(L(sFixed)))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

// ---- Names and paths ----

TEST(FileUtilsNames, PathParts)
{
    struct Case
    {
        const char* in;
        const char* ext;
        const char* noExt;
        const char* base;
    } cases[] = {
        {"/etc/vesk/user_data.json.lzo", "lzo", "/etc/vesk/user_data.json", "/etc/vesk"},
        {"/etc/", "", "/etc/", ""},
        {"/etc", "", "/etc", ""},
        {"name", "", "name", ""},
        {"/a/FILE.XML", "xml", "/a/FILE", "/a"},
        {"/etc/x.d/file", "d/file", "/etc/x", "/etc/x.d"},
        {"/a/b.", "", "/a/b.", "/a"},
        {"/a/b//", "", "/a/b//", "/a"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FileUtils::FindExtension(c.in), c.ext) << c.in;
        EXPECT_EQ(FileUtils::FileWithoutExtension(c.in), c.noExt) << c.in;
        EXPECT_EQ(FileUtils::BasePath(c.in), c.base) << c.in;
    }
}

TEST(FileUtilsNames, FilenameWithoutPath)
{
    struct Case
    {
        const char* in;
        bool keep;
        const char* out;
    } cases[] = {
        {"/a/b/c.txt", false, "c"},
        {"/a/b/c.txt", true, "c.txt"},
        {"/a/name", false, "name"},
        {"/very/long/folder/names/name", false, "name"},
        {"/etc/vesk/", true, "vesk"},
        {"/a/x.tar.gz", false, "x.tar"},
        {"/a/.hidden", false, ""},
        {"/a/b.", false, "b."},
        {"ab", false, "ab"},
        {"/a", true, "/a"},
        {"plain.txt", false, "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileUtils::FilenameWithoutPath(c.in, c.keep), c.out) << c.in << " " << c.keep;
}

TEST(FileUtilsNames, TrailingSlashes)
{
    EXPECT_EQ(FileUtils::IncludeTrailingSlash("/a"), "/a/");
    EXPECT_EQ(FileUtils::IncludeTrailingSlash("/a/"), "/a/");
    EXPECT_EQ(FileUtils::IncludeTrailingSlash("c:\\a\\"), "c:\\a\\");
    EXPECT_EQ(FileUtils::IncludeTrailingSlash(""), "");
    EXPECT_EQ(FileUtils::ExcludeTrailingSlash("/a//"), "/a/");
    EXPECT_EQ(FileUtils::ExcludeTrailingSlash("/a\\"), "/a");
    EXPECT_EQ(FileUtils::ExcludeTrailingSlash(""), "");
}

TEST(FileUtilsNames, ValidFileName)
{
    EXPECT_EQ(FileUtils::ValidFileName("  my/file?  ", false, false), "my file");
    EXPECT_EQ(FileUtils::ValidFileName("  my/file?  ", true, false), "my/file");
    EXPECT_EQ(FileUtils::ValidFileName("a\\b|c<d>e\"f*g`h", false, false), "a b c d e'f'g'h");
    EXPECT_EQ(FileUtils::ValidFileName("it's a:b \"x\"", false, true), "it s a b  x ");
}

TEST(FileUtilsNames, ValidCPPName)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"Living Room: Lamp #2", "Living_Room_Lamp_Num2"},
        {"  _a-b/c.d_  ", "abcd"},
        {"x (y) = z!", "x_y_z"},
        {"a    b", "a_b"},
        {"100% & more+", "100__more"},  // "__" is folded before "%" and "&" go,
        {"\xEF\xBF\xBDok", "ok"},
        {"___", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileUtils::ValidCPPName(c.in), c.out) << c.in;
}

// ---- Writing and reading whole files ----

TEST_F(FileUtilsTest, WriteCreatesFoldersAndReplacesTheFileWhole)
{
    ASSERT_TRUE(FileUtils::WriteBufferIntoFile("/etc/vesk/deep/a.txt", "hello", 5));
    EXPECT_EQ(Get("/etc/vesk/deep/a.txt"), "hello");
    EXPECT_EQ(LinesWith("FileUtils::WriteBufferIntoFile created path /etc/vesk/deep").size(), 1u);

    chmod(L("/etc/vesk/deep/a.txt").c_str(), 0640);
    ASSERT_TRUE(FileUtils::WriteBufferIntoFile("/etc/vesk/deep/a.txt", "hi", 2));
    EXPECT_EQ(Get("/etc/vesk/deep/a.txt"), "hi");
    struct stat st;
    ASSERT_EQ(stat(L("/etc/vesk/deep/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the mode of the replaced file is kept
    EXPECT_EQ(Entries("/etc/vesk/deep"), std::vector<std::string>{"a.txt"});  // no temporary left

    ASSERT_TRUE(FileUtils::WriteBufferIntoFile("/etc/vesk/deep/a.txt", "", 0));
    EXPECT_EQ(Get("/etc/vesk/deep/a.txt"), "");
    EXPECT_FALSE(FileUtils::WriteBufferIntoFile("", "x", 1));
}

TEST_F(FileUtilsTest, WriteThroughALinkReplacesItsTarget)
{
    Put("/data/real.txt", "old");
    std::filesystem::create_symlink(L("/data/real.txt"), L("/data/link.txt"));
    ASSERT_TRUE(FileUtils::WriteTextFile("/data/link.txt", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(L("/data/link.txt")));
    EXPECT_EQ(Get("/data/real.txt"), "new");
}

TEST_F(FileUtilsTest, FailedWriteNeverDeletesTheExistingFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    Put("/ro/keep.txt", "precious");
    chmod(L("/ro/keep.txt").c_str(), 0444);
    chmod(L("/ro").c_str(), 0555);
    EXPECT_FALSE(FileUtils::WriteBufferIntoFile("/ro/keep.txt", "x", 1));
    std::vector<std::string> v{"a"};
    EXPECT_FALSE(FileUtils::WriteVectorToFile("/ro/keep.txt", v));
    chmod(L("/ro").c_str(), 0755);
    EXPECT_EQ(Get("/ro/keep.txt"), "precious");
    EXPECT_EQ(LinesWith("FileUtils::WriteBufferIntoFile cannot write to /ro/keep.txt").size(), 1u);
}

TEST_F(FileUtilsTest, ShortWriteKeepsTheOldFileAndFails)
{
    // Both whole-file writers: the settings writer must not report a write that did not happen.
    const std::string big(10000, 'n');
    std::vector<std::string> lines(100, std::string(100, 'n'));
    const std::function<bool()> writers[] = {
        [&] { return FileUtils::WriteBufferIntoFile("/etc/vesk/user_data.json", big.data(), unsigned(big.size())); },
        [&] { return FileUtils::WriteVectorToFile("/etc/vesk/user_data.json", lines); },
    };
    for (const auto& write : writers)
    {
        Put("/etc/vesk/user_data.json", "old and whole");
        // A file size limit makes the write stop part way, as a full flash would.
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        sighandler_t old = signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = saved;
        lim.rlim_cur = 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        bool ok = write();
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old);
        EXPECT_FALSE(ok);
        EXPECT_EQ(Get("/etc/vesk/user_data.json"), "old and whole");
        EXPECT_EQ(Entries("/etc/vesk"), std::vector<std::string>{"user_data.json"});
    }
}

TEST_F(FileUtilsTest, ReadOnlyFileInAWritableFolderIsReplaced)
{
    Put("/etc/ro.txt", "old");
    chmod(L("/etc/ro.txt").c_str(), 0444);
    ASSERT_TRUE(FileUtils::WriteBufferIntoFile("/etc/ro.txt", "new", 3));
    EXPECT_EQ(Get("/etc/ro.txt"), "new");
}

TEST_F(FileUtilsTest, PidTextAndVector)
{
    ASSERT_TRUE(FileUtils::WritePidIntoFile("/var/run/x.pid"));
    EXPECT_EQ(Get("/var/run/x.pid"), std::to_string(getpid()));

    std::vector<std::string> v{"a=1", "", "b"};
    ASSERT_TRUE(FileUtils::WriteVectorToFile("/new/dir/v.txt", v));
    EXPECT_EQ(Get("/new/dir/v.txt"), "a=1\n\nb\n");

    std::string s = "unchanged";
    EXPECT_FALSE(FileUtils::ReadTextFile("/missing", s));
    EXPECT_EQ(s, "unchanged");
    Put("/t.txt", std::string("ab\0cd", 5));
    ASSERT_TRUE(FileUtils::ReadTextFile("/t.txt", s));
    EXPECT_EQ(s, "ab");
}

TEST_F(FileUtilsTest, ReadFileIntoVectorDropsEmptyLinesAndCarriageReturns)
{
    Put("/c.conf", "a\r\n\r\nb\n\nc");
    std::vector<std::string> v{"old\r"};
    FileUtils::ReadFileIntoVector("/c.conf", v);
    EXPECT_EQ(v, (std::vector<std::string>{"old", "a", "", "b", "c"}));
    FileUtils::ReadFileIntoVector("/missing", v);
    EXPECT_EQ(v.size(), 5u);
}

TEST_F(FileUtilsTest, CatFileIntoBuffer)
{
    for (size_t n : {size_t(0), size_t(5), size_t(1024), size_t(3000)})
    {
        std::string data(n, 'x');
        Put("/cat", data);
        unsigned iSize = 99;
        Text p(FileUtils::CatFileIntoBuffer("/cat", iSize), free);
        EXPECT_EQ(iSize, n);
        EXPECT_EQ(p ? std::string(p.get(), iSize) : std::string(), data);
        EXPECT_EQ(p == nullptr, n == 0);
    }
    unsigned iSize = 99;
    EXPECT_EQ(FileUtils::CatFileIntoBuffer("/none", iSize), nullptr);
    EXPECT_EQ(iSize, 0u);
}

// ---- The ".lzo" twin rule and compressed files ----

TEST_F(FileUtilsTest, TwinRule)
{
    uint32_t iSize;
    ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/d/twin.xml.lzo", "packed", 6));
    EXPECT_EQ(Read("/etc/d/twin.xml", true, iSize), "packed");  // plain missing: the twin
    EXPECT_EQ(iSize, 6u);

    Put("/etc/d/twin.xml", "plain");
    EXPECT_EQ(Read("/etc/d/twin.xml", true, iSize), "plain");  // plain wins
    Put("/etc/d/empty.xml", "");
    ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/d/empty.xml.lzo", "packed", 6));
    EXPECT_EQ(Read("/etc/d/empty.xml", true, iSize), "");  // even when empty
    EXPECT_EQ(iSize, 0u);

    EXPECT_EQ(Read("/etc/d/none.xml", true, iSize), "<null>");
    EXPECT_EQ(iSize, 0u);
    EXPECT_EQ(Read("", true, iSize), "<null>");
    EXPECT_EQ(iSize, 0u);

    // The extension decides, in any case; without the flag the raw container comes back.
    ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/d/UP.LZO", "abc", 3));
    EXPECT_EQ(Read("/etc/d/UP.LZO", true, iSize), "abc");
    EXPECT_EQ(Read("/etc/d/UP.LZO", false, iSize), Get("/etc/d/UP.LZO"));
    EXPECT_EQ(iSize, Get("/etc/d/UP.LZO").size());

    // A missing ".lzo" path is not retried as ".lzo.lzo".
    ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/d/m.lzo.lzo", "abc", 3));
    EXPECT_EQ(Read("/etc/d/m.lzo", true, iSize), "<null>");
}

TEST_F(FileUtilsTest, CorruptContainerIsPutAsideAndNotReadAgain)
{
    struct Case
    {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"", "delete corrupt LZO: /etc/vesk/c.json.lzo size 0"},
        {"abcd", "delete corrupt LZO: /etc/vesk/c.json.lzo size 4"},
        {std::string("\x05\0\0\0garbage!", 12), "LZO::Decompress corrupt LZO failed result"},
        {std::string("\x07\0\0\0\x11\0\0", 7), "LZO::Decompress corrupt LZO failed result 0 size 0"},
        {std::string("\xff\xff\xff\xff\x11\0\0", 7), "LZO::Decompress corrupt LZO is too big"},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove(L("/etc/vesk/c.json.lzo.bad"));
        Put("/etc/vesk/c.json.lzo", c.bytes);
        size_t n = LinesWith(c.message).size();
        uint32_t iSize;
        EXPECT_EQ(Read("/etc/vesk/c.json", true, iSize), "<null>");
        EXPECT_EQ(iSize, 0u);
        EXPECT_EQ(LinesWith(c.message).size(), n + 1) << c.message;
        EXPECT_FALSE(Exists("/etc/vesk/c.json.lzo"));
        EXPECT_EQ(Get("/etc/vesk/c.json.lzo.bad"), c.bytes);
        EXPECT_EQ(Read("/etc/vesk/c.json", true, iSize), "<null>");
    }
    EXPECT_EQ(LinesWith("kept corrupt LZO as /etc/vesk/c.json.lzo.bad").size(), 5u);
}

TEST_F(FileUtilsTest, DecompressFileUnpacksBesideTheArchiveAndEmptiesIt)
{
    Put("/src/dir/one.txt", "1");
    Put("/src/two.txt", "22");
    std::filesystem::create_directories(L("/dl"));
    CommandRunner::Result r =
        CommandRunner::RunTool({"tar", "-C", L("/src"), "-czf", L("/dl/pkg.tgz"), "dir", "two.txt"});
    ASSERT_EQ(r.iExitCode, 0) << r.sErr;
    EXPECT_TRUE(FileUtils::DecompressFile("/dl/pkg.tgz"));
    EXPECT_EQ(Get("/dl/dir/one.txt"), "1");
    EXPECT_EQ(Get("/dl/two.txt"), "22");
    EXPECT_EQ(Get("/dl/pkg.tgz"), "");

    Put("/dl/bad.tgz", "not an archive");
    EXPECT_FALSE(FileUtils::DecompressFile("/dl/bad.tgz"));
    EXPECT_EQ(Get("/dl/bad.tgz"), "not an archive");
    EXPECT_EQ(LinesWith("FileUtils::DecompressFile 0 /dl/pkg.tgz").size(), 1u);
}

// ---- Facts ----

TEST_F(FileUtilsTest, Facts)
{
    Put("/etc/vesk/f.txt", "12345");
    EXPECT_TRUE(FileUtils::FileExists("/etc/vesk/"));
    EXPECT_TRUE(FileUtils::DirExists("/etc/vesk/"));
    EXPECT_TRUE(FileUtils::FileExists("/etc/vesk/f.txt"));
    EXPECT_FALSE(FileUtils::DirExists("/etc/vesk/f.txt"));
    EXPECT_FALSE(FileUtils::FileExists("/"));
    EXPECT_FALSE(FileUtils::DirExists("/"));
    EXPECT_FALSE(FileUtils::FileExists("/nope"));
    EXPECT_EQ(FileUtils::FileSize("/etc/vesk/f.txt"), 5);
    EXPECT_EQ(FileUtils::FileSize64("/etc/vesk/f.txt"), 5);
    EXPECT_EQ(FileUtils::FileSize("/nope"), 0);
    EXPECT_EQ(FileUtils::FileSize64("/nope"), 0);
    EXPECT_GT(FileUtils::FileDate("/etc/vesk/f.txt"), 0);
    EXPECT_EQ(FileUtils::FileDate("/nope"), 0);
    EXPECT_EQ(FileUtils::GetLastModifiedDate("/nope/"), -1);
    EXPECT_EQ(FileUtils::GetLastModifiedDate("/etc/vesk/"), FileUtils::FileDate("/etc/vesk"));
    EXPECT_EQ(FileUtils::GetInode("/nope"), -1);
    struct stat st;
    ASSERT_EQ(stat(L("/etc/vesk/f.txt").c_str(), &st), 0);
    EXPECT_EQ(FileUtils::GetInode("/etc/vesk/f.txt"), int(st.st_ino));
    EXPECT_EQ(FileUtils::GetLastModifiedDateStr("/etc/vesk/f.txt"), "");

    struct timespec times[2] = {{0, 0}, {0, 0}};
    struct tm tm = {};
    tm.tm_year = 2021 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    times[0].tv_sec = times[1].tv_sec = mktime(&tm);
    ASSERT_EQ(utimensat(AT_FDCWD, L("/etc/vesk").c_str(), times, 0), 0);
    EXPECT_EQ(FileUtils::GetLastModifiedDateStr("/etc/vesk/"), "20210304050607");
    EXPECT_EQ(FileUtils::GetLinuxDeviceId("/nope"), 0u);
}

TEST_F(FileUtilsTest, SymlinkDestination)
{
    Put("/l/target", "x");
    std::filesystem::create_symlink("target", L("/l/rel"));
    std::filesystem::create_symlink("/abs/elsewhere", L("/l/abs"));
    EXPECT_EQ(FileUtils::GetSymlincDest("/l/rel"), "/l/target");
    EXPECT_EQ(FileUtils::GetSymlincDest("/l/abs"), "/abs/elsewhere");
    EXPECT_EQ(FileUtils::GetSymlincDest("/l/target"), "");
}

// ---- Folders, files and programs ----

TEST_F(FileUtilsTest, MakeDirAndDelDir)
{
    FileUtils::MakeDir("/a\\b/c");
    EXPECT_TRUE(std::filesystem::is_directory(L("/a/b/c")));
    Put("/a/b/c/f", "x");
    Put("/outside/keep", "x");
    std::filesystem::create_symlink(L("/outside"), L("/a/b/link"));
    EXPECT_TRUE(FileUtils::DelDir("/a"));
    EXPECT_FALSE(Exists("/a"));
    EXPECT_EQ(Get("/outside/keep"), "x");  // links are removed, not followed
    EXPECT_TRUE(FileUtils::DelDir("/"));   // refused, as rm -rf refuses it
    EXPECT_TRUE(Exists("/outside/keep"));
}

TEST_F(FileUtilsTest, DelFileWithAPattern)
{
    for (const char* s : {"/tmp/a.log", "/tmp/B.LOG", "/tmp/.h.log", "/tmp/keep.txt", "/tmp/sub/c.log"})
        Put(s, "x");
    EXPECT_FALSE(FileUtils::DelFile("/tmp/*.log"));
    EXPECT_FALSE(Exists("/tmp/a.log"));
    EXPECT_FALSE(Exists("/tmp/B.LOG"));
    EXPECT_TRUE(Exists("/tmp/.h.log"));
    EXPECT_TRUE(Exists("/tmp/keep.txt"));
    EXPECT_TRUE(Exists("/tmp/sub/c.log"));
    EXPECT_TRUE(FileUtils::DelFile("/tmp/keep.txt"));
    EXPECT_FALSE(FileUtils::DelFile("/tmp/keep.txt"));
    EXPECT_EQ(LinesWith("FileUtils::DelFile /tmp/a.log").size(), 1u);
    EXPECT_FALSE(FileUtils::DelFile("*.log"));  // no folder: nothing is searched
}

TEST_F(FileUtilsTest, PUCopyFile)
{
    Put("/s/empty", "");
    chmod(L("/s/empty").c_str(), 0751);
    ASSERT_TRUE(FileUtils::PUCopyFile("/s/empty", "/t/u/empty"));
    EXPECT_EQ(Get("/t/u/empty"), "");
    struct stat st;
    ASSERT_EQ(stat(L("/t/u/empty").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);

    std::string big(2500000, 'q');
    big[1999999] = 'Z';
    Put("/s/big", big);
    ASSERT_TRUE(FileUtils::PUCopyFile("/s/big", "/t/big"));
    EXPECT_EQ(Get("/t/big"), big);
    EXPECT_FALSE(FileUtils::PUCopyFile("/s/none", "/t/none"));
    EXPECT_FALSE(Exists("/t/none"));
}

TEST_F(FileUtilsTest, ValidateFilePath)
{
    Put("/www/index.html", "x");
    Put("/www/sub/x.html", "x");
    Put("/etc/passwd", "x");
    Put("/wwwx/evil", "x");
    std::filesystem::create_symlink(L("/etc/passwd"), L("/www/leak"));
    struct Case
    {
        std::string req;
        bool ok;
    } cases[] = {
        {"index.html", true}, {"../etc/passwd", false}, {"sub/x.html", false},
        {"missing", false},   {"leak", false},          {"../wwwx/evil", false},
    };
    for (Case& c : cases)
        EXPECT_EQ(FileUtils::ValidateFilePath(c.req, "/www/"), c.ok) << c.req;
    EXPECT_FALSE(LinesWith("FileUtils::ValidateFilePath Attempt to access non authorized path").empty());
    EXPECT_FALSE(LinesWith("Could not find canonical path for request").empty());

    EXPECT_TRUE(FileUtils::VerifyFilePath("/www/a", "/www/"));
    EXPECT_TRUE(FileUtils::VerifyFilePath("/www/a", "/www"));
    EXPECT_FALSE(FileUtils::VerifyFilePath("/www/a/b", "/www/"));
    EXPECT_FALSE(FileUtils::VerifyFilePath("/ww", "/www/"));
}

TEST_F(FileUtilsTest, LaunchProcessInBackgroundRunsWithoutAShell)
{
    // A recording script under the root; the words reach it one by one, nothing is expanded. It
    // writes aside and renames when done, so the record appears only whole.
    Put("/usr/bin/rec.sh",
        "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.part\" && mv \"$0.part\" \"$0.out\"\n");
    chmod(L("/usr/bin/rec.sh").c_str(), 0755);
    EXPECT_FALSE(FileUtils::LaunchProcessInBackground(""));
    ASSERT_TRUE(FileUtils::LaunchProcessInBackground("/usr/bin/rec.sh  one\t$(id) ;x"));
    for (int i = 0; i < 500 && Get("/usr/bin/rec.sh.out").empty(); ++i)
        usleep(10000);
    EXPECT_EQ(Get("/usr/bin/rec.sh.out"), "one\n$(id)\n;x\n");
    EXPECT_FALSE(FileUtils::LaunchProcessInBackground("/usr/bin/not-there"));
}

// Temporary files of killed writes go; those of a live process, and names of another form, stay.
TEST_F(FileUtilsTest, RemoveStaleTemporariesKeepsLiveWritersAndOtherNames)
{
    const std::string sOwn = std::to_string(getpid());
    const std::string sDead = "2147483646";  // above any pid_max: no such process
    const std::pair<std::string, bool> cases[] = {
        {"/etc/vesk/.user_data.json.lzo.new.tmp" + sDead + "_3", false},
        {"/etc/vesk/.zwave_state.tmp" + sDead + "_0", false},
        {"/etc/vesk/.user_data.json.lzo.new.tmp" + sOwn + "_1", true},  // this process is writing it
        {"/etc/vesk/.vesk.conf.tmp1_7", true},                           // pid 1 is alive
        {"/etc/vesk/user_data.json.lzo.tmp" + sDead + "_1", true},       // no leading dot: not ours
        {"/etc/vesk/.user_data.json.lzo.tmp", true},
        {"/etc/vesk/.x.tmp" + sDead + "_1b", true},
        {"/etc/vesk/user_data.json.lzo.tmp", true},
    };
    for (const auto& c : cases)
        Put(c.first, "x");
    EXPECT_EQ(FileUtils::RemoveStaleTemporaries("/etc/vesk/"), 2);
    for (const auto& c : cases)
        EXPECT_EQ(Exists(c.first), c.second) << c.first;
}
}  // namespace

#include <gtest/gtest.h>

#include <vector>

#include "KolderRoot.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_KolderRoot_test {

namespace
{
struct RootGuard
{
    explicit RootGuard(const std::string& s) { KolderRoot::Set(s); }
    ~RootGuard() { KolderRoot::Set(""); }
};
}  // namespace

TEST(KolderRoot, EmptyRootLeavesPathsAlone)
{
    RootGuard g("");
    EXPECT_FALSE(KolderRoot::IsSet());
    EXPECT_EQ(KolderRoot::Path("/etc/vesk/vesk.conf"), "/etc/vesk/vesk.conf");
    EXPECT_EQ(KolderRoot::Strip("/etc/vesk/vesk.conf"), "/etc/vesk/vesk.conf");
}

TEST(KolderRoot, PrefixesAbsolutePathsOnly)
{
    struct Case
    {
        const char* root;
        const char* in;
        const char* out;
    } cases[] = {
        {"/tmp/r", "/etc/vesk/vesk.conf", "/tmp/r/etc/vesk/vesk.conf"},
        {"/tmp/r/", "/var/run/hubrix.pid", "/tmp/r/var/run/hubrix.pid"},
        {"/tmp/r//", "/tmp/log/vesk//signal.log", "/tmp/r/tmp/log/vesk//signal.log"},
        {"/tmp/r", "relative/file", "relative/file"},
        {"/tmp/r", "", ""},
        {"/", "/etc/host_ip", "/etc/host_ip"},
    };
    for (const Case& c : cases)
    {
        RootGuard g(c.root);
        EXPECT_EQ(KolderRoot::Path(c.in), c.out) << c.root << " " << c.in;
    }
}

TEST(KolderRoot, StripIsTheReverseOfPath)
{
    RootGuard g("/tmp/r");
    EXPECT_EQ(KolderRoot::Strip("/tmp/r/etc/vesk"), "/etc/vesk");
    EXPECT_EQ(KolderRoot::Strip("/tmp/r"), "/");
    EXPECT_EQ(KolderRoot::Strip("/tmp/rx/etc"), "/tmp/rx/etc");  // a sibling is not inside
    EXPECT_EQ(KolderRoot::Strip("/etc/vesk"), "/etc/vesk");
}

TEST(KolderRoot, TakeRootArgumentLeavesTheProgramsOwn)
{
    RootGuard g("");
    char sProg[] = "prog", sRoot[] = "--root", sDir[] = "/tmp/r", sA[] = "-d", sB[] = "5";
    char* withRoot[] = {sProg, sRoot, sDir, sA, sB};
    std::vector<char*> args = KolderRoot::TakeRootArgument(5, withRoot);
    EXPECT_EQ(KolderRoot::Get(), "/tmp/r");
    EXPECT_EQ(args, (std::vector<char*>{sProg, sA, sB, nullptr}));

    KolderRoot::Set("");
    char* rootLast[] = {sProg, sA, sRoot};  // "--root" without a value, or not first, is the program's
    args = KolderRoot::TakeRootArgument(3, rootLast);
    EXPECT_FALSE(KolderRoot::IsSet());
    EXPECT_EQ(args, (std::vector<char*>{sProg, sA, sRoot, nullptr}));
    char* onlyRoot[] = {sProg, sRoot};
    EXPECT_EQ(KolderRoot::TakeRootArgument(2, onlyRoot), (std::vector<char*>{sProg, sRoot, nullptr}));
}

}  // namespace hxt_KolderRoot_test

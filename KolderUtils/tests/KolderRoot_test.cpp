#include <gtest/gtest.h>

#include "KolderRoot.h"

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

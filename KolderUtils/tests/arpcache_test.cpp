#include <gtest/gtest.h>

#include <fstream>

#include "TempLog.h"
#include "arpcache.h"

TEST_F(TempLogTest, ArpCacheLookup)
{
    EXPECT_EQ(arpcache_MACfromIP("192.168.1.1"), "");  // no cache file at all
    std::filesystem::create_directories(m_sDir + "/proc/net");
    std::ofstream(m_sDir + "/proc/net/arp")
        << "IP address       HW type     Flags       HW address            Mask     Device\n"
           "192.168.1.10     0x1         0x2         aa:bb:cc:dd:ee:10     *        eth0\n"
           "192.168.1.1      0x1         0x2         00:11:22:33:44:55     *        eth0\n"
           "192.168.1.20     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
           "192.168.1.30     0x1         0x6         66:55:44:33:22:11     *        br0\n";
    struct Case
    {
        const char* ip;
        const char* mac;
    } cases[] = {
        {"192.168.1.1", "00:11:22:33:44:55"},   // not taken for the .10 line before it
        {"192.168.1.10", "aa:bb:cc:dd:ee:10"},
        {"192.168.1.20", ""},                   // still being resolved
        {"192.168.1.30", "66:55:44:33:22:11"},  // permanent entry
        {"192.168.1.2", ""},
        {"", ""},
        {"IP", ""},                             // the title line is not an entry
    };
    for (const Case& c : cases)
        EXPECT_EQ(arpcache_MACfromIP(c.ip), c.mac) << c.ip;
}

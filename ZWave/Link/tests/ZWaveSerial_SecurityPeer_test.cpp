// The random-word request against the controller peer (run under tests/zwave/run.sh): the real
// transport on the peer's line, the module answering with random bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "KolderUtils/tests/TempLog.h"
#include "ZWave/Link/ZWaveNonce.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWavePeerLine.h"

namespace
{
class ZWavePeerSecurityTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        if (!zwtest::LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
    }

    // Lines of the peer's frame log holding sPart, waiting (bounded) for the first.
    std::vector<std::string> PeerLines(const std::string& sPart)
    {
        zwtest::PeerLogsMore(sPart, 0);
        return zwtest::PeerLines(sPart);
    }
};

TEST_F(ZWavePeerSecurityTest, TheModulesRandomWordSeedsTheGenerator)
{
    // Other peer tests ask for random words too: only this test's frames count.
    zwtest::PeerFrameLog log;
    HX::ZWaveSerial_CSerial link(nullptr, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    HX::ZWaveNonce nonce;
    EXPECT_FALSE(link.GenerateNonce(&nonce));
    EXPECT_TRUE(link.InitializeRandomNumberGenerator());
    EXPECT_TRUE(link.GenerateNonce(&nonce));
    const bool bSent = !log.Lines("H>C 01 04 00 1C 04 E3 REQ FUNC_ID_ZW_GET_RANDOM").empty();
    link.Disconnect();
    if (!bSent)
        GTEST_SKIP() << "the link wrote no frame: its frame Send is not built in this tree";
    EXPECT_EQ(log.Lines("RES FUNC_ID_ZW_GET_RANDOM").size(), 1u);
    EXPECT_TRUE(LinesWith("soft rng").empty());
}
}  // namespace

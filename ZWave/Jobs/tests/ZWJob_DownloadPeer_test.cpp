// Learn mode against the controller peer playing an including controller (node 7, outside the
// mock's network): the module's learn-mode callbacks, controller replication, and the S0 key
// exchange as the included node, with the including controller's encryption made by the peer
// (run under tests/zwave/run.sh; skipped otherwise).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "ZWave/Jobs/ZWJob_Download.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/tests/S0Reference.h"
#include "ZWave/tests/ZWaveModulePeerFixture.h"

namespace
{
using namespace zwtest;
using nsJobHandler::Job;

const char kNewKey[] = "[16,32,48,64,80,96,112,128,144,160,176,192,208,224,240,1]";
const std::string kNewKeyBytes = "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\xD0\xE0\xF0\x01";

class ZWaveLearnPeerTest : public ZWaveModulePeerTest
{
protected:
    void TearDown() override
    {
        if (m_bPeer)
            PeerControl("{\"cmd\":\"forget\"}");
        ZWaveModulePeerTest::TearDown();
    }

    // Queues the learn-mode job and waits until learn mode is set.
    void StartLearning()
    {
        auto* pJob = new HX::ZWJob_Download(m_pManagerRun, "download");
        m_iJobID = pJob->m_iJobID;
        PeerFrameLog log;
        ASSERT_TRUE(m_pManagerRun->AddJob(pJob));
        ASSERT_TRUE(WaitFor([&] { return !log.Lines("H>C 01 05 00 50 01 ").empty(); }));
        ASSERT_TRUE(WaitFor([&] { return Status() == Job::JOBSTATUS_WAITING; }));
    }
    // Learn mode started, one replication command answered, learn mode done: node 5 of home
    // 0xD00DF00D.
    void Download()
    {
        // The keys of the network the unit leaves, loaded as at start-up.
        WriteRootFile("/etc/vesk/PK_AccessPoint", "35012345");
        ASSERT_TRUE(WriteKeyFile(m_sDir, zwtest::kNetworkKey));
        ASSERT_TRUE(m_pManagerRun->m_pZWaveSerial->ConfirmSecurity(false));
        StartLearning();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(PeerOk("{\"cmd\":\"learnstatus\",\"status\":1}"));
        ASSERT_TRUE(WaitFor([&] { return Message("Download") == "1|Learn mode started"; }));
        PeerFrameLog log;
        ASSERT_TRUE(PeerOk("{\"cmd\":\"from\",\"node\":7,\"command\":[33,49,1,2,3]}"));
        ASSERT_TRUE(WaitFor([&] { return !log.Lines("H>C 01 03 00 44 ").empty(); })) << "replication answered";
        ASSERT_TRUE(PeerOk("{\"cmd\":\"ids\",\"homeId\":3490574349,\"nodeId\":5}"));
        ASSERT_TRUE(PeerOk("{\"cmd\":\"learnstatus\",\"status\":6,\"node\":5}"));
        ASSERT_TRUE(WaitFor([&] { return m_pManagerRun->m_cNodeID == 5; }));
        ASSERT_TRUE(WaitFor([&] {
            return Message("Download") == "4|SUCCESS! Download complete. Please wait 30 seconds before continuing.";
        }));
    }
    Job::JobStatus Status()
    {
        Job::JobStatus eStatus = Job::JOBSTATUS_QUEUED;
        return StatusOf(m_iJobID, eStatus) ? eStatus : Job::JOBSTATUS_QUEUED;
    }
    bool Done() { return Job::IsDone(Status()); }
    // What the host sent to the including controller, decrypted.
    std::vector<std::string> Heard()
    {
        std::vector<std::string> out;
        json_object* pHeard = Answer("{\"cmd\":\"heard\",\"node\":7}", "heard");
        for (size_t i = 0; pHeard && i < json_object_array_length(pHeard); ++i)
            out.push_back(json_object_get_string(json_object_array_get_idx(pHeard, i)));
        json_object_put(pHeard);
        return out;
    }
    bool HeardCount(const std::string& s, size_t n)
    {
        const std::vector<std::string> heard = Heard();
        return size_t(std::count(heard.begin(), heard.end(), s)) >= n;
    }
    static bool From(const std::string& sCommand, bool bEncrypt, int iNode = 7)
    {
        return PeerOk("{\"cmd\":\"from\",\"node\":" + std::to_string(iNode) + ",\"command\":" + sCommand +
                      ",\"encrypt\":" + (bEncrypt ? "true" : "false") + "}");
    }
    std::string Keys() { return ReadRootFile("/etc/vesk/keys"); }

    int m_iJobID = 0;
};

TEST_F(ZWaveLearnPeerTest, JoiningWithTheKeyExchangeGivesTheNewNodeIdKeysAndAReload)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Download();
    ASSERT_FALSE(HasFatalFailure());
    for (int iDevice : {102, 103, 104})
        EXPECT_TRUE(Device(iDevice)->m_bDeleted) << iDevice;

    // Scheme Get, answered in the clear; the network key under the temporary key, verified under
    // the new one; Scheme Inherit, answered under the new key.
    ASSERT_TRUE(From("[152,4,0]", false));
    ASSERT_TRUE(WaitFor([&] { return HeardCount("980500", 1); }));
    EXPECT_EQ(Message("Download"), "1|Please wait! Establishing security");
    ASSERT_TRUE(From(std::string("[152,6,") + (kNewKey + 1), true));
    ASSERT_TRUE(WaitFor([&] { return HeardCount("980701", 1); })) << "Network Key Verify under the new key";
    const std::string sKeys = Keys();
    ASSERT_EQ(sKeys.size(), 48u);
    EXPECT_EQ(sKeys.substr(0, 16), kNewKeyBytes);
    struct stat st{};
    ASSERT_EQ(stat((m_sDir + "/etc/vesk/keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(From("[152,8,0]", true));
    ASSERT_TRUE(WaitFor([&] { return Done(); }));
    EXPECT_EQ(Status(), Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"980500", "980701", "980500"}));
    EXPECT_EQ(Message("Download"), "4|SUCCESS! Security successfully established.");
    EXPECT_EQ(Reloads(), std::vector<std::string>{"download security 5"});
    EXPECT_FALSE(m_pManagerRun->m_bLearnMode);
    // The key never reaches the log.
    EXPECT_TRUE(LinesWith("10 20 30 40 50 60").empty());
    EXPECT_TRUE(LinesWith("102030405060").empty());
}

TEST_F(ZWaveLearnPeerTest, WithoutAKeyExchangeTheEngineReloadsTenSecondsAfterTheDownload)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Download();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(Done());
    KolderClock::Advance(10500);
    ASSERT_TRUE(WaitFor([&] { return Done(); }));
    EXPECT_EQ(Status(), Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(Reloads(), std::vector<std::string>{"download 0"});
}

TEST_F(ZWaveLearnPeerTest, LearnModeNotDoneInSixtySecondsIsSwitchedOffAndTheJobAborted)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    StartLearning();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PeerOk("{\"cmd\":\"learnstatus\",\"status\":1}"));
    ASSERT_TRUE(WaitFor([&] { return Message("Download") == "1|Learn mode started"; }));
    PeerFrameLog log;
    KolderClock::Advance(50000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Done()) << "the callback does not extend the 60 s";
    KolderClock::Advance(10500);
    ASSERT_TRUE(WaitFor([&] { return Done(); }));
    EXPECT_EQ(Status(), Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(log.Lines("H>C 01 05 00 50 00 ").size(), 1u) << "learn mode off";
    EXPECT_EQ(Message("Download"), "2|Timed out waiting for download");
    EXPECT_TRUE(Reloads().empty());
}

// Only the including controller, only through the encapsulation, only with a whole key, only
// without long gaps.
TEST_F(ZWaveLearnPeerTest, SecurityFromOthersInTheClearShortOrLateIsRefused)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Download();
    ASSERT_FALSE(HasFatalFailure());
    const std::string sKeysBefore = Keys();
    ASSERT_EQ(sKeysBefore.size(), 48u);

    // The replication came from 7: another node's Scheme Get gets no answer.
    ASSERT_TRUE(From("[152,4,0]", false, 9));
    EXPECT_TRUE(WaitFor([&] { return !LinesWith("security command 0x4 from node 9 refused").empty(); }));
    EXPECT_EQ(LinesWith("security command 0x4 from node 9 refused").size(), 1u);
    ASSERT_TRUE(From("[152,4,0]", false));
    ASSERT_TRUE(WaitFor([&] { return HeardCount("980500", 1); }));

    // The key in the clear, and a 15-byte key under the temporary key: nothing changes.
    ASSERT_TRUE(From(std::string("[152,6,") + (kNewKey + 1), false));
    EXPECT_TRUE(WaitFor([&] { return !LinesWith("sent the key unencrypted: refused").empty(); }));
    EXPECT_EQ(LinesWith("sent the key unencrypted: refused").size(), 1u);
    ASSERT_TRUE(From("[152,6,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]", true));
    ASSERT_TRUE(WaitFor([&] { return !LinesWith("ZWaveSerial::GenerateAesKeys can't inherit length 15").empty(); }));
    EXPECT_TRUE(Keys() == sKeysBefore);
    EXPECT_FALSE(HeardCount("980701", 1)) << "no Network Key Verify";
    EXPECT_TRUE(m_pManagerRun->m_bLearnMode) << "still on the temporary keys";

    // 13 s after the last S0 command the exchange is over: the keys go, the job fails at its end.
    // (The job's own end of the wait comes first unless its thread is held meanwhile.)
    ASSERT_TRUE(m_pManagerRun->SuspendProcessing(10));
    KolderClock::Advance(13000);
    ASSERT_TRUE(From("[152,4,0]", false));
    const bool bTimedOut =
        WaitFor([&] { return !LinesWith("ZWJob_Download::ReceivedFrame security timed out").empty(); });
    const std::string sMessage = Message("Download");
    m_pManagerRun->ResumeProcessing();
    ASSERT_TRUE(bTimedOut);
    EXPECT_EQ(sMessage, "1|Security failed.");
    EXPECT_FALSE(HeardCount("980500", 2));
    EXPECT_EQ(Keys(), "(none)");
    ASSERT_TRUE(WaitFor([&] { return Message("Download") == "2|Security failed."; }));
    EXPECT_FALSE(Done()) << "a pause before the end";
    KolderClock::Advance(2500);
    ASSERT_TRUE(WaitFor([&] { return Done(); }));
    EXPECT_EQ(Status(), Job::JOBSTATUS_FAILED);
    EXPECT_EQ(Reloads(), std::vector<std::string>{"download 5"});
}
}  // namespace

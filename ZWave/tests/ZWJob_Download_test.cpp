// The learn-mode job without a module: the frames it is handed (as the frame dispatch hands them)
// while it waits for the including controller.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "ZWave/ZWJob_Download.h"
#include "ZWave/tests/ZWaveManagerFixture.h"

namespace
{
using namespace zwtest;
using nsJobHandler::Job;
using Bytes = std::vector<uint8_t>;

class ZWJobDownloadTest : public ZWaveManagerTest
{
protected:
    void SetUp() override
    {
        ZWaveManagerTest::SetUp();
        Make({}, 12,
             ",{\"id\":102,\"name\":\"N2\",\"id_parent\":1,\"altid\":\"2\",\"device_file\":\"D_BinaryLight1.xml\"}");
        ASSERT_FALSE(HasFatalFailure());
        Manage();
    }
    void TearDown() override
    {
        m_pJob.reset();
        ZWaveManagerTest::TearDown();
    }

    std::unique_ptr<HX::ZWJob_Download> m_pJob;
};

// Every prefix of a learn-mode callback and of the including controller's commands, each in a heap
// block of its own length (the sanitizers watch for a read past it): each is logged and dropped,
// the old network's devices stay and no exchange begins.
TEST_F(ZWJobDownloadTest, EveryTruncatedFrameIsLoggedAndDropped)
{
    struct Case
    {
        const char* sWhat;
        uint8_t cFunction;
        Bytes frame;
        bool bAfterDownload;  // offered once the module has its new node id
        const char* sDrop;
        bool bTaken;
    };
    const char kShortCallback[] = "learn-mode report too short: dropped";
    const char kMalformed[] = "malformed command: dropped";
    const Case cases[] = {
        {"learn mode started", 0x50, {0x01, 0x01, 0x00, 0x00}, false, kShortCallback, true},
        {"learn mode done", 0x50, {0x01, 0x06, 0x0C, 0x02, 0xAA, 0xBB}, false, kShortCallback, true},
        {"group replication", 0x04, {0x00, 0x05, 0x04, 0x21, 0x31, 0x01, 0x02}, false, kMalformed, false},
        {"scheme get", 0x04, {0x00, 0x05, 0x03, 0x98, 0x04, 0x00}, true, kMalformed, false},
    };
    for (const Case& c : cases)
    {
        m_pJob.reset(new HX::ZWJob_Download(m_pManager.get(), "download"));
        m_pJob->m_eJobStatus_set(Job::JOBSTATUS_WAITING);
        m_pJob->m_bDownloadDone = c.bAfterDownload;
        const std::string sNotes = m_pJob->m_sNotes_get();
        for (size_t n = 0; n < c.frame.size(); ++n)
        {
            SCOPED_TRACE(testing::Message() << c.sWhat << " prefix " << n);
            const size_t iDrops = LinesWith(c.sDrop).size();
            const Bytes prefix(c.frame.begin(), c.frame.begin() + n);
            std::unique_ptr<HX::ZWaveFrame> pFrame(
                HX::ZWaveFrame::GetZWaveFrame(m_pManager.get(), 0, c.cFunction, prefix.data(), unsigned(n)));
            ASSERT_NE(pFrame, nullptr);
            EXPECT_EQ(m_pJob->ReceivedFrame(pFrame.get()), c.bTaken);
            EXPECT_EQ(LinesWith(c.sDrop).size(), iDrops + 1);
            EXPECT_EQ(m_pJob->m_eJobStatus, Job::JOBSTATUS_WAITING);
            EXPECT_EQ(m_pJob->m_sNotes_get(), sNotes);
            EXPECT_EQ(m_pJob->m_bDownloadDone, c.bAfterDownload);
            EXPECT_FALSE(m_pJob->m_bSecurityStarted);
            EXPECT_EQ(m_pJob->m_tLastSecurityFrame, 0);
            EXPECT_EQ(m_pJob->m_pZWaveNode_Inclusion, nullptr);
            EXPECT_FALSE(Device(102)->m_bDeleted);
        }
    }
}
}  // namespace

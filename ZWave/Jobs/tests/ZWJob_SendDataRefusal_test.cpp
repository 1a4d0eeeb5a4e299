// The send-data job against a module that refuses its frames (its transmit queue is full): the
// whole schedule of pauses before the next attempt, and the count starting over once a frame is
// taken.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KolderClock.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/tests/ZWaveScriptedLink.h"

namespace
{
using HX::ZWJob_SendData;

struct RefusingRig
{
    HX::ZWaveJobHandler manager{nullptr};
    zwtest::ScriptedLink link;
    HX::ZWaveNode node{&manager, "", nullptr, 2, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr};
    bool bRefuse = true;

    RefusingRig()
    {
        manager.m_pZWaveSerial = &link;
        // The module's response to the request: return value 0 when it refuses, 1 when it took it.
        link.m_fnDuring = [this](HX::ZWaveFrame* pFrame) {
            const uint8_t cReturn = bRefuse ? 0 : 1;
            pFrame->m_pRes = new HX::ZW_Send_Data(&manager, "res", 1, 0x13, &cReturn, 1);
        };
    }
    ~RefusingRig() { manager.m_pZWaveSerial = nullptr; }

    std::unique_ptr<ZWJob_SendData> Job()
    {
        auto* pCommand = new HX::ZWaveCommand(0x25, 0x01, "on", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
        auto pJob = std::make_unique<ZWJob_SendData>(&node, pCommand, &manager, "sd", "", ZWJob_SendData::sm_Ack, 0,
                                                     0, nullptr);
        pJob->m_iMaxRetries = 100;
        return pJob;
    }

    // Runs the job once more, as the manager runs a job put back (Queued again, its quit flag
    // cleared), and gives the pause it was given before its next attempt, in seconds.
    long RunForPause(ZWJob_SendData* pJob)
    {
        if (pJob->m_eJobStatus == nsJobHandler::Job::JOBSTATUS_REQUEUE)
        {
            pJob->m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_QUEUED);
            pJob->m_bQuit_set(false, "Requeued");
        }
        pJob->Run();
        return long(pJob->m_tNextRunAttempt) - long(KolderClock::Now());
    }
};

class ZWaveSendDataRefusalTest : public ::testing::Test
{
protected:
    void SetUp() override { KolderClock::Freeze(1700000000); }
    void TearDown() override { KolderClock::Reset(); }
};

// The pauses add up to 30 s, what a module that is merely busy needs at most; none is longer than
// 4 s, so the line is never silent for long once the module is free. Refusals use none of the
// job's attempts until then; the one after counts as a failed attempt, and the count starts over.
TEST_F(ZWaveSendDataRefusalTest, ThePauseDoublesWithEachRefusalInARowUpToFourSecondsFor30Seconds)
{
    RefusingRig rig;
    auto pJob = rig.Job();
    const long kSchedule[] = {1, 2, 4, 4, 4, 4, 4, 4, 4};
    int iRefusal = 0;
    for (long iPause : kSchedule)
    {
        SCOPED_TRACE(++iRefusal);
        EXPECT_EQ(rig.RunForPause(pJob.get()), iPause);
        EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_REQUEUE);
        EXPECT_EQ(pJob->m_iRefusals, iRefusal);
        EXPECT_EQ(pJob->m_iRetries, 0);
        EXPECT_FALSE(pJob->m_bFrameSent);
    }
    EXPECT_EQ(rig.link.m_vectSent.size(), std::size(kSchedule));
    rig.RunForPause(pJob.get());
    EXPECT_EQ(pJob->m_iRetries, 1);
    EXPECT_EQ(pJob->m_iRefusals, 0);
    EXPECT_EQ(pJob->m_tNextRunAttempt, 0);
}

TEST_F(ZWaveSendDataRefusalTest, AFrameTheModuleTakesStartsTheCountOver)
{
    RefusingRig rig;
    auto pJob = rig.Job();
    for (long iPause : {1, 2, 4})
        EXPECT_EQ(rig.RunForPause(pJob.get()), iPause);
    rig.bRefuse = false;
    rig.RunForPause(pJob.get());
    EXPECT_TRUE(pJob->m_bFrameSent);
    EXPECT_EQ(pJob->m_iRefusals, 0);
    EXPECT_EQ(pJob->m_eJobStatus, nsJobHandler::Job::JOBSTATUS_WAITING);

    // Another job of the same node meets a full queue afresh: its own count, from the start.
    rig.bRefuse = true;
    auto pNext = rig.Job();
    EXPECT_EQ(rig.RunForPause(pNext.get()), 1);
    EXPECT_EQ(rig.RunForPause(pNext.get()), 2);
    rig.manager.m_listJob_Blocking.clear();
}

// A send that fails on the link (no ACK) is no refusal: it is retried without the module's pause.
TEST_F(ZWaveSendDataRefusalTest, ALinkFailureIsRetriedWithoutTheRefusalPause)
{
    RefusingRig rig;
    rig.link.m_fnDuring = nullptr;
    rig.link.m_iResult = HX::ZWaveSerial::sr_NoAck;
    auto pJob = rig.Job();
    rig.RunForPause(pJob.get());
    EXPECT_EQ(pJob->m_tNextRunAttempt, 0);
    EXPECT_EQ(pJob->m_iRefusals, 0);
}
}  // namespace

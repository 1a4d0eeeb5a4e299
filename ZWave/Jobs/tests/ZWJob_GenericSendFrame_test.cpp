// The frame-list job on a scripted link: passes over the list, tries per frame, the final notes,
// abort on failure, an empty list and node mode.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/tests/ZWaveScriptedLink.h"

namespace
{
using Status = nsJobHandler::Job::JobStatus;

// A frame known by its name; the link decides whether it gets through.
class NamedFrame : public HX::ZWaveFrame
{
public:
    explicit NamedFrame(const char* sName) : ZWaveFrame(nullptr, sName, 0, nullptr, 0, 0x15) {}
    int ExpectedReply() override { return REPLY_ACK_RESPONSE; }
};

using zwtest::ScriptedLink;

class NodeJob : public HX::ZWJob_GenericSendFrame
{
public:
    using ZWJob_GenericSendFrame::ZWJob_GenericSendFrame;
    void JobDone(HX::ZWaveNode* pNode) override { m_vectNodesDone.push_back(pNode->m_cNodeID); }
    using ZWJob_GenericSendFrame::JobDone;
    std::vector<int> m_vectNodesDone;
};

struct Case
{
    const char* sName;
    std::vector<const char*> vectFrames;
    std::map<std::string, int> mapFailures;
    bool bAbortOnFailure;
    std::vector<uint8_t> vectNodes;       // node mode over these
    std::vector<std::string> vectSent;
    Status eStatus;
    std::string sNotes;
    std::vector<int> vectNodesDone;
};

TEST(ZWaveFrameListJob, PassesTriesNotesAndNodeMode)
{
    const Status kOk = Status::JOBSTATUS_SUCCESSFUL, kFailed = Status::JOBSTATUS_FAILED,
                 kAborted = Status::JOBSTATUS_ABORTED;
    const Case cases[] = {
        {"a frame that always fails is sent four times", {"a"}, {{"a", -1}}, false, {}, {"a@0", "a@0", "a@0", "a@0"},
         kFailed, "ERROR: No response from node ;", {}},
        {"the second of three fails once", {"a", "b", "c"}, {{"b", 1}}, false, {}, {"a@0", "b@0", "c@0", "b@0"}, kOk, "", {}},
        {"abort on failure stops at the first failure", {"a", "b", "c"}, {{"b", 1}}, true, {}, {"a@0", "b@0"}, kAborted,
         "", {}},
        {"an empty list", {}, {}, false, {}, {}, kAborted, "", {}},
        {"node mode over two nodes", {"a", "b"}, {}, false, {4, 7}, {"a@4", "b@4", "a@7", "b@7"}, kOk, "", {4, 7}},
        {"node mode: a node whose frames fail gets no JobDone", {"a"}, {{"a", 4}}, false, {4, 7},
         {"a@4", "a@4", "a@4", "a@4", "a@7"}, kOk, "", {7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        HX::ZWaveJobHandler manager(nullptr);
        ScriptedLink link;
        link.m_mapFailures = c.mapFailures;
        manager.m_pZWaveSerial = &link;
        std::vector<std::unique_ptr<HX::ZWaveNode>> vectNodes;
        std::list<HX::ZWaveNode*> listNodes;
        for (uint8_t cNode : c.vectNodes)
        {
            vectNodes.emplace_back(new HX::ZWaveNode(&manager, "", nullptr, cNode, 0, 0, 0, 0, 0, 0, nullptr, nullptr));
            listNodes.push_back(vectNodes.back().get());
        }
        std::list<HX::ZWaveFrame*> listFrames;
        for (const char* s : c.vectFrames)
            listFrames.push_back(new NamedFrame(s));
        {
            NodeJob job(nullptr, &listFrames, c.vectNodes.empty() ? nullptr : &listNodes, false, true, c.bAbortOnFailure,
                        &manager, "list", "", nullptr);
            for (int i = 0; i < 50 && !job.IsDone(); ++i)
                job.Run();
            EXPECT_EQ(job.m_eJobStatus, c.eStatus);
            EXPECT_EQ(link.m_vectSent, c.vectSent);
            EXPECT_EQ(job.m_sNotes_get(), c.sNotes);
            EXPECT_EQ(job.m_vectNodesDone, c.vectNodesDone);
            EXPECT_EQ(int(job.m_cPriority), c.mapFailures.empty() || c.bAbortOnFailure ? 50 : 70);
        }
        manager.m_pZWaveSerial = nullptr;
    }
}

TEST(ZWaveFrameListJob, AnAbortDuringTheSendEndsTheJobThere)
{
    HX::ZWaveJobHandler manager(nullptr);
    ScriptedLink link;
    HX::ZWJob_GenericSendFrame* pJob = nullptr;
    link.m_fnDuring = [&](HX::ZWaveFrame* pFrame) {
        if (std::string(pFrame->m_sName) == "a")
        {
            EXPECT_TRUE(pJob->Abort(false));
        }
    };
    link.m_mapFailures["a"] = -1;
    manager.m_pZWaveSerial = &link;
    std::list<HX::ZWaveFrame*> listFrames = {new NamedFrame("a"), new NamedFrame("b")};
    {
        HX::ZWJob_GenericSendFrame job(nullptr, &listFrames, nullptr, false, false, false, &manager, "list", "", nullptr);
        pJob = &job;
        job.Run();
        EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_ABORTED);
        // The module's transmission is stopped; "b" never goes out.
        EXPECT_EQ(link.m_vectSent, (std::vector<std::string>{"a@0", "sda@0"}));
        EXPECT_TRUE(job.Abort(false));  // a done job stays as it is
        EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_ABORTED);
    }
    manager.m_pZWaveSerial = nullptr;
}

TEST(ZWaveFrameListJob, SendToAllNodesWithoutNodesEndsAtOnce)
{
    HX::ZWaveJobHandler manager(nullptr);
    HX::ZWJob_GenericSendFrame job(new NamedFrame("a"), nullptr, nullptr, true, false, false, &manager, "all", "",
                                   nullptr);
    EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(job.m_sNotes_get(), "ERROR: No nodes");
}
}  // namespace

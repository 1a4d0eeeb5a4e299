// The controller start-up job over the real link, the module played on a pseudo-terminal: the
// frames in their order, the answers taken into the manager, the version line, the role and the
// SIS decision.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KolderRoot.h"
#include "ZWave/Jobs/ZWJob_Initialize.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/tests/ZWaveLine.h"
#include "ZWave/tests/ZWaveScriptedModule.h"

namespace
{
using Status = nsJobHandler::Job::JobStatus;
using zwtest::Bytes;
using zwtest::Frame;
using Reply = zwtest::ScriptedModule::Reply;

// A 4.05 static controller, home 0xC0FFEE42, node 1, no SUC, real primary; nodes 2, 3 and 7.
std::vector<Reply> Controller(const Bytes& frame)
{
    const uint8_t cFunction = frame[3];
    Bytes answer;
    switch (cFunction)
    {
        case 0x15: answer = {'Z', '-', 'W', 'a', 'v', 'e', ' ', '4', '.', '0', '5', 0, 0x01}; break;
        case 0x20: answer = {0xC0, 0xFF, 0xEE, 0x42, 0x01}; break;
        case 0x56: answer = {0x00}; break;
        case 0x05: answer = {0x08}; break;
        case 0x02:
        {
            answer = {0x05, 0x08, 29};
            Bytes mask(29, 0);
            mask[0] = 0x47;  // nodes 1, 2, 3 and 7
            answer.insert(answer.end(), mask.begin(), mask.end());
            answer.push_back(0x05);
            answer.push_back(0x00);
            break;
        }
        case 0x52:
        case 0x54: answer = {0x01}; break;
        default: return {{0, {0x06}}};
    }
    return {{0, {0x06}}, {0, Frame(0x01, cFunction, answer)}};
}

class ZWaveInitializeTest : public ZWaveSerialTest
{
};

TEST_F(ZWaveInitializeTest, TheStartUpFramesGoInOrderAndTheAnswersBecomeTheVersionLine)
{
    auto line = Line();
    zwtest::ScriptedModule module(line.get(), [](int, const Bytes& f) { return Controller(f); });
    HX::ZWaveJobHandler manager(nullptr);
    HX::ZWaveSerial_CSerial link(&manager, "/dev/ttyS0");
    ASSERT_EQ(link.Connect(), 1);
    manager.m_pZWaveSerial = &link;
    {
        HX::ZWJob_Initialize job(&manager, "init");
        EXPECT_EQ(int(job.m_cPriority), 10);
        for (int i = 0; i < 30 && job.m_eJobStatus == Status::JOBSTATUS_QUEUED; ++i)
            job.Run();
        EXPECT_EQ(job.m_eJobStatus, Status::JOBSTATUS_SUCCESSFUL);
        ASSERT_NE(job.m_pGetInitData, nullptr);
    }
    link.Disconnect();
    manager.m_pZWaveSerial = nullptr;

    std::vector<Bytes> wire;
    for (const auto& f : module.Frames())
        wire.emplace_back(f.second.begin() + 3, f.second.end() - 1);
    Bytes dl_ani = {0x03, 0x03, 0x02, 0x07, 21};
    dl_ani.insert(dl_ani.end(), HX::ZWJob_Initialize::m_cCommandClassesSupported,
                  HX::ZWJob_Initialize::m_cCommandClassesSupported + 21);
    ASSERT_GE(wire.size(), 8u);
    EXPECT_EQ(Bytes(wire[0].begin(), wire[0].begin() + 3), Bytes({0x4A, 0x05, 0x00}));
    EXPECT_EQ(wire[1], Bytes({0x15}));
    EXPECT_EQ(wire[2], Bytes({0x20}));
    EXPECT_EQ(wire[3], Bytes({0x56}));
    EXPECT_EQ(wire[4], Bytes({0x05}));
    EXPECT_EQ(wire[5], dl_ani);
    EXPECT_EQ(wire[6], Bytes({0x02}));
    EXPECT_EQ(Bytes(wire[7].begin(), wire[7].begin() + 3), Bytes({0x52, 0x01, 0x01}));

    std::ifstream in(KolderRoot::Path("/etc/vesk/zwave_version"));
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "4.5-l1_r0_hc0ffee42_n1_s0_is0_o0_si0_rp1_su0_pr0");
    EXPECT_EQ(manager.m_iHomeID, 0xC0FFEE42u);
    EXPECT_EQ(manager.m_cNodeID, 1);
    EXPECT_EQ(LinesWith("ZWJob_Initialize::JobDone added").size(), 1u) << "a 4.x primary without SUC becomes SIS";
}
}  // namespace

namespace
{
// The controller's answers as the link would have left them on the job's frames.
void Answer(HX::ZWaveJobHandler& manager, HX::ZWaveFrame* pFrame, uint8_t cFunction, const Bytes& data)
{
    pFrame->m_pRes = HX::ZWaveFrame::GetZWaveFrame(&manager, 0x01, cFunction, data.data(), unsigned(data.size()));
    pFrame->m_bDone = true;
}

TEST_F(ZWaveInitializeTest, RoleAndSisDecisionFollowTheCapabilitiesAndTheVersion)
{
    struct Case
    {
        const char* sName;
        char cMajor;
        uint8_t cSuc, cCapabilities;
        int iRole;
        bool bMakeSis;
    };
    const Case cases[] = {
        {"4.x primary without SUC", '4', 0, 0x08, 0, true},
        {"3.x primary without SUC", '3', 0, 0x08, 0, false},
        {"6.x primary without SUC", '6', 0, 0x08, 0, false},
        {"another node is SUC", '4', 5, 0x08, 0, false},
        {"its own SUC", '4', 1, 0x18, 2, true},
        {"secondary on another network, its own SUC", '4', 1, 0x03, 1, true},
        {"secondary, SIS present", '4', 0, 0x05, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        HX::ZWaveJobHandler manager(nullptr);
        const size_t iBefore = LinesWith("ZWJob_Initialize::JobDone added").size();
        HX::ZWJob_Initialize job(&manager, "init");
        Answer(manager, job.m_pVersion, 0x15, {'Z', '-', 'W', 'a', 'v', 'e', ' ', uint8_t(c.cMajor), '.', '0', '5', 0, 1});
        Answer(manager, job.m_pMemoryGetID, 0x20, {0x00, 0xAB, 0xCD, 0x01, 0x01});
        Answer(manager, job.m_pGetSUCNodeID, 0x56, {c.cSuc});
        Answer(manager, job.m_pCapabilities, 0x05, {c.cCapabilities});
        job.JobDone();
        EXPECT_EQ(manager.m_iRole, c.iRole);
        EXPECT_EQ(LinesWith("ZWJob_Initialize::JobDone added").size() - iBefore, c.bMakeSis ? 1u : 0u);
        EXPECT_EQ(HX::ZWJob_Initialize::VersionLine(&manager).substr(0, 4), std::string(1, c.cMajor) + ".5-");
    }

    // The SIS enable goes only where the region allows it and Use45 is off.
    for (int iCase = 0; iCase < 3; ++iCase)
    {
        HX::ZWaveJobHandler manager(nullptr);
        manager.m_iRegion = iCase == 1 ? 5 : 2;
        manager.m_bUse45 = iCase == 2;
        HX::ZWJob_Initialize job(&manager, "init");
        EXPECT_EQ(std::string(job.m_listZWaveFrame.back()->m_sName), iCase == 0 ? "reset_sis1" : "gn_id") << iCase;
    }
}
}  // namespace

// The send-data job on a scripted link: what an Abort during the send leaves, the end-of-job
// action running once however many paths end the job, and a secure node whose secure classes are
// unknown getting nothing in the clear.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/tests/ZWaveScriptedLink.h"

namespace
{
using HX::ZWJob_SendData;
using Status = nsJobHandler::Job::JobStatus;

using zwtest::ScriptedLink;

class CountingNode : public HX::ZWaveNode
{
public:
    explicit CountingNode(HX::ZWaveJobHandler* pManager)
        : ZWaveNode(pManager, "", nullptr, 2, 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr)
    {
    }
    bool JobCallBack(HX::ZWJob_Base*, bool bSuccess, HX::ZWaveNode_JobCallBack*) override
    {
        m_vectCallBacks.push_back(bSuccess);
        return false;
    }
    std::vector<bool> m_vectCallBacks;
};

struct Rig
{
    HX::ZWaveJobHandler manager{nullptr};
    ScriptedLink link;
    CountingNode node{&manager};

    Rig() { manager.m_pZWaveSerial = &link; }
    ~Rig() { manager.m_pZWaveSerial = nullptr; }

    std::unique_ptr<ZWJob_SendData> Job()
    {
        auto* pCommand = new HX::ZWaveCommand(0x25, 0x01, "on", nullptr, 0, HX::ZWaveCommand::ppc_None, false);
        pCommand->m_pZWaveNode_JobCallBack_set(
            new HX::ZWaveNode_JobCallBack(HX::ZWaveNode_JobCallBack::cbt_PollAfterwards, 0, 0, "", "", ""));
        return std::make_unique<ZWJob_SendData>(&node, pCommand, &manager, "sd", "", ZWJob_SendData::sm_Ack, 0, 0,
                                                nullptr);
    }
};

TEST(ZWaveSendDataJob, AJobAbortedWhileItsFrameWentOutStaysAborted)
{
    for (int iResult : {int(HX::ZWaveSerial::sr_OK), int(HX::ZWaveSerial::sr_NoAck)})
    {
        SCOPED_TRACE(iResult);
        Rig s;
        auto pJob = s.Job();
        s.link.m_iResult = iResult;
        s.link.m_fnDuring = [&](HX::ZWaveFrame*) { EXPECT_TRUE(pJob->Abort(false)); };
        pJob->Run();
        EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
        EXPECT_TRUE(s.manager.m_listJob_Blocking.empty());
        EXPECT_EQ(pJob->m_iRetries, 0);
        EXPECT_EQ(s.link.m_vectSent.size(), 1u);
    }
}

TEST(ZWaveSendDataJob, TheEndOfJobActionRunsOnceWhenTheSendsFail)
{
    Rig s;
    auto pJob = s.Job();
    s.link.m_iResult = HX::ZWaveSerial::sr_NotSent;
    pJob->m_iMaxRetries = 0;
    pJob->Run();
    EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_ABORTED);
    EXPECT_EQ(pJob->m_sNotes_get(), "Cannot contact device, error code: 5");
    EXPECT_EQ(s.node.m_vectCallBacks, std::vector<bool>{false});
}
// Which commands wait for the node's secure classes (failing at once, not sent in the clear): a node
// known secure holds every class until they are known; a node not known yet holds them only when
// it is a lock (its device class, or a door-lock or user-code class), while a switch that merely
// lists Security is commanded in the clear; a node without the key holds nothing.
TEST(ZWaveSendDataJob, WhatWaitsForTheSecureClassesDependsOnWhatTheNodeShowedOfTheKey)
{
    using Inclusion = HX::ZWaveNode::enumSecureInclusion;
    const Inclusion kUnknown = HX::ZWaveNode::SecureInclusion_Unknown;
    const Inclusion kSecure = HX::ZWaveNode::SecureInclusion_Secure;
    const Inclusion kNoKey = HX::ZWaveNode::SecureInclusion_NoKey;
    struct Case
    {
        const char* sWhat;
        Inclusion eInclusion;
        uint8_t cGeneric;        // 0x10 a binary switch, 0x40 a lock
        bool bUserCodeClass;     // the node lists User Code (0x63) plainly
        uint8_t cClass, cCommand;
        bool bKnown;             // its secure classes are known
        bool bSent;
    };
    const Case cases[] = {
        {"secure switch, classes unknown", kSecure, 0x10, false, 0x25, 0x01, false, false},
        {"secure switch, Security's own question", kSecure, 0x10, false, 0x98, 0x02, false, true},
        {"secure switch, classes known", kSecure, 0x10, false, 0x25, 0x01, true, true},
        {"switch not known yet", kUnknown, 0x10, false, 0x25, 0x01, false, true},
        {"lock not known yet", kUnknown, 0x40, false, 0x62, 0x01, false, false},
        {"lock not known yet, any class", kUnknown, 0x40, false, 0x72, 0x04, false, false},
        {"keypad by its class, not known yet", kUnknown, 0x10, true, 0x63, 0x01, false, false},
        {"lock not known yet, classes known", kUnknown, 0x40, false, 0x62, 0x01, true, true},
        {"switch without the key", kNoKey, 0x10, false, 0x25, 0x01, false, true},
        {"lock without the key", kNoKey, 0x40, false, 0x62, 0x01, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sWhat);
        Rig s;
        s.node.m_mapCommandClasses[0x98] = new HX::CommandClassInfo(0x98, HX::CommandClass_Plain);
        if (c.bUserCodeClass)
            s.node.m_mapCommandClasses[0x63] = new HX::CommandClassInfo(0x63, HX::CommandClass_Plain);
        s.node.m_cGeneric = c.cGeneric;
        s.node.m_eSecureInclusion = c.eInclusion;
        s.node.m_bIsSecure = c.eInclusion != kNoKey;
        s.node.m_bSecureClassesKnown = c.bKnown;
        auto pJob = std::make_unique<ZWJob_SendData>(
            &s.node, new HX::ZWaveCommand(c.cClass, c.cCommand, "", nullptr, 0, HX::ZWaveCommand::ppc_None, false),
            &s.manager, "sd", "", ZWJob_SendData::sm_Ack, 0, 0, nullptr);
        pJob->Run();
        EXPECT_EQ(s.link.m_vectSent.size(), c.bSent ? 1u : 0u);
        if (!c.bSent)
        {
            EXPECT_EQ(pJob->m_eJobStatus, Status::JOBSTATUS_FAILED);
            EXPECT_EQ(pJob->m_sNotes_get(),
                      "ERROR: The device's secure set-up is not finished; the command was not sent in the clear");
        }
        s.manager.m_listJob_Blocking.clear();
    }
}
}  // namespace

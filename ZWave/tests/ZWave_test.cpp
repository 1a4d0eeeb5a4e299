// The Z-Wave network device: its start against a module played by the test (one row per kind of
// start the marker files, the serial number and the firmware make), the start's outcome record, the
// firmware preference, and the actions of the network and of a node's device.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineGlobals.h"
#include "Hubrix/Devices/tests/ActionRequest.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Jobs/ZWJob_GenericSendFrame.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveScriptedModule.h"
#include "tests/PtyPair.h"

namespace
{
using zwtest::Bytes;
using zwtest::Frame;
using zwtest::kNetwork;
using zwtest::State;
using Reply = zwtest::ScriptedModule::Reply;
using Job = nsJobHandler::Job;

// What the module played by a test answers.
struct Module
{
    std::string sVersion = "4.05";        // "Z-Wave " + this
    uint32_t iHomeID = 0xC0FFEE42;
    uint8_t cNodeMask = 0x07;             // nodes 1-8 in the first byte of the node list
    bool bAnswerInit = true;              // answers anything beyond the home id
};

std::vector<Reply> Answer(const Module& m, const Bytes& f)
{
    const uint8_t cFunction = f[3];
    Bytes answer;
    auto Callback = [&](const Bytes& payload) { return Reply{0, Frame(0x00, cFunction, payload)}; };
    if (cFunction == 0x20)
        answer = {uint8_t(m.iHomeID >> 24), uint8_t(m.iHomeID >> 16), uint8_t(m.iHomeID >> 8), uint8_t(m.iHomeID), 1};
    else if (!m.bAnswerInit)
        return {{0, {0x06}}};
    else
        switch (cFunction)
        {
            case 0x15:
            {
                const std::string sText = "Z-Wave " + m.sVersion;
                answer.assign(sText.begin(), sText.end());
                answer.resize(12, 0);
                answer.push_back(0x01);
                break;
            }
            case 0x56: answer = {0x00}; break;
            case 0x05: answer = {0x08}; break;
            case 0x02:
                answer = {0x05, 0x08, 29, m.cNodeMask};
                answer.resize(32, 0);
                answer.push_back(0x05);
                answer.push_back(0x00);
                break;
            case 0x17:
            case 0x52:
            case 0x54: answer = {0x01}; break;
            case 0x42: return {{0, {0x06}}, Callback({f[4]})};
            case 0x13:
                // Delivered: the response, then the callback with the frame's callback id.
                return {{0, {0x06}}, {0, Frame(0x01, 0x13, {0x01})}, Callback({f[f.size() - 2], 0x00})};
            default: return {{0, {0x06}}};
        }
    return {{0, {0x06}}, {0, Frame(0x01, cFunction, answer)}};
}

class ZWaveNetworkDeviceTest : public zwtest::ZWaveManagerTest
{
protected:
    void TearDown() override
    {
        // A manager the test made is the test's; the one Start made is the network's.
        if (m_pManager)
            StopManager();
        m_pZWave.reset();
        m_pModule.reset();
        m_pLine.reset();
        ZWaveManagerTest::TearDown();
    }
    // The network device on hardware iModel with its port at the module played by the test.
    void Plug(const Module& m, int iModel, const std::vector<std::string>& states = {})
    {
        std::vector<std::string> all = {State(kNetwork, "ComPort", "/dev/ttyS0")};
        all.insert(all.end(), states.begin(), states.end());
        Make(all, iModel);
        m_pLine = std::make_unique<PtyPair>(m_sDir + "/module", m_sDir + "/dev/ttyS0");
        ASSERT_TRUE(m_pLine->Ok() && m_pLine->OpenA());
        m_pModule = std::make_unique<zwtest::ScriptedModule>(m_pLine.get(),
                                                             [m](int, const Bytes& f) { return Answer(m, f); });
    }
    bool Start()
    {
        zwtest::ClockMover mover;
        return m_pZWave->Start();
    }
    HX::ZWaveJobHandler* Manager() { return m_pZWave->m_pZWaveJobHandler; }
    bool Queued(const std::string& sName)
    {
        HX::ZWaveJobHandler* h = Manager();
        KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
        for (Job* pJob : h->m_listJob)
            if (pJob->m_sName == sName)
                return true;
        return false;
    }

    // The programs the start ran (the manager's own LED switching left out).
    std::vector<std::string> StartRuns(size_t iAtLeast = 0)
    {
        // Reports run in the background: wait a little for them.
        std::vector<std::string> out;
        for (int i = 0; i < 500; ++i)
        {
            out.clear();
            for (const std::string& s : Runs())
                if (s != "set_led.sh off zwave")
                    out.push_back(s);
            if (out.size() >= iAtLeast)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return out;
    }
    // Log lines containing sPart written since the mark.
    std::vector<std::string> NewLinesWith(const std::string& sPart)
    {
        std::vector<std::string> out, all = Lines();
        for (size_t i = m_iLogMark; i < all.size(); ++i)
            if (all[i].find(sPart) != std::string::npos)
                out.push_back(all[i]);
        return out;
    }

    std::unique_ptr<PtyPair> m_pLine;
    std::unique_ptr<zwtest::ScriptedModule> m_pModule;
    size_t m_iLogMark = 0;
};

TEST_F(ZWaveNetworkDeviceTest, ConstructionHidesTheNetworkDeviceAndNotesTheFiveHundredSeries)
{
    Make({}, 35);
    EXPECT_TRUE(Device(1)->m_bInvisible);
    EXPECT_EQ(std::string(m_pUserData->GetDeviceAttributeInDB(Device(1), "invisible")), "1");
    EXPECT_TRUE(m_pZWave->m_b500Series);
    Fresh();
    Make({}, 33);
    EXPECT_FALSE(m_pZWave->m_b500Series);
}

TEST_F(ZWaveNetworkDeviceTest, WithoutAModuleTheStartSucceedsAndTheNetworkStaysIdle)
{
    Make({State(kNetwork, "ComPort", "/dev/ttyNONE")});
    EXPECT_TRUE(Start());
    EXPECT_EQ(Manager()->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_NoHardware);
    EXPECT_EQ(LinesWith("ZWave::Start no dongle.  just quit").size(), 1u);
}

// Each kind of start, with what it leaves: the jobs queued, the files written, the programs run and
// the reload asked for.
TEST_F(ZWaveNetworkDeviceTest, EachKindOfStartDoesWhatItsMarkersSay)
{
    struct Row
    {
        const char* sCase;
        Module module;
        int iModel;
        int iSerial;
        std::vector<std::pair<std::string, std::string>> files;  // written under the root first
        std::vector<std::string> states;
        bool bResult;
        std::function<void()> check;
    };
    Module normal;
    Module silent;
    silent.bAnswerInit = false;
    Module noHome;
    noHome.iHomeID = 0;
    Module old;
    old.sVersion = "3.67";
    const std::vector<Row> rows = {
        {"normal start", normal, 35, 0, {{"/tmp/zwave_failed", "2"}}, {}, true,
         [this] {
             auto& t = *this;
             EXPECT_TRUE(t.Queued("getnodes"));
             EXPECT_FALSE(t.Queued("init")) << "the start-up job leaves the queue";
             EXPECT_EQ(t.ReadRootFile("/tmp/zwave_failed"), "(none)");
             EXPECT_EQ(t.ReadRootFile("/etc/vesk/zwave_version"), "4.5-l1_r0_hc0ffee42_n1_s0_is0_o0_si0_rp1_su0_pr0");
         }},
        {"init fails", silent, 35, 0, {}, {}, false,
         [this] {
             auto& t = *this;
             EXPECT_EQ(t.Manager()->m_eZWaveStatus, HX::ZWaveJobHandler::ZWaveStatus_Failure);
             EXPECT_EQ(t.Var("LastError"), "Cannot initialize dongle");
             EXPECT_EQ(t.ReadRootFile("/tmp/zwave_failed"), "1");
             EXPECT_EQ(t.ReadRootFile("/etc/vesk/zwave_version"), "FAIL: NO ZWave");
             EXPECT_EQ(t.StartRuns(1), std::vector<std::string>{"Report_AP.sh "});
             EXPECT_EQ(t.Pending(HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD), 1) << "the engine restarts";
         }},
        {"sixth failed start", silent, 35, 0, {{"/tmp/zwave_failed", "5"}, {"/etc/vesk/zwave_version", "FAIL: 4.5"}},
         {}, false,
         [this] {
             auto& t = *this;
             EXPECT_EQ(t.ReadRootFile("/tmp/zwave_failed"), "5");
             EXPECT_EQ(t.ReadRootFile("/etc/vesk/zwave_version"), "FAIL: 4.5");
             EXPECT_TRUE(t.StartRuns().empty());
             EXPECT_EQ(t.Pending(HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD), 0);
         }},
        {"factory test", normal, 33, 0, {{"/etc/vesk/dongle.test", ""}}, {}, true,
         [this] {
             auto& t = *this;
             EXPECT_EQ(t.ReadRootFile("/tmp/dongle.test.done"), "SUCCESS");
             EXPECT_EQ(t.ReadRootFile("/etc/vesk/dongle.test"), "(none)");
             EXPECT_TRUE(t.m_pZWave->m_bDongleTest);
             EXPECT_EQ(zwtest::Count(*t.m_pModule, 0x42), 2u) << "reset before and after the radio passes";
             EXPECT_EQ(zwtest::Count(*t.m_pModule, 0x13), 2u) << "two good passes end the test";
             EXPECT_EQ(t.NewLinesWith("ZWave::Start test done reset dongle with 0x2eba1f success count 2").size(), 1u);
             // The test's end counts as a failed start first, which reports and restarts the engine.
             EXPECT_EQ(t.StartRuns(2), (std::vector<std::string>{"set_led.sh on zwave", "Report_AP.sh "}));
             EXPECT_EQ(t.ReadRootFile("/tmp/zwave_failed"), "(none)");
             EXPECT_FALSE(t.Queued("getnodes"));
         }},
        {"module reset", normal, 12, 0, {{"/etc/vesk/dongle.reset", ""}}, {}, true,
         [this] {
             auto& t = *this;
             EXPECT_EQ(t.ReadRootFile("/etc/vesk/dongle.reset"), "(none)");
             EXPECT_EQ(t.NewLinesWith("ZWave::Start resetting dongle with 0x0 = 0").size(), 1u);
             EXPECT_TRUE(t.Queued("Dongle.Reset") || zwtest::Count(*t.m_pModule, 0x42) == 1u);
             EXPECT_FALSE(t.Queued("getnodes"));
         }},
        {"home id repaired", noHome, 12, 0, {{"/etc/vesk/zwave_house_id", "C0FFEE42"}}, {}, true,
         [this] {
             auto& t = *this;
             EXPECT_EQ(t.StartRuns(), std::vector<std::string>{"vrek -h 3237998146"});
             EXPECT_EQ(t.ReadRootFile("/tmp/reset_house_id"), "");
             EXPECT_EQ(t.NewLinesWith("JobHandler_Hubrix::Reload: ResetHouseID").size(), 1u);
             EXPECT_EQ(t.Pending(HX::UserData::ALARM_SEND_ALERT), 1);
             EXPECT_FALSE(t.Queued("getnodes"));
         }},
        {"home id lost without a saved one", noHome, 12, 0, {}, {}, true,
         [this] {
             auto& t = *this;
             EXPECT_EQ(t.NewLinesWith("ZWave::Start no house id or backup").size(), 1u);
             EXPECT_TRUE(t.StartRuns().empty());
             EXPECT_FALSE(t.Queued("getnodes"));
         }},
        {"region fixed and firmware upgraded", old, 35, 15700, {{"/etc/vesk/zwave_locale", "us"}},
         {State(kNetwork, "Use45", "0")}, false,
         [this] {
             auto& t = *this;
             EXPECT_EQ(t.ReadRootFile("/etc/vesk/zwave_locale"), "eu");
             EXPECT_EQ(t.ReadRootFile("/tmp/zwave.upgrade"), "3.67\n");
             EXPECT_EQ(t.ReadRootFile("/tmp/doing.upgrade"), "");
             EXPECT_EQ(t.NewLinesWith("JobHandler_Hubrix::Reload: ZWave firmware upgrade").size(), 1u);
             EXPECT_FALSE(t.Queued("getnodes"));
         }},
        {"no upgrade wanted", old, 35, 15700, {{"/etc/vesk/zwave_locale", "us"}, {"/etc/vesk/no.zwave.upgrade", ""}},
         {State(kNetwork, "Use45", "0")}, true,
         [this] {
             auto& t = *this;
             EXPECT_EQ(t.ReadRootFile("/tmp/zwave.upgrade"), "(none)");
             EXPECT_TRUE(t.Queued("getnodes"));
         }},
        {"single node switches to 3.20", [] { Module m; m.cNodeMask = 0x01; return m; }(), 35, 0, {}, {}, false,
         [this] {
             auto& t = *this;
             EXPECT_EQ(t.Var("Use45"), "1");
             EXPECT_EQ(t.ReadRootFile("/etc/vesk/dongle.reset"), "");
             EXPECT_EQ(t.NewLinesWith("JobHandler_Hubrix::Reload: ZWave switch to 3.20").size(), 1u);
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.sCase);
        for (const auto& file : row.files)
            WriteRootFile(file.first, file.second);
        Recorder("/usr/bin/Report_AP.sh");
        Recorder("/usr/bin/set_led.sh");
        Recorder("/usr/bin/vrek");
        Plug(row.module, row.iModel, row.states);
        if (HasFatalFailure())
            return;
        m_pEngine->m_iPK_AccessPoint = row.iSerial;
        EXPECT_EQ(Start(), row.bResult);
        row.check();
        // The next row starts on a fresh engine, root files and line; the network ends its manager.
        m_pZWave.reset();
        m_pModule.reset();
        m_pLine.reset();
        Fresh();
        g_bDidAReload = false;
        for (const auto& entry : std::filesystem::directory_iterator(m_sDir + "/tmp"))
            if (entry.path().filename() != "log")
                std::filesystem::remove_all(entry.path());
        std::filesystem::remove_all(m_sDir + "/etc/vesk");
        std::filesystem::remove(m_sDir + "/runs.txt");
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        m_iLogMark = Lines().size();
    }
}

TEST_F(ZWaveNetworkDeviceTest, TheFirmwarePreferenceFollowsRegionAndVersion)
{
    const struct
    {
        int iRegion;
        const char* sVersion;
        int iResult, iMajor, iMinor;
        const char* sText;
    } kCases[] = {
        {1, "2.78", 1, 2, 78, "2.78"}, {2, "3.67", 1, 3, 67, "3.67"}, {3, "3.52", 0, 3, 67, "3.67"},
        {1, "3.01", 0, 3, 67, "3.67"}, {2, "3.70", 1, 0, 0, ""},      {1, "3.83", 0, 4, 5, "4.05"},
        {6, "3.45", 0, 3, 52, "3.52"}, {7, "3.99", 0, 4, 5, "4.05"},  {6, "3.67", 1, 0, 0, ""},
        {4, "3.01", 1, 0, 0, ""},      {0, "2.78", 1, 0, 0, ""},
    };
    Make({});
    HX::ZWaveJobHandler* h = Manage();
    int iMinor = -1, iMajor = -1;
    std::string sText = "x";
    EXPECT_EQ(m_pZWave->PreferredFirmware(iMinor, iMajor, sText), 1) << "no version read";
    EXPECT_EQ(iMinor + iMajor, 0);
    EXPECT_EQ(sText, "");
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.sVersion) + " region " + std::to_string(c.iRegion));
        const std::string sReply = std::string("Z-Wave ") + c.sVersion;
        Bytes reply(sReply.begin(), sReply.end());
        reply.resize(12, 0);
        reply.push_back(1);
        delete h->m_pVersionReply;
        h->m_pVersionReply = new HX::ZW_Version(h, "in_v", 1, reply.data(), unsigned(reply.size()));
        h->m_iRegion = c.iRegion;
        EXPECT_EQ(m_pZWave->PreferredFirmware(iMinor, iMajor, sText), c.iResult);
        EXPECT_EQ(iMajor, c.iMajor);
        EXPECT_EQ(iMinor, c.iMinor);
        EXPECT_EQ(sText, c.sText);
    }
    // The minor 1 a region fix sets makes a 3.x module fall below its preference.
    h->m_pVersionReply->m_iMajorVersion = 3;
    h->m_pVersionReply->m_iMinorVersion = 1;
    h->m_iRegion = 1;
    EXPECT_EQ(m_pZWave->PreferredFirmware(iMinor, iMajor, sText), 0);
}

// A node whose actions answer with three commands.
class ThreeCommandNode : public HX::ZWaveNode
{
public:
    ThreeCommandNode(HX::ZWaveJobHandler* h, HX::Device_Hubrix* pDevice, uint8_t cNodeID)
        : HX::ZWaveNode(h, "", pDevice, cNodeID, 0xD3, 0, 0, 4, 0x10, 1, nullptr, nullptr)
    {
    }
    bool ReceivedMessage(HX::UPnPActionWrapper*, HX::NodeCommandList& list, std::string& sJobName, HX::Event*,
                         HX::Scene_Entry*) override
    {
        for (uint8_t c : {0x00, 0xFF, 0x00})
            list.emplace_back(this, new HX::ZWaveCommand(0x25, 0x01, "s", &c, 1, HX::ZWaveCommand::ppc_None, false));
        sJobName = "switch";
        return true;
    }
};

class ZWaveActionsTest : public ZWaveNetworkDeviceTest
{
protected:
    // The network with nodes 1 (the controller), 2, 3 and 4, each node's device 2-4, status OK.
    HX::ZWaveJobHandler* Network()
    {
        std::string sChildren;
        for (int i : {2, 3, 4})
            sChildren += ",{\"id\":" + std::to_string(i) + ",\"name\":\"N" + std::to_string(i) +
                         "\",\"id_parent\":1,\"altid\":\"" + std::to_string(i) +
                         "\",\"device_file\":\"D_BinaryLight1.xml\",\"category_num\":3}";
        Make({}, 12, sChildren);
        HX::ZWaveJobHandler* h = Manage();
        h->m_cNodeID = 1;
        h->m_eZWaveStatus = HX::ZWaveJobHandler::ZWaveStatus_OK;
        h->m_mapZWaveNode_ByID[1] = new HX::ZWaveNode(h, "", nullptr, 1, 0xD3, 0, 0, 2, 2, 1, nullptr, nullptr);
        for (int i : {2, 3, 4})
        {
            HX::Device_Hubrix* pDevice = m_pEngine->m_hxc_Device_Hubrix_Find(i);
            auto* pNode = new ThreeCommandNode(h, pDevice, uint8_t(i));
            pDevice->m_pZWaveNode = pNode;
            h->m_mapZWaveNode_ByID[uint8_t(i)] = pNode;
        }
        return h;
    }
    void TearDown() override
    {
        for (int i : {2, 3, 4})
            if (m_pEngine)
                if (HX::Device_Hubrix* pDevice = m_pEngine->m_hxc_Device_Hubrix_Find(i))
                    pDevice->m_pZWaveNode = nullptr;
        ZWaveNetworkDeviceTest::TearDown();
    }
    // Runs sAction of the network service with the argument elements sArguments on device iDevice.
    std::unique_ptr<hxtest::ActionRequest> Act(int iDevice, const char* sAction, const std::string& sArguments,
                                               int* piJobID = nullptr, const char* sService = kNetwork)
    {
        auto pRequest = std::make_unique<hxtest::ActionRequest>(
            sService, sAction,
            hxtest::ActionRequest::Document(sAction, "urn:schemas-domovia-com:service:ZWaveNetwork:1", sArguments)
                .c_str());
        HX::UPnPActionWrapper wrapper(pRequest->m_pRequest, m_pEngine.get());
        m_pZWave->HandleActionRequest(m_pEngine->m_hxc_Device_Hubrix_Find(iDevice), &wrapper, nullptr, nullptr);
        if (piJobID)
            *piJobID = wrapper.m_iJobID;
        return pRequest;
    }
    // The queued jobs that are not done.
    std::vector<Job*> Jobs()
    {
        HX::ZWaveJobHandler* h = m_pZWave->m_pZWaveJobHandler;
        KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
        std::vector<Job*> out;
        for (Job* pJob : h->m_listJob)
            if (!pJob->IsDone())
                out.push_back(pJob);
        return out;
    }
};

TEST_F(ZWaveActionsTest, ANodesCommandsBecomeChainedSendJobsOnceTheNetworkIsReady)
{
    HX::ZWaveJobHandler* h = Network();
    h->m_eZWaveStatus = HX::ZWaveJobHandler::ZWaveStatus_Starting;
    int iJobID = -1;
    auto pRefused = Act(2, "SetTarget", "<newTargetValue>1</newTargetValue>", &iJobID);
    EXPECT_EQ(pRefused->ErrCode(), -116);
    EXPECT_EQ(pRefused->ErrStr(), "Z-Wave communications is not ready. Please wait, or power down and power up again.");
    EXPECT_TRUE(Jobs().empty());

    h->m_eZWaveStatus = HX::ZWaveJobHandler::ZWaveStatus_OK;
    auto pDone = Act(2, "SetTarget", "<newTargetValue>1</newTargetValue><ExtraNodes>3,4</ExtraNodes>", &iJobID);
    EXPECT_EQ(pDone->ErrCode(), 0);
    std::vector<Job*> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0]->m_iWaitForJobID, 0);
    EXPECT_EQ(jobs[1]->m_iWaitForJobID, jobs[0]->m_iJobID);
    EXPECT_EQ(jobs[2]->m_iWaitForJobID, jobs[1]->m_iJobID);
    EXPECT_EQ(iJobID, jobs[2]->m_iJobID) << "the answer names the last job";
    for (Job* pJob : jobs)
    {
        auto* pSend = dynamic_cast<HX::ZWJob_SendData*>(pJob);
        ASSERT_NE(pSend, nullptr);
        EXPECT_EQ(pJob->m_sName.rfind("switch node 2", 0), 0u) << pJob->m_sName;
        EXPECT_STREQ(pSend->m_pExtraNodes, "3,4");
    }
}

TEST_F(ZWaveActionsTest, NetworkActionsQueueTheirJobsOrAnswerTheirErrors)
{
    HX::ZWaveJobHandler* h = Network();
    int iJobID = 0;

    // Unknown names.
    EXPECT_EQ(Act(1, "Dance", "")->ErrCode(), -115);
    EXPECT_EQ(Act(1, "AddNodes", "", nullptr, "urn:domovia-com:serviceId:Other1")->ErrCode(), -115);

    // Inclusion: NodeType 5 only stops a running one; a secondary without SIS may not.
    auto pAdd = Act(1, "AddNodes", "<NodeType>1</NodeType>", &iJobID);
    ASSERT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(iJobID, Jobs()[0]->m_iJobID);
    iJobID = 0;
    Act(1, "AddNodes", "<NodeType>5</NodeType>", &iJobID);
    EXPECT_EQ(iJobID, 0);
    EXPECT_TRUE(Jobs().empty()) << "the running inclusion was aborted";
    h->m_bCapSecondary = true;
    auto pRemove = Act(1, "RemoveNodes", "");
    EXPECT_EQ(pRemove->ErrCode(), -101);
    EXPECT_TRUE(Jobs().empty());
    h->m_bCapSecondary = false;

    // Heal before the version is known, then of a node the network lacks.
    EXPECT_EQ(Act(1, "HealNetwork", "")->ErrCode(), -116);
    const Bytes version = {'Z', '-', 'W', 'a', 'v', 'e', ' ', '4', '.', '0', '5', 0, 1};
    h->m_pVersionReply = new HX::ZW_Version(h, "in_v", 1, version.data(), unsigned(version.size()));
    Act(1, "HealNetwork", "<Node>7</Node>", &iJobID);
    ASSERT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(Jobs()[0]->m_sName, "heal network");
    EXPECT_EQ(int(Jobs()[0]->m_cPriority), 71);
    EXPECT_EQ(iJobID, Jobs()[0]->m_iJobID);
    EXPECT_EQ(Pending(55), 1);
    h->AbortAllJobs();

    // Neighbours of three nodes: three updates, then three return routes, a minute apart.
    Act(1, "UpdateNeighbors", "");
    std::vector<Job*> jobs = Jobs();
    const std::vector<std::string> kNames = {"update nnu 2", "update nnu 3", "update nnu 4",
                                             "update arr 2", "update arr 3", "update arr 4"};
    ASSERT_EQ(jobs.size(), kNames.size());
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        EXPECT_EQ(jobs[i]->m_sName, kNames[i]);
        EXPECT_EQ(int(jobs[i]->m_cPriority), 101);
        EXPECT_EQ(long(jobs[i]->m_tNextRunAttempt), i ? long(kNow + 60 * i) : 0L);
    }
    h->AbortAllJobs();

    // No other SUC; a network with nodes cannot learn another's.
    EXPECT_EQ(Act(1, "UpdateNetwork", "")->ErrCode(), -101);
    auto pDownload = Act(1, "DownloadNetwork", "");
    EXPECT_EQ(pDownload->ErrCode(), -116);
    EXPECT_EQ(pDownload->ErrStr(), "GET_LANG(zwave_has_nodes,ZWave has nodes)");
    h->m_cSUCNodeID = 5;
    Act(1, "UpdateNetwork", "", &iJobID);
    ASSERT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(Jobs()[0]->m_sName, "network_update");
    h->AbortAllJobs();
}

TEST_F(ZWaveActionsTest, RawFramesAndMemoryWritesAreCheckedBeforeAnythingIsQueued)
{
    Network();
    int iJobID = 0;
    // A controller frame: type 0, function 0x02, no payload.
    Act(1, "SendData", "<Node>0</Node><Data>0x00 0x02</Data>", &iJobID);
    std::vector<Job*> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(iJobID, jobs[0]->m_iJobID);
    auto* pFrames = dynamic_cast<HX::ZWJob_GenericSendFrame*>(jobs[0]);
    ASSERT_NE(pFrames, nullptr);
    ASSERT_EQ(pFrames->m_listZWaveFrame.size(), 1u);
    EXPECT_EQ(pFrames->m_listZWaveFrame.front()->GetFunctionID(), 0x02);
    EXPECT_EQ(pFrames->m_listZWaveFrame.front()->m_iDataLen, 0u);
    m_pZWave->m_pZWaveJobHandler->AbortAllJobs();

    // A command to node 2.
    Act(1, "SendData", "<Node>2</Node><Data>x25 x01 xFF</Data>", &iJobID);
    ASSERT_EQ(Jobs().size(), 1u);
    auto* pSend = dynamic_cast<HX::ZWJob_SendData*>(Jobs()[0]);
    ASSERT_NE(pSend, nullptr);
    EXPECT_EQ(pSend->m_sName.rfind("childcmd node 2", 0), 0u) << pSend->m_sName;
    EXPECT_EQ(pSend->m_pZWaveCommand->m_cCommandClass, 0x25);
    EXPECT_EQ(pSend->m_pZWaveCommand->m_cLength, 1);
    m_pZWave->m_pZWaveJobHandler->AbortAllJobs();

    // Refused or only logged: nothing is queued.
    std::string sLong = "x25 x01";
    for (int i = 0; i < 66; ++i)
        sLong += " 1";
    const struct
    {
        const char* sAction;
        std::string sArguments;
        int iError;
    } kBad[] = {
        {"SendData", "<Node>0</Node><Data>R x01 x02</Data>", -115},
        {"SendData", "<Node>0</Node><Data>R x01</Data>", 0},
        {"SendData", "<Node>0</Node><Data>x01</Data>", 0},
        {"SendData", "<Node>2</Node><Data>x25</Data>", -115},
        {"SendData", "<Node>2</Node><Data>" + sLong + "</Data>", -115},
        {"SendData", "<Node>300</Node><Data>x25 x01</Data>", -115},
        {"SendData", "<Node>9</Node><Data>x25 x01</Data>", 0},
        {"SimulateIncomingData", "<Data>x01</Data>", 0},
        {"SimulateIncomingData", "<Data>x01 x03 x00</Data>", 0},
        {"PutByte", "<StartAddress>x14FE</StartAddress><StopAddress>x14FD</StopAddress><Value>x10</Value>", -115},
        {"PutByte", "<StartAddress>x10000</StartAddress><Value>1</Value>", -115},
        {"PutByte", "<StartAddress>0x14FD</StartAddress><Value>1</Value>", -115},
        {"PutByte", "<StartAddress>5373</StartAddress><Value>256</Value>", -115},
        {"PutByte", "<StartAddress>5373</StartAddress>", 0},
    };
    for (const auto& c : kBad)
    {
        SCOPED_TRACE(c.sArguments);
        iJobID = 0;
        EXPECT_EQ(Act(1, c.sAction, c.sArguments, &iJobID)->ErrCode(), c.iError);
        EXPECT_EQ(iJobID, 0);
        EXPECT_TRUE(Jobs().empty());
    }
    EXPECT_EQ(LinesWith("ZWave::HandleActionRequest_SendData BAD DATA").size(), 4u);
    EXPECT_EQ(LinesWith("ZWave::HandleActionRequest_PutByte bad data").size(), 5u);
    EXPECT_TRUE(LinesWith("PutByte: not built yet").empty()) << "no memory write was tried";

    // A simulated frame reaches the manager as one from the module: an application command from
    // node 2 goes to the alarm thread.
    Act(1, "SimulateIncomingData", "<Data>x01 x08 x00 x04 x00 x02 x02 x25 x03 x00</Data>");
    EXPECT_EQ(Pending(52), 1);
}
}  // namespace

// The module's memory, the repair of old device data, the backup action, the button, the reload, the
// nightly upkeep and the heal schedule, on a real engine and user data in a temporary root with a
// scripted link and the clock held.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Devices/System_Message.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"
#include "Engine/EngineGlobals.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "ZWave/ZW_Capability.h"
#include "ZWave/ZW_Memory.h"
#include "ZWave/ZWJob_AddRemoveNodes.h"
#include "ZWave/ZWaveNode.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWaveScriptedLink.h"

namespace
{
using namespace zwtest;
using nsJobHandler::Job;
const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";

// A node's device under the network device: its id, altid, parent and ZWaveDevice1 states.
std::string NodeDevice(int iDevice, const std::string& sAltID, int iParent, const std::vector<std::string>& states)
{
    std::string sStates;
    for (const std::string& s : states)
        sStates += (sStates.empty() ? "" : ",") + s;
    return ",{\"id\":" + std::to_string(iDevice) + ",\"name\":\"D" + std::to_string(iDevice) +
           "\",\"id_parent\":" + std::to_string(iParent) + ",\"altid\":\"" + sAltID +
           "\",\"device_file\":\"D_BinaryLight1.xml\",\"states\":[" + sStates + "]}";
}

class ZWaveMaintenanceTest : public ZWaveManagerTest
{
protected:
    // A manager whose link is scripted: memory reads answer from m_mapMemory, writes go there.
    HX::ZWaveJobHandler* ManageWithMemory()
    {
        HX::ZWaveJobHandler* h = Manage();
        m_pLink = new ScriptedLink();
        h->m_pZWaveSerial = m_pLink;
        m_pLink->m_fnDuring = [this, h](HX::ZWaveFrame* pFrame) {
            if (auto* pGet = dynamic_cast<HX::ZW_MemoryGetByte*>(pFrame))
            {
                const uint8_t c = m_mapMemory[pGet->m_iOffset];
                pFrame->m_pRes = new HX::ZW_MemoryGetByte(h, "res", 1, &c, m_bShortAnswers ? 0 : 1);
            }
            else if (auto* pPut = dynamic_cast<HX::ZW_MemoryPutByte*>(pFrame))
            {
                m_vectWrites.push_back(pPut->m_iOffset);
                if (m_pLink->m_mapFailures[pFrame->m_sName] == 0)
                    m_mapMemory[pPut->m_iOffset] = pPut->m_cValue;
            }
        };
        return h;
    }
    void Version(HX::ZWaveJobHandler* h, int iMajor, int iMinor)
    {
        h->m_pVersionReply = new HX::ZW_Version(h, "v");
        h->m_pVersionReply->m_iMajorVersion = iMajor;
        h->m_pVersionReply->m_iMinorVersion = iMinor;
    }
    uint32_t Word(int iAddress)
    {
        return (uint32_t(m_mapMemory[iAddress]) << 24) | (uint32_t(m_mapMemory[iAddress + 1]) << 16) |
               (uint32_t(m_mapMemory[iAddress + 2]) << 8) | m_mapMemory[iAddress + 3];
    }
    size_t Sent(const std::string& sName)
    {
        return size_t(std::count_if(m_pLink->m_vectSent.begin(), m_pLink->m_vectSent.end(),
                                    [&](const std::string& s) { return s.rfind(sName + "@", 0) == 0; }));
    }
    // "name@seconds from now" of every queued job, in queue order.
    std::vector<std::string> Queued()
    {
        std::vector<std::string> out;
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        for (Job* pJob : m_pManager->m_listJob)
            out.push_back(pJob->m_sName + "@" + std::to_string(long(pJob->m_tNextRunAttempt) - long(KolderClock::Now())));
        return out;
    }
    // A node of the manager (which owns it) with device iDevice.
    HX::ZWaveNode* AddNode(int iNode, int iDevice, bool bSleeping)
    {
        auto* pNode = new HX::ZWaveNode(m_pManager.get(), "D_BinaryLight1.xml", m_pEngine->m_hxc_Device_Hubrix_Find(iDevice),
                                        uint8_t(iNode), 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr);
        pNode->m_bNotListening = bSleeping;
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pManager->m_mapZWaveNode_ByID[uint8_t(iNode)] = pNode;
        return pNode;
    }

    // Runs a network action handler with the argument elements sArguments; answers the job id.
    int Act(void (HX::ZWave::*pHandler)(HX::UPnPActionWrapper*), const char* sAction, const std::string& sArguments)
    {
        hxtest::ActionRequest request(
            kNetwork, sAction,
            hxtest::ActionRequest::Document(sAction, "urn:schemas-domovia-com:service:ZWaveNetwork:1", sArguments)
                .c_str());
        HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
        (m_pZWave.get()->*pHandler)(&wrapper);
        return wrapper.m_iJobID;
    }

    ScriptedLink* m_pLink = nullptr;  // the manager's
    std::map<int, uint8_t> m_mapMemory;
    std::vector<int> m_vectWrites;
    bool m_bShortAnswers = false;
};

TEST_F(ZWaveMaintenanceTest, PutByteTriesThreeTimesAndLogsEachFailure)
{
    Make({});
    HX::ZWaveJobHandler* h = ManageWithMemory();
    m_pLink->m_mapFailures["putbyte"] = 2;
    EXPECT_TRUE(h->PutByte(0x14FD, 0x10));
    EXPECT_EQ(m_mapMemory[0x14FD], 0x10);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::PutByte 0x14fd=0x10 failures 0").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::PutByte 0x14fd=0x10 failures 1").size(), 1u);
    EXPECT_TRUE(LinesWith("failures 2").empty());

    m_pLink->m_mapFailures["putbyte"] = -1;
    EXPECT_FALSE(h->PutByte(0x14FE, 1));
    EXPECT_EQ(LinesWith("ZWaveJobHandler::PutByte 0x14fe=0x1 failures 2").size(), 1u);
    EXPECT_EQ(Sent("putbyte"), 6u);
}

TEST_F(ZWaveMaintenanceTest, ChangeHouseIDWritesWhereTheModuleKeepsTheID)
{
    struct Case
    {
        const char* sName;
        bool b500Series;
        int iMajor, iMinor;
        int iHomeAt;         // where the current id sits in memory (0: nowhere)
        bool bShortAnswers;  // the reads answer without their byte
        bool bResult;
        size_t iReads;
        int iWrittenAt;      // 0: nothing written
    };
    const Case cases[] = {
        {"3.20 writes without reading", false, 3, 20, 0, false, true, 0, 0x1408},
        {"2.78 writes without reading", false, 2, 78, 0, false, true, 0, 0x1908},
        {"other versions search for the id", false, 4, 54, 0x1905, false, true, 48, 0x1905},
        {"the id at the last position", false, 6, 1, 0x192C, false, true, 48, 0x192C},
        {"no current id in memory", false, 4, 54, 0, false, false, 48, 0},
        {"answers without their byte", false, 4, 54, 0x1905, true, false, 1, 0},
        {"500 series never writes", true, 4, 54, 0x1905, false, true, 0, 0},
    };
    Make({});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        m_mapMemory.clear();
        m_vectWrites.clear();
        HX::ZWaveJobHandler* h = ManageWithMemory();
        m_bShortAnswers = c.bShortAnswers;
        m_pZWave->m_b500Series = c.b500Series;
        Version(h, c.iMajor, c.iMinor);
        h->m_iHomeID = 0xC0FFEE01;
        if (c.iHomeAt)
            for (int i = 0; i < 4; ++i)
                m_mapMemory[c.iHomeAt + i] = uint8_t(0xC0FFEE01u >> (24 - 8 * i));
        EXPECT_EQ(h->ChangeHouseID(0xDEADBE01), c.bResult);
        EXPECT_EQ(Sent("get"), c.iReads);
        if (c.iWrittenAt)
        {
            EXPECT_EQ(m_vectWrites, (std::vector<int>{c.iWrittenAt, c.iWrittenAt + 1, c.iWrittenAt + 2, c.iWrittenAt + 3}));
            EXPECT_EQ(Word(c.iWrittenAt), 0xDEADBE01u);
        }
        else
            EXPECT_TRUE(m_vectWrites.empty());
        EXPECT_EQ(h->m_iHomeID, 0xC0FFEE01u) << "the module reports the new id after its reset";
    }
    m_pZWave->m_b500Series = false;
    EXPECT_EQ(LinesWith("ZWaveJobHandler::ChangeHouseID not supported on kr740").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::ChangeHouseID existing id in dongle").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::ChangeHouseID failed to get house id").size(), 1u);
}

TEST_F(ZWaveMaintenanceTest, TheConversionStopsAtItsFirstFailureAndSaysSoForADay)
{
    Make({});
    HX::ZWaveJobHandler* h = ManageWithMemory();
    // Each byte gets three tries: 0x3B04 fails all three.
    m_pLink->m_fnDuring = [this, fn = m_pLink->m_fnDuring](HX::ZWaveFrame* pFrame) {
        auto* pPut = dynamic_cast<HX::ZW_MemoryPutByte*>(pFrame);
        m_pLink->m_mapFailures["putbyte"] = pPut && pPut->m_iOffset == 0x3B04 ? 1 : 0;
        fn(pFrame);
    };
    EXPECT_FALSE(h->Convert502sp3_to_452());
    EXPECT_EQ(m_mapMemory[0x14F8], 0x93);
    EXPECT_EQ(m_mapMemory[0x3A8B], 0x28);
    EXPECT_EQ(m_mapMemory.count(0x3B03), 1u);
    EXPECT_EQ(m_mapMemory.count(0x3B04), 0u);
    EXPECT_EQ(m_mapMemory.count(0x3B05), 0u) << "nothing after the failure";
    EXPECT_EQ(LinesWith("ZWaveJobHandler::Convert502sp3_to_452 failed").size(), 1u);

    auto Message = [&]() -> HX::System_Message* {
        for (int i = 0; i < m_pEngine->m_hxc_System_Message.m_iCount; ++i)
            if (auto* p = static_cast<HX::System_Message*>(m_pEngine->m_hxc_System_Message.m_pPointers[i]))
                if (std::string(p->m_szTag) == "452")
                    return p;
        return nullptr;
    };
    ASSERT_NE(Message(), nullptr);
    EXPECT_STREQ(Message()->m_szText, "IMPORTANT: 4.52 MIGRATION FAILED. CONTACT TECH SUPPORT");
    EXPECT_EQ(Message()->m_tExpiry, KolderClock::Now() + 86400);
    EXPECT_EQ(Message()->m_iJobStatus, 2);

    m_pLink->m_fnDuring = nullptr;
    m_pLink->m_mapFailures.clear();
    EXPECT_TRUE(h->Convert502sp3_to_452());
    EXPECT_STREQ(Message()->m_szText, "SUCCESS! You have upgraded to Z-Wave version 4.52");
    EXPECT_EQ(Message()->m_tExpiry, KolderClock::Now() + 300);
}

TEST_F(ZWaveMaintenanceTest, VersionFixupDropsWhatTheNodesCannotHave)
{
    const std::string sNodes =
        // node 10: binary and multilevel sensor classes missing, multichannel present
        NodeDevice(10, "5", 1,
                   {State(kZWaveDevice, "Capabilities", "83,220,0,4,16,1,L,R,B,RS,|37,96,"),
                    State(kZWaveDevice, "SensorBiType", "1"), State(kZWaveDevice, "MultiChCapabilities", "1,2")}) +
        NodeDevice(11, "b1", 10, {}) + NodeDevice(12, "e1", 10, {}) +
        // node 20: says it has no children; its sensor child is a ghost
        NodeDevice(20, "6", 1,
                   {State(kZWaveDevice, "NoChildren", "1"), State(kZWaveDevice, "SensorMlType", "3"),
                    State(kZWaveDevice, "Capabilities", "|49,")}) +
        NodeDevice(21, "m3", 20, {}) +
        // node 30: has the binary sensor class; its "b" child stays, the "x" child is not looked at
        NodeDevice(30, "7", 1, {State(kZWaveDevice, "Capabilities", "|48,49,96,")}) + NodeDevice(31, "b1", 30, {}) +
        NodeDevice(32, "x1", 30, {});
    Make({}, 12, sNodes);
    HX::ZWaveJobHandler* h = Manage();
    EXPECT_TRUE(h->VersionFixup());
    EXPECT_TRUE(Device(11)->m_bDeleted) << "a binary sensor of a node without class 48";
    EXPECT_FALSE(Device(12)->m_bDeleted) << "the node has Multi Channel";
    EXPECT_TRUE(Device(21)->m_bDeleted) << "a ghost";
    EXPECT_FALSE(Device(31)->m_bDeleted);
    EXPECT_FALSE(Device(32)->m_bDeleted);
    EXPECT_STREQ(Device(10)->GetVariable(kZWaveDevice, "SensorBiType", true), "");
    EXPECT_STREQ(Device(10)->GetVariable(kZWaveDevice, "MultiChCapabilities", false), "1,2");
    EXPECT_STREQ(Device(20)->GetVariable(kZWaveDevice, "SensorMlType", true), "");
    EXPECT_EQ(LinesWith("ZWaveJobHandler::VersionFixup device 11 is an invalid binary sensor").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::VersionFixup device 21 is a ghost sensor, parent 20").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::VersionFixup finishing return 1").size(), 1u);
}

TEST_F(ZWaveMaintenanceTest, BackupDongleAnswersItsJobsID)
{
    Make({});
    Manage();
    for (int iRestore : {0, 1})
    {
        const int iJobID = Act(&HX::ZWave::HandleActionRequest_Backup, "BackupDongle",
                               "<Restore>" + std::to_string(iRestore) + "</Restore>");
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        Job* pJob = m_pManager->FindJob(iJobID);
        ASSERT_NE(pJob, nullptr);
        EXPECT_EQ(pJob->GetType(), "ZWJob_BackupDongle");
        EXPECT_EQ(pJob->m_sName, "Backup dongle");
        EXPECT_EQ(int((unsigned char)pJob->m_cPriority), 5);
    }
    EXPECT_EQ(Pending(55), 2);
}

TEST_F(ZWaveMaintenanceTest, TheButtonStartsInclusionsAndAHeldAddEndsTheEngine)
{
    Recorder("/sbin/halt");
    Make({});
    struct Case
    {
        const char* sName;
        bool bTest, bAdd;
        int iSeconds;
        bool bBatteries;
        std::vector<std::string> queued;  // names of the jobs not aborted afterwards
        int iQuitMode;
        size_t iHalts;
    };
    const Case cases[] = {
        {"short add ends the exclusion", false, true, 1, false, {"addn"}, 0, 0},
        {"remove", false, false, 5, false, {"remn"}, 0, 0},
        {"held add on mains reloads", false, true, 3, false, {"remn"}, 1, 0},
        {"held add on batteries halts", false, true, 3, true, {"remn"}, 0, 1},
        {"during the factory test", true, true, 1, false, {"remn"}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        std::filesystem::remove(m_sDir + "/runs.txt");
        HX::ZWaveJobHandler* h = Manage();
        // An exclusion runs.
        h->AddJob(new HX::ZWJob_AddRemoveNodes(h, 1, false, true, true, false, 300, "remn", false, ""));
        m_pZWave->m_bDongleTest = c.bTest;
        g_bRunningOnBatteries = c.bBatteries;
        m_pZWave->ZWaveButtonPressed(c.bAdd, c.iSeconds);
        g_bRunningOnBatteries = false;
        m_pZWave->m_bDongleTest = false;
        std::vector<std::string> queued;
        {
            KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
            for (Job* pJob : h->m_listJob)
                if (!Job::IsDone(pJob->m_eJobStatus))
                    queued.push_back(pJob->m_sName);
        }
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(int(h->m_cQuitAfterThisJob), c.iQuitMode == 1 ? 2 : 0);
        EXPECT_EQ(Runs(), c.iHalts ? std::vector<std::string>{"halt "} : std::vector<std::string>{});
    }
    EXPECT_EQ(LinesWith("ZWave::ZWaveButtonPressed 1 **TEST** for 1 seconds").size(), 1u);
    EXPECT_EQ(LinesWith("ZWave::ZWaveButtonPressed reload batt: 1 because button held").size(), 1u);
}

TEST_F(ZWaveMaintenanceTest, ReloadEndsInclusionsAndStopsTheManager)
{
    Make({});
    HX::ZWaveJobHandler* h = Manage();
    auto* pJob = new HX::ZWJob_AddRemoveNodes(h, 1, true, true, true, false, 300, "addn", false, "");
    const int iJobID = pJob->m_iJobID;
    h->AddJob(pJob);
    m_pZWave->Reload();
    EXPECT_EQ(int(h->m_eZWaveStatus), 2);
    Job::JobStatus eStatus = Job::JOBSTATUS_QUEUED;
    ASSERT_TRUE(h->JobStatusByID(iJobID, &eStatus));
    EXPECT_EQ(eStatus, Job::JOBSTATUS_ABORTED);
}

TEST_F(ZWaveMaintenanceTest, TheNightlyPassSpacesNeighbourAndRouteWorkAMinuteApart)
{
    std::string sNodes;
    for (int iNode : {2, 3, 4})
        sNodes += NodeDevice(100 + iNode, std::to_string(iNode), 1, {});
    Make({}, 12, sNodes);
    Manage();
    AddNode(2, 102, false);
    AddNode(3, 103, true);
    AddNode(4, 104, false);
    Device(104)->SetVariable(kHaDevice1, "sl_TamperAlarm", "1");
    m_pZWave->NightlyMaintenance();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"update nnu 2@60", "update nnu 4@120", "update arr 2@180",
                                                  "update arr 4@240"}));
    EXPECT_STREQ(Device(104)->GetVariable(kHaDevice1, "sl_TamperAlarm", false), "0");
}

TEST_F(ZWaveMaintenanceTest, TheHealScheduleArmsTheNextHourOrHealsAtOnce)
{
    struct Case
    {
        const char* sName;
        const char* sAutoHeal;  // null: absent
        int iHour, iMinute;     // local time now
        long iDue;              // seconds until the heal; -1: none armed
    };
    const Case cases[] = {
        {"3 at 02:30 is today", "3", 2, 30, 1800},
        {"3 at 03:00 is tomorrow", "3", 3, 0, 86400},
        {"3 at 23:00 is tomorrow", "3", 23, 0, 4 * 3600},
        {"0 heals at once", "0", 12, 0, 0},
        {"absent", nullptr, 12, 0, -1},
        {"empty", "", 12, 0, -1},
        {"not an hour", "24", 12, 0, -1},
    };
    const char* sOldTZ = getenv("TZ");
    const std::string sKeptTZ = sOldTZ ? sOldTZ : "";
    setenv("TZ", "UTC", 1);
    tzset();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Fresh();
        std::vector<std::string> states;
        if (c.sAutoHeal)
            states.push_back(State(kNetwork, "AutoHeal", c.sAutoHeal));
        Make(states);
        HX::ZWaveJobHandler* h = Manage();
        KolderClock::Freeze(1700006400 + c.iHour * 3600 + c.iMinute * 60);  // 2023-11-15 00:00 UTC
        m_pZWave->CheckAutoHeal();
        if (c.iDue < 0)
            EXPECT_EQ(Pending(72), 0);
        else if (c.iDue == 0)
        {
            ASSERT_EQ(Pending(72), 1);
            EXPECT_EQ(Fire(72, kOnlyDue), 1);
            KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
            EXPECT_TRUE(h->ContainsJobName("heal network sched"));
        }
        else
            EXPECT_EQ(Due(72), (std::vector<long>{c.iDue}));
        DrainAlarms();
    }

    // The action keeps the hour and arms it.
    Fresh();
    Make({});
    Manage();
    KolderClock::Freeze(1700006400 + 3600);
    EXPECT_EQ(Act(&HX::ZWave::HandleActionRequest_ScheduleHeal, "ScheduleHeal", ""), 0);
    EXPECT_EQ(Var("AutoHeal"), "2");
    EXPECT_EQ(Due(72), (std::vector<long>{3600}));
    EXPECT_EQ(Act(&HX::ZWave::HandleActionRequest_ScheduleHeal, "ScheduleHeal", "<Hour>30</Hour>"), 0);
    EXPECT_EQ(Var("AutoHeal"), "2") << "no such hour";
    if (sOldTZ)
        setenv("TZ", sKeptTZ.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
}  // namespace

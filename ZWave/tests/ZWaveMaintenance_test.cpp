// The module's memory, the repair of old device data, the backup action, the button, the reload, the
// nightly upkeep, the heal schedule, the scene-controller assignments, the nodes' clocks and the
// network stress test, on a real engine and user data in a temporary root with a scripted link and
// the clock held.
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
#include "Engine/PendingAlarms.h"
#include "Hubrix/UserData/tests/ScopedTZ.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/Jobs/ZWJob_BackupDongle.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "UserData/Scene.h"
#include "UserData/Scene_Entry.h"
#include "UserData/UserData.h"
#include "ZWave/Node/ZWaveNode.h"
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
    // A node of the manager (which owns it) with device iDevice (0: none).
    template <typename NodeClass = HX::ZWaveNode>
    NodeClass* AddNode(int iNode, int iDevice, bool bSleeping)
    {
        auto* pNode = new NodeClass(m_pManager.get(), "D_BinaryLight1.xml",
                                    iDevice ? m_pEngine->m_hxc_Device_Hubrix_Find(iDevice) : nullptr, uint8_t(iNode),
                                    0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr);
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

    // The queued send job named sName (the send job adds " N:<node>"), or null.
    HX::ZWJob_SendData* SendJob(const std::string& sName)
    {
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        for (Job* pJob : m_pManager->m_listJob)
            if (pJob->m_sName == sName || pJob->m_sName.rfind(sName + " N:", 0) == 0)
                return dynamic_cast<HX::ZWJob_SendData*>(pJob);
        return nullptr;
    }
    // The command of a send job as "CC CC PP ..." (hexadecimal).
    static std::string CommandText(HX::ZWJob_SendData* pJob)
    {
        if (!pJob)
            return "(none)";
        const HX::ZWaveCommand* p = pJob->m_pZWaveCommand;
        std::string s;
        char sByte[4];
        std::vector<uint8_t> bytes = {p->m_cCommandClass, p->m_cCommand};
        bytes.insert(bytes.end(), p->m_cData, p->m_cData + p->m_cLength);
        for (uint8_t c : bytes)
        {
            snprintf(sByte, sizeof(sByte), "%s%02X", s.empty() ? "" : " ", c);
            s += sByte;
        }
        return s;
    }
    // The names of the queued jobs that are not done, in queue order.
    std::vector<std::string> NotDone()
    {
        std::vector<std::string> out;
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        for (Job* pJob : m_pManager->m_listJob)
            if (!Job::IsDone(pJob->m_eJobStatus))
                out.push_back(pJob->m_sName);
        return out;
    }
    // Marks every queued job done, as if each had run.
    void FinishJobs()
    {
        KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
        for (Job* pJob : m_pManager->m_listJob)
            if (!Job::IsDone(pJob->m_eJobStatus))
                pJob->m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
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

// The fix-up asks for its restart only when it changed something: a variable that is missing or
// empty already is no change, so a second run (each start after a build change, or with the
// fix-up marker) does not restart the engine again.
TEST_F(ZWaveMaintenanceTest, VersionFixupAsksItsRestartOnlyForARealChange)
{
    const struct
    {
        const char* sName;
        std::vector<std::string> states;  // of node 10, whose classes are only 37
        bool bFirst;                      // the first run changes something
    } cases[] = {
        {"values to clear", {State(kZWaveDevice, "SensorBiType", "1"), State(kZWaveDevice, "MultiChEndpoint", "2")},
         true},
        {"a multilevel type", {State(kZWaveDevice, "SensorMlType", "3")}, true},
        {"empty values", {State(kZWaveDevice, "SensorBiType", ""), State(kZWaveDevice, "SensorMlType", ""),
                          State(kZWaveDevice, "MultiChCapabilities", ""), State(kZWaveDevice, "MultiChEndpoint", "")},
         false},
        {"nothing there", {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Fresh();
        std::vector<std::string> states = c.states;
        states.push_back(State(kZWaveDevice, "Capabilities", "83,220,0,4,16,1,L,R,B,RS,|37,"));
        Make({}, 12, NodeDevice(10, "5", 1, states));
        HX::ZWaveJobHandler* h = Manage();
        EXPECT_EQ(h->VersionFixup(), c.bFirst);
        EXPECT_FALSE(h->VersionFixup()) << "the second run finds nothing to change";
        for (const char* sVariable : {"SensorBiType", "SensorMlType", "MultiChCapabilities", "MultiChEndpoint"})
            EXPECT_STREQ(Device(10)->GetVariable(kZWaveDevice, sVariable, true), "") << sVariable;
    }

    // The restart itself: the start-up's check runs the fix-up for the marker file; the second
    // check (the marker is gone, but the build is still new) restarts nothing.
    Fresh();
    Make({}, 12,
         NodeDevice(10, "5", 1,
                    {State(kZWaveDevice, "Capabilities", "83,220,0,4,16,1,L,R,B,RS,|37,"),
                     State(kZWaveDevice, "SensorBiType", "1")}));
    HX::ZWaveJobHandler* h = Manage();
    AddNode(5, 10, false);
    // A first child report settles the node's devices (a change there restarts by itself).
    m_pUserData->m_bBuildChanged = false;
    h->CheckReportChildDevices();
    const size_t iChanged = LinesWith("ZWaveJobHandler::VersionFixup finishing return 1").size();
    const size_t iUnchanged = LinesWith("ZWaveJobHandler::VersionFixup finishing return 0").size();
    WriteRootFile("/etc/vesk/zwave.fixup", "");
    m_pUserData->m_bBuildChanged = true;
    g_bDidAReload = false;
    h->CheckReportChildDevices();
    EXPECT_TRUE(g_bDidAReload.load());
    EXPECT_EQ(ReadRootFile("/etc/vesk/zwave.fixup"), "(none)");
    g_bDidAReload = false;
    h->CheckReportChildDevices();
    EXPECT_FALSE(g_bDidAReload.load());
    EXPECT_EQ(LinesWith("ZWaveJobHandler::VersionFixup finishing return 1").size(), iChanged + 1);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::VersionFixup finishing return 0").size(), iUnchanged + 1)
        << "the second check ran it";
    EXPECT_EQ(LinesWith("ZWaveJobHandler::Run exit startup").size(), 1u);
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

// Every prefix of the module's answer to a block read and to a byte read of the backup, each in a
// heap block of its own length (the sanitizers watch for a read past it): a short answer is logged
// and nothing of it is kept; a block is read again, whole, and the image holds only whole answers.
TEST_F(ZWaveMaintenanceTest, EveryTruncatedMemoryAnswerOfABackupIsLoggedAndNotKept)
{
    Make({});
    HX::ZWaveJobHandler* h = ManageWithMemory();
    struct Case
    {
        bool bByteMode;
        std::vector<uint8_t> answer;
        const char* sFailed;
        Job::JobStatus eEnd;
    };
    const Case cases[] = {
        {false, {0x11, 0x22, 0x33, 0x44}, "backup failed", Job::JOBSTATUS_SUCCESSFUL},
        {true, {0x5A}, "backup failed", Job::JOBSTATUS_FAILED},
    };
    for (const Case& c : cases)
        for (size_t n = 0; n < c.answer.size(); ++n)
        {
            SCOPED_TRACE(testing::Message() << (c.bByteMode ? "byte" : "block") << " answer of " << n);
            // The first read gets the prefix, any later one the whole answer.
            bool bFirst = true;
            m_pLink->m_fnDuring = [&](HX::ZWaveFrame* pFrame) {
                const std::vector<uint8_t> bytes(c.answer.begin(), c.answer.begin() + (bFirst ? n : c.answer.size()));
                if (dynamic_cast<HX::ZW_MemoryGetBuffer*>(pFrame))
                    pFrame->m_pRes = new HX::ZW_MemoryGetBuffer(h, "res", 1, bytes.data(), unsigned(bytes.size()));
                else if (dynamic_cast<HX::ZW_MemoryGetByte*>(pFrame))
                    pFrame->m_pRes = new HX::ZW_MemoryGetByte(h, "res", 1, bytes.data(), unsigned(bytes.size()));
                else
                    return;
                bFirst = false;
            };
            HX::ZWJob_BackupDongle job(h, "backup", false, false);
            job.m_iSize = int(c.answer.size());
            job.m_bByteMode = c.bByteMode;
            const size_t iFailed = LinesWith(c.sFailed).size();
            job.Run();
            EXPECT_EQ(LinesWith(c.sFailed).size() - iFailed, 1u);
            EXPECT_EQ(job.m_eJobStatus, c.eEnd);
            if (c.eEnd == Job::JOBSTATUS_SUCCESSFUL)
                EXPECT_EQ(ReadRootFile("/etc/vesk/dongle.3.20.dump.0"),
                          std::string(c.answer.begin(), c.answer.end()));
            else
                EXPECT_EQ(ReadRootFile("/etc/vesk/dongle.dump"), "(none)");
        }
    m_pLink->m_fnDuring = nullptr;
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
    ScopedTZ zone("UTC");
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
}

class ZWaveSceneAssignmentTest : public ZWaveMaintenanceTest
{
protected:
    // Controllers: node 5 (maker 29, LEDs managed) on device 105, node 6 (maker 30) on device 106.
    void SetUp() override
    {
        ZWaveMaintenanceTest::SetUp();
        Make({State(kNetwork, "SceneIDs", "5-1=3,x-1=3,5-999=2,5-1=-1,7-1=0,7-2=256,9-4,")}, 12,
             NodeDevice(105, "5", 1, {State(kSceneController, "ManageLeds", "1")}) +
                 NodeDevice(106, "6", 1, {State(kSceneController, "ManageLeds", "1")}));
        if (HasFatalFailure())
            return;
        Manage();
        for (int iNode : {5, 6})
        {
            m_apController[iNode - 5] = AddNode<HX::ZWaveController>(iNode, 100 + iNode, false);
            m_apController[iNode - 5]->m_iManufacturer = iNode == 5 ? 29 : 30;
            KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            m_apController[iNode - 5]->m_mapCommandClasses_Add(0x85, HX::CommandClass_Plain, nullptr);
        }
        m_pEvening = AddScene(1, "Evening", 1000);
        m_pNight = AddScene(2, "Night", 2000);
        // Node 5: button 1 runs Evening (set up at its timestamp); button 2 runs Night and button 3
        // stops it, in a trigger never set up. Node 6: button 1 runs Evening.
        AddTrigger(m_pEvening, 105, 1000, {{"sl_SceneActivated", "1"}});
        AddTrigger(m_pNight, 105, -1, {{"sl_SceneActivated", "2"}, {"sl_SceneDeactivated", "3"}});
        AddTrigger(m_pEvening, 106, 1000, {{"sl_SceneActivated", "1"}});
    }

    HX::Scene* AddScene(int iNum, const char* sName, int iTimestamp)
    {
        auto* pScene = new HX::Scene();
        pScene->m_iScene_Num = iNum;
        pScene->m_sName = sName;
        pScene->m_tTimestamp = iTimestamp;
        m_pUserData->m_hxc_Scene.Assign(pScene, iNum, nullptr, false, 0);
        return pScene;
    }
    // A trigger of pScene on iDevice with these (variable, button) criteria; "Timestamp" -1: none.
    void AddTrigger(HX::Scene* pScene, int iDevice, int iTimestamp,
                    const std::vector<std::pair<const char*, const char*>>& criteria)
    {
        auto* pEvent = new HX::Event();
        pEvent->m_pScene = pScene;
        pEvent->m_pDevice_Basic = Device(iDevice);
        pEvent->m_pJson = json_object_new_object();
        if (iTimestamp >= 0)
            json_object_object_add(pEvent->m_pJson, "Timestamp", json_object_new_int(iTimestamp));
        for (const auto& c : criteria)
        {
            auto* pEntry = new HX::Event_Entry();
            pEntry->m_pDevice_Variable = Device(iDevice)->GetDevice_Variable(kSceneController, c.first, true);
            pEntry->m_sValue = c.second;
            pEntry->m_pEvent = pEvent;
            pEvent->m_hxc_Event_Entry.Assign(pEntry, pEvent->m_hxc_Event_Entry.m_iCount + 1, nullptr, false, 0);
        }
        m_pUserData->m_hxc_Event.Assign(pEvent, m_pUserData->m_hxc_Event.m_iCount + 1, nullptr, false, 0);
    }
    // The controller's network scene id of a button; 0 when it has none.
    int SceneID(HX::ZWaveController* pNode, int iButton)
    {
        int iExtra = 0;
        return pNode->m_hxcSceneIDs.GetInt(iButton, nullptr, &iExtra) ? iExtra : 0;
    }
    // The controller's slots in use.
    static int Slots(HX::ZWaveController* pNode)
    {
        int n = 0;
        for (int i = 0; i < pNode->m_hxcSceneIDs.m_iCount; ++i)
            n += pNode->m_hxcSceneIDs.m_pPointers[i] ? 1 : 0;
        return n;
    }
    // The scene whose trigger the controller keeps for a button; null when it keeps none.
    HX::Scene* TriggerScene(HX::ZWaveController* pNode, int iButton)
    {
        HX::Event_Entry* pCriterion = HX::ZWaveController::SceneTrigger(pNode->m_hxcSceneIDs.GetInt(iButton));
        return pCriterion && pCriterion->m_pEvent ? pCriterion->m_pEvent->m_pScene : nullptr;
    }

    static constexpr const char* kSceneController = "urn:domovia-com:serviceId:SceneController1";
    HX::ZWaveController* m_apController[2] = {};
    HX::Scene* m_pEvening = nullptr;
    HX::Scene* m_pNight = nullptr;
};

TEST_F(ZWaveSceneAssignmentTest, ButtonsKeepTheirIdsAndNewOnesTakeTheFirstFree)
{
    for (HX::ZWaveController* p : m_apController)
        p->SetVariable(kZWaveDevice, "ConfiguredAssoc", "done");
    // Button 1 of node 5 got its id at inclusion, before any trigger named it.
    m_apController[0]->m_hxcSceneIDs.Assign(reinterpret_cast<void*>(intptr_t(3)), 1, nullptr, false, 3);
    m_pManager->AddSceneAssignments();
    // 5-1 keeps 3; 5-2 takes 1, 6-1 takes 2; the bad entries are gone from the text.
    EXPECT_EQ(Var("SceneIDs"), "5-1=3,5-2=1,6-1=2,");
    EXPECT_EQ(SceneID(m_apController[0], 1), 3);
    EXPECT_EQ(SceneID(m_apController[0], 2), 1);
    EXPECT_EQ(SceneID(m_apController[0], 3), 0) << "a deactivation takes no id";
    EXPECT_EQ(SceneID(m_apController[1], 1), 2);
    // Each button keeps the trigger that named it (in place of the bare id), for the controller's
    // configuration to program the scene's actions.
    EXPECT_EQ(TriggerScene(m_apController[0], 1), m_pEvening);
    EXPECT_EQ(TriggerScene(m_apController[0], 2), m_pNight);
    EXPECT_EQ(TriggerScene(m_apController[1], 1), m_pEvening);
    EXPECT_EQ(Slots(m_apController[0]), 2);
    EXPECT_EQ(m_pManager->m_acSceneNode[2], 5);
    EXPECT_EQ(m_pManager->m_acSceneButton[2], 1);
    EXPECT_EQ(std::string(Device(105)->GetVariable(kSceneController, "Scenes", true)),
              "Button #1-On=Evening, Button #2-On=Night, Button #3-Off=Night, ");
    EXPECT_EQ(std::string(Device(106)->GetVariable(kSceneController, "Scenes", true)), "Button #1-On=Evening, ");
    EXPECT_EQ(LinesWith("ZWaveJobHandler::AddSceneAssignments skipping the invalid entry").size(), 5u);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::AddSceneAssignments skipping the malformed entry 9-4").size(), 1u);
    // The trigger without "Timestamp" marks its controller; the other one is set up already.
    EXPECT_EQ(std::string(Device(105)->GetVariable(kZWaveDevice, "ConfiguredAssoc", true)), "*RECONFIG*");
    EXPECT_EQ(std::string(Device(106)->GetVariable(kZWaveDevice, "ConfiguredAssoc", true)), "done");

    // Every rebuild marks it again, and the ids stay.
    m_apController[0]->SetVariable(kZWaveDevice, "ConfiguredAssoc", "done");
    m_pManager->AddSceneAssignments();
    EXPECT_EQ(std::string(Device(105)->GetVariable(kZWaveDevice, "ConfiguredAssoc", true)), "*RECONFIG*");
    EXPECT_EQ(Var("SceneIDs"), "5-1=3,5-2=1,6-1=2,");
    EXPECT_EQ(Slots(m_apController[0]), 2);
    EXPECT_EQ(SceneID(m_apController[0], 1), 3);
    EXPECT_EQ(TriggerScene(m_apController[0], 1), m_pEvening);
}

TEST_F(ZWaveSceneAssignmentTest, OnlyTheLedsOfMaker29FollowTheScene)
{
    m_pManager->AddSceneAssignments();
    m_pManager->UpdateSceneIndicator(m_pEvening, true);
    EXPECT_EQ(CommandText(SendJob("sc_ind 5.1")), "91 00 1D 0D 01 FF 01 00");
    EXPECT_EQ(SendJob("sc_ind 6.1"), nullptr) << "another maker's controller";
    EXPECT_EQ(SendJob("sc_ind 5.2"), nullptr) << "another scene's button";
    m_pManager->UpdateSceneIndicator(m_pNight, false);
    EXPECT_EQ(CommandText(SendJob("sc_ind 5.2")), "91 00 1D 0D 01 FF 01 00") << "button 1 still lit";
    EXPECT_EQ(int(SendJob("sc_ind 5.2")->m_enumSendMethod), 0);
}

// A scene that becomes active posts alarm 66 to light its buttons; the scene may be deleted (an
// edit, a reload) before the alarm fires. The alarm then lights nothing and reads nothing of the
// deleted scene (ASan reports any read of it); a scene still there lights its button.
TEST_F(ZWaveSceneAssignmentTest, AnIndicatorAlarmOutlivesItsDeletedScene)
{
    m_pManager->AddSceneAssignments();
    m_pEngine->m_pZWave = m_pZWave.get();  // the engine's network, which the scene posts to
    // The pending alarms 66 for the manager, taken out of the engine's (non-delivering) manager.
    auto TakeIndicatorAlarms = [this] {
        std::vector<void*> vectData;
        HX::TakePendingAlarms(m_pEngine->m_pAlarmManager, 66, m_pManager.get(),
                              [&vectData](void* p) { vectData.push_back(p); });
        return vectData;
    };
    auto MakeActive = [this](HX::Scene* pScene) {
        pScene->m_pJobHandler_Hubrix = m_pEngine.get();
        auto* pEntry = new HX::Scene_Entry();
        pEntry->m_pScene = pScene;
        pEntry->m_bCurrent = true;
        pScene->m_hxc_Scene_Entry.Assign(pEntry, -1, nullptr, false, 0);
        pScene->UpdateIsActive(pEntry);
    };
    const struct
    {
        bool bDeleted;
        const char* sLit;  // the command the button gets, null for none
    } cases[] = {{true, nullptr}, {false, "91 00 1D 0D 01 FF 01 00"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bDeleted ? "deleted" : "kept");
        MakeActive(m_pEvening);
        ASSERT_TRUE(m_pEvening->m_bActive);
        const std::vector<void*> vectData = TakeIndicatorAlarms();
        ASSERT_EQ(vectData.size(), 1u);
        if (c.bDeleted)
        {
            KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            // Its triggers go with it, as when the scenes are parsed again.
            for (int i = 0; i < m_pUserData->m_hxc_Event.m_iCount; ++i)
            {
                auto* pEvent = static_cast<HX::Event*>(m_pUserData->m_hxc_Event.m_pPointers[i]);
                if (pEvent && pEvent->m_pScene == m_pEvening)
                    pEvent->m_pScene = nullptr;
            }
            m_pUserData->m_hxc_Scene.RemoveSlot(m_pUserData->m_hxc_Scene.Exists(m_pEvening));
            delete m_pEvening;
            m_pEvening = nullptr;
        }
        const size_t iGone = LinesWith("ZWaveJobHandler::SceneActiveChanged scene 1 is gone").size();
        m_pManager->AlarmCallback(66, vectData[0]);
        EXPECT_EQ(CommandText(SendJob("sc_ind 5.1")), c.sLit ? c.sLit : "(none)");
        EXPECT_EQ(LinesWith("ZWaveJobHandler::SceneActiveChanged scene 1 is gone").size(), iGone + (c.bDeleted ? 1 : 0));
        if (c.bDeleted)
            m_pEvening = AddScene(1, "Evening", 1000);
    }
    m_pEngine->m_pZWave = nullptr;
}

class ZWaveDeviceTimesTest : public ZWaveMaintenanceTest
{
protected:
    void SetUp() override
    {
        ZWaveMaintenanceTest::SetUp();
        Network();
    }
    void Network()
    {
        std::string sNodes;
        for (int iNode : {2, 3, 4, 7, 8, 9})
            sNodes += NodeDevice(100 + iNode, std::to_string(iNode), 1, {});
        Make({State(kHaDevice1, "LastTimeOffset", "1")}, 12, sNodes);
        if (HasFatalFailure())
            return;
        m_pUserData->m_tLoadTime = int32_t(kNow);
        m_pUserData->m_fLatitude = 52.5f;
        m_pUserData->m_fLongitude = -13.25f;
        Manage();
        // 2: thermostat with time and clock, set recently at offset 1; 3: lock with time and
        // schedules; 4: schedules only; 7: never configured automatically; 8: location; 9: asleep.
        const std::vector<std::pair<int, std::vector<uint8_t>>> nodes = {
            {2, {0x8B, 0x81}}, {3, {0x8B, 0x4E}}, {4, {0x4E}}, {7, {0x81}}, {8, {0x8C}}, {9, {0x81}}};
        for (const auto& n : nodes)
        {
            HX::ZWaveNode* pNode = AddNode(n.first, 100 + n.first, n.first == 9);
            KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            for (uint8_t c : n.second)
                pNode->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
            Device(100 + n.first)->m_eConfigured = HX::Device_Basic::CONFIGURED_YES;
            if (n.first == 7)
                pNode->m_bAutoConfigure = 0;
        }
        Device(102)->SetVariable(kHaDevice1, "LastTimeOffset", "1");
    }
    // Sunday 2 July 2023, 14:05 summer time in Central Europe (UTC+2).
    static constexpr time_t kSummerSunday = 1688299500;
    ScopedTZ m_zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(ZWaveDeviceTimesTest, ClocksAndLocationGoToTheNodesThatKeepThem)
{
    KolderClock::Freeze(kSummerSunday);
    Device(102)->SetVariable(kHaDevice1, "LastTimeCheck", std::to_string(kSummerSunday - 600).c_str());
    m_pManager->UpdateDeviceTimes();
    EXPECT_EQ(std::string(Device(1)->GetVariable(kHaDevice1, "LastTimeOffset", true)), "2");

    struct Case
    {
        const char* sJob;
        const char* sCommand;  // null: not queued
    };
    const Case cases[] = {
        {"timeparm_set 2", "8B 01 07 E7 07 02 0C 05 00"},  // UTC 2023-07-02 12:05:00
        {"clock_set 2", "81 04 EE 05"},                    // Sunday 14:05
        {"timeparm_set 3", "8B 01 07 E7 07 02 0C 05 00"},
        {"sch_timeparm_set 3", "4E 0D 02 00 00"},
        {"sch_timeparm_set 4", "4E 0D 02 00 00"},
        {"clock_set 7", nullptr},
        {"geo_set 8", "8C 01 0D 8F 34 1E"},
        {"clock_set 9", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandText(SendJob(c.sJob)), c.sCommand ? c.sCommand : "(none)") << c.sJob;
    for (const char* sJob : {"timeparm_set 2", "clock_set 2", "sch_timeparm_set 4", "geo_set 8"})
        EXPECT_EQ(SendJob(sJob)->m_iMaxRetries, 0) << sJob;

    // The end-of-job records: each time command of a lock waits for its pair; the offset-only lock
    // records nothing.
    auto Record = [&](const char* sJob) { return SendJob(sJob)->m_pZWaveCommand->m_pZWaveNode_JobCallBack; };
    EXPECT_EQ(Record("timeparm_set 2")->m_iValue1, 0);
    EXPECT_EQ(Record("timeparm_set 2")->m_iValue2, 2);
    EXPECT_EQ(Record("timeparm_set 3")->m_iValue1, SendJob("sch_timeparm_set 3")->m_iJobID);
    EXPECT_EQ(Record("sch_timeparm_set 3")->m_iValue1, SendJob("timeparm_set 3")->m_iJobID);
    EXPECT_EQ(Record("sch_timeparm_set 4"), nullptr);
    EXPECT_EQ(Record("geo_set 8")->m_sText3, "52.500000 -13.250000");
    EXPECT_EQ(Due(65), (std::vector<long>{14400}));

    // Lock 3: the time command failed, the offset command succeeded: its time stays unrecorded
    // until both have.
    HX::ZWaveNode* pLock = m_pManager->m_mapZWaveNode_ByID[3];
    HX::ZWJob_SendData* pOffset = SendJob("sch_timeparm_set 3");
    SendJob("timeparm_set 3")->m_eJobStatus_set(Job::JOBSTATUS_FAILED);
    pLock->JobCallBack(pOffset, true, Record("sch_timeparm_set 3"));
    EXPECT_STREQ(Device(103)->GetVariable(kHaDevice1, "LastTimeCheck", true), "");
    SendJob("timeparm_set 3")->m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
    pLock->JobCallBack(pOffset, true, Record("sch_timeparm_set 3"));
    EXPECT_EQ(std::string(Device(103)->GetVariable(kHaDevice1, "LastTimeCheck", true)), std::to_string(kSummerSunday));
    EXPECT_EQ(std::string(Device(103)->GetVariable(kHaDevice1, "LastTimeOffset", true)), "2");
}

TEST_F(ZWaveDeviceTimesTest, TheNextRunsServeOnlyWhatChanged)
{
    KolderClock::Freeze(kSummerSunday);
    for (int iDevice : {102, 103, 108})
    {
        Device(iDevice)->SetVariable(kHaDevice1, "LastTimeCheck", std::to_string(kSummerSunday - 600).c_str());
        Device(iDevice)->SetVariable(kHaDevice1, "LastTimeOffset", "2");
    }
    Device(108)->SetVariable(kHaDevice1, "GeoLocationSet", "52.500000 -13.250000");
    m_pManager->UpdateDeviceTimes();
    // Only the lock that is sent nothing but the offset gets it again.
    EXPECT_EQ(NotDone(), (std::vector<std::string>{"sch_timeparm_set 4 N:4"}));

    // New Year's Day: the offset cannot be measured and stays.
    Fresh();
    Network();
    KolderClock::Freeze(1704106800);  // 2024-01-01 12:00 CET
    m_pManager->UpdateDeviceTimes();
    EXPECT_EQ(std::string(Device(1)->GetVariable(kHaDevice1, "LastTimeOffset", true)), "1");
    EXPECT_EQ(CommandText(SendJob("sch_timeparm_set 4")), "4E 0D 01 00 00");

    // A clock that was not set when the engine started: no runs at all.
    Fresh();
    Network();
    m_pUserData->m_tLoadTime = 1000;
    m_pManager->UpdateDeviceTimes();
    EXPECT_TRUE(NotDone().empty());
    EXPECT_EQ(Pending(65), 0);
}

class ZWaveStressTest : public ZWaveMaintenanceTest
{
protected:
    // The controller is node 1; iNodes are the others.
    void Network(const std::vector<int>& vectNodes)
    {
        std::string sNodes;
        for (int iNode : vectNodes)
            sNodes += NodeDevice(100 + iNode, std::to_string(iNode), 1, {});
        Make({}, 12, sNodes);
        Manage();
        m_pManager->m_cNodeID = 1;
        AddNode(1, 0, false);
        for (int iNode : vectNodes)
            AddNode(iNode, 100 + iNode, false);
    }
    // Runs the armed pass: the test's alarm fires.
    void Pass() { ASSERT_EQ(Fire(58), 1); }
};

TEST_F(ZWaveStressTest, TheNodesTakeTurnsWhileEachPollEnds)
{
    Network({5, 9});
    EXPECT_EQ(Act(&HX::ZWave::HandleActionRequest_SendData, "SendData", "<Stress>1</Stress>"), 0);
    ASSERT_EQ(m_pManager->m_listStressTestInfo.size(), 1u);
    Pass();
    EXPECT_EQ(NotDone(), (std::vector<std::string>{"STL_cmd node 5 N:5", "STL_pollnode #5"}));
    EXPECT_EQ(CommandText(SendJob("STL_cmd node 5")), "20 01 FF");
    EXPECT_EQ(Due(58), (std::vector<long>{2}));
    // The poll still runs: nothing new.
    Pass();
    EXPECT_EQ(NotDone().size(), 2u);
    EXPECT_EQ(LinesWith("still busy").size(), 1u);
    const std::vector<std::string> expected[] = {{"STL_cmd node 9 N:9", "STL_pollnode #9"},
                                                 {"STL_cmd node 5 N:5", "STL_pollnode #5"}};
    for (const auto& jobs : expected)
    {
        FinishJobs();
        Pass();
        EXPECT_EQ(NotDone(), jobs);
    }
}

TEST_F(ZWaveStressTest, TheKindsAndTheirEnds)
{
    struct Case
    {
        int iType;
        std::vector<int> vectNodes;
        std::vector<std::string> first, second;  // the jobs of two passes
        bool bRearmed;
    };
    const Case cases[] = {
        {2, {5, 9}, {"STL_neighbor_node5"}, {"STL_neighbor_node9"}, true},
        {3, {5, 9}, {"STL_enable watch"}, {"STL_watch kick"}, true},
        {4, {5}, {"STL_reset"}, {"STL_reset"}, true},
        {7, {5}, {}, {}, true},
        {1, {}, {}, {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iType);
        Fresh();
        Network(c.vectNodes);
        Act(&HX::ZWave::HandleActionRequest_SendData, "SendData", "<Stress>" + std::to_string(c.iType) + "</Stress>");
        Pass();
        EXPECT_EQ(NotDone(), c.first);
        EXPECT_EQ(Pending(58), c.bRearmed ? 1 : 0);
        if (!c.bRearmed)
            continue;
        FinishJobs();
        Pass();
        EXPECT_EQ(NotDone(), c.second);
    }
    EXPECT_EQ(LinesWith("ZWaveJobHandler::StressTest job  node 0 type 7").size(), 2u);
    EXPECT_EQ(LinesWith("ZWaveJobHandler::StressTest no nodes").size(), 1u);
}

TEST_F(ZWaveStressTest, AStressTestEndsWithItsManager)
{
    Network({5});
    Act(&HX::ZWave::HandleActionRequest_SendData, "SendData", "<Stress>1</Stress>");
    Act(&HX::ZWave::HandleActionRequest_SendData, "SendData", "<Stress>2</Stress>");
    EXPECT_EQ(Pending(58), 2);
    // A reload or stop deletes the manager: the armed passes go with it, and so do the records.
    StopManager();
    EXPECT_EQ(Pending(58), 0);
}

TEST_F(ZWaveStressTest, TheNodeActionAnswersTheStressJobsID)
{
    Network({5});
    HX::UPnPActionWrapper wrapper(nullptr, m_pEngine.get());
    HX::NodeCommandList list;
    EXPECT_TRUE(m_pManager->m_mapZWaveNode_ByID[5]->ReceivedMessage_StressTest(&wrapper, list));
    ASSERT_NE(wrapper.m_iJobID, 0);
    KolderLock lock(&m_pManager->m_ThreadMutex, __FILE__, __LINE__);
    Job* pJob = m_pManager->FindJob(wrapper.m_iJobID);
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->m_sName, "stress node");
    EXPECT_EQ(int((unsigned char)pJob->m_cPriority), 5);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Pending(55), 1);
}
}  // namespace

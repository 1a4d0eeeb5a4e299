// Inclusion and exclusion against the controller peer (run under tests/zwave/run.sh; skipped
// otherwise): a mock node joining through the mock controller's add mode, a scripted exclusion,
// and a controller that keeps failing to enter add mode.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "UserData/UserData.h"
#include "ZWave/ZW_Capability.h"
#include "ZWave/ZWJob_AddRemoveNodes.h"
#include "ZWave/tests/ZWaveManagerFixture.h"
#include "ZWave/tests/ZWavePeerLine.h"

namespace
{
using namespace zwtest;
using HX::ZWJob_AddRemoveNodes;
using nsJobHandler::Job;

class ZWaveAddRemovePeerTest : public ZWaveManagerTest
{
protected:
    void SetUp() override
    {
        ZWaveManagerTest::SetUp();
        if (!LinkPeerLine(m_sDir))
            GTEST_SKIP() << "no Z-Wave peer (run under tests/zwave/run.sh)";
        KolderClock::Reset();
        std::string sOthers;
        for (int iNode : {2, 3, 4})
            sOthers += ",{\"id\":" + std::to_string(100 + iNode) + ",\"name\":\"N" + std::to_string(iNode) +
                       "\",\"id_parent\":1,\"altid\":\"" + std::to_string(iNode) +
                       "\",\"device_file\":\"D_BinaryLight1.xml\"}";
        Make({State(kNetwork, "ComPort", "/dev/ttyS0")}, 12, sOthers + m_sMoreDevices);
        ASSERT_FALSE(HasFatalFailure());
        m_pManagerRun = Manage();
        // The version the start-up job reads (the peer's controller: 7.17).
        m_pManagerRun->m_pVersionReply = new HX::ZW_Version(m_pManagerRun, "v");
        m_pManagerRun->m_pVersionReply->m_iMajorVersion = 7;
        m_pManagerRun->m_pVersionReply->m_iMinorVersion = 17;
        ASSERT_TRUE(m_pManagerRun->StartThread());
        ASSERT_TRUE(WaitFor([&] { return m_pManagerRun->m_bConnected; }));
        for (int iNode : {2, 3, 4})
        {
            auto* pNode = new HX::ZWaveNode(m_pManagerRun, "D_BinaryLight1.xml",
                                            m_pEngine->m_hxc_Device_Hubrix_Find(100 + iNode), uint8_t(iNode), 0xD3,
                                            0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr);
            m_pManagerRun->AddNode(pNode, 100 + iNode);
        }
    }

    // Waits for pred, handing received frames to the jobs meanwhile (as the alarm thread does) and
    // noting every new note and pairing status of the job.
    template <typename F>
    bool WaitFor(F pred, int iMs = 30000)
    {
        for (int i = 0; i < iMs / 10 && !pred(); ++i)
        {
            while (Fire(52) > 0)
                Observe();
            Observe();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Observe();
        return pred();
    }
    void Observe()
    {
        if (!m_iJobID)
            return;
        {
            KolderLock lock(&m_pManagerRun->m_ThreadMutex, __FILE__, __LINE__);
            if (Job* pJob = m_pManagerRun->FindJob(m_iJobID))
            {
                const std::string sNote = pJob->m_sNotes_get();
                if (m_vectNotes.empty() || m_vectNotes.back() != sNote)
                    m_vectNotes.push_back(sNote);
                m_eStatus = pJob->m_eJobStatus;
            }
        }
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        const int iStatus = m_pEngine->m_mapPairingStatus[1].m_iStatus;
        if (m_vectPairing.empty() || m_vectPairing.back() != iStatus)
            m_vectPairing.push_back(iStatus);
        for (auto& entry : m_pEngine->m_mapPairingStatus[1].m_mapDevices)
        {
            const std::string s = std::to_string(entry.first) + ":" + std::to_string(entry.second.m_iStatus);
            if (std::find(m_vectDeviceStatus.begin(), m_vectDeviceStatus.end(), s) == m_vectDeviceStatus.end())
                m_vectDeviceStatus.push_back(s);
        }
    }

    ZWJob_AddRemoveNodes* Start(bool bAdd, bool bMultiple = false, int iTimeout = 60)
    {
        auto* pJob =
            new ZWJob_AddRemoveNodes(m_pManagerRun, 1, bAdd, false, bMultiple, false, iTimeout, bAdd ? "addn" : "remn",
                                     false, "");
        m_iJobID = pJob->m_iJobID;
        m_vectPairing = {m_pEngine->m_mapPairingStatus[1].m_iStatus};
        m_pManagerRun->AddJob(pJob);
        return pJob;
    }
    bool Done()
    {
        return WaitFor([&] { return Job::IsDone(m_eStatus); });
    }
    bool Noted(const std::string& s) const
    {
        return std::find(m_vectNotes.begin(), m_vectNotes.end(), s) != m_vectNotes.end();
    }
    // Host requests of one function since the log was made, as their payload bytes.
    static std::vector<std::vector<uint8_t>> Requests(const PeerFrameLog& log, uint8_t cFunction)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const std::string& sLine : log.Lines("H>C 01 "))
        {
            std::vector<uint8_t> b = PeerFrameLog::Bytes(sLine);
            if (b.size() >= 5 && b[2] == 0x00 && b[3] == cFunction)
                out.emplace_back(b.begin() + 4, b.end() - 1);
        }
        return out;
    }
    HX::Device_Basic* ChildWithAltID(const std::string& sAltID)
    {
        for (int i = 100; i < 200; ++i)
            if (HX::Device_Basic* p = Device(i))
                if (p->m_sID == sAltID && p->m_iDevice_Num_Parent == 1 && !p->m_bDeleted)
                    return p;
        return nullptr;
    }

    HX::ZWaveJobHandler* m_pManagerRun = nullptr;
    std::string m_sMoreDevices;
    int m_iJobID = 0;
    Job::JobStatus m_eStatus = Job::JOBSTATUS_QUEUED;
    std::vector<std::string> m_vectNotes;
    std::vector<int> m_vectPairing;
    std::vector<std::string> m_vectDeviceStatus;  // "device:status" as each was first seen
};

TEST_F(ZWaveAddRemovePeerTest, AMockNodeJoinsWithItsDevice)
{
    ASSERT_NE(PeerControl(R"({"cmd":"include","node":{"id":7,"basic":4,"generic":16,"specific":1,)"
                          R"("commandClasses":[{"id":37},{"id":134},{"id":114},{"id":239},{"id":32}]}})"),
              "");
    PeerFrameLog log;
    Start(true);
    ASSERT_TRUE(Done());
    EXPECT_EQ(m_eStatus, Job::JOBSTATUS_SUCCESSFUL);

    std::vector<std::vector<uint8_t>> adds = Requests(log, 0x4A);
    ASSERT_GE(adds.size(), 2u);
    EXPECT_EQ(adds[0][0], 0xC1);
    EXPECT_NE(adds[0][1], 0x00);
    EXPECT_EQ(adds[1][0], 0x05);  // the stop

    HX::ZWaveNode* pNode = m_pManagerRun->m_mapZWaveNode_ByID_Find(7);
    ASSERT_NE(pNode, nullptr);
    std::vector<int> classes;
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        for (auto& entry : pNode->m_mapCommandClasses)
            classes.push_back(entry.first);
    }
    EXPECT_EQ(classes, (std::vector<int>{0x25, 0x72, 0x86}));
    HX::Device_Basic* pDevice = ChildWithAltID("7");
    ASSERT_NE(pDevice, nullptr);
    EXPECT_EQ(pNode->m_iDevice_Num_get(), pDevice->m_iDevice_Num);
    EXPECT_NE(std::string(pNode->GetVariable("urn:domovia-com:serviceId:ZWaveDevice1", "Capabilities", true)), "");
    EXPECT_TRUE(Noted("Added node 7 Device: " + std::to_string(pDevice->m_iDevice_Num) + "\n"));
    EXPECT_EQ(m_vectNotes.back(), "Done. Added 1 nodes");
    EXPECT_EQ(m_vectPairing, (std::vector<int>{1, 2, 3, 4}));
    // The device was reported new (1) as it joined.
    EXPECT_TRUE(std::find(m_vectDeviceStatus.begin(), m_vectDeviceStatus.end(),
                          std::to_string(pDevice->m_iDevice_Num) + ":1") != m_vectDeviceStatus.end());
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        const std::string sDevices = json_object_to_json_string(m_pUserData->m_pJson_Devices);
        EXPECT_NE(sDevices.find("\"altid\": \"7\""), std::string::npos) << sDevices.substr(0, 300);
    }
}

TEST_F(ZWaveAddRemovePeerTest, AnExclusionDeletesTheDeviceOfTheNodeThatLeft)
{
    // Ready, node found, removing node 2, done.
    ASSERT_NE(PeerControl(R"({"cmd":"script","function":75,"answers":[[[1,0,0],[2,0,0],[3,2,3,4,16,1],[6,2,0]]]})"),
              "");
    Start(false);
    ASSERT_TRUE(Done());
    EXPECT_EQ(m_eStatus, Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_TRUE(Noted("SUCCESS! Removed node 2 Device 102\n"));
    EXPECT_TRUE(Device(102)->m_bDeleted);
    EXPECT_NE(m_pManagerRun->m_mapZWaveNode_ByID_Find(2), nullptr);
    EXPECT_EQ(m_vectNotes.back(), "Done. Removed 1 nodes");
}

TEST_F(ZWaveAddRemovePeerTest, RepeatedControllerFailuresAbortAfterASoftReset)
{
    ASSERT_NE(PeerControl(R"({"cmd":"script","function":74,"answers":[[[7]],[[7]],[[7]],[[7]]]})"), "");
    PeerFrameLog log;
    Start(true);
    ASSERT_TRUE(Done());
    EXPECT_EQ(m_eStatus, Job::JOBSTATUS_ABORTED);
    EXPECT_EQ(m_vectNotes.back(),
              "ERROR: Z-Wave network failed to go into learn mode. Please wait 1 minute and try again.");
    EXPECT_EQ(m_vectPairing.back(), 2);
    // Four add frames; the soft reset goes out between the second and the third.
    std::vector<std::string> order;
    for (const std::string& sLine : log.Lines("H>C 01 "))
    {
        std::vector<uint8_t> b = PeerFrameLog::Bytes(sLine);
        if (b.size() >= 5 && b[2] == 0x00 && b[3] == 0x08)
            order.push_back("reset");
        else if (b.size() >= 6 && b[2] == 0x00 && b[3] == 0x4A && b[4] != 0x05)
            order.push_back("add");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"add", "add", "reset", "add", "add"}));
}
}  // namespace

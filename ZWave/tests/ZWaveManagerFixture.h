// The network manager's tests' fixture: a real engine and user data in a temporary root with the
// Z-Wave network device 1 (and any others), its start-up task slot, the network object and a
// manager made on demand. Alarms stay pending; the clock stands still unless a test moves it.
#ifndef ZWAVE_TESTS_ZWAVEMANAGERFIXTURE_H
#define ZWAVE_TESTS_ZWAVEMANAGERFIXTURE_H

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/EngineGlobals.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/ZWave.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Manager/ZWaveJobHandler.h"

// In an unnamed namespace, as the engine fixture it derives from: each test file has its own.
namespace zwtest
{
namespace
{
const char kNetwork[] = "urn:domovia-com:serviceId:ZWaveNetwork1";
const char kHaDevice1[] = "urn:domovia-com:serviceId:HaDevice1";

inline std::string State(const char* sService, const char* sVariable, const char* sValue)
{
    return std::string("{\"id\":0,\"service\":\"") + sService + "\",\"variable\":\"" + sVariable + "\",\"value\":\"" +
           sValue + "\"}";
}

// The devices 102 to 104 of the peer's nodes 2 to 4 under the network device (altid the node id),
// as JSON objects each with a comma first, for Make's sOthers.
inline std::string PeerNodeDevices()
{
    std::string sOthers;
    for (int iNode : {2, 3, 4})
        sOthers += ",{\"id\":" + std::to_string(100 + iNode) + ",\"name\":\"N" + std::to_string(iNode) +
                   "\",\"id_parent\":1,\"altid\":\"" + std::to_string(iNode) + "\",\"device_file\":\"D_BinaryLight1.xml\"}";
    return sOthers;
}

class ZWaveManagerTest : public DeviceTest
{
public:
    static constexpr time_t kNow = 1700000000;

protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        KolderClock::Freeze(kNow);
        g_bDidAReload = false;
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        std::filesystem::create_directories(m_sDir + "/tmp");
        // Where a test's line to a module and the transport's pid file go.
        std::filesystem::create_directories(m_sDir + "/dev");
        std::filesystem::create_directories(m_sDir + "/var/run");
    }

    void TearDown() override
    {
        StopManager();
        m_pZWave.reset();
        DeviceTest::TearDown();
        KolderClock::Reset();
        g_bDidAReload = false;
    }

    // The network device 1 with these states on hardware iModel, then the devices of sOthers (JSON
    // objects, comma first), as the engine's start makes them.
    void Make(const std::vector<std::string>& states, int iModel = 12, const std::string& sOthers = "")
    {
        std::string sStates;
        for (const std::string& s : states)
            sStates += (sStates.empty() ? "" : ",") + s;
        Build("[{\"id\":1,\"name\":\"ZWave\",\"id_parent\":0,"
              "\"device_type\":\"urn:schemas-domovia-com:device:ZWaveNetwork:1\",\"device_file\":\"D_ZWaveNetwork1.xml\","
              "\"states\":[" +
              sStates + "]}" + sOthers + "]");
        if (HasFatalFailure())
            return;
        m_pUserData->m_iModel = iModel;
        m_pEngine->CreateDevice_Hubrix();
        m_pEngine->CreateAllServices();
        m_pEngine->ParseAllServices();
        HX::Device_Hubrix* pCompanion = m_pEngine->m_hxc_Device_Hubrix_Find(1);
        ASSERT_NE(pCompanion, nullptr);
        ASSERT_NE(pCompanion->m_pDevice_Interface, nullptr);
        {
            KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            pCompanion->m_pDevice_Interface->m_iStartupTask = m_pEngine->AddStartupTask("Starting", 0, "ZWAVE");
        }
        m_pZWave = std::make_unique<HX::ZWave>(m_pEngine.get(), pCompanion);
    }

    // Ends manager, network and engine, so that the next Make starts afresh (an engine writes its
    // user data on the way out).
    void Fresh()
    {
        StopManager();
        m_pZWave.reset();
        DrainAlarms();
        m_pEngine.reset();
        m_pUserData = nullptr;
    }

    // A new manager for the network (the old one goes first).
    HX::ZWaveJobHandler* Manage()
    {
        StopManager();
        m_pManager = std::make_unique<HX::ZWaveJobHandler>(m_pZWave.get());
        m_pZWave->m_pZWaveJobHandler = m_pManager.get();
        return m_pManager.get();
    }

    void StopManager()
    {
        if (m_pZWave)
            m_pZWave->m_pZWaveJobHandler = nullptr;
        m_pManager.reset();
    }

    std::string Var(const char* sVariable, const char* sService = kNetwork)
    {
        const char* s = Device(1)->GetVariable(sService, sVariable, false);
        return s ? s : "(missing)";
    }

    // A program under the root that records each run as its name and arguments in runs.txt.
    void Recorder(const std::string& sProgram)
    {
        const std::string sPath = m_sDir + sProgram;
        std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
        std::ofstream(sPath) << "#!/bin/sh\necho \"" << std::filesystem::path(sProgram).filename().string()
                             << " $*\" >> " << m_sDir << "/runs.txt\n";
        chmod(sPath.c_str(), 0755);
    }
    std::vector<std::string> Runs() { return ReadLines(m_sDir + "/runs.txt"); }

    // The ids of the jobs pDevice lists, as a client is shown them, in listing order.
    static std::vector<std::string> ListedJobIDs(HX::Device_Basic* pDevice) { return ListedJobs(pDevice, "id"); }

    void WriteRootFile(const std::string& sPath, const std::string& sText)
    {
        std::filesystem::create_directories(std::filesystem::path(m_sDir + sPath).parent_path());
        std::ofstream(m_sDir + sPath) << sText;
    }
    std::string ReadRootFile(const std::string& sPath)
    {
        std::ifstream in(m_sDir + sPath);
        if (!in)
            return "(none)";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<HX::ZWave> m_pZWave;
    std::unique_ptr<HX::ZWaveJobHandler> m_pManager;
};
// A node that records what reaches it; the encapsulations go to their unwrap handlers, as the
// report dispatcher sends them.
class RecordingNode : public HX::ZWaveNode
{
public:
    RecordingNode(HX::ZWaveJobHandler* pManager, uint8_t cNodeID, std::vector<std::string>* pSeen,
                  HX::ZWaveNode* pParent = nullptr, uint8_t cEndpoint = 0)
        : HX::ZWaveNode(pManager, "", nullptr, cNodeID, 0, 0, 0, 0, 0, 0, nullptr, pParent), m_pSeen(pSeen)
    {
        m_cEndpoint = cEndpoint;
    }
    bool HandlePollUpdate(HX::ZW_ApplicationCommandHandler* pCommand, bool* pbHandled) override
    {
        const uint8_t c = pCommand->m_cCommandClass, k = pCommand->m_cCommand;
        if (c == 0x56 && k == 0x01)
            return HandlePollUpdate_CRC16Encap(pCommand);
        if (c == 0x8F && k == 0x01)
            return HandlePollUpdate_MultiCmd(pCommand);
        if (c == 0x60 && k == 0x0D)
            return HandlePollUpdate_Multi_Channel_Cmd(pCommand, pbHandled);
        if (c == 0x60 && k == 0x06)
            return HandlePollUpdate_Multi_Instance_Cmd(pCommand, pbHandled);
        std::string sHex;
        char s[4];
        std::vector<uint8_t> bytes = {c, k};
        bytes.insert(bytes.end(), pCommand->m_pParams, pCommand->m_pParams + pCommand->m_cParamsLen);
        for (uint8_t b : bytes)
        {
            snprintf(s, sizeof(s), "%02X", b);
            sHex += s;
        }
        m_pSeen->push_back("e" + std::to_string(m_cEndpoint) + " " + sHex + " r" +
                           std::to_string(pCommand->m_iRespondAs));
        return true;
    }
    bool HandleApplicationUpdate(HX::ZW_ApplicationUpdate* pUpdate, bool bExpected) override
    {
        m_pSeen->push_back("update " + std::to_string(pUpdate->m_cStatus));
        return true;
    }
    std::vector<std::string>* m_pSeen;
};

// A command of the node as the link would hand it over.
inline HX::ZW_ApplicationCommandHandler* Command(HX::ZWaveNode* pNode, const std::vector<uint8_t>& command)
{
    std::vector<uint8_t> payload = {0x00, pNode->m_cNodeID, uint8_t(command.size())};
    payload.insert(payload.end(), command.begin(), command.end());
    auto* pFrame = new HX::ZW_ApplicationCommandHandler(pNode->m_pZWaveJobHandler, "test", 0, 0x04, payload.data(),
                                                        unsigned(payload.size()));
    pFrame->m_pZWaveNode = pNode;
    return pFrame;
}

}  // namespace
}  // namespace zwtest

#endif

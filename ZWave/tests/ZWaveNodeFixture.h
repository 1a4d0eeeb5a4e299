// The node tests' fixture: a real engine and user data in a temporary root, a network manager
// without link or thread (its queued jobs are recorded instead of run), and devices for the nodes:
// the Z-Wave network device 1, node devices below it and endpoint devices below those.
#ifndef ZWAVE_TESTS_ZWAVENODEFIXTURE_H
#define ZWAVE_TESTS_ZWAVENODEFIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Job.h"
#include "UserData/UserData.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "ZWave/Manager/CustomDeviceType.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"

namespace zwtest
{
const char kZWaveDevice[] = "urn:domovia-com:serviceId:ZWaveDevice1";

// A manager whose queue only records: name, priority and earliest run of each job, then frees it.
class RecordingManager : public HX::ZWaveJobHandler
{
public:
    RecordingManager() : HX::ZWaveJobHandler(nullptr) {}

    struct Queued
    {
        std::string m_sName;
        int m_iPriority;
        time_t m_tNextRun;
        std::string m_sKey;
        bool m_bForced;  // queued even while the manager is about to quit
        int m_iJobID;
    };
    // When set, sees each job before it is freed.
    std::function<void(nsJobHandler::Job*)> m_pInspect;

    bool AddJob(nsJobHandler::Job* pJob, bool bFirst = false, bool bForceEvenIfQuiting = false) override
    {
        m_vectQueued.push_back({pJob->m_sName, int(pJob->m_cPriority), time_t(pJob->m_tNextRunAttempt), pJob->m_sKey,
                                bForceEvenIfQuiting, pJob->m_iJobID});
        if (m_pInspect)
            m_pInspect(pJob);
        if (m_bKeepJobs)
            m_vectKept.push_back(pJob);
        else
            delete pJob;
        return true;
    }

    // A kit entry of the manager's table, which owns it.
    HX::CustomDeviceType* AddKit(int iId, int iMfrId, const char* sClass, const char* sDeviceFile)
    {
        auto* pType = new HX::CustomDeviceType();
        pType->m_iPK_KitDevice = iId;
        pType->m_iMfrId = iMfrId;
        pType->m_sZWaveClass = sClass;
        pType->m_sDeviceFile = sDeviceFile;
        m_hxc_CustomDeviceType.Assign(pType, iId, nullptr, false, 0);
        return pType;
    }

    std::vector<Queued> m_vectQueued;
    // With m_bKeepJobs the jobs are kept in m_vectKept for the test (which deletes them) instead.
    bool m_bKeepJobs = false;
    std::vector<nsJobHandler::Job*> m_vectKept;
};

class ZWaveNodeTest : public DeviceTest
{
public:
    static constexpr time_t kNow = 1700000000;

protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        KolderClock::Freeze(kNow);
        m_pManager = std::make_unique<RecordingManager>();
    }

    void TearDown() override
    {
        m_pManager.reset();
        DeviceTest::TearDown();
    }

    // Loads a user data whose devices are sDevices (JSON array) and gives every device its
    // run-time wrapper, as the engine's start does.
    void BuildNodes(const std::string& sDevices)
    {
        Build(sDevices);
        Wrap();
    }

    // Ends the engine, as a restart does: the user data are written on the way out.
    void Restart()
    {
        DrainAlarms();
        m_pEngine.reset();
        m_pUserData = nullptr;
    }

    // A restart from the file: the engine ends, a new one loads the user data written and
    // restores the devices' variables, and the manager is made anew.
    void RestartFromFile()
    {
        Restart();
        m_pManager = std::make_unique<RecordingManager>();
        uint32_t iSize = 0;
        char* pDoc = FileUtils::ReadCompressedFileIntoBuffer("/etc/vesk/user_data.json.lzo", iSize);
        ASSERT_NE(pDoc, nullptr);
        const std::string sDoc(pDoc, iSize);
        free(pDoc);
        LoadDocument(sDoc);
        for (int i = 0; i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
            if (auto* pDevice = static_cast<HX::Device_Basic*>(m_pUserData->m_hxc_Device_Basic.m_pPointers[i]))
                m_pUserData->ParseStateList(pDevice, pDevice->m_pJson_States);
        Wrap();
    }

    // A wrapper for every device that has none; the engine frees them.
    void Wrap()
    {
        for (int i = 0; i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
        {
            auto* pDevice = static_cast<HX::Device_Basic*>(m_pUserData->m_hxc_Device_Basic.m_pPointers[i]);
            if (pDevice && !pDevice->m_pDevice_Hubrix)
                m_pEngine->m_hxc_Device_Hubrix.Assign(new HX::Device_Hubrix(pDevice), pDevice->m_iDevice_Num, nullptr,
                                                      false, 0);
        }
    }

    HX::Device_Hubrix* Wrapper(int iNum) { return Device(iNum)->m_pDevice_Hubrix; }

    void Set(int iDevice, const char* sVariable, const char* sValue, const char* sService = kZWaveDevice)
    {
        Device(iDevice)->SetVariable(sService, sVariable, sValue);
    }
    std::string Get(int iDevice, const char* sVariable, const char* sService = kZWaveDevice)
    {
        const char* s = Device(iDevice)->GetVariable(sService, sVariable, false);
        return s ? s : "(missing)";
    }

    // A node of device iDevice through the factory, with its protocol bytes.
    std::unique_ptr<HX::ZWaveNode> Node(int iDevice, uint8_t cNodeID, uint8_t cGeneric, uint8_t cSpecific,
                                        uint8_t cCapability = 0xD3, uint8_t cSecurity = 0x1C, uint8_t cBasic = 4)
    {
        return std::unique_ptr<HX::ZWaveNode>(
            HX::ZWaveNode::GetZWaveNode(m_pManager.get(), iDevice ? Wrapper(iDevice) : nullptr, cNodeID, cCapability,
                                        cSecurity, 0, cBasic, cGeneric, cSpecific, nullptr));
    }

    // The node lists these classes (support 1, as a Node Information Frame gives them).
    static void Lists(HX::ZWaveNode* pNode, std::initializer_list<uint8_t> classes)
    {
        for (uint8_t c : classes)
            pNode->m_mapCommandClasses_Add(c, HX::enumCommandClass_Support(1), nullptr);
    }

    // The node's classes as "class:support:version" items, in map order.
    static std::string Map(HX::ZWaveNode* pNode)
    {
        std::string s;
        for (const auto& entry : pNode->m_mapCommandClasses)
            s += std::to_string(entry.first) + ":" + std::to_string(int(entry.second->m_eSupport)) + ":" +
                 std::to_string(entry.second->m_cVersion) + " ";
        return s;
    }

    std::unique_ptr<RecordingManager> m_pManager;
};
}  // namespace zwtest

#endif

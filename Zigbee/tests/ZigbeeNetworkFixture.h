// The Zigbee tests' fixture: a real engine and user data (alarms held pending, the clock movable)
// with the Zigbee network device 1, its run-time part and start-up task line, optional child
// devices, the network object made for it, and the coordinator simulator at hand.
#ifndef ZIGBEE_TESTS_ZIGBEENETWORKFIXTURE_H
#define ZIGBEE_TESTS_ZIGBEENETWORKFIXTURE_H

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Devices/tests/DeviceTestFixture.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "KolderRoot.h"
#include "KolderUtils/tests/WaitFor.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "tests/zbsim/ZbSim.h"

namespace
{
const char kNet[] = "urn:domovia-com:serviceId:ZigbeeNetwork1";
const char kDev[] = "urn:domovia-com:serviceId:ZigbeeDevice1";
const char kPort[] = "/dev/ttyZB0";
const time_t kJune2027 = 1811808000;  // after the old clock bound of January 2027

class ZigbeeNetworkTest : public DeviceTest
{
protected:
    // The engine with the Zigbee network device 1 (states: (variable, value) of the network
    // service), its run-time record and start-up task line, and the network object made for it.
    // sChildren: more device entries of the user data (JSON objects, each starting with a comma);
    // each child of device 1 gets its run-time part.
    void Make(const std::vector<std::pair<std::string, std::string>>& states = {}, const std::string& sChildren = "")
    {
        Build("[{\"id\":1,\"name\":\"Zigbee\",\"id_parent\":0,\"device_type\":"
              "\"urn:schemas-domovia-com:device:ZigbeeNetwork:1\"}" + sChildren + "]");
        if (HasFatalFailure())
            return;
        for (const auto& s : states)
            SetVar(kNet, s.first.c_str(), s.second);
        m_pNetwork.reset(new HX::Device_Hubrix(Device(1)));
        HX::hxc& children = Device(1)->m_hxc_Device_Basic_children;
        for (int i = 0; i < children.m_iCount; i++)
            if (auto* pChild = static_cast<HX::Device_Basic*>(children.m_pPointers[i]))
                m_vChildren.emplace_back(new HX::Device_Hubrix(pChild));
        {
            KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            m_pNetwork->m_pDevice_Interface->m_iStartupTask = m_pEngine->AddStartupTask("Starting", 0, "Zigbee");
        }
        m_pZigbee = HX::Zigbee::createInstance(m_pEngine.get(), m_pNetwork.get());
        m_pHandler = m_pZigbee->m_pZigbeeJobHandler;
    }

    // Stops the simulator and takes down the network object, the run-time parts and the engine,
    // so that a table test can Make again.
    void Unmake()
    {
        m_sim.Stop();
        HX::Zigbee::deleteInstance();
        m_pZigbee = nullptr;
        m_pHandler = nullptr;
        m_vChildren.clear();
        m_pNetwork.reset();
        DrainAlarms();
        m_pEngine.reset();
    }

    void TearDown() override
    {
        Unmake();
        DeviceTest::TearDown();
    }

    std::string Var(const char* sService, const char* sName)
    {
        const char* s = Device(1)->GetVariable(sService, sName, false);
        return s ? s : "(none)";
    }
    void SetVar(const char* sService, const char* sName, const std::string& sValue)
    {
        Device(1)->SetVariable(sService, sName, sValue.c_str());
    }

    // A child device's variable ("(none)" when absent) and its setter.
    std::string ChildVar(int iDevice, const char* sService, const char* sVariable)
    {
        const char* s = Device(iDevice)->GetVariable(sService, sVariable, false);
        return s ? s : "(none)";
    }
    void SetChild(int iDevice, const char* sService, const char* sVariable, const char* sValue)
    {
        Device(iDevice)->SetVariable(sService, sVariable, sValue);
    }

    // What the simulator's codec (zigpy) reads in a command we send.
    json::JsonObject Decode(HX::ZigbeeCommand* pCommand)
    {
        std::string sHex;
        char s[4];
        for (int i = 0; i < pCommand->m_iDataLength; i++)
        {
            snprintf(s, sizeof(s), "%02x", pCommand->m_pData[i]);
            sHex += s;
        }
        return m_sim.Command("{\"cmd\": \"decode\", \"cluster\": " + std::to_string(pCommand->m_iClusterId) +
                             ", \"hex\": \"" + sHex + "\"}")["decoded"];
    }


    // The sendings the simulator received for a device.
    size_t Sends(uint16_t iShort)
    {
        size_t n = 0;
        for (const json::JsonObject& e : m_sim.Entries("send"))
            n += e["dest"].getInt() == iShort;
        return n;
    }
    // A job's status by its id (Queued when the handler has it no more).
    nsJobHandler::Job::JobStatus Status(int iJob)
    {
        nsJobHandler::Job::JobStatus e = nsJobHandler::Job::JOBSTATUS_QUEUED;
        m_pHandler->JobStatusByID(iJob, &e);
        return e;
    }
    bool WaitStatus(int iJob, nsJobHandler::Job::JobStatus e) { return hxtest::WaitFor([&] { return Status(iJob) == e; }); }

    // The coordinator simulator with the device table sSimDevices (JSON text) on the network's port.
    void StartSimulator(const std::string& sSimDevices)
    {
        std::filesystem::create_directories(m_sDir + "/dev");
        ASSERT_TRUE(m_sim.Start(m_sDir, KolderRoot::Path(kPort), sSimDevices));
    }
    // Starts the network on it and waits for status OK and iNodes nodes in the table.
    void StartNetwork(int iNodes)
    {
        ASSERT_TRUE(m_pZigbee->Start());
        ASSERT_TRUE(hxtest::WaitFor([&] { return m_pHandler->m_eZigbeeStatus == HX::ZigbeeStatus_OK; }));
        ASSERT_TRUE(hxtest::WaitFor([&] { return m_pZigbee->m_pZigbeeDeviceTable->getSize() == iNodes; }));
    }

    // Runs the handler's start-up without its job loop.
    void RunOnce()
    {
        m_pHandler->m_bQuit = true;
        m_pHandler->Run();
        m_pHandler->m_bQuit = false;
    }

    // A recording LED script under the root; its lines are the words of each run.
    std::string LedScript()
    {
        std::filesystem::create_directories(m_sDir + "/usr/bin");
        const std::string sScript = m_sDir + "/usr/bin/set_led.sh", sOut = m_sDir + "/led.txt";
        std::ofstream(sScript) << "#!/bin/sh\necho \"$*\" >> " << sOut << "\n";
        chmod(sScript.c_str(), 0755);
        return sOut;
    }
    std::vector<std::string> LedRuns() { return ReadLines(m_sDir + "/led.txt"); }

    std::unique_ptr<HX::Device_Hubrix> m_pNetwork;
    std::vector<std::unique_ptr<HX::Device_Hubrix>> m_vChildren;
    HX::Zigbee* m_pZigbee = nullptr;
    HX::ZigbeeJobHandler* m_pHandler = nullptr;
    hxtest::ZbSim m_sim;
};
}  // namespace

#endif

// The Insteon handler tests' fixture: a real engine and user data under a temporary root with an
// Insteon network device, the modem simulator on a pty, and the send-data fixture on top.
#ifndef INSTEON_TESTS_INSTEONHANDLERFIXTURE_H
#define INSTEON_TESTS_INSTEONHANDLERFIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "Insteon/INJob_SendData.h"
#include "Insteon/Insteon.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/tests/InsteonTestSupport.h"
#include "KolderUtils/tests/WaitFor.h"
#include "tests/PtyPair.h"

// DeviceTest lives in an unnamed namespace: so does everything derived from it here.
namespace
{
const char kInsteonType[] = "urn:schemas-domovia-com:device:InsteonNetwork:1";
const char kZWaveType[] = "urn:schemas-domovia-com:device:ZWaveNetwork:1";
const char kInsteonId[] = "urn:domovia-com:serviceId:InsteonNetwork1";
const char kZWaveId[] = "urn:domovia-com:serviceId:ZWaveNetwork1";

// The full service id of a short name: the standard UPnP services, else the controller's own.
inline std::string Sid(const std::string& sShort)
{
    for (const char* s : {"SwitchPower1", "Dimming1", "HVAC_UserOperatingMode1", "HVAC_FanOperatingMode1",
                          "TemperatureSetpoint1", "TemperatureSensor1"})
        if (sShort == s)
            return "urn:upnp-org:serviceId:" + sShort;
    return "urn:domovia-com:serviceId:" + sShort;
}

// A node of pHandler for the device number iDevice (0: none), category unknown.
inline HX::InsteonNode* NewNode(HX::InsteonJobHandler* pHandler, int iId, HX::Device_Hubrix* pDevice)
{
    return new HX::InsteonNode(pHandler, pDevice, "", "", nullptr, iId, 255, 255, nullptr, 0);
}

inline std::string State(const char* sService, const char* sVariable, const char* sValue)
{
    return std::string("{\"id\":0,\"service\":\"") + sService + "\",\"variable\":\"" + sVariable + "\",\"value\":\"" +
           sValue + "\"}";
}

inline std::string Entry(int iId, const char* sType, const std::vector<std::string>& states)
{
    std::string s;
    for (const std::string& st : states)
        s += (s.empty() ? "" : ",") + st;
    return "{\"id\":" + std::to_string(iId) + ",\"name\":\"D" + std::to_string(iId) +
           "\",\"id_parent\":0,\"device_type\":\"" + sType + "\",\"device_file\":\"D_Fixture" + std::to_string(iId) +
           ".xml\",\"states\":[" + s + "]}";
}

// A line of the USB-serial driver's port list for a converter with the modem's identifiers.
inline std::string UsbLine(int iPort)
{
    return std::to_string(iPort) +
           ": module:ftdi_sio name:\"FTDI USB Serial Device\" vendor:0403 product:6001 num_ports:1 port:0 path:usb-1\n";
}

class InsteonHandlerTest : public DeviceTest
{
protected:
    // The network device (1) with these states, and more devices; the start-up task slot as the
    // engine's start makes it.
    void Make(const std::vector<std::string>& states, const std::vector<std::string>& others = {})
    {
        std::string sDevices = "[" + Entry(1, kInsteonType, states);
        for (const std::string& s : others)
            sDevices += "," + s;
        Build(sDevices + "]");
        m_pEngine->CreateDevice_Hubrix();
        m_pEngine->CreateAllServices();
        m_pEngine->ParseAllServices();
        HX::Device_Hubrix* pCompanion = m_pEngine->m_hxc_Device_Hubrix_Find(1);
        ASSERT_NE(pCompanion, nullptr);
        ASSERT_NE(pCompanion->m_pDevice_Interface, nullptr);
        {
            KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
            pCompanion->m_pDevice_Interface->m_iStartupTask = m_pEngine->AddStartupTask("Starting", 0, "INSTEON");
        }
        m_pInsteon = std::make_unique<HX::Insteon>(m_pEngine.get(), pCompanion);
    }
    void TearDown() override
    {
        DropHandler();
        m_sim.Stop();
        m_pLine.reset();
        m_pInsteon.reset();
        DeviceTest::TearDown();
    }
    std::string Var(const char* sVariable)
    {
        const char* s = Device(1)->GetVariable(kInsteonId, sVariable, false);
        return s ? s : "(missing)";
    }
    // The simulator behind /dev/ttyUSB<n> of the root.
    void Modem(int iPort, const std::string& sTable = "")
    {
        std::filesystem::create_directories(m_sDir + "/dev");
        m_pLine = std::make_unique<PtyPair>(m_sDir + "/modem", m_sDir + "/dev/ttyUSB" + std::to_string(iPort));
        ASSERT_TRUE(m_pLine->Ok());
        ASSERT_TRUE(m_sim.Start(m_sDir + "/modem", m_sDir + "/sim.sock", sTable));
    }
    void UsbSerial(const std::string& sText)
    {
        std::filesystem::create_directories(m_sDir + "/proc/tty/driver");
        std::ofstream(m_sDir + "/proc/tty/driver/usbserial") << sText;
    }
    // Starts the handler's thread and waits until it connected or gave up.
    void RunHandler()
    {
        m_pHandler = std::make_unique<HX::InsteonJobHandler>(m_pInsteon.get());
        m_pInsteon->m_pInsteonJobHandler = m_pHandler.get();
        m_pHandler->StartThread();
        // With a modem on a line the handler connects in real time: a moving clock would run out
        // the modem's answer time whenever the machine is slow to pass its bytes on. Only the
        // give-up pause, where no modem is, needs the clock moved.
        if (m_pLine)
            ASSERT_TRUE(hxtest::WaitFor([&] { return m_pHandler->m_bInitialStatus.load(); }));
        else
            ASSERT_TRUE(hxtest::WaitFor([&] { return m_pHandler->m_bInitialStatus.load(); }, hxtest::kWaitForMs,
                                        [] { KolderClock::Advance(100); }));
    }
    std::string Task() { return Tasks().empty() ? "" : Tasks().back(); }
    // The test's handler goes; the network object (which owns one made by Start) forgets it first.
    void DropHandler()
    {
        if (m_pInsteon && m_pInsteon->m_pInsteonJobHandler == m_pHandler.get())
            m_pInsteon->m_pInsteonJobHandler = nullptr;
        m_pHandler.reset();
    }

    std::unique_ptr<HX::Insteon> m_pInsteon;
    std::unique_ptr<HX::InsteonJobHandler> m_pHandler;
    std::unique_ptr<PtyPair> m_pLine;
    PlmSim m_sim;
};

// The send-data job against the simulator: device 1a.2b.3c answers 0x11 with 0x11/0xFF; a node
// the simulator does not know (44.55.66) is ACKed by the modem and never answers.
class SendDataTest : public InsteonHandlerTest
{
protected:
    void SetUp() override
    {
        InsteonHandlerTest::SetUp();
        Modem(0);
        Make({State(kInsteonId, "ComPort", "/dev/ttyUSB0")},
             {Entry(2, "urn:schemas-domovia-com:device:BinaryLight:1", {}),
              Entry(3, "urn:schemas-domovia-com:device:BinaryLight:1", {})});
        RunHandler();
        ASSERT_EQ(m_pHandler->m_eInsteonStatus, 5);
        // Replies from unconfigured devices would start configure jobs on the wire.
        m_pHandler->m_bAutoConfigure = false;
        m_pLight = AddNode(0x1A2B3C, 2);
        m_pSilent = AddNode(0x445566, 3);
    }
    HX::InsteonNode* AddNode(int iId, int iDevice)
    {
        auto* pNode = NewNode(m_pHandler.get(), iId, m_pEngine->m_hxc_Device_Hubrix_Find(iDevice));
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pHandler->m_mapInsteonNode[iId] = pNode;
        return pNode;
    }
    // A send of cmd1/cmd2 whose success sets SwitchPower1 Status to sStatus; kept by the test.
    HX::INJob_SendData* Send(HX::InsteonNode* pNode, unsigned char c1, unsigned char c2, HX::INJob_SendData::MessageType e,
                             unsigned char x1, unsigned char x2, const char* sStatus = "1", bool bQueue = false)
    {
        auto* pCommand = new HX::InsteonCommand(c1, c2, "cmd", nullptr, HX::InsteonCommand::ppc_Keep, bQueue);
        pCommand->m_pInsteonNode_JobCallBack_set(new HX::InsteonNode_JobCallBack(
            HX::InsteonNode_JobCallBack::cbt_SetVariable, 0, 0, kSwitch, "Status", sStatus));
        auto* pJob = new HX::INJob_SendData(pNode, pCommand, m_pHandler.get(), "childcmd", "", e, x1, x2);
        pJob->m_bAutoDelete_set(false);
        m_jobs.emplace_back(pJob);
        EXPECT_TRUE(m_pHandler->AddJob(pJob));
        return pJob;
    }
    bool WaitFor(HX::INJob_SendData* pJob, nsJobHandler::Job::JobStatus e)
    {
        return hxtest::WaitFor([&] { return pJob->m_eJobStatus == e; });
    }
    // The 0x62 frames the simulator received, as hex.
    std::vector<std::string> Sends()
    {
        std::string sLog = m_sim.Control("log");
        std::vector<std::string> out;
        for (size_t i = sLog.find("0262"); i != std::string::npos; i = sLog.find("0262", i + 16))
            out.push_back(sLog.substr(i, 16));
        return out;
    }
    std::string Status(int iDevice)
    {
        const char* s = Device(iDevice)->GetVariable(kSwitch, "Status", false);
        return s ? s : "(missing)";
    }
    std::string Comm(int iDevice)
    {
        const char* s = Device(iDevice)->GetVariable("urn:domovia-com:serviceId:HaDevice1", "CommFailure", false);
        return s ? s : "(missing)";
    }
    void TearDown() override
    {
        if (m_pHandler)
            m_pHandler->AbortAllJobs();
        DropHandler();
        m_jobs.clear();
        InsteonHandlerTest::TearDown();
    }
    static constexpr const char* kSwitch = "urn:upnp-org:serviceId:SwitchPower1";
    HX::InsteonNode* m_pLight = nullptr;
    HX::InsteonNode* m_pSilent = nullptr;
    std::vector<std::unique_ptr<HX::INJob_SendData>> m_jobs;
};

}  // namespace

#endif

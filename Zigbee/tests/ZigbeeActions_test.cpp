// Actions on Zigbee devices and on the network device, on a real engine and user data: what each
// action queues (send jobs, their commands as zigpy reads them, the end-of-job updates), what it
// writes at once, and how it is refused; and the send job against the coordinator simulator on
// the movable clock (answers, time-outs, re-sendings, late answers, refused end-of-job actions).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Zigbee/Jobs/ZBJob_OpenJoin.h"
#include "Zigbee/Jobs/ZBJob_SendCommand.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeDeviceTable.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Node/ZigbeeNode_JobCallBack.h"
#include "Zigbee/tests/ZigbeeNetworkFixture.h"

namespace
{
using Bytes = std::vector<uint8_t>;

const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
const char kDim[] = "urn:upnp-org:serviceId:Dimming1";
const char kMode[] = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1";
const char kFan[] = "urn:upnp-org:serviceId:HVAC_FanOperatingMode1";
const char kSetpoint[] = "urn:upnp-org:serviceId:TemperatureSetpoint1";
const char kSetpointHeat[] = "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat";
const char kSetpointCool[] = "urn:upnp-org:serviceId:TemperatureSetpoint1_Cool";
const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";

// A dimmable light (2), a plug (3), a thermostat (4) and a plug that never answers (5).
const char kChildren[] =
    ",{\"id\":2,\"name\":\"Light\",\"id_parent\":1,\"altid\":\"1a2b\",\"mac\":\"0022A30000001111\"}"
    ",{\"id\":3,\"name\":\"Plug\",\"id_parent\":1,\"altid\":\"5e6f\",\"mac\":\"0022A30000003333\"}"
    ",{\"id\":4,\"name\":\"Tstat\",\"id_parent\":1,\"altid\":\"7a8b\",\"mac\":\"0022A30000004444\"}"
    ",{\"id\":5,\"name\":\"Mute\",\"id_parent\":1,\"altid\":\"9c9d\",\"mac\":\"0022A30000005555\"}";
const char kSimDevices[] = R"([
 {"eui64": "0022a30000001111", "short": "0x1a2b",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0101", "in": ["0x0000", "0x0006", "0x0008"], "out": []}]},
 {"eui64": "0022a30000003333", "short": "0x5e6f",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0009", "in": ["0x0000", "0x0006"], "out": []}],
  "attributes": {"0x0006": {"0x0000": {"type": "0x10", "value": 0}}}},
 {"eui64": "0022a30000004444", "short": "0x7a8b",
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0301", "in": ["0x0000", "0x0201", "0x0202"], "out": []}]},
 {"eui64": "0022a30000005555", "short": "0x9c9d", "replies": {"*": {"mode": "lost"}},
  "endpoints": [{"id": 1, "profile": "0x0104", "device": "0x0009", "in": ["0x0000", "0x0006"], "out": []}]}
])";

class ZigbeeActionsTest : public ZigbeeNetworkTest
{
protected:
    void SetUp() override
    {
        ZigbeeNetworkTest::SetUp();
        KolderClock::Freeze(kJune2027);
        Make({{"ComPort", kPort}}, kChildren);
        ASSERT_TRUE(m_pZigbee);
        m_pUserData->m_bFahrenheit = true;
        const std::pair<int, const char*> clusters[] = {
            {2, "0000,0006,0008"}, {3, "0000,0006"}, {4, "0000,0201,0202"}, {5, "0000,0006"}};
        for (const auto& c : clusters)
        {
            SetChild(c.first, kDev, "SupportedClusters", c.second);
            SetChild(c.first, kDev, "HaEndpoint", "01");
            SetChild(c.first, kHa, "Configured", "1");
        }
        StartSimulator(kSimDevices);
    }

    // The node table without the handler's thread: actions queue jobs that nothing runs.
    void LoadNodes()
    {
        ASSERT_TRUE(m_pZigbee->m_pZigbeeDeviceTable->load());
        m_pHandler->m_eZigbeeStatus = HX::ZigbeeStatus_OK;
    }

    struct Outcome
    {
        int iError;
        std::string sError;
        int iJobId;
        std::vector<HX::ZBJob_SendCommand*> jobs;  // queued by the action, in order
    };
    // One action on device iDevice; sArguments are the argument elements.
    Outcome Act(int iDevice, const char* sService, const char* sAction, const std::string& sArguments)
    {
        hxtest::ActionRequest request(sService, sAction,
                                      hxtest::ActionRequest::Document(sAction, "urn:schemas-upnp-org:service:X:1",
                                                                      sArguments)
                                          .c_str());
        HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
        const size_t iBefore = m_pHandler->m_listJob_get().size();
        m_pZigbee->HandleActionRequest(Device(iDevice)->m_pDevice_Hubrix, &wrapper, nullptr, nullptr);
        Outcome o{request.ErrCode(), request.ErrStr(), wrapper.m_iJobID, {}};
        size_t i = 0;
        for (nsJobHandler::Job* p : m_pHandler->m_listJob_get())
            if (i++ >= iBefore)
                if (auto* pSend = dynamic_cast<HX::ZBJob_SendCommand*>(p))
                    o.jobs.push_back(pSend);
        return o;
    }
    static Bytes Payload(HX::ZBJob_SendCommand* pJob)
    {
        HX::ZigbeeCommand* c = pJob->m_pZigbeeCommand;
        return Bytes(c->m_pData + 3, c->m_pData + c->m_iDataLength);
    }
    static std::string Arg(const char* sName, const std::string& sValue)
    {
        return std::string("<") + sName + ">" + sValue + "</" + sName + ">";
    }
};

TEST_F(ZigbeeActionsTest, DimLevelsAndSwitchTargets)
{
    LoadNodes();
    struct Row
    {
        const char* sLevel;
        int iZcl;            // -1: refused
        const char* sTarget;
    };
    const Row rows[] = {{"0", 0, "0"},     {"1", 3, "1"},     {"50", 127, "1"},  {"99", 251, "1"},
                        {"100", 254, "1"}, {"255", 254, "1"}, {"101", -1, "1"},  {"-1", -1, "1"}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.sLevel);
        Outcome o = Act(2, kDim, "SetLoadLevelTarget", Arg("newLoadlevelTarget", r.sLevel));
        if (r.iZcl < 0)
        {
            EXPECT_EQ(o.iError, -911);
            EXPECT_EQ(o.sError, "ERROR: Level is out of range");
            EXPECT_TRUE(o.jobs.empty());
            EXPECT_EQ(ChildVar(2, kDim, "LoadLevelTarget"), "255");  // the last accepted one stays
            continue;
        }
        EXPECT_EQ(o.iError, 0);
        ASSERT_EQ(o.jobs.size(), 1u);
        EXPECT_EQ(o.iJobId, o.jobs[0]->m_iJobID);
        EXPECT_EQ(o.jobs[0]->m_sName, "Level " + std::to_string(r.iZcl) + "zb_node 1a2b");
        HX::ZigbeeCommand* c = o.jobs[0]->m_pZigbeeCommand;
        EXPECT_EQ(c->m_iClusterId, 0x0008);
        EXPECT_EQ(c->m_sName, "DIM");
        EXPECT_EQ(Bytes(c->m_pData, c->m_pData + c->m_iDataLength), (Bytes{0x11, 0x00, 0x04, uint8_t(r.iZcl), 0x01, 0x00}));
        EXPECT_EQ(ChildVar(2, kDim, "LoadLevelTarget"), r.sLevel);
        EXPECT_EQ(ChildVar(2, kSwitch, "Target"), r.sTarget);
        // Status and level change only when the device has taken the command.
        ASSERT_TRUE(c->m_pZigbeeNode_JobCallBack && c->m_pZigbeeNode_JobCallBack->m_pNext);
        EXPECT_EQ(c->m_pZigbeeNode_JobCallBack->sParm3, r.sTarget);
        EXPECT_EQ(c->m_pZigbeeNode_JobCallBack->m_pNext->sParm2, "LoadLevelStatus");
        EXPECT_EQ(c->m_pZigbeeNode_JobCallBack->m_pNext->sParm3, r.sLevel);
        EXPECT_EQ(c->m_pZigbeeNode_JobCallBack->m_pNext->iParm1, 2);
        EXPECT_EQ(o.jobs[0]->m_iTimeout, 10);
        EXPECT_EQ(o.jobs[0]->m_iMaxRetries, 5u);
    }
    // SetTarget on the light goes through its level: no level given, so the default level 100.
    Outcome on = Act(2, kSwitch, "SetTarget", Arg("newTargetValue", "1"));
    ASSERT_EQ(on.jobs.size(), 1u);
    EXPECT_EQ(Payload(on.jobs[0]), (Bytes{254, 0x01, 0x00}));
    Outcome off = Act(2, kSwitch, "SetTarget", Arg("newTargetValue", "0"));
    ASSERT_EQ(off.jobs.size(), 1u);
    EXPECT_EQ(Payload(off.jobs[0]), (Bytes{0, 0x01, 0x00}));
    // The light's ordinary switching writes no error line; a level request without its level does.
    auto Missing = [&] {
        std::vector<std::string> out;
        for (const std::string& sLine : LinesAtLevel(1))
            if (sLine.find("no newLoadlevelTarget") != std::string::npos)
                out.push_back(sLine);
        return out.size();
    };
    EXPECT_EQ(Missing(), 0u);
    Outcome levelless = Act(2, kDim, "SetLoadLevelTarget", Arg("newTargetValue", "0"));
    EXPECT_EQ(levelless.jobs.size(), 1u);
    EXPECT_EQ(Missing(), 1u);
    // On the plug it is the On command, which zigpy reads as cluster command 1.
    Outcome plug = Act(3, kSwitch, "SetTarget", Arg("newTargetValue", "1"));
    ASSERT_EQ(plug.jobs.size(), 1u);
    EXPECT_EQ(plug.jobs[0]->m_sName, "SetON_OFFzb_node 5e6f");
    EXPECT_EQ(plug.jobs[0]->m_pZigbeeCommand->m_sName, "ON");
    json::JsonObject decoded = Decode(plug.jobs[0]->m_pZigbeeCommand);
    EXPECT_EQ(decoded["command"].getInt(), 1);
    EXPECT_TRUE(decoded["cluster_specific"].getBoolean());
    EXPECT_TRUE(decoded["ddr"].getBoolean());
    Outcome bad = Act(3, kSwitch, "SetTarget", Arg("newTargetValue", "2"));
    EXPECT_EQ(bad.iError, -911);
    EXPECT_EQ(bad.sError, "GET_LANG(unknown_target,ERROR Unknown Target)");
    EXPECT_TRUE(bad.jobs.empty());
    Outcome missing = Act(3, kSwitch, "SetTarget", "");
    EXPECT_EQ(missing.sError, "GET_LANG(invalid_target,ERROR Invalid Target)");
}

TEST_F(ZigbeeActionsTest, ThermostatActionsAreCheckedWholeBeforeAnythingIsSent)
{
    LoadNodes();
    SetChild(4, kMode, "ModeStatus", "HeatOn");
    // Fahrenheit installation: 72 °F on the heat service is 22.22 °C, 2222 hundredths.
    Outcome f = Act(4, kSetpointHeat, "SetCurrentSetpoint", Arg("NewCurrentSetpoint", "72"));
    ASSERT_EQ(f.jobs.size(), 1u);
    EXPECT_EQ(Payload(f.jobs[0]), (Bytes{0x12, 0x00, 0x29, 0xAE, 0x08}));
    EXPECT_EQ(f.jobs[0]->m_sName, "ThermSP 72zb_node 7a8b");
    EXPECT_EQ(ChildVar(4, kSetpoint, "SetpointTarget"), StringUtils::ftos((72.0 - 32) * 5 / 9 * 9 / 5 + 32, -1));
    Outcome c = Act(4, kSetpointHeat, "SetCurrentSetpoint", Arg("NewCurrentSetpoint", "22C"));
    ASSERT_EQ(c.jobs.size(), 1u);
    EXPECT_EQ(Payload(c.jobs[0]), (Bytes{0x12, 0x00, 0x29, 0x98, 0x08}));
    const std::string sTarget = ChildVar(4, kSetpoint, "SetpointTarget");
    // 22 read as °F is -5.56 °C, under the default minimum of 0: refused, nothing written.
    Outcome low = Act(4, kSetpointHeat, "SetCurrentSetpoint", Arg("NewCurrentSetpoint", "22"));
    EXPECT_EQ(low.iError, -911);
    EXPECT_EQ(low.sError, "ERROR: Temperature is out of range");
    EXPECT_TRUE(low.jobs.empty());
    EXPECT_EQ(ChildVar(4, kSetpoint, "SetpointTarget"), sTarget);

    // Automatic mode spread by AutoMode 2 around 21 °C: heat 19, cool 23, no mode write.
    SetChild(4, kMode, "ModeStatus", "AutoChangeOver");
    SetChild(4, kSetpoint, "AutoMode", "2");
    Outcome a = Act(4, kSetpoint, "SetCurrentSetpoint", Arg("NewCurrentSetpoint", "21C"));
    ASSERT_EQ(a.jobs.size(), 2u);
    EXPECT_EQ(Payload(a.jobs[0]), (Bytes{0x12, 0x00, 0x29, 0x6C, 0x07}));  // 1900
    EXPECT_EQ(Payload(a.jobs[1]), (Bytes{0x11, 0x00, 0x29, 0xFC, 0x08}));  // 2300
    EXPECT_EQ(a.jobs[1]->m_iWaitForJobID, a.jobs[0]->m_iJobID);
    EXPECT_EQ(a.iJobId, a.jobs[1]->m_iJobID);
    EXPECT_EQ(ChildVar(4, kSetpoint, "AllSetpoints"), "19.000000,23.000000,21.000000");
    // Off: heat, cool, then the switch to automatic, each waiting for the one before.
    SetChild(4, kMode, "ModeStatus", "Off");
    SetChild(4, kMode, "ModeTarget", "Off");
    Outcome off = Act(4, kSetpoint, "SetCurrentSetpoint", Arg("NewCurrentSetpoint", "20C"));
    ASSERT_EQ(off.jobs.size(), 3u);
    EXPECT_EQ(off.jobs[2]->m_pZigbeeCommand->m_sName, "HVAC_SP_AUTO");
    EXPECT_EQ(Payload(off.jobs[2]), (Bytes{0x1C, 0x00, 0x30, 0x01}));
    EXPECT_EQ(off.jobs[2]->m_iWaitForJobID, off.jobs[1]->m_iJobID);
    EXPECT_EQ(off.iJobId, off.jobs[2]->m_iJobID);
    // Heat passes, cool fails its limit: nothing is sent and nothing written.
    SetChild(4, kSetpointCool, "MaxCoolSetPointLimit", "1000");
    const std::string sAll = ChildVar(4, kSetpoint, "AllSetpoints");
    Outcome half = Act(4, kSetpoint, "SetCurrentSetpoint", Arg("NewCurrentSetpoint", "21C"));
    EXPECT_EQ(half.iError, -911);
    EXPECT_TRUE(half.jobs.empty());
    EXPECT_EQ(ChildVar(4, kSetpoint, "AllSetpoints"), sAll);
    EXPECT_EQ(ChildVar(4, kSetpoint, "SetpointTarget"), "68.000000");

    // Fan modes, an unknown one being automatic.
    Outcome fan = Act(4, kFan, "SetMode", Arg("NewMode", "PeriodicOn"));
    ASSERT_EQ(fan.jobs.size(), 1u);
    EXPECT_EQ(Payload(fan.jobs[0]), (Bytes{0x00, 0x00, 0x30, 0x02}));
    Outcome low2 = Act(4, kFan, "SetMode", Arg("NewMode", "Low"));
    ASSERT_EQ(low2.jobs.size(), 1u);
    EXPECT_EQ(Payload(low2.jobs[0]), (Bytes{0x00, 0x00, 0x30, 0x05}));
    EXPECT_EQ(low2.jobs[0]->m_pZigbeeCommand->m_pZigbeeNode_JobCallBack->sParm3, "Auto");
    EXPECT_EQ(Act(4, kFan, "SetMode", "").sError, "GET_LANG(ivalid_fan_mode,ERROR Invalid Fan Mode)");

    // Energy modes: only the one thermostat that has them; a bad mode there writes nothing.
    Outcome plain = Act(4, kMode, "SetEnergyModeTarget", Arg("NewModeTarget", "Normal"));
    EXPECT_EQ(plain.sError, "GET_LANG(invalid_fan_mode,ERROR Energy Mode not supported)");
    Device(4)->m_sManufacturer = "Stelpro";
    Device(4)->m_sModel = "3157100";
    Outcome wrong = Act(4, kMode, "SetEnergyModeTarget", Arg("NewModeTarget", "Turbo"));
    EXPECT_EQ(wrong.iError, -911);
    EXPECT_EQ(wrong.sError, "GET_LANG(unknown_tstat_ergy_mode,ERROR Unknown Set Energy Mode)");
    EXPECT_TRUE(wrong.jobs.empty());
    EXPECT_EQ(ChildVar(4, kMode, "EnergyModeTarget"), "(none)");
    Outcome eco = Act(4, kMode, "SetModeTarget", Arg("NewModeTarget", "EconomyHeatOn"));
    ASSERT_EQ(eco.jobs.size(), 2u);
    EXPECT_EQ(Payload(eco.jobs[0]), (Bytes{0x1C, 0x00, 0x30, 0x04}));
    EXPECT_EQ(Payload(eco.jobs[1]), (Bytes{0x1C, 0x40, 0x30, 0x05}));
    EXPECT_EQ(ChildVar(4, kMode, "ModeTarget"), "EconomyHeatOn");
    EXPECT_EQ(ChildVar(4, kMode, "EnergyModeTarget"), "EnergySavingsMode");
    Device(4)->m_sManufacturer = "Acme";
    EXPECT_EQ(Act(4, kMode, "SetModeTarget", Arg("NewModeTarget", "EconomyHeatOn")).sError,
              "GET_LANG(unknown_tstat_mode,ERROR Unknown Set Mode)");
    // A thermostat action on a device without the cluster is not one of its actions.
    EXPECT_EQ(Act(3, kMode, "SetModeTarget", Arg("NewModeTarget", "HeatOn")).sError, "Unknown Zigbee Action");
}

TEST_F(ZigbeeActionsTest, UnknownActionsAndANetworkNotReady)
{
    LoadNodes();
    struct Row
    {
        int iDevice;
        const char* sService;
        const char* sAction;
        int iError;
        const char* sError;
    };
    const Row rows[] = {
        {3, kSwitch, "Toggle", -115, "Unknown Zigbee Action"},
        {2, kDim, "StartRamp", -115, "Device does not handle service/action"},
        {3, kHa, "Reconfigure", -115, "Device does not handle service/action"},
        {3, kHa, "Frobnicate", -115, "Unknown Zigbee Action"},
        {3, "urn:example-com:serviceId:Other1", "Anything", -115, "Device does not handle service/action"},
        {3, "urn:domovia-com:serviceId:SecuritySensor1", "SetArmed", -115, "Device does not handle service/action"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::string(r.sService) + "/" + r.sAction);
        Outcome o = Act(r.iDevice, r.sService, r.sAction, "");
        EXPECT_EQ(o.iError, r.iError);
        EXPECT_EQ(o.sError, r.sError);
        EXPECT_TRUE(o.jobs.empty());
    }
    Outcome armed = Act(3, "urn:domovia-com:serviceId:SecuritySensor1", "SetArmed", Arg("newArmedValue", "1"));
    EXPECT_EQ(armed.iError, 0);
    EXPECT_EQ(ChildVar(3, "urn:domovia-com:serviceId:SecuritySensor1", "Armed"), "1");
    m_pHandler->m_eZigbeeStatus = HX::ZigbeeStatus_Starting;
    Outcome o = Act(3, kSwitch, "SetTarget", Arg("newTargetValue", "1"));
    EXPECT_EQ(o.iError, -116);
    EXPECT_EQ(o.sError, "GET_LANG(zigbee_not_ready,Zigbee not ready)");
    EXPECT_TRUE(o.jobs.empty());
}

TEST_F(ZigbeeActionsTest, SendDataChecksEveryArgument)
{
    LoadNodes();
    const char kNet[] = "urn:domovia-com:serviceId:ZigbeeNetwork1";
    const std::string all = Arg("Node", "3") + Arg("FrameControl", "1") + Arg("Command", "1") + Arg("Cluster", "6") +
                            Arg("ManufacturerCode", "0");
    auto Without = [&](const char* sName) {
        std::string s = all;
        const std::string sArg = std::string("<") + sName + ">";
        const size_t iStart = s.find(sArg), iEnd = s.find(std::string("</") + sName + ">");
        return s.erase(iStart, iEnd + sArg.size() + 1 - iStart);
    };
    const std::string kWrong = " GET_LANG(parameter_wrong_missing,parameter wrong or missing)";
    for (const char* sName : {"Node", "FrameControl", "Command", "Cluster", "ManufacturerCode"})
    {
        SCOPED_TRACE(sName);
        Outcome o = Act(1, kNet, "SendData", Without(sName) + Arg("Data", "1"));
        EXPECT_EQ(o.iError, -911);
        EXPECT_EQ(o.sError, sName + kWrong);
        EXPECT_EQ(o.iJobId, 0);
        EXPECT_TRUE(o.jobs.empty());
    }
    EXPECT_EQ(Act(1, kNet, "SendData", Without("ManufacturerCode") + Arg("ManufacturerCode", "1")).sError,
              "ManufacturerCode" + kWrong);
    EXPECT_EQ(Act(1, kNet, "SendData", Without("FrameControl") + Arg("FrameControl", "300")).sError,
              "FrameControl" + kWrong);
    std::string sLong;
    for (int i = 0; i < 253; i++)
        sLong += "1 ";
    EXPECT_EQ(Act(1, kNet, "SendData", all + Arg("Data", sLong)).sError, "Data" + kWrong);

    Outcome o = Act(1, kNet, "SendData", all + Arg("Data", "1 0x0a"));
    EXPECT_EQ(o.iError, 0);
    ASSERT_EQ(o.jobs.size(), 1u);
    EXPECT_EQ(o.iJobId, o.jobs[0]->m_iJobID);
    EXPECT_EQ(o.jobs[0]->m_sName, "zb_send_data");
    HX::ZigbeeCommand* c = o.jobs[0]->m_pZigbeeCommand;
    EXPECT_EQ(c->m_iDestAddr, 0x5e6f);
    EXPECT_EQ(Bytes(c->m_pData, c->m_pData + c->m_iDataLength), (Bytes{0x01, 0x00, 0x01, 0x01, 0x0A}));
    json::JsonObject decoded = Decode(c);
    EXPECT_EQ(decoded["command"].getInt(), 1);
    EXPECT_TRUE(decoded["cluster_specific"].getBoolean());
    Outcome empty = Act(1, kNet, "SendData", all);
    ASSERT_EQ(empty.jobs.size(), 1u);
    EXPECT_EQ(empty.jobs[0]->m_pZigbeeCommand->m_iDataLength, 3);
}

TEST_F(ZigbeeActionsTest, OpenJoinKeepsOnePairingJob)
{
    LoadNodes();
    const char kNet[] = "urn:domovia-com:serviceId:ZigbeeNetwork1";
    auto Pairing = [&]() {
        std::vector<nsJobHandler::Job*> v;
        for (nsJobHandler::Job* p : m_pHandler->m_listJob_get())
            if (p->GetType() == "ZBJob_OpenJoin" && !p->IsDone())
                v.push_back(p);
        return v;
    };
    Outcome first = Act(1, kNet, "OpenJoin", Arg("Duration", "600"));
    ASSERT_EQ(Pairing().size(), 1u);
    EXPECT_EQ(first.iJobId, Pairing()[0]->m_iJobID);
    EXPECT_EQ(static_cast<HX::ZBJob_OpenJoin*>(Pairing()[0])->m_cPairTime, 255);
    Outcome second = Act(1, kNet, "OpenJoin", Arg("Multiple", "1"));
    ASSERT_EQ(Pairing().size(), 1u);
    EXPECT_EQ(Pairing()[0]->m_iJobID, second.iJobId);
    EXPECT_EQ(static_cast<HX::ZBJob_OpenJoin*>(Pairing()[0])->m_cPairTime, 120);
    EXPECT_TRUE(static_cast<HX::ZBJob_OpenJoin*>(Pairing()[0])->m_bMultiple);
    Outcome close = Act(1, kNet, "OpenJoin", Arg("Duration", "0"));
    EXPECT_EQ(close.iJobId, 0);
    EXPECT_TRUE(Pairing().empty());
}

// The send job runs on the handler's own thread against the simulator; the clock moves by hand.
class ZigbeeSendJobTest : public ZigbeeActionsTest
{
protected:
};

TEST_F(ZigbeeSendJobTest, AnswersInTimeSetTheStatusAndSilenceFailsAfterSixSendings)
{
    StartNetwork(4);
    // The plug answers: its job ends Successful and the end-of-job update sets Status.
    Outcome on = Act(3, kSwitch, "SetTarget", Arg("newTargetValue", "1"));
    ASSERT_NE(on.iJobId, 0);
    ASSERT_TRUE(WaitStatus(on.iJobId, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(ChildVar(3, kSwitch, "Status"), "1");
    ASSERT_EQ(Sends(0x5e6f), 1u);
    std::vector<json::JsonObject> sends = m_sim.Entries("send");
    EXPECT_EQ(sends.back()["cluster"].getInt(), 6);
    EXPECT_EQ(sends.back()["hex"].getString().substr(0, 2), "11");
    EXPECT_EQ(sends.back()["hex"].getString().substr(4, 2), "01");

    // The mute plug never answers: six sendings, one per 10 s, then Failed and comm failure; a
    // job queued behind it runs after it.
    Outcome mute = Act(5, kSwitch, "SetTarget", Arg("newTargetValue", "1"));
    Outcome after = Act(3, kSwitch, "SetTarget", Arg("newTargetValue", "0"));
    for (size_t i = 1; i <= 6; i++)
    {
        ASSERT_TRUE(hxtest::WaitFor([&] { return Sends(0x9c9d) == i; })) << i;
        EXPECT_NE(Status(mute.iJobId), nsJobHandler::Job::JOBSTATUS_FAILED);
        EXPECT_EQ(Sends(0x5e6f), 1u);  // nothing else runs while it waits
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Sends(0x9c9d), i);   // not before its time-out
        KolderClock::Advance(10000);
    }
    ASSERT_TRUE(WaitStatus(mute.iJobId, nsJobHandler::Job::JOBSTATUS_FAILED));
    EXPECT_EQ(Sends(0x9c9d), 6u);
    EXPECT_EQ(Device(5)->m_iLastContactFailed, 1);
    EXPECT_EQ(LinesWith("Response Timeout").size(), 6u);
    ASSERT_TRUE(WaitStatus(after.iJobId, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(ChildVar(3, kSwitch, "Status"), "0");
}

TEST_F(ZigbeeSendJobTest, UndeliveredAnswersAndRefusedActions)
{
    StartNetwork(4);
    // Not delivered (0x66): each sending ends in error at once; after six the job fails.
    m_sim.Command(R"({"cmd": "set_reply", "eui64": "0022a30000003333", "request": "*", "reply": {"mode": "delivery", "status": "0x66"}})");
    Outcome lost = Act(3, kSwitch, "SetTarget", Arg("newTargetValue", "1"));
    ASSERT_TRUE(WaitStatus(lost.iJobId, nsJobHandler::Job::JOBSTATUS_FAILED));
    EXPECT_EQ(Sends(0x5e6f), 6u);
    EXPECT_EQ(ChildVar(3, kSwitch, "Status"), "(none)");
    EXPECT_EQ(Device(3)->m_iLastContactFailed, 1);

    // A Read whose answer comes: the end-of-job update runs once and the job succeeds; with an
    // update that refuses to run, the job fails.
    m_sim.Command(R"({"cmd": "set_reply", "eui64": "0022a30000003333", "request": "*", "reply": {"mode": "answer"}})");
    HX::ZigbeeNode* pPlug = m_pZigbee->m_pZigbeeDeviceTable->get(0x5e6f);
    auto Read = [&](HX::ZigbeeNode_JobCallBack* pAction) {
        uint8_t attrs[] = {0x00, 0x00};
        auto* pRead = new HX::ZigbeeCommand(pPlug, 0x0006, 0x10, 0x00, attrs, sizeof(attrs));
        pRead->m_pZigbeeNode_JobCallBack_set(pAction);
        auto* pJob = new HX::ZBJob_SendCommand(m_pHandler, "zb_read", "", Device(3), pRead, 10, 5);
        const int iJob = pJob->m_iJobID;
        m_pHandler->AddJob(pJob, false, false);
        return iJob;
    };
    const int iGood = Read(new HX::ZigbeeNode_JobCallBack(HX::ZigbeeNode_JobCallBack::cbt_UpdateVariableState, 0, 0,
                                                          kHa, "Marker", "read"));
    ASSERT_TRUE(WaitStatus(iGood, nsJobHandler::Job::JOBSTATUS_SUCCESSFUL));
    EXPECT_EQ(ChildVar(3, kHa, "Marker"), "read");
    EXPECT_EQ(Device(3)->m_iLastContactFailed, 0);  // the answer was contact
    const int iRefused =
        Read(new HX::ZigbeeNode_JobCallBack(HX::ZigbeeNode_JobCallBack::cbt_TimeParm, 999999, 0, "", "", ""));
    ASSERT_TRUE(WaitStatus(iRefused, nsJobHandler::Job::JOBSTATUS_FAILED));
    EXPECT_EQ(LinesWith("Error in Callback").size(), 1u);
    EXPECT_EQ(Sends(0x5e6f), 8u);  // no sending again for a refused action
}

TEST_F(ZigbeeActionsTest, AnAnswerAfterTheTimeOutRunsNoAction)
{
    LoadNodes();
    HX::ZigbeeNode* pPlug = m_pZigbee->m_pZigbeeDeviceTable->get(0x5e6f);
    // The plug's answer to a Read of OnOff, as a frame from the radio.
    Bytes answer = {0x18, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x01};
    for (int iLate : {0, 10})
    {
        SCOPED_TRACE(iLate);
        uint8_t attrs[] = {0x00, 0x00};
        auto* pRead = new HX::ZigbeeCommand(pPlug, 0x0006, 0x10, 0x00, attrs, sizeof(attrs));
        pRead->m_pZigbeeNode_JobCallBack_set(new HX::ZigbeeNode_JobCallBack(
            HX::ZigbeeNode_JobCallBack::cbt_UpdateVariableState, 0, 0, kHa, "Marker", std::to_string(iLate)));
        HX::ZBJob_SendCommand job(m_pHandler, "zb_read", "", Device(3), pRead, 10, 5);
        // Sent iLate seconds ago, delivered, and waiting for its answer.
        pRead->m_bSent = pRead->m_bAckRcv = true;
        pRead->m_eAckStatus = 0;
        job.m_bSent = true;
        job.m_tTimeSent = KolderClock::Now() - iLate;
        job.m_eJobStatus_set(nsJobHandler::Job::JOBSTATUS_WAITING);
        HX::ZigbeeFrame frame(HX::ZIGBEE_FRAME_MESSAGE, 0x5e6f, 0x0104, 0x0006, 1, 1, 0, 0, 1, 0, 0,
                              (uint16_t)answer.size(), answer.data());
        EXPECT_TRUE(job.receiveFrame(&frame));
        EXPECT_EQ(job.m_eJobStatus, nsJobHandler::Job::JOBSTATUS_QUEUED);  // Run decides
        EXPECT_EQ(ChildVar(3, kHa, "Marker"), "0");  // set by the answer in time only
        EXPECT_EQ(pRead->m_pMsgFrame, nullptr);
    }
    EXPECT_EQ(LinesWith("answer after the time-out").size(), 1u);
}

TEST_F(ZigbeeSendJobTest, ResetNetworkReformsAndReloadsWithOrWithoutTheChildren)
{
    StartNetwork(4);
    const char kNet[] = "urn:domovia-com:serviceId:ZigbeeNetwork1";
    const std::string sPan = Var(kDev, "ZigbeePanID");
    ASSERT_NE(sPan, "(none)");
    // Clear 0: the children stay; the network is formed again on the channel and PAN id given.
    Outcome keep = Act(1, kNet, "ResetNetwork", Arg("Clear", "0") + Arg("Channel", "20") + Arg("PanID", "0x1a62"));
    EXPECT_EQ(keep.iError, 0);
    EXPECT_FALSE(Device(2)->m_bDeleted);
    std::vector<json::JsonObject> forms = m_sim.Entries("form");
    ASSERT_GE(forms.size(), 2u);
    EXPECT_EQ(forms.back()["mode"].getString(), "new");
    EXPECT_EQ(forms.back()["channel"].getInt(), 20);
    EXPECT_EQ(forms.back()["pan_id"].getInt(), 0x1a62);
    EXPECT_EQ(Var(kDev, "ZigbeePanID"), "");
    EXPECT_EQ(Due(HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD), (std::vector<long>{1}));
    // Clear 1: the children are deleted as well.
    Outcome clear = Act(1, kNet, "FormNetwork", Arg("EPanID", "00124b0001020304"));
    EXPECT_EQ(clear.iError, 0);
    for (int i = 2; i <= 5; i++)
        EXPECT_TRUE(Device(i)->m_bDeleted) << i;
    EXPECT_EQ(m_sim.Entries("form").back()["epan_id"].getString(), "00124b0001020304");
    EXPECT_EQ(Pending(HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD), 2);
    // A coordinator that does not answer: the reset fails, and the engine reloads all the same.
    m_sim.Command(R"({"cmd": "silent", "on": true})");
    Outcome failed = Act(1, kNet, "ResetNetwork", Arg("Clear", "0"));
    EXPECT_EQ(failed.iError, -911);
    EXPECT_EQ(failed.sError, "Zigbee reset failed");
    EXPECT_EQ(Pending(HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD), 3);
}
}  // namespace

// Thermostats, alarms and notifications, sensor alarms, batteries and meters on nodes made by the
// factory: what each report writes, the commands and end-of-job records each action hands to the
// send jobs, and that no cut-short report is read past its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/UPnPActionWrapper.h"
#include "KolderClock.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Node/tests/ZWaveNodeControlsFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_ZWaveNode_ThermostatsAlarms_test {

namespace
{
using namespace zwnodetest;

const char kSetpoint[] = "urn:upnp-org:serviceId:TemperatureSetpoint1";
const char kOperatingMode[] = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1";
const char kFan[] = "urn:upnp-org:serviceId:HVAC_FanOperatingMode1";

TEST_F(ZWaveNodeControlsTest, SetpointsInEitherUnit)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        return p->ReceivedMessage_SetHvacSetPoint(a, l);
    };
    struct Row
    {
        bool bFahrenheit;
        const char* sScale;       // TemperatureScale; "" none
        const char* sModeStatus;  // null: absent
        const char* sAutoOffset;  // TemperatureSetpoint1 AutoMode
        const char* sService;
        const char* sValue;
        bool bResult;
        const char* sWire;
        const char* sTarget;
        const char* sAll;
    } rows[] = {
        {true, "", "HeatOn", "", kSetpoint, "21C", true, "43 01 01 09 46", "69.80", "69.80,0.00,34.90"},
        {false, "1,0,2", "HeatOn", "", kSetpoint, "20.5", true, "43 01 01 22 00 CD", "20.50", "20.50,0.00,10.25"},
        {false, "1,0,1", "CoolOn", "", kSetpoint, "20.5", true, "43 01 02 22 00 CD", "20.50", "0.00,20.50,10.25"},
        {false, "0,0,1", "AutoChangeOver", "2", kSetpoint, "21", true, "43 01 02 01 17 | 43 01 01 01 13", "21.00",
         "19.00,23.00,21.00"},
        {false, "0,0,1", nullptr, "", kSetpoint, "21", true, "43 01 02 01 15 | 43 01 0A 01 15 | 43 01 01 01 15", "21.00",
         "21.00,21.00,21.00"},
        {false, "0,0,1", "CoolOn", "", "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat", "18", true, "43 01 01 01 12",
         "18.00", "18.00,0.00,9.00"},
        {false, "0,0,2", "HeatOn", "", kSetpoint, "-5", true, "43 01 01 02 FF FB", "-5.00", "-5.00,0.00,-2.50"},
        {false, "0,0,1", "HeatOn", "", kSetpoint, "300", false, "", "(missing)", "(missing)"},
        {false, "0,0,1", "HeatOn", "", kSetpoint, "nan", false, "", "(missing)", "(missing)"},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        m_pEngine->m_pUserData->m_bFahrenheit = row.bFahrenheit;
        auto pNode = Node(8, 8, 0x08, 0x06);
        if (*row.sScale)
            Set(8, "TemperatureScale", row.sScale);
        if (row.sModeStatus)
            Set(8, "ModeStatus", row.sModeStatus, kOperatingMode);
        if (*row.sAutoOffset)
            Set(8, "AutoMode", row.sAutoOffset, kSetpoint);
        const Outcome out = Act(pNode.get(), row.sService, "SetCurrentSetpoint", {{"NewCurrentSetpoint", row.sValue}}, run);
        EXPECT_EQ(out.bResult, row.bResult) << row.sValue;
        EXPECT_EQ(out.Wire(), row.sWire) << row.sValue << " " << row.sScale;
        EXPECT_EQ(Get(8, "SetpointTarget", kSetpoint), row.sTarget) << row.sValue;
        EXPECT_EQ(Get(8, "AllSetpoints", kSetpoint), row.sAll) << row.sValue;
        if (row.bResult)
        {
            EXPECT_EQ(out.sJobText, std::string("ThermSP ") + row.sValue);
            EXPECT_EQ(out.vectNames[0], "LEVEL");
            EXPECT_EQ(out.iRequeue, int(out.vectNames.size()));
        }
        else
            EXPECT_EQ(out.sErrStr, "ERROR: Level is out of range");
    }
}

TEST_F(ZWaveNodeControlsTest, ThermostatModesFanAndEnergy)
{
    auto run = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        if (a->ActionEquals("SetModeTarget"))
            return p->ReceivedMessage_SetHvacMode(a, l);
        if (a->ActionEquals("SetEnergyModeTarget"))
            return p->ReceivedMessage_SetHvacEnergyMode(a, l);
        return p->ReceivedMessage_SetHvacFanMode(a, l);
    };
    struct Row
    {
        std::vector<uint8_t> vectClasses;
        int iManufacturer;
        int iCategory;
        const char* sAutoMode;  // HVAC_UserOperatingMode1 AutoMode
        const char* sService;
        const char* sAction;
        const char* sArgument;
        const char* sValue;
        const char* sWire;
        const char* sCallback;
        const char* sError;
        const char* sPolled;  // the set-point poll queued, "" none
    } rows[] = {
        {{0x40}, 0, 8, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "CoolOn", "40 01 02",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 ModeStatus CoolOn", "", "autopoll mode 8"},
        {{0x40}, 0, 8, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "Away", "40 01 0D",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 ModeStatus Away", "", ""},
        {{0x40}, 0, 8, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "Off", "40 01 00",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 ModeStatus Off", "", ""},
        {{0x40}, 0, 8, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "Warp", "", "",
         "ERROR: Thermostat does not support this mode", ""},
        {{0x40}, 0, 8, "0", kOperatingMode, "SetModeTarget", "NewModeTarget", "AutoChangeOver", "", "",
         "GET_LANG(thermostat_no_auto,ERROR Thermostat does not support auto)", ""},
        {{}, 0, 5, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "HeatOn", "", "",
         "ERROR: Thermostat is not configured. Please setup thermostat and try again.", ""},
        {{}, 2, 5, "", kOperatingMode, "SetModeTarget", "NewModeTarget", "Off", "46 06 01 7A",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 ModeStatus Off", "", ""},
        {{0x44}, 0, 5, "", kFan, "SetMode", "NewMode", "Circulate", "44 01 00",
         "urn:upnp-org:serviceId:HVAC_FanOperatingMode1 Mode Auto", "", ""},
        {{0x44}, 0, 5, "", kFan, "SetMode", "NewMode", "PeriodicOn", "44 01 06",
         "urn:upnp-org:serviceId:HVAC_FanOperatingMode1 Mode PeriodicOn", "", ""},
        {{}, 0x39, 5, "", kOperatingMode, "SetEnergyModeTarget", "NewModeTarget", "Normal", "20 01 FF",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 EnergyModeStatus Normal", "", ""},
        {{}, 0x8B, 5, "", kOperatingMode, "SetEnergyModeTarget", "NewModeTarget", "EnergySavingsMode", "20 01 00",
         "urn:upnp-org:serviceId:HVAC_UserOperatingMode1 EnergyModeStatus EnergySavingsMode", "", ""},
        {{}, 0x10, 5, "", kOperatingMode, "SetEnergyModeTarget", "NewModeTarget", "Eco", "", "",
         "ERROR: Thermostat does not support this mode", ""},
        {{}, 0x77, 5, "", kOperatingMode, "SetEnergyModeTarget", "NewModeTarget", "Normal", "", "",
         "ERROR: Thermostat does not support this mode", ""},
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        m_pManager->m_vectQueued.clear();
        Device(8)->m_iCategory_Num = row.iCategory;
        Set(8, "AllSetpoints", "20,24,22", kSetpoint);
        if (*row.sAutoMode)
            Set(8, "AutoMode", row.sAutoMode, kOperatingMode);
        auto pNode = Node(8, 8, 0x08, 0x06);
        pNode->m_iManufacturer = row.iManufacturer;
        for (uint8_t c : row.vectClasses)
            pNode->m_mapCommandClasses_Add(c, HX::CommandClass_Plain, nullptr);
        const Outcome out = Act(pNode.get(), row.sService, row.sAction, {{row.sArgument, row.sValue}}, run);
        EXPECT_EQ(out.bResult, *row.sError == 0) << row.sValue;
        EXPECT_EQ(out.Wire(), row.sWire) << row.sValue;
        EXPECT_EQ(out.sCallback, row.sCallback) << row.sValue;
        EXPECT_EQ(out.sErrStr, row.sError) << row.sValue;
        if (*row.sError)
        {
            EXPECT_EQ(out.iErrCode, -911);
        }
        std::string sPolled;
        for (const auto& q : m_pManager->m_vectQueued)
            sPolled += q.m_sName.substr(0, q.m_sName.find(" N:"));
        EXPECT_EQ(sPolled, row.sPolled) << row.sValue;
        if (std::string(row.sPolled) == "autopoll mode 8")
        {
            EXPECT_EQ(Get(8, "CurrentSetpoint", kSetpoint), "24");
        }
    }
}

TEST_F(ZWaveNodeControlsTest, ThermostatReports)
{
    auto pNode = Node(8, 8, 0x08, 0x06);
    const char kState[] = "urn:domovia-com:serviceId:HVAC_OperatingState1";
    struct Row
    {
        std::vector<uint8_t> vectCommand;
        const char* sService;
        const char* sVariable;
        const char* sValue;
    } rows[] = {
        {{0x40, 0x03, 7}, kOperatingMode, "ModeStatus", "AutoChangeOver"},
        {{0x40, 0x03, 13}, kOperatingMode, "ModeStatus", "AutoChangeOver"},
        {{0x40, 0x03, 11}, kOperatingMode, "ModeStatus", "EconomyHeatOn"},
        {{0x42, 0x03, 1}, kState, "ModeState", "Heating"},
        {{0x42, 0x03, 9}, kState, "ModeState", "Heating"},
        {{0x42, 0x03, 6}, kState, "ModeStateForEnergy", "1"},
        {{0x43, 0x05, 0x86, 0x24}, zwtest::kZWaveDevice, "SetPointInfo", "H1,C1,F1,AC,AH,"},
        {{0x43, 0x05, 0x02}, zwtest::kZWaveDevice, "SetPointInfo", "H1,"},
        {{0x44, 0x03, 6}, kFan, "Mode", "PeriodicOn"},
        {{0x44, 0x03, 2}, kFan, "Mode", "PeriodicOn"},
    };
    for (const Row& row : rows)
    {
        auto pCmd = Cmd(row.vectCommand, pNode.get());
        bool b = false;
        switch (row.vectCommand[0])
        {
        case 0x40: b = pNode->HandlePollUpdate_ThermostatModeReport(pCmd.get()); break;
        case 0x42: b = pNode->HandlePollUpdate_ThermostatStateReport(pCmd.get()); break;
        case 0x43: b = pNode->HandlePollUpdate_ThermostatSetpointSupportedReport(pCmd.get()); break;
        case 0x44: b = pNode->HandlePollUpdate_ThermostatFanReport(pCmd.get()); break;
        }
        EXPECT_TRUE(b);
        EXPECT_EQ(Get(8, row.sVariable, row.sService), row.sValue) << int(row.vectCommand[2]);
    }
    // Mode 7 asked for the auto changeover set point; the repeated mode asked for nothing.
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 2u);
    for (const std::vector<uint8_t>& v : std::vector<std::vector<uint8_t>>{{0x40, 0x03}, {0x42, 0x03}, {0x43, 0x05}, {0x44, 0x03}, {0x46, 0x08, 1}})
    {
        auto pCmd = Cmd(v, pNode.get());
        EXPECT_FALSE(v[0] == 0x40   ? pNode->HandlePollUpdate_ThermostatModeReport(pCmd.get())
                     : v[0] == 0x42 ? pNode->HandlePollUpdate_ThermostatStateReport(pCmd.get())
                     : v[0] == 0x43 ? pNode->HandlePollUpdate_ThermostatSetpointSupportedReport(pCmd.get())
                     : v[0] == 0x44 ? pNode->HandlePollUpdate_ThermostatFanReport(pCmd.get())
                                    : pNode->HandlePollUpdate_ClimateScheduleOverride(pCmd.get()));
    }

    // The schedule override of maker 2's thermostats switches them, reversed by ReverseOnOff.
    Device(8)->m_iCategory_Num = 5;
    pNode->m_iManufacturer = 2;
    EXPECT_TRUE(pNode->HandlePollUpdate_ClimateScheduleOverride(Cmd({0x46, 0x08, 1, 0x7A}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Status", kSwitchPower), "0");
    pNode->m_bReverseOnOff = true;
    EXPECT_TRUE(pNode->HandlePollUpdate_ClimateScheduleOverride(Cmd({0x46, 0x08, 1, 0x7A}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Status", kSwitchPower), "1");

    // A set point reaching the node: heating shown as the current one while heating.
    Set(8, "ModeStatus", "HeatOn", kOperatingMode);
    pNode->ThermostatSPChange(1, 19.5, 1);
    EXPECT_EQ(Get(8, "CurrentSetpoint", "urn:upnp-org:serviceId:TemperatureSetpoint1_Heat"), "19.5");
    EXPECT_EQ(Get(8, "CurrentSetpoint", kSetpoint), "19.5");
    pNode->ThermostatSPChange(2, 25, -1);
    EXPECT_EQ(Get(8, "CurrentSetpoint", "urn:upnp-org:serviceId:TemperatureSetpoint1_Cool"), "25");
    EXPECT_EQ(Get(8, "CurrentSetpoint", kSetpoint), "19.5");
    EXPECT_EQ(Get(8, "AllSetpoints", kSetpoint), "19.500000,25.000000,0.000000");
}

const char kSecurity[] = "urn:domovia-com:serviceId:SecuritySensor1";
const char kLock[] = "urn:domovia-com:serviceId:DoorLock1";
const char kEnergy[] = "urn:domovia-com:serviceId:EnergyMetering1";

TEST_F(ZWaveNodeControlsTest, AlarmRuleLists)
{
    auto pNode = Node(8, 8, 0x20, 0x01);
    struct V1
    {
        const char* sTypes;
        int iType, iLevel;
        bool bMatched, bTrip, bIgnore, bUpdate;
        const char* sCode;
    } v1[] = {
        {"", 2, 0xFF, false, true, false, true, ""},
        {"", 2, 0x00, false, false, false, true, ""},
        {"XX:FF:GENERIC:1", 2, 0x00, true, false, false, true, "GENERIC"},
        {"XX:FF:GENERIC:2", 2, 0xFF, true, true, true, false, "GENERIC"},
        {"XX:FF:GENERIC:0", 2, 0xFF, true, true, false, false, "GENERIC"},
        {"05:FF:GENERIC:1", 2, 0xFF, false, true, false, true, ""},
        {"01-03:10-20,!0:RANGE:1;XX:FF:ANY:1", 3, 0x15, true, true, false, true, "RANGE"},
        {"01-03:10-20:RANGE:1;XX:FF:ANY:1", 4, 0xFF, true, true, false, true, "ANY"},
    };
    for (const V1& row : v1)
    {
        std::string sCode;
        bool bTrip = true, bIgnore = true, bUpdate = false;
        EXPECT_EQ(pNode->GetCodeAndTripValue(row.sTypes, row.iType, row.iLevel, sCode, bTrip, bIgnore, bUpdate), row.bMatched)
            << row.sTypes;
        EXPECT_EQ(bTrip, row.bTrip) << row.sTypes;
        EXPECT_EQ(bIgnore, row.bIgnore) << row.sTypes;
        EXPECT_EQ(bUpdate, row.bUpdate) << row.sTypes;
        EXPECT_EQ(sCode, row.sCode) << row.sTypes;
    }
    struct V2
    {
        const char* sTypes;
        std::vector<uint8_t> vectParams;  // v1 type, v1 level, source, status, type, event, ...
        bool bMatched, bTrip, bIgnore, bUpdate;
        const char* sCode;
    } v2[] = {
        {"XX:XX:XX:06:16:DOOR:1", {0, 0, 0, 0xFF, 6, 0x16, 0}, true, true, false, true, "DOOR"},
        {"XX:XX:XX:06:17:DOOR:0", {0, 0, 0, 0xFF, 6, 0x17, 0}, true, false, false, true, "DOOR"},
        {"XX:XX:XX:06:XX:ANY:X", {0, 0, 0, 0xFF, 6, 0x02, 0}, true, true, true, false, "ANY"},
        {"XX:XX:XX:06:XX:ANY:C", {0, 0, 0, 0xFF, 6, 0x02, 0}, true, true, false, false, "ANY"},
        {"XX:XX:XX:06:XX:ANY:1x", {0, 0, 0, 0xFF, 6, 0x02, 0}, true, true, false, true, "ANY"},
        {"XX:XX:XX:06:XX:E::;XX:XX:XX:06:XX:Q:Z;XX:XX:XX:06:XX:OK:0", {0, 0, 0, 0xFF, 6, 2, 0}, true, false, false, true, "OK"},
        {"XX:XX:XX:07:XX:T:1", {0, 0, 0, 0xFF, 6, 2, 0}, false, true, false, true, ""},
        {"XX:XX:XX:06:XX:T:1", {0, 0, 0, 0xFF, 6}, false, true, false, true, ""},
        {"", {0, 0, 0, 0xFF, 6, 2, 0}, false, true, false, true, ""},
    };
    for (const V2& row : v2)
    {
        std::string sCode;
        bool bTrip = true, bIgnore = true, bUpdate = false;
        EXPECT_EQ(pNode->GetCodeAndTripValueV2(row.sTypes, row.vectParams.data(), int(row.vectParams.size()), sCode, bTrip,
                                               bIgnore, bUpdate),
                  row.bMatched)
            << row.sTypes;
        EXPECT_EQ(bTrip, row.bTrip) << row.sTypes;
        EXPECT_EQ(bIgnore, row.bIgnore) << row.sTypes;
        EXPECT_EQ(bUpdate, row.bUpdate) << row.sTypes;
        if (row.bMatched)
        {
            EXPECT_EQ(sCode, row.sCode) << row.sTypes;
        }
    }
    EXPECT_EQ(LinesWith("ZWaveNode::GetCodeAndTripValueV2 TripValue empty").size(), 1u);
    EXPECT_EQ(LinesWith("ZWaveNode::GetCodeAndTripValueV2 TripValue unkown value Z").size(), 1u);
}

TEST_F(ZWaveNodeControlsTest, AlarmAndNotificationReports)
{
    const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";
    struct Row
    {
        const char* sCase;
        std::vector<std::pair<std::string, std::string>> vectSet;  // "service|variable", value
        int iVersion;
        std::vector<uint8_t> vectCommand;
        bool bResult;
        std::vector<std::pair<std::string, std::string>> vectExpected;  // "service|variable", value
    } rows[] = {
        {"v1 level FF", {}, 1, {0x71, 0x05, 2, 0xFF}, true, {{"S|Tripped", "1"}, {"H|sl_Alarm", "(missing)"}}},
        {"v1 level 0", {{"S|Tripped", "1"}}, 1, {0x71, 0x05, 2, 0x00}, true, {{"S|Tripped", "0"}}},
        {"rule GENERIC", {{"H|AlarmTypes", "XX:FF:GENERIC:1"}, {"S|Tripped", "1"}}, 1, {0x71, 0x05, 2, 0x00}, true,
         {{"S|Tripped", "0"}, {"H|sl_Alarm", "GENERIC"}}},
        {"rule ignore", {{"H|AlarmTypes", "XX:FF:GENERIC:2"}}, 1, {0x71, 0x05, 2, 0xFF}, true,
         {{"S|Tripped", "(missing)"}, {"H|sl_Alarm", "(missing)"}}},
        {"no rule trips at FF", {{"H|AlarmTypes", "05:FF:GENERIC:1"}}, 1, {0x71, 0x05, 2, 0xFF}, true, {{"S|Tripped", "1"}}},
        {"no rule all clear", {{"H|AlarmTypes", "05:FF:GENERIC:1"}, {"S|Tripped", "1"}}, 1, {0x71, 0x05, 2, 0x00}, true, {{"S|Tripped", "0"}}},
        {"other class", {{"H|UsingClass", "37"}}, 1, {0x71, 0x05, 2, 0xFF}, false, {{"S|Tripped", "(missing)"}}},
        {"short", {}, 1, {0x71, 0x05, 2}, false, {{"S|Tripped", "(missing)"}}},
        {"empty", {}, 1, {0x71, 0x05}, false, {{"S|Tripped", "(missing)"}}},
        {"v2 rule", {{"Z|AlarmTypesV2", "XX:XX:XX:05:XX:LEAK:1"}}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 5, 2, 0}, true,
         {{"S|Tripped", "1"}, {"H|sl_Alarm", "LEAK"}}},
        {"smoke", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 1, 2, 0}, false, {{"S|Tripped", "1"}, {"H|sl_Alarm", "SMOKE"}}},
        {"smoke test", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 1, 3, 0}, false, {{"S|Tripped", "1"}}},
        {"co clear", {{"S|Tripped", "1"}}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 2, 0, 0}, false, {{"S|Tripped", "0"}, {"H|sl_Alarm", "CO"}}},
        {"water 5", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 5, 5, 0}, false, {{"S|Tripped", "(missing)"}, {"H|sl_Alarm", "(missing)"}}},
        {"door open", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 22, 0}, false, {{"S|Tripped", "1"}}},
        {"door closed", {{"S|Tripped", "1"}}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 23, 0}, false, {{"S|Tripped", "0"}}},
        {"jammed", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 11, 0}, false, {{"L|sl_LockFailure", "1"}}},
        {"bad pin", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 16, 0}, false, {{"L|sl_PinFailed", "1"}}},
        {"keypad user", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03, 3}, false,
         {{"L|sl_UserCode", "UserID=\"3\" UserName=\"Ann\""}, {"L|Status", "0"}}},
        {"keypad cut short", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03}, false,
         {{"L|sl_UserCode", "(missing)"}}},
        {"locked by Ann", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 1, 1, 3}, false,
         {{"L|Status", "1"}, {"L|sl_LockButton", "1"}, {"L|sl_UserCodeLocked", "UserID=\"3\" UserName=\"Ann\""}}},
        {"unlocked, user cut off", {}, 3, {0x71, 0x05, 0, 0, 0, 0xFF, 6, 2, 1}, false,
         {{"L|Status", "0"}, {"L|sl_UserCode", "(missing)"}}},
        {"tamper v2 level", {}, 2, {0x71, 0x05, 0, 0xFF, 0, 0xFF, 7, 2, 0}, false, {{"S|Tripped", "1"}}},
        {"tamper v3 event 0", {{"S|Tripped", "1"}}, 3, {0x71, 0x05, 0, 0xFF, 0, 0xFF, 7, 0, 0}, false, {{"S|Tripped", "0"}}},
        {"supported", {}, 3, {0x71, 0x08, 0x82, 0x46, 0x00}, true, {{"Z|AlarmType", "0x1,0x2,0x6,"}, {"Z|AlarmVersion", "1,2"}}},
        {"supported cut", {}, 3, {0x71, 0x08, 0x82, 0x46}, true, {{"Z|AlarmType", "0x1,0x2,0x6,"}}},
    };
    auto service = [&](const std::string& s) {
        switch (s[0])
        {
        case 'S': return kSecurity;
        case 'H': return kHa;
        case 'L': return kLock;
        default: return zwtest::kZWaveDevice;
        }
    };
    for (const Row& row : rows)
    {
        BuildNodes(kDevices);
        Set(8, "IgnoreTripTime", "0", kSecurity);  // no filter time between the preset and the report
        for (const auto& v : row.vectSet)
            Set(8, v.first.substr(2).c_str(), v.second.c_str(), service(v.first));
        auto pNode = Node(8, 8, 0x20, 0x01);
        pNode->m_mapCommandClasses_Add(0x71, HX::CommandClass_Plain, nullptr)->m_cVersion = uint8_t(row.iVersion);
        auto* pCode = new HX::UserCodeInfo(pNode.get(), 3, HX::UserCodeInfo::CodeActive_InLock, "", "", false, 3);
        pCode->m_sName = "Ann";
        pNode->m_mapUserCodeInfo[3] = pCode;
        EXPECT_EQ(pNode->HandlePollUpdate_Alarm(Cmd(row.vectCommand, pNode.get()).get()), row.bResult) << row.sCase;
        for (const auto& v : row.vectExpected)
            EXPECT_EQ(Get(8, v.first.substr(2).c_str(), service(v.first)), v.second) << row.sCase << " " << v.first;
    }
    EXPECT_EQ(LinesWith("TEST SMOKE ALARM, it will Auto Untrip in 5 s").size(), 1u);
    EXPECT_FALSE(LinesWith("User Ann entered").empty());  // the lock's device message

    // The lock names a slot: a code elsewhere whose sequence number happens to equal it is not
    // the one entered.
    for (int iEvent : {1, 6})
    {
        BuildNodes(kDevices);
        auto pLock = Node(8, 8, 0x20, 0x01);
        pLock->m_mapCommandClasses_Add(0x71, HX::CommandClass_Plain, nullptr)->m_cVersion = 3;
        pLock->m_mapUserCodeInfo[2] =
            new HX::UserCodeInfo(pLock.get(), 2, HX::UserCodeInfo::CodeActive_InLock, "", "Bob", false, 3);
        pLock->m_mapUserCodeInfo[3] =
            new HX::UserCodeInfo(pLock.get(), 3, HX::UserCodeInfo::CodeActive_InLock, "", "Ann", false, 9);
        const std::vector<uint8_t> report = iEvent == 1 ? std::vector<uint8_t>{0x71, 0x05, 0, 0, 0, 0xFF, 6, 1, 1, 3}
                                                        : std::vector<uint8_t>{0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03, 3};
        pLock->HandlePollUpdate_Alarm(Cmd(report, pLock.get()).get());
        EXPECT_EQ(Get(8, iEvent == 1 ? "sl_UserCodeLocked" : "sl_UserCode", kLock), "UserID=\"3\" UserName=\"Ann\"") << iEvent;
    }
    EXPECT_TRUE(LinesWith("User Bob entered").empty());

    // A new user code is read back from the lock.
    BuildNodes(kDevices);
    m_pManager->m_vectQueued.clear();
    auto pLock = Node(8, 8, 0x40, 0x03);
    EXPECT_FALSE(pLock->HandlePollUpdate_Alarm(Cmd({0x71, 0x05, 0, 4, 0, 0xFF, 6, 14, 0}, pLock.get()).get()));
    ASSERT_EQ(m_pManager->m_vectQueued.size(), 1u);
    EXPECT_EQ(m_pManager->m_vectQueued[0].m_sName.substr(0, 18), "users_code_not 4.8");

    // Two tamper reports 10 s apart count once.
    auto pSensor = Node(8, 8, 0x20, 0x01);
    pSensor->HandlePollUpdate_Alarm(Cmd({0x71, 0x05, 0, 0, 0, 0xFF, 7, 3, 0}, pSensor.get()).get());
    EXPECT_EQ(Get(8, "LastTamper", kSecurity), std::to_string(kNow));
    KolderClock::Freeze(kNow + 10);
    Set(8, "sl_TamperAlarm", "0", kHa);
    pSensor->HandlePollUpdate_Alarm(Cmd({0x71, 0x05, 0, 0, 0, 0xFF, 7, 3, 0}, pSensor.get()).get());
    EXPECT_EQ(Get(8, "LastTamper", kSecurity), std::to_string(kNow));
    EXPECT_EQ(Get(8, "sl_TamperAlarm", kHa), "0");
}

TEST_F(ZWaveNodeControlsTest, SensorAlarmBatteryAndArming)
{
    const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";
    auto pNode = Node(8, 8, 0x20, 0x01);
    // Battery levels in turn.
    EXPECT_TRUE(pNode->HandlePollUpdate_BatteryReport(Cmd({0x80, 0x03, 50}, pNode.get()).get()));
    EXPECT_EQ(LinesWith("ZWaveNode::HandlePollUpdate_BatteryReport stray node 8").size(), 1u);
    EXPECT_EQ(Get(8, "BatteryLevel", kHa), "(missing)");
    pNode->m_mapCommandClasses_Add(0x80, HX::CommandClass_Plain, nullptr);
    Set(8, "sl_BatteryAlarm", "0", kHa);
    struct Battery
    {
        uint8_t cLevel;
        const char* sLevel;
        const char* sAlarm;
    } levels[] = {{50, "50", "0"}, {20, "20", "25"}, {5, "5", "10"}, {30, "30", "10"}, {60, "60", "0"}, {0xFF, "1", "10"}};
    for (const Battery& b : levels)
    {
        EXPECT_TRUE(pNode->HandlePollUpdate_BatteryReport(Cmd({0x80, 0x03, b.cLevel}, pNode.get()).get()));
        EXPECT_EQ(Get(8, "BatteryLevel", kHa), b.sLevel);
        EXPECT_EQ(Get(8, "sl_BatteryAlarm", kHa), b.sAlarm) << int(b.cLevel);
    }
    EXPECT_EQ(pNode->m_tLastBatteryReport, kNow);
    EXPECT_FALSE(pNode->HandlePollUpdate_BatteryReport(Cmd({0x80, 0x03}, pNode.get()).get()));

    // Sensor Alarm: the trip type filter, and maker 0x010F's tamper within 16 s.
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 1, 0xFF, 0, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Tripped", kSecurity), "1");
    EXPECT_EQ(Get(8, "LastTripType", kSecurity), "1");
    Set(8, "TripType", "2", kSecurity);
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 1, 0x00, 0, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Tripped", kSecurity), "1");
    EXPECT_FALSE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 1, 0x00, 0}, pNode.get()).get()));
    pNode->m_iManufacturer = 0x010F;
    Set(8, "LastTamper", std::to_string(kNow - 10).c_str(), kSecurity);
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 0, 0xFF, 0, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "sl_TamperAlarm", kHa), "(missing)");
    KolderClock::Freeze(kNow + 20);
    EXPECT_TRUE(pNode->HandlePollUpdate_Sensor_Alarm_Report(Cmd({0x9C, 0x02, 8, 0, 0xFF, 0, 0}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "sl_TamperAlarm", kHa), "1");

    auto arm = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        return p->ReceivedMessage_SetArmed(a, l);
    };
    EXPECT_TRUE(Act(pNode.get(), kSecurity, "SetArmed", {{"newArmedValue", "7"}}, arm).bResult);
    EXPECT_EQ(Get(8, "Armed", kSecurity), "1");
    EXPECT_TRUE(Act(pNode.get(), kSecurity, "SetArmed", {{"newArmedValue", "0"}}, arm).bResult);
    EXPECT_EQ(Get(8, "Armed", kSecurity), "0");
    EXPECT_FALSE(Act(pNode.get(), kSecurity, "SetArmed", {}, arm).bResult);
}

TEST_F(ZWaveNodeControlsTest, MeterReportsAndReset)
{
    auto pNode = Node(8, 8, 0x31, 0x01);
    EXPECT_TRUE(pNode->HandlePollUpdate_MeterSupportedReport(Cmd({0x32, 0x04, 0xA1, 0x05}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "MeterType"), "1");
    EXPECT_EQ(Get(8, "MeterScale"), "5");
    EXPECT_TRUE(pNode->HandlePollUpdate_MeterPulseReport(Cmd({0x35, 0x05, 0x00, 0x01, 0x00, 0x02}, pNode.get()).get()));
    EXPECT_EQ(Get(8, "Pulse", kEnergy), "65538");
    EXPECT_FALSE(pNode->HandlePollUpdate_MeterPulseReport(Cmd({0x35, 0x05, 0x00, 0x01, 0x00}, pNode.get()).get()));

    // Header of 12 bytes, then groups of precision/scale and four value bytes.
    std::vector<uint8_t> table = {0x3D, 0x0D, 0, 0x01, 1, 2, 3, 0x07, 0xE6, 12, 14, 10, 30, 0};
    for (const std::vector<uint8_t>& g : std::vector<std::vector<uint8_t>>{{0x40, 0x00, 0x01, 0xE2, 0x40}, {0x67, 0, 0, 0x05, 0xDC}})
        table.insert(table.end(), g.begin(), g.end());
    table.push_back(0x11);  // a partial group is not read
    EXPECT_TRUE(pNode->HandlePollUpdate_MeterTblMonitorReport(Cmd(table, pNode.get()).get()));
    EXPECT_EQ(Get(8, "KWH", kEnergy), "1234.56");
    EXPECT_EQ(Get(8, "KWHReading", kEnergy), std::to_string(kNow));
    EXPECT_EQ(Get(8, "Watts", kEnergy), "1500.000");
    EXPECT_EQ(Get(8, "ActualUsage", kEnergy), "1");
    Set(8, "KWH", "none", kEnergy);
    table[3] = 0x02;  // rate type 2
    EXPECT_TRUE(pNode->HandlePollUpdate_MeterTblMonitorReport(Cmd(table, pNode.get()).get()));
    EXPECT_EQ(Get(8, "KWH", kEnergy), "none");
    for (size_t n = 2; n < 19; ++n)
        EXPECT_FALSE(pNode->HandlePollUpdate_MeterTblMonitorReport(
            Cmd(std::vector<uint8_t>(table.begin(), table.begin() + n), pNode.get()).get()));

    auto reset = [](HX::ZWaveNode* p, HX::UPnPActionWrapper* a, HX::NodeCommandList& l) {
        return p->ReceivedMessage_ResetKwh(a, l);
    };
    pNode->m_mapCommandClasses_Add(0x32, HX::CommandClass_Plain, nullptr)->m_cVersion = 1;
    Outcome out = Act(pNode.get(), kEnergy, "ResetKWH", {}, reset);
    EXPECT_FALSE(out.bResult);
    EXPECT_EQ(out.iErrCode, -911);
    EXPECT_EQ(out.sErrStr, "ERROR: meter2 not supported");
    EXPECT_EQ(out.Wire(), "");
    pNode->m_mapCommandClasses_Find(0x32)->m_cVersion = 2;
    HX::NodeCommandList list;
    hxtest::ActionRequest request(kEnergy, "ResetKWH", nullptr);
    HX::UPnPActionWrapper action(request.m_pRequest, nullptr);
    ASSERT_TRUE(pNode->ReceivedMessage_ResetKwh(&action, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Bytes(list.front().second), "32 05");
    EXPECT_EQ(Bytes(list.back().second), "32 01 00");
    EXPECT_EQ(list.back().second->m_sName, "RESETKWH");
    ASSERT_NE(list.back().second->m_pZWaveNode_JobCallBack, nullptr);
    EXPECT_EQ(list.back().second->m_pZWaveNode_JobCallBack->m_eCallBackType, HX::ZWaveNode_JobCallBack::cbt_ResetKwh);
    EXPECT_EQ(HX::ZWaveNode::ActionJobText(), "ResetKwh");
    for (auto& pair : list)
        delete pair.second;
}

// Every prefix of the sensor, alarm, battery, meter and thermostat reports reaches its handler
// under the sanitizers; none reads past its end.
TEST_F(ZWaveNodeControlsTest, EveryPrefixOfASensorOrThermostatReportIsSafe)
{
    std::vector<uint8_t> table = {0x3D, 0x0D, 0, 0x01, 1, 2, 3, 0x07, 0xE6, 12, 14, 10, 30, 0, 0x40, 0x00, 0x01, 0xE2, 0x40};
    const std::vector<std::vector<uint8_t>> reports = {
        {0x71, 0x05, 0, 0, 0, 0xFF, 6, 6, 3, 0x63, 0x03, 3},
        {0x71, 0x05, 0, 0, 0, 0xFF, 6, 1, 1, 3},
        {0x71, 0x05, 0, 0xFF, 0, 0xFF, 7, 3, 0},
        {0x71, 0x08, 0x83, 0x46, 0x00, 0x01},
        {0x9C, 0x02, 8, 0, 0xFF, 0, 0},
        {0x80, 0x03, 0x20},
        {0x32, 0x04, 0xA1, 0x05},
        {0x35, 0x05, 0, 1, 0, 2},
        table,
        {0x40, 0x03, 0x01},
        {0x42, 0x03, 0x01},
        {0x43, 0x05, 0x86, 0x24},
        {0x44, 0x03, 0x06},
        {0x46, 0x08, 0x01, 0x7A},
    };
    for (const auto& report : reports)
        for (size_t n = 2; n <= report.size(); ++n)
        {
            auto pNode = Node(8, 8, 0x08, 0x06);
            pNode->m_mapCommandClasses_Add(0x80, HX::CommandClass_Plain, nullptr);
            pNode->m_iManufacturer = report[0] == 0x9C ? 0x010F : 2;
            auto pCmd = Cmd(std::vector<uint8_t>(report.begin(), report.begin() + n), pNode.get());
            switch (report[0])
            {
            case 0x71: pNode->HandlePollUpdate_Alarm(pCmd.get()); break;
            case 0x9C: pNode->HandlePollUpdate_Sensor_Alarm_Report(pCmd.get()); break;
            case 0x80: pNode->HandlePollUpdate_BatteryReport(pCmd.get()); break;
            case 0x32: pNode->HandlePollUpdate_MeterSupportedReport(pCmd.get()); break;
            case 0x35: pNode->HandlePollUpdate_MeterPulseReport(pCmd.get()); break;
            case 0x3D: pNode->HandlePollUpdate_MeterTblMonitorReport(pCmd.get()); break;
            case 0x40: pNode->HandlePollUpdate_ThermostatModeReport(pCmd.get()); break;
            case 0x42: pNode->HandlePollUpdate_ThermostatStateReport(pCmd.get()); break;
            case 0x43: pNode->HandlePollUpdate_ThermostatSetpointSupportedReport(pCmd.get()); break;
            case 0x44: pNode->HandlePollUpdate_ThermostatFanReport(pCmd.get()); break;
            case 0x46: pNode->HandlePollUpdate_ClimateScheduleOverride(pCmd.get()); break;
            }
        }
}
}  // namespace

}  // namespace hxt_ZWaveNode_ThermostatsAlarms_test

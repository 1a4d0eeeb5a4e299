// What a device does with its part of a house mode: the rules of its category, or its own custom
// mode actions, every action seen by the action router.
#include <gtest/gtest.h>

#include "Hubrix/Devices/tests/HouseModeFixture.h"

namespace
{
const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";
const char kDim[] = "urn:upnp-org:serviceId:Dimming1";
const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";

const char kDevices[] =
    R"([{"id":30,"name":"Dimmer","category_num":2},{"id":31,"name":"Switch","category_num":3},)"
    R"({"id":32,"name":"Door","category_num":4,"subcategory_num":1},{"id":33,"name":"Thermostat","category_num":5},)"
    R"({"id":34,"name":"Lock","category_num":7},{"id":35,"name":"Area","category_num":23},)"
    R"({"id":36,"name":"Siren","category_num":24},{"id":37,"name":"Cam","category_num":6},)"
    R"({"id":38,"name":"Custom","category_num":3}])";

struct Variable
{
    const char* sService;
    const char* sName;
    const char* sValue;
};

struct Row
{
    int iDevice;
    const char* sPart;                  // null: no part
    std::vector<Variable> vectBefore;   // set without the change path first
    std::vector<std::string> vectActions;
    bool bResult;
    std::vector<Variable> vectAfter;
};

class HouseModeSettingsTest : public HouseModeTest
{
protected:
    void SetUp() override
    {
        HouseModeTest::SetUp();
        Start(kDevices);
    }
};

TEST_F(HouseModeSettingsTest, CategoryRulesAndCustomModeActions)
{
    const char* kCustom = "A;Away;urn:upnp-org:serviceId:SwitchPower1/SetTarget/newTargetValue=?";
    const char* kCustom2 = "X;two fields|A;bad;/NoService|A;Label;urn:x:serviceId:Label1/SetLabel/text=a%2Cb&level=?&"
                           "rest=?";
    const Row aRows[] = {
        // Dimmers and switches: state, level, TurnOnBeforeDim, AllowZeroLevel.
        {30, "N,60", {{kDim, "TurnOnBeforeDim", "1"}}, {"30 SetTarget newTargetValue=1",
                                                        "30 SetLoadLevelTarget newLoadlevelTarget=60"}, false, {}},
        {30, "N,60", {{kDim, "TurnOnBeforeDim", "0"}}, {"30 SetLoadLevelTarget newLoadlevelTarget=60"}, false, {}},
        {30, "N,0", {{kDim, "TurnOnBeforeDim", "1"}}, {"30 SetTarget newTargetValue=1"}, false, {}},
        {30, "N,0", {{kDim, "AllowZeroLevel", "1"}}, {"30 SetTarget newTargetValue=1",
                                                      "30 SetLoadLevelTarget newLoadlevelTarget=0"}, false, {}},
        {31, "F", {}, {"31 SetTarget newTargetValue=0"}, false, {}},
        {31, "F,40", {{kDim, "TurnOnBeforeDim", "0"}}, {}, false, {}},
        {31, "F,40", {{kDim, "TurnOnBeforeDim", "1"}}, {"31 SetTarget newTargetValue=0"}, false, {}},
        {31, "", {}, {}, false, {}},
        {31, nullptr, {}, {}, false, {}},
        // Sensors: arming a tripped sensor answers true once.
        {32, "A", {{kSensor, "Tripped", "1"}, {kSensor, "Armed", "0"}}, {}, true,
         {{kSensor, "Armed", "1"}, {kSensor, "ArmedTripped", "1"}}},
        {32, "A", {}, {}, false, {{kSensor, "Armed", "1"}}},
        {32, "", {}, {}, false, {{kSensor, "Armed", "0"}, {kSensor, "ArmedTripped", "0"}}},
        // Thermostats.
        {33, "H,21", {}, {"33 SetModeTarget NewModeTarget=HeatOn", "33 SetCurrentSetpoint NewCurrentSetpoint=21"},
         false, {}},
        {33, "O,21", {}, {"33 SetModeTarget NewModeTarget=Off"}, false, {}},
        {33, "X", {}, {}, false, {}},
        {33, nullptr, {}, {}, false, {}},
        // Locks, alarm areas, sirens, cameras.
        {34, "L", {}, {"34 SetTarget newTargetValue=1"}, false, {}},
        {34, "U", {}, {"34 SetTarget newTargetValue=0"}, false, {}},
        {35, "CE", {}, {"35 RequestArmMode State=ArmedInstant"}, false, {}},
        {36, "A", {}, {}, false, {{kSensor, "Armed", "1"}}},
        {36, "", {{kSwitch, "Status", "1"}}, {"36 SetTarget newTargetValue=0"}, false, {{kSensor, "Armed", "0"}}},
        {37, "A", {}, {}, false, {{kSensor, "Armed", "1"}}},
        {37, "", {}, {}, false, {{kSensor, "Armed", "0"}}},
        // Custom mode actions: wildcards, the category rules when no entry fits, encoded values.
        {38, "A,1", {{kHa, "CustomModeConfiguration", kCustom}}, {"38 SetTarget newTargetValue=1"}, false, {}},
        {38, "A", {}, {"38 SetTarget"}, false, {}},
        {38, "B", {}, {}, false, {}},
        {38, "N", {}, {"38 SetTarget newTargetValue=1"}, false, {}},
        {38, "A,5", {{kHa, "CustomModeConfiguration", kCustom2}}, {"38 SetLabel text=a,b level=5"}, false, {}},
    };
    for (const Row& row : aRows)
    {
        SCOPED_TRACE(std::to_string(row.iDevice) + " " + (row.sPart ? row.sPart : "(none)"));
        for (const Variable& v : row.vectBefore)
            Preset(row.iDevice, v.sService, v.sName, v.sValue);
        EXPECT_EQ(Device(row.iDevice)->SetHouseMode(2, row.sPart, false), row.bResult);
        EXPECT_EQ(Actions(), row.vectActions);
        for (const Variable& v : row.vectAfter)
            EXPECT_EQ(Var(row.iDevice, v.sService, v.sName), v.sValue) << v.sName;
    }
    EXPECT_EQ(LinesWith("SetHouseMode device 38 skipping mode action").size(), 2u);
}
}  // namespace

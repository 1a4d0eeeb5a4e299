// House modes: the gateway's SetHouseMode with its delay, the device pass with defaults, the
// armed-while-tripped alert, the start-up check and changes of the global setting.
#include <gtest/gtest.h>

#include "Hubrix/Devices/tests/HouseModeFixture.h"

namespace
{
using HX::JobHandler_Hubrix;

const char kHa[] = "urn:domovia-com:serviceId:HaDevice1";

// A door sensor (40), a lamp (41), a thermostat (42), an interface without default (43), a motion
// sensor (44).
const char kDevices[] =
    R"([{"id":40,"name":"Door","category_num":4,"subcategory_num":1},{"id":41,"name":"Lamp","category_num":3},)"
    R"({"id":42,"name":"Thermostat","category_num":5},{"id":43,"name":"Net","category_num":1},)"
    R"({"id":44,"name":"Motion","category_num":4,"subcategory_num":3}])";

class HouseModesTest : public HouseModeTest
{
protected:
    void SetUp() override
    {
        HouseModeTest::SetUp();
        Start(kDevices);
        Preset(40, kSensor, "Armed", "1");
    }
    std::string Setting(int iDevice) { return Var(iDevice, kHa, "ModeSetting"); }
};

TEST_F(HouseModesTest, StartUpCheckWritesTheSwitchedOffSettingAsksForMode1AndGivesDefaults)
{
    m_pEngine->CheckHouseModes();
    EXPECT_EQ(Tag("ModeSetting"), "!1:DC*;2:DC*;3:DC*;4:DC*");
    EXPECT_EQ(Actions(), std::vector<std::string>{"0 SetHouseMode Mode=1"});
    EXPECT_EQ(Setting(40), "1:;2:A;3:A;4:A");
    EXPECT_EQ(Setting(41), "1:;2:;3:;4:");
    EXPECT_EQ(Setting(42), "1:;2:;3:;4:");
    EXPECT_EQ(Setting(43), "(none)");
    EXPECT_EQ(Setting(44), "1:;2:A;3:;4:A");
    // The gateway took mode 1 at once (it is never delayed), before the device pass: each device
    // that got its default was set to that default's mode-1 part.
    EXPECT_EQ(m_pUserData->m_cHouseMode, 1);
    EXPECT_EQ(Var(40, kSensor, "Armed"), "0");
    EXPECT_EQ(LinesWith("SetHouseMode device 40 mode 1 setting: default:1").size(), 1u);

    // With mode 1 set, a device that gets its default again is set to its mode-1 part, once.
    Preset(40, kSensor, "Armed", "1");
    Preset(40, kHa, "ModeSetting", "");
    m_pEngine->CheckHouseModes();
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(Var(40, kSensor, "Armed"), "0");
    EXPECT_EQ(LinesWith("SetHouseMode device 40 mode 1 setting: default:1").size(), 2u);
}

TEST_F(HouseModesTest, DelayedChangeWaitsIsReplayedThroughTheGatewayAndMode1IsNeverDelayed)
{
    m_pUserData->m_cHouseMode_set(1);
    m_pUserData->SetTag("ModeSetting", "1:;2:DC*;3:;4:", false);
    m_pUserData->SetTag("mode_change_delay", "30", false);
    SetHouseMode("<Mode>2</Mode>");
    EXPECT_EQ(m_pUserData->m_cHouseMode, 1);
    EXPECT_EQ(Tag("mode_change_time"), std::to_string(kNow + 30));
    EXPECT_EQ(Tag("mode_change_mode"), "2");
    EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_DELAY_ARM), std::vector<long>{30});
    EXPECT_EQ(LinesWith("SetHouseMode delay mode 2 30 seconds").size(), 1u);

    // Mode 1 meanwhile: at once, the pending change stays.
    SetHouseMode("<Mode>1</Mode>");
    EXPECT_EQ(m_pUserData->m_cHouseMode, 1);
    EXPECT_EQ(Tag("mode_change_mode"), "2");

    // Too early: posted again for its time.
    KolderClock::Advance(10000);
    Fire(JobHandler_Hubrix::ALARM_DELAY_ARM);
    EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_DELAY_ARM), std::vector<long>{20});
    EXPECT_TRUE(Actions().empty());

    // At its time: the gateway action without delay, and the members are cleared.
    KolderClock::Advance(20000);
    Fire(JobHandler_Hubrix::ALARM_DELAY_ARM);
    EXPECT_EQ(Actions(), std::vector<std::string>{"0 SetHouseMode Mode=2 Delay=0"});
    EXPECT_EQ(Tag("mode_change_time"), "");
    EXPECT_EQ(Tag("mode_change_mode"), "");

    // What the gateway then does: mode 2 at once with each device's default part.
    SetHouseMode("<Mode>2</Mode><Delay>0</Delay>");
    EXPECT_EQ(m_pUserData->m_cHouseMode, 2);
    EXPECT_EQ(Var(40, kSensor, "Armed"), "1");
    EXPECT_EQ(Var(44, kSensor, "Armed"), "1");
    EXPECT_TRUE(Due(JobHandler_Hubrix::ALARM_DELAY_ARM).empty());
}

TEST_F(HouseModesTest, ArmingATrippedSensorAlertsTheModesUsersModeZeroAndMode5)
{
    m_pUserData->m_cHouseMode_set(1);
    Preset(40, kSensor, "Armed", "0");
    Preset(40, kSensor, "Tripped", "1");
    for (const char* sPart : {"DC*", "DC,3,5"})
    {
        SCOPED_TRACE(sPart);
        m_pUserData->SetTag("ModeSetting", (std::string("1:;2:") + sPart + ";3:;4:").c_str(), false);
        Preset(40, kSensor, "Armed", "0");
        SetHouseMode("<Mode>2</Mode>");
        EXPECT_EQ(Var(40, kSensor, "ArmedTripped"), "1");
        std::vector<void*> vectAlerts = Data(HX::UserData::ALARM_SEND_ALERT);
        ASSERT_EQ(vectAlerts.size(), 1u);
        EXPECT_EQ(static_cast<HX::Alert*>(vectAlerts[0])->m_pDevice, Device(40));
        DrainAlarms();
    }
    EXPECT_EQ(LinesWith("SetHouseMode_Breach sending alert").size(), 2u);

    // Mode 0 (no mode), none, and what is no mode from 1 to 255 are refused with the reason: they
    // change nothing and cancel no breach delay.
    m_pEngine->m_pAlarmManager->AddRelativeAlarm(20, m_pEngine.get(), JobHandler_Hubrix::ALARM_SENSOR_TRIP, nullptr,
                                                 false, true);
    Actions();
    for (const char* sArguments : {"<Mode>0</Mode>", "", "<Mode>x</Mode>", "<Mode>256</Mode>", "<Mode>-1</Mode>",
                                   "<Mode>2x</Mode>"})
        EXPECT_EQ(SetHouseMode(sArguments), "error: Mode must be an integer from 1 to 255") << sArguments;
    EXPECT_EQ(m_pUserData->m_cHouseMode, 2);
    EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_SENSOR_TRIP).size(), 1u);
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(LinesWith("SetHouseMode unknown mode x").size(), 1u);
    EXPECT_EQ(LinesWith("SetHouseMode unknown mode 256").size(), 1u);
    DrainAlarms();

    // A mode the settings do not define is stored and reported; no device has a part for it.
    EXPECT_EQ(SetHouseMode("<Mode>5</Mode><Delay>0</Delay>"), "");
    EXPECT_EQ(m_pUserData->m_cHouseMode, 5);
    EXPECT_EQ(LinesWith("SetHouseMode device 40 mode 5").size(), 0u);
    EXPECT_EQ(SetHouseMode("<Mode>255</Mode><Delay>0</Delay>"), "");
    EXPECT_EQ(m_pUserData->m_cHouseMode, 255);
    KolderLock lock(&m_pEngine->m_mutexVariable);
    EXPECT_STREQ(m_pUserData->GetTag("Mode"), "255");
}

TEST_F(HouseModesTest, SettingTextsPartsAndDefaults)
{
    // Parts: the first "<m>:" anywhere, up to ";", at most 9 characters.
    struct
    {
        int iMode;
        const char* sSetting;
        bool bFound;
        const char* sPart;
    } aParts[] = {{2, "1:;2:ABCDEFGHIJ;3:", true, "ABCDEFGHI"}, {1, "1:;2:A", true, ""}, {4, "1:;2:A", false, ""},
                  {2, "12:X;2:Y", true, "X"}, {5, "1:;2:;3:;4:", false, ""}};
    for (const auto& c : aParts)
    {
        std::string sPart = "stale";
        EXPECT_EQ(JobHandler_Hubrix::GetHouseModeSetting(uint8_t(c.iMode), c.sSetting, sPart), c.bFound) << c.sSetting;
        EXPECT_EQ(sPart, c.sPart) << c.sSetting;
    }

    // A device's part of 10 characters reaches it cut to 9.
    m_pUserData->m_cHouseMode_set(1);
    m_pUserData->SetTag("ModeSetting", "1:;2:C,3;3:;4:", false);
    Preset(41, kHa, "ModeSetting", "1:;2:N,1234567890;3:");
    SetHouseMode("<Mode>2</Mode>");
    EXPECT_EQ(LinesWith("SetHouseMode device 41 mode 2 setting:N,1234567 default:0").size(), 1u);

    // The thermostat example; a long setting is edited whole.
    Preset(42, kHa, "ModeSetting", "1:H,21;2:E,17;3:;4:");
    m_pEngine->SetToDefaultMode(Device(42), 1);
    EXPECT_EQ(Setting(42), "1:;2:E,17;3:;4:");
    const std::string sLong = "1:N;2:" + std::string(200, 'x') + ";3:F;4:";
    m_pEngine->UpdateHouseModeSetting(Device(41), sLong.c_str(), 3, "N,40");
    EXPECT_EQ(Setting(41), "1:N;2:" + std::string(200, 'x') + ";3:N,40;4:");
    m_pEngine->UpdateHouseModeSetting(Device(41), "1:N;2:F", 4, "A");
    EXPECT_EQ(Setting(41), "1:N;2:" + std::string(200, 'x') + ";3:N,40;4:");

    // A custom default replaces the built-in one.
    Preset(41, kHa, "CustomDefaultMode", "1:;2:;3:A;4:A");
    std::string sDefault;
    EXPECT_TRUE(m_pEngine->GetDefaultMode(Device(41), sDefault));
    EXPECT_EQ(sDefault, "1:;2:;3:A;4:A");
    EXPECT_FALSE(m_pEngine->GetDefaultMode(Device(43), sDefault));
}

TEST_F(HouseModesTest, NewGlobalSettingResetsTheDefaultModesPartsOnly)
{
    Preset(41, kHa, "ModeSetting", "1:N;2:F;3:;4:");
    Preset(42, kHa, "ModeSetting", "1:H,21;2:E,17;3:;4:");
    m_pUserData->SetTag("ModeSetting", "!1:D;2:;3:;4:", false);
    EXPECT_EQ(Setting(41), "1:N;2:F;3:;4:");
    m_pUserData->SetTag("ModeSetting", "1:D;2:;3:;4:", false);
    EXPECT_EQ(Setting(41), "1:;2:F;3:;4:");
    EXPECT_EQ(Setting(42), "1:;2:E,17;3:;4:");
    // A device without a setting gets the whole default.
    EXPECT_EQ(Setting(40), "1:;2:A;3:A;4:A");
    EXPECT_EQ(Setting(43), "(none)");
}
}  // namespace

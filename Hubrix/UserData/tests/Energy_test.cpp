// Energy metering on the engine object: the estimates that the change path produces, the running
// "Log", the half-past alarm in several time zones, the hourly pass and the upload to local HTTPS
// energy servers (tests/cloud_server.py, with its own test CA). The clock is frozen and moved by
// hand; the engine's alarms stay pending so a test sees what was posted and delivers it itself.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "Devices/Device_Variable.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "Hubrix/UserData/tests/ScopedTZ.h"
#include "KolderClock.h"
#include "Hubrix/UserData/tests/CloudServer.h"
#include "SessionKey.h"
#include "UserData/Energy.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Energy_test {

namespace
{
using HX::JobHandler_Hubrix;

const char kEnergy[] = "urn:domovia-com:serviceId:EnergyMetering1";
const char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
const char kOperating[] = "urn:domovia-com:serviceId:HVAC_OperatingState1";
const char kFan[] = "urn:upnp-org:serviceId:HVAC_FanOperatingMode1";
const char kUserMode[] = "urn:upnp-org:serviceId:HVAC_UserOperatingMode1";
const char kSetpoint[] = "urn:upnp-org:serviceId:TemperatureSetpoint1";
const char kTemperature[] = "urn:upnp-org:serviceId:TemperatureSensor1";
const time_t kNow = 1780316999;  // 2026-06-01 12:29:59 UTC

// A dimmer (10), a thermostat read from its modes and temperatures (11), one that reports its
// operating state (12), a dimmer with a meter of its own (13), a plain device (14), a switch
// without a wattage (15).
const char kDevices[] =
    R"([{"id":10,"name":"Dimmer","category_num":2},{"id":11,"name":"Heat pump","category_num":5},)"
    R"({"id":12,"name":"Furnace","category_num":5},{"id":13,"name":"Metered","category_num":2},)"
    R"({"id":14,"name":"Meter","category_num":21},{"id":15,"name":"Switch","category_num":3}])";

class EnergyTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        KolderClock::Freeze(kNow);
        Build(kDevices);
        if (HasFatalFailure())
            return;
        Preset(10, kEnergy, "UserSuppliedWattage", "60");
        Preset(10, kSwitchPower, "Status", "0");
        Preset(10, kDimming, "LoadLevelStatus", "50");
        Preset(11, kEnergy, "UserSuppliedWattage", "2000,1500,100");
        Preset(11, kUserMode, "ModeStatus", "HeatOn");
        Preset(11, kFan, "Mode", "Auto");
        Preset(11, kSetpoint, "CurrentSetpoint", "21");
        Preset(12, kEnergy, "UserSuppliedWattage", "2000,1500,100");
        Preset(12, kOperating, "ModeStateForEnergy", "1");
        Preset(13, kEnergy, "UserSuppliedWattage", "60");
        Preset(13, kEnergy, "ActualUsage", "1");
        m_pEngine->m_iPK_AccessPoint = 5400;
        m_pEngine->m_pEnergy = m_pEnergy = new HX::Energy(m_pEngine.get());
        ASSERT_TRUE(m_pEnergy->Start());
    }

    void TearDown() override
    {
        // Before the fixture drops the pending alarms: the energy object frees the data of its own
        // and takes its hooks out.
        if (m_pEngine)
        {
            delete m_pEngine->m_pEnergy;
            m_pEngine->m_pEnergy = nullptr;
        }
        StopServers();
        SessionKey::ResetState();  // it remembers the servers it has seen for the whole process
        DeviceTest::TearDown();
    }

    void Preset(int iDevice, const char* sService, const char* sName, const char* sValue)
    {
        Device(iDevice)->GetDevice_Variable(sService, sName, true)->m_szValue_silent_set(sValue);
    }
    std::string Var(int iDevice, const char* sService, const char* sName)
    {
        const char* s = Device(iDevice)->GetVariable(sService, sName, false);
        return s ? s : "(none)";
    }
    void Set(int iDevice, const char* sService, const char* sName, const char* sValue)
    {
        Device(iDevice)->SetVariable(sService, sName, sValue);
    }

    // The pending alarms of a type: (seconds from now until due, data).
    std::vector<std::pair<long, void*>> Pending(int iType)
    {
        std::vector<std::pair<long, void*>> vect;
        KolderLock lock(&m_pEngine->m_pAlarmManager->m_AlarmMutex);
        for (const HX::AlarmInfo& info : m_pEngine->m_pAlarmManager->m_listAlarmInfo)
            if (info.m_iType == iType)
                vect.emplace_back(long(info.m_tTime - KolderClock::Now()), info.m_pData);
        return vect;
    }

    // Two energy servers with their own CA, trusted through CA_FILE; the session client logs in
    // at the first.
    void StartServers()
    {
        std::filesystem::create_directories(m_sDir + "/srv");
        hxtest::TestCa ca(m_sDir + "/srv");
        ASSERT_TRUE(ca.ok && ca.MakeServerCert("srv", "IP:127.0.0.1"));
        std::filesystem::copy_file(ca.CaFile(), m_sDir + "/etc/vesk/ca.pem");
        std::ofstream(m_sDir + "/etc/vesk/vesk.conf") << "CA_FILE=/etc/vesk/ca.pem\nCURL_MAX_TIME=20\n";
        std::ofstream(m_sDir + "/etc/vesk/PK_Account") << "7\n";
        for (int i = 0; i < 2; ++i)
        {
            Answer(i, 201);
            StartServer(i);
            if (HasFatalFailure())
                return;
        }
        Configure(true, true);
        m_pEngine->m_sHW_Key = "hw-key";
    }

    // Server i answers uploads with iStatus from now on; its record starts empty.
    void Answer(int i, int iStatus)
    {
        const std::string n = std::to_string(i);
        std::ofstream(m_sDir + "/srv/table" + n) << "{\"POST\": " << iStatus << "}";
        std::ofstream(m_sDir + "/srv/record" + n, std::ios::trunc).close();
    }

    // servers.conf naming the first server (or none) as the primary and the second as the alternate.
    void Configure(bool bPrimary, bool bAlternate)
    {
        std::ofstream(m_sDir + "/etc/vesk/servers.conf")
            << "Server_AuthD=" << Host(0) << "\nSERVER_ENERGY_PRIMARY=" << (bPrimary ? Host(0) : "")
            << "\nSERVER_ENERGY_ALT=" << (bAlternate ? Host(1) : "") << "\n";
    }

    void StartServer(int i) { ASSERT_TRUE(hxtest::StartCloudServer(m_aServer[i], m_sDir + "/srv", i)); }

    void StopServers()
    {
        for (auto& server : m_aServer)
            server.Stop();
    }

    std::string Host(int i) const { return "127.0.0.1:" + std::to_string(m_aServer[i].Port()); }

    // The uploads server i received: (path, session header, "json" field).
    std::vector<std::vector<std::string>> Uploads(int i)
    {
        std::vector<std::vector<std::string>> out;
        for (const std::string& s : ReadLines(m_sDir + "/srv/record" + std::to_string(i)))
        {
            json_object* p = json_tokener_parse(s.c_str());
            if (p && Text(p, "method") == "POST")
                out.push_back({Text(p, "path"), Text(p, "session"), Text(p, "json")});
            json_object_put(p);
        }
        return out;
    }

    HX::Energy* m_pEnergy = nullptr;
    hxtest::LocalHttpServer m_aServer[2];
};

struct Step
{
    int iDevice;
    const char* sService;
    const char* sVariable;
    const char* sValue;
    const char* sWatts;  // the device's "Watts" afterwards
};

TEST_F(EnergyTest, EstimatesFollowSwitchDimmerAndThermostatStates)
{
    const Step steps[] = {
        {10, kSwitchPower, "Status", "1", "30"},          // 60 W at level 50
        {10, kDimming, "LoadLevelStatus", "99", "60"},    // 99 counts as 100
        {10, kSwitchPower, "Status", "0", "0"},
        {10, kDimming, "LoadLevelStatus", "80", "0"},     // dimmed while off: still nothing drawn
        {10, kSwitchPower, "Status", "1", "48"},
        {11, kTemperature, "CurrentTemperature", "18", "2000"},  // heating, below the setpoint 21
        {11, kTemperature, "CurrentTemperature", "22", "0"},
        {11, kUserMode, "ModeStatus", "CoolOn", "1500"},         // cooling, above the setpoint
        {11, kSetpoint, "CurrentSetpoint", "23", "0"},
        {11, kUserMode, "ModeStatus", "Off", "0"},
        {11, kFan, "Mode", "ContinuousOn", "100"},               // the fan alone
        {11, kSetpoint, "CurrentSetpoint", "warm", "100"},
        {11, kTemperature, "CurrentTemperature", "-3", "100"},
        {11, kUserMode, "ModeStatus", "HeatOn", "2000"},         // -3 is below "warm", read as 0
        {12, kOperating, "ModeState", "Heating", "2000"},
        {12, kOperating, "ModeState", "Cooling", "1500"},
        {12, kOperating, "ModeState", "FanOnly", "100"},
        {12, kTemperature, "CurrentTemperature", "5", "100"},    // not watched: the state decides
        {12, kOperating, "ModeState", "Idle", "0"},
        {13, kSwitchPower, "Status", "1", "(none)"},             // measures itself: no estimate
        {15, kSwitchPower, "Status", "1", "(none)"},             // no wattage: not watched
    };
    for (const Step& step : steps)
    {
        Set(step.iDevice, step.sService, step.sVariable, step.sValue);
        EXPECT_EQ(Var(step.iDevice, kEnergy, "Watts"), step.sWatts)
            << step.iDevice << " " << step.sVariable << "=" << step.sValue;
    }
    // Every estimate went through the change path into the device's running record.
    // All in one second: each change starts the period again, and the peak stays.
    EXPECT_EQ(Var(10, kEnergy, "Log"), "48,48,60," + std::to_string(kNow) + ",1");
}

struct LogCase
{
    const char* sName;
    const char* sLog;
    int iMove;          // seconds the clock moves before the change
    const char* sWatts;
    const char* sExpected;
};

TEST_F(EnergyTest, LogCountsTheTimeAtTheOldPowerAndRestartsWhenTimeDoesNotAdvance)
{
    const LogCase cases[] = {
        {"nine seconds later", "100,100,100,%T,1", 9, "300", "300,100,300,%M,10"},
        {"weighted mean", "400,100,400,%T,3540", 60, "0", "0,105,400,%M,3600"},
        {"clock moved back", "100,100,100,%T,1", -5, "300", "300,300,300,%M,1"},
        {"same second", "100,100,100,%T,1", 0, "300", "300,300,300,%M,1"},
        {"seconds would not be positive", "100,100,100,%T,-20", 9, "300", "300,300,300,%M,1"},
        {"fields that are not numbers", "x,y,z", 9, "70", "70,70,70,%M,1"},
        {"no record yet", "", 9, "70", "70,70,70,%M,1"},
    };
    // %T is the time of the record, %M the time of the change.
    auto Expand = [](std::string s, int iMove) {
        for (const char* sKey : {"%T", "%M"})
        {
            size_t i = s.find(sKey);
            if (i != std::string::npos)
                s.replace(i, 2, std::to_string(kNow + (sKey[1] == 'M' ? iMove : 0)));
        }
        return s;
    };
    for (const LogCase& c : cases)
    {
        KolderClock::Freeze(kNow);
        Preset(14, kEnergy, "Watts", "-1");
        Preset(14, kEnergy, "Log", Expand(c.sLog, 0).c_str());
        KolderClock::Freeze(kNow + c.iMove);
        Set(14, kEnergy, "Watts", c.sWatts);
        EXPECT_EQ(Var(14, kEnergy, "Log"), Expand(c.sExpected, c.iMove)) << c.sName;
    }
}

struct MarkCase
{
    const char* sZone;
    time_t tNow;
    const char* sMark;  // the local date text of the next mark
    long iSeconds;      // from now
};

TEST_F(EnergyTest, NextMarkIsTheNextHalfPastInLocalTime)
{
    const char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";
    const MarkCase cases[] = {
        {"UTC0", 1780316999, "2026-06-01 12:30:00", 1},       // 12:29:59
        {"UTC0", 1780317000, "2026-06-01 13:30:00", 3600},    // 12:30:00
        {"UTC0", 1780357500, "2026-06-02 00:30:00", 2700},    // 23:45: the next day
        {kBerlin, 1774745100, "2026-03-29 03:30:00", 2700},   // 01:45 CET; 02:30 does not exist that day
        {kBerlin, 1792892700, "2026-10-25 03:30:00", 2700},   // 02:45 CET, after the clocks went back
        {"IST-5:30", 1780296000, "2026-06-01 12:30:00", 1200},  // 12:10 in a zone half an hour off
    };
    for (const MarkCase& c : cases)
    {
        ScopedTZ zone(c.sZone);
        KolderClock::Freeze(c.tNow);
        DrainAlarms();
        m_pEnergy->SetNextEnergyLogAlarm();
        auto pending = Pending(JobHandler_Hubrix::ALARM_ENERGY_TEXT);
        ASSERT_EQ(pending.size(), 1u) << c.sZone << " " << c.tNow;
        EXPECT_EQ(pending[0].first, c.iSeconds) << c.sZone << " " << c.tNow;
        EXPECT_STREQ(static_cast<const char*>(pending[0].second), c.sMark) << c.sZone << " " << c.tNow;
        DrainAlarms();
    }
}

// The body of the pending upload, as text.
std::string BodyText(void* pData)
{
    return json_object_to_json_string_ext(static_cast<json_object*>(pData), JSON_C_TO_STRING_PLAIN);
}

TEST_F(EnergyTest, HourlyPassClosesEveryPeriodAndReportsAGoneDeviceOnce)
{
    ScopedTZ zone("UTC0");
    KolderClock::Freeze(kNow + 1);  // 12:30:00
    const std::string T = std::to_string(kNow + 1);
    Preset(10, kEnergy, "Log", ("400,100,400," + std::to_string(kNow + 1 - 60) + ",3540").c_str());
    Preset(14, kEnergy, "Log", ("50,50,50," + std::to_string(kNow + 1 - 3600) + ",1").c_str());
    m_pUserData->SetTag("energy_dev_log", "10,99,", false);
    DrainAlarms();

    char sDate[] = "2026-06-01 12:30:00";
    m_pEnergy->LogEnergyUsageOnServer(sDate);
    auto uploads = Pending(JobHandler_Hubrix::ALARM_ENERGY_DOCUMENT);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].first, 0);  // serial 5400: 5400 mod 2700 = 0 s after the mark
    EXPECT_EQ(BodyText(uploads[0].second),
              R"({"Data":[{"DeviceID":10,"Avg":105,"Peak":400},{"DeviceID":14,"Avg":50,"Peak":50},)"
              R"({"DeviceID":99,"Avg":0,"Peak":0}],"Date":"2026-06-01 12:30:00"})");
    EXPECT_EQ(Var(10, kEnergy, "Log"), "400,400,400," + T + ",1");  // the next period starts
    EXPECT_EQ(Var(14, kEnergy, "Log"), "50,50,50," + T + ",1");
    EXPECT_STREQ(m_pUserData->GetTag("energy_dev_log"), "10,14,");
    EXPECT_EQ(LinesWith("Energy::LogEnergyUsageOnServer device 99 removed").size(), 1u);
    auto marks = Pending(JobHandler_Hubrix::ALARM_ENERGY_TEXT);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].first, 3600);
    delete m_pEngine->m_pEnergy;  // frees what it left pending
    m_pEngine->m_pEnergy = m_pEnergy = new HX::Energy(m_pEngine.get());
    EXPECT_TRUE(Pending(JobHandler_Hubrix::ALARM_ENERGY_DOCUMENT).empty());

    // An hour later with a serial whose delay is 1 s: device 99 is not reported again.
    m_pEngine->m_iPK_AccessPoint = 2701;
    KolderClock::Freeze(kNow + 1 + 3600);
    char sNext[] = "2026-06-01 13:30:00";
    m_pEnergy->LogEnergyUsageOnServer(sNext);
    uploads = Pending(JobHandler_Hubrix::ALARM_ENERGY_DOCUMENT);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].first, 1);
    EXPECT_EQ(BodyText(uploads[0].second),
              R"({"Data":[{"DeviceID":10,"Avg":400,"Peak":400},{"DeviceID":14,"Avg":50,"Peak":50}],)"
              R"("Date":"2026-06-01 13:30:00"})");
}

TEST_F(EnergyTest, NoMeteredDeviceQueuesNoUpload)
{
    DrainAlarms();
    char sDate[] = "2026-06-01 12:30:00";
    m_pEnergy->LogEnergyUsageOnServer(sDate);
    EXPECT_TRUE(Pending(JobHandler_Hubrix::ALARM_ENERGY_DOCUMENT).empty());
    EXPECT_EQ(Pending(JobHandler_Hubrix::ALARM_ENERGY_TEXT).size(), 1u);
}

struct UploadCase
{
    const char* sName;
    int iPrimaryStatus;
    int iAltStatus;
    bool bAlternate;
    size_t iPrimaryPosts;
    size_t iAltPosts;
    bool bResult;
};

TEST_F(EnergyTest, UploadGoesToThePrimaryTwiceWhenItFailsAndToTheAlternateInAnyCase)
{
    const UploadCase cases[] = {
        {"primary takes it", 201, 201, false, 1, 0, true},
        {"primary fails", 500, 201, true, 2, 1, false},
        {"alternate as well", 201, 500, true, 1, 1, true},
    };
    StartServers();
    ASSERT_FALSE(HasFatalFailure());
    const char kBody[] = R"({"Data":[{"DeviceID":10,"Avg":1,"Peak":2}],"Date":"2026-06-01 12:30:00"})";
    const std::vector<std::string> expected = {"/energy/energy/device/5400/",
                                               "0123456789abcdef0123456789abcdef012345", kBody};
    for (const UploadCase& c : cases)
    {
        Answer(0, c.iPrimaryStatus);
        Answer(1, c.iAltStatus);
        Configure(true, c.bAlternate);
        EXPECT_EQ(m_pEnergy->LogEnergyUsageOnServer(json_tokener_parse(kBody)), c.bResult) << c.sName;
        auto primary = Uploads(0);
        auto alternate = Uploads(1);
        EXPECT_EQ(primary.size(), c.iPrimaryPosts) << c.sName;
        EXPECT_EQ(alternate.size(), c.iAltPosts) << c.sName;
        for (const auto& upload : primary)
            EXPECT_EQ(upload, expected) << c.sName;
        for (const auto& upload : alternate)
            EXPECT_EQ(upload, expected) << c.sName;
    }
}

TEST_F(EnergyTest, TheHourlyAlarmReachesTheServerThroughTheEngine)
{
    StartServers();
    ASSERT_FALSE(HasFatalFailure());
    Configure(true, false);
    Preset(10, kEnergy, "Log", ("60,60,60," + std::to_string(kNow - 10) + ",5").c_str());
    DrainAlarms();
    m_pEngine->AlarmCallback(JobHandler_Hubrix::ALARM_ENERGY_TEXT, strdup("2026-06-01 12:30:00"));  // freed there
    Fire(JobHandler_Hubrix::ALARM_ENERGY_DOCUMENT);
    auto uploads = Uploads(0);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0][2], R"({"Data":[{"DeviceID":10,"Avg":60,"Peak":60}],"Date":"2026-06-01 12:30:00"})");
}

TEST_F(EnergyTest, NoServersLogsAndSendsNothing)
{
    StartServers();
    ASSERT_FALSE(HasFatalFailure());
    Configure(false, false);
    EXPECT_FALSE(m_pEnergy->LogEnergyUsageOnServer(json_object_new_object()));
    EXPECT_EQ(LinesWith("Energy::LogEnergyUsageOnServer no servers").size(), 1u);
    EXPECT_EQ(LinesAtLevel(1).size(), 1u);
    EXPECT_TRUE(ReadLines(m_sDir + "/srv/record0").empty());  // not even a session was asked for
    EXPECT_TRUE(ReadLines(m_sDir + "/srv/record1").empty());
}

TEST(EnergyGetWatts, PiecesOfTheWattageText)
{
    const struct
    {
        const char* sText;
        int iKind;
        int iWatts;
    } cases[] = {
        {"2000,1500,100", 0, 2000}, {"2000,1500,100", 1, 2000}, {"2000,1500,100", 2, 1500},
        {"2000,1500,100", 3, 100},  {"2000,1500,100", 4, 0},    {"60", 2, 0},
        {"60,", 2, 0},              {"a,b", 1, 0},              {nullptr, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HX::Energy::GetWatts(c.sText, c.iKind), c.iWatts) << (c.sText ? c.sText : "null") << " " << c.iKind;
}
}  // namespace

}  // namespace hxt_Energy_test

// Security sensors: the trip filter, the automatic untrip, the breach decision with its delay and
// alerts, and the breach pass in which armed cameras record and armed sirens sound.
#include <gtest/gtest.h>

#include "Devices/UPnPVariable.h"
#include "Hubrix/Devices/tests/HouseModeFixture.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Trips_test {

namespace
{
using HX::JobHandler_Hubrix;

// A door sensor (10), a smoke sensor (11), a leak sensor (12), two cameras (20 armed, 22 not) and
// a siren (21).
const char kDevices[] =
    R"([{"id":10,"name":"Door","category_num":4,"subcategory_num":1},)"
    R"({"id":11,"name":"Smoke","category_num":4,"subcategory_num":4},)"
    R"({"id":12,"name":"Leak","category_num":4,"subcategory_num":2},)"
    R"({"id":20,"name":"Cam","category_num":6},{"id":21,"name":"Siren","category_num":24},)"
    R"({"id":22,"name":"Cam 2","category_num":6}])";

class TripsTest : public HouseModeTest
{
protected:
    void SetUp() override
    {
        HouseModeTest::SetUp();
        Start(kDevices);
        for (int i : {10, 11, 12})
        {
            Preset(i, kSensor, "Armed", "1");
            // The user alert needs the description of the variable that tripped.
            for (const char* sName : {"Tripped", "ArmedTripped"})
                Device(i)->GetDevice_Variable(kSensor, sName, true)->m_pUPnPVariable = &m_Tripped;
        }
        Preset(20, kSensor, "Armed", "1");
        Preset(21, kSensor, "Armed", "1");
        Preset(22, kSensor, "Armed", "0");
    }

    void Trip(int iDevice, const char* sValue) { Device(iDevice)->SetVariable(kSensor, "Tripped", sValue); }

    // Mode 2 active, its global part sPart; devices use their defaults (armed in mode 2).
    void Mode2(const char* sPart, const char* sBreachDelay)
    {
        m_pUserData->m_cHouseMode_set(2);
        m_pUserData->SetTag("ModeSetting", (std::string("1:;2:") + sPart + ";3:;4:").c_str(), false);
        if (sBreachDelay)
            m_pUserData->SetTag("breach_delay", sBreachDelay, false);
        Preset(22, kSensor, "Armed", "0");  // the new global setting gave the camera its default
        Actions();
    }

    HX::UPnPVariable m_Tripped;
};

TEST_F(TripsTest, FilterDropsDuplicatesHoldsChangesAndPublishesTheLastAtItsEnd)
{
    // The first report: accepted, a filter time of 2 s is given to a sensor without one.
    Trip(10, "1");
    EXPECT_EQ(Var(10, kSensor, "IgnoreTripTime"), "2");
    EXPECT_EQ(Var(10, kSensor, "Tripped"), "1");
    EXPECT_EQ(Var(10, kSensor, "ArmedTripped"), "1");
    EXPECT_EQ(Var(10, kSensor, "LastTrip"), std::to_string(kNow));
    EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_TRIP_FILTER_END), std::vector<long>{2});

    // A repeat is dropped without a trace; 0 then 1 within the filter time are held back.
    KolderClock::Advance(1000);
    Trip(10, "1");
    Trip(10, "0");
    Trip(10, "1");
    EXPECT_EQ(Var(10, kSensor, "Tripped"), "1");
    EXPECT_EQ(Var(10, kSensor, "LastTrip"), std::to_string(kNow));

    // The end of the filter time: the held 1 is what is shown, so nothing more happens.
    Fire(JobHandler_Hubrix::ALARM_TRIP_FILTER_END);
    EXPECT_FALSE(Device(10)->m_bTripFiltering);
    EXPECT_EQ(Var(10, kSensor, "LastTrip"), std::to_string(kNow));
    EXPECT_TRUE(Due(JobHandler_Hubrix::ALARM_TRIP_FILTER_END).empty());

    // A change held back is published when the filter time ends, without a new filter time.
    KolderClock::Advance(1000);
    Trip(10, "0");
    EXPECT_EQ(Var(10, kSensor, "Tripped"), "0");
    EXPECT_EQ(Var(10, kSensor, "ArmedTripped"), "0");
    Trip(10, "1");
    EXPECT_EQ(Var(10, kSensor, "Tripped"), "0");
    KolderClock::Advance(2000);
    Fire(JobHandler_Hubrix::ALARM_TRIP_FILTER_END);
    EXPECT_EQ(Var(10, kSensor, "Tripped"), "1");
    EXPECT_EQ(Var(10, kSensor, "ArmedTripped"), "1");
    EXPECT_EQ(Var(10, kSensor, "LastTrip"), std::to_string(kNow + 4));
    EXPECT_TRUE(Due(JobHandler_Hubrix::ALARM_TRIP_FILTER_END).empty());
}

TEST_F(TripsTest, AutoUntripResetsAnUnarmedSensor)
{
    Preset(12, kSensor, "Armed", "0");
    Preset(12, kSensor, "AutoUntrip", "30");
    Preset(12, kSensor, "IgnoreTripTime", "0");
    Trip(12, "1");
    EXPECT_EQ(Var(12, kSensor, "Tripped"), "1");
    EXPECT_EQ(Var(12, kSensor, "ArmedTripped"), "(none)");
    EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_RESET_TRIP), std::vector<long>{30});
    Fire(JobHandler_Hubrix::ALARM_RESET_TRIP);
    EXPECT_EQ(Var(12, kSensor, "Tripped"), "0");
    EXPECT_EQ(LinesWith("CALLBACK_RESET_TRIP 12").size(), 1u);
}

TEST_F(TripsTest, BreachDelayIsCancelledByAModeChangeAndOtherwiseAlertsAndSoundsTheSirens)
{
    Preset(10, kSensor, "IgnoreTripTime", "0");
    Mode2("DC,3", "20");

    // The trip starts the delay; nothing is sent yet.
    Trip(10, "1");
    EXPECT_EQ(Device(10)->m_cBreachState, 1);
    EXPECT_EQ(Due(JobHandler_Hubrix::ALARM_SENSOR_TRIP), std::vector<long>{20});
    EXPECT_TRUE(Due(HX::UserData::ALARM_SEND_ALERT).empty());
    EXPECT_TRUE(Actions().empty());

    // The user changes the mode within the delay: nothing is ever sent.
    SetHouseMode("<Mode>2</Mode>");
    EXPECT_TRUE(Due(JobHandler_Hubrix::ALARM_SENSOR_TRIP).empty());
    EXPECT_TRUE(Due(HX::UserData::ALARM_SEND_ALERT).empty());
    Actions();
    Preset(22, kSensor, "Armed", "0");  // the mode armed it

    // Without a change: after the delay the monitoring alert and the alert to user 3, then the
    // breach pass (the armed camera records, the siren sounds; the unarmed camera does not).
    Trip(10, "0");
    Trip(10, "1");
    KolderClock::Advance(20000);
    Fire(JobHandler_Hubrix::ALARM_SENSOR_TRIP);
    EXPECT_EQ(Device(10)->m_cBreachState, 0);
    EXPECT_EQ(Due(HX::UserData::ALARM_SEND_ALERT), (std::vector<long>{0, 0}));
    for (void* p : Data(HX::UserData::ALARM_SEND_ALERT))
        EXPECT_EQ(static_cast<HX::Alert*>(p)->m_pDevice, Device(10));
    EXPECT_EQ(LinesWith("ProcessSensorTrip device: 10 sending alert cms").size(), 1u);
    EXPECT_EQ(LinesWith("ProcessSensorTrip device: 10 sending alert trigger").size(), 1u);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"20 ArchiveVideo", "21 SetTarget newTargetValue=1"}));
}

TEST_F(TripsTest, UntripDuringTheDelayAddsTheReleaseAlertFiveSecondsLater)
{
    Preset(10, kSensor, "IgnoreTripTime", "0");
    Mode2("DC,3", "20");
    Trip(10, "1");
    Trip(10, "0");
    EXPECT_EQ(Device(10)->m_cBreachState, 2);
    EXPECT_EQ(LinesWith("m_szValue_set device: 10 skipping untripped 1").size(), 1u);
    Fire(JobHandler_Hubrix::ALARM_SENSOR_TRIP);
    EXPECT_EQ(Due(HX::UserData::ALARM_SEND_ALERT), (std::vector<long>{0, 0, 5}));
    EXPECT_EQ(LinesWith("ProcessSensorTrip device: 10 sending untrip alert").size(), 1u);
}

TEST_F(TripsTest, DelayOnlyForIntrusionSensorsMonitoringNotForLeaksIgnoreWhileSwitchedOff)
{
    for (int i : {11, 12})
        Preset(i, kSensor, "IgnoreTripTime", "0");
    // A smoke sensor alerts at once, even with a breach delay.
    Mode2("DC,3", "20");
    Trip(11, "1");
    EXPECT_TRUE(Due(JobHandler_Hubrix::ALARM_SENSOR_TRIP).empty());
    EXPECT_EQ(LinesWith("ProcessSensorTrip device: 11 sending alert cms").size(), 1u);
    EXPECT_EQ(Due(HX::UserData::ALARM_SEND_ALERT).size(), 2u);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"20 ArchiveVideo", "21 SetTarget newTargetValue=1"}));

    // A leak sensor reaches the users but not the monitoring service.
    Trip(12, "1");
    EXPECT_EQ(LinesWith("ProcessSensorTrip device: 12 sending alert cms").size(), 0u);
    EXPECT_EQ(LinesWith("ProcessSensorTrip device: 12 sending alert trigger").size(), 1u);

    // The global setting as written at a first start: a trip is only logged.
    m_pUserData->SetTag("ModeSetting", "!1:DC*;2:DC*;3:DC*;4:DC*", false);
    Trip(11, "0");
    Trip(11, "1");
    EXPECT_EQ(LinesWith("ProcessSensorTrip device: 11 ignore !1:DC*;2:DC*;3:DC*;4:DC*/2 armed:1").size(), 1u);
    EXPECT_EQ(Due(HX::UserData::ALARM_SEND_ALERT).size(), 3u);
}
}  // namespace

}  // namespace hxt_Trips_test

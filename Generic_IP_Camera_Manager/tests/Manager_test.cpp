// The camera manager in an engine with a user data: start-up settings, sensor-trip snapshots,
// related lights, automatic archives and the ArchiveVideo action. Alarms stay pending until a
// test fires them, on the frozen clock.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "Engine/IOPort.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/tests/CameraFixture.h"
#include "Hubrix/Devices/tests/HouseModeFixture.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "UserData/Alert.h"
#include "UserData/UserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_Manager_test {

namespace
{
using Manager = HX::Generic_IP_Camera_Manager;
const char kCam[] = "urn:domovia-com:serviceId:Camera1";
const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + "trip picture" + std::string("\xff\xd9", 2);

// Camera 12 with sensor 15 and light 20; cameras 30-34 only carry automatic-archive settings;
// 40 is of the camera type with another category.
const char kDevices[] =
    R"([{"id":12,"name":"Porch cam","category_num":6},{"id":15,"name":"Motion","category_num":4},)"
    R"({"id":16,"name":"Lock","category_num":7},{"id":20,"name":"Porch light","category_num":3},)"
    R"({"id":30,"name":"C30","category_num":6},{"id":31,"name":"C31","category_num":6},)"
    R"({"id":32,"name":"C32","category_num":6},{"id":33,"name":"C33","category_num":6},)"
    R"({"id":34,"name":"C34","category_num":6},)"
    R"({"id":40,"name":"Typed","category_num":1,"device_type":"urn:schemas-upnp-org:device:DigitalSecurityCamera:1"}])";

class ManagerTest : public HouseModeTest
{
protected:
    void SetUp() override
    {
        HouseModeTest::SetUp();
        Start(kDevices);
        std::ofstream(m_sDir + "/snap.jpg", std::ios::binary) << kJpeg;
        ASSERT_TRUE(m_Camera.StartScript(kScripts + "/camera_server.py", {"--jpeg", m_sDir + "/snap.jpg"},
                                         m_sDir + "/camera.log"));
        Device(12)->m_sIP = "127.0.0.1:" + std::to_string(m_Camera.Port());
        Preset(12, kCam, "URL", "/snap.jpg");
        Preset(20, kSwitch, "Status", "0");
    }

    void TearDown() override
    {
        for (HX::Alert* p : TakeAlerts())
            delete p;
        m_pManager.reset();
        HouseModeTest::TearDown();
    }

    void StartManager()
    {
        m_pManager.reset(new Manager(m_pEngine.get()));
        m_pEngine->m_pGeneric_IP_Camera_Manager = nullptr;
        ASSERT_TRUE(m_pManager->Start());
    }

    HX::IPCamera* Camera(int i) { return m_pManager->m_mapIPCamera_Find(i); }

    // The alerts posted for upload (user-data alarm 155), taken out of the alarm list.
    std::vector<HX::Alert*> TakeAlerts()
    {
        return m_pEngine ? hxtest::TakeAlerts(m_pEngine->m_pAlarmManager) : std::vector<HX::Alert*>();
    }

    // Delivers the trip alarms as the alarm thread would, every second on the moved clock, for
    // iSeconds; the seconds (from the trip) at which an alert with the JPEG was posted.
    std::vector<int> RunTrip(int iSeconds)
    {
        std::vector<int> out;
        for (int t = 0; t <= iSeconds; ++t)
        {
            Fire(Manager::ALARM_SENSOR_CHANGED, kOnlyDue);
            Fire(Manager::ALARM_SENSOR_TRIPPED, kOnlyDue);
            for (HX::Alert* p : TakeAlerts())
            {
                EXPECT_EQ(std::string(p->m_pDataBlock->m_pData, size_t(p->m_pDataBlock->m_iSize)), kJpeg);
                EXPECT_EQ(p->m_iSourceType, 3);
                out.push_back(t);
                delete p;
            }
            KolderClock::Advance(1000);
        }
        return out;
    }

    std::unique_ptr<Manager> m_pManager;
    hxtest::LocalHttpServer m_Camera;
};

TEST_F(ManagerTest, StartReadsEachCamerasSettings)
{
    Preset(12, kCam, "RelatedSensors", "15A,16,A12,99");
    Preset(12, kCam, "RelatedLights", "20,98");
    Preset(12, kCam, "LightOptions", "VA");
    const std::pair<int, const char*> autoRows[] = {{30, "2h"}, {31, "30"}, {32, "0"}, {33, "1hm"}, {34, "3d"}};
    for (auto [iDevice, sValue] : autoRows)
        Preset(iDevice, kCam, "AutoArchiveSeconds", sValue);
    Device(30)->m_sUpnpDevFilename.clear();
    StartManager();
    for (int i : {12, 30, 31, 32, 33, 34, 40})
        EXPECT_NE(Camera(i), nullptr) << i;
    EXPECT_EQ(Camera(15), nullptr);
    EXPECT_EQ(Camera(30)->m_iAutoArchiveSeconds, 7200);
    EXPECT_EQ(Camera(31)->m_iAutoArchiveSeconds, 60);
    EXPECT_EQ(Camera(32)->m_iAutoArchiveSeconds, 0);
    EXPECT_EQ(Camera(33)->m_iAutoArchiveSeconds, 60);
    EXPECT_EQ(Camera(34)->m_iAutoArchiveSeconds, 259200);
    EXPECT_EQ(Camera(12)->m_iAutoArchiveSeconds, 0);
    EXPECT_EQ(Due(Manager::ALARM_AUTO_ARCHIVE), (std::vector<long>{7200, 60, 60, 259200}));
    EXPECT_EQ(Due(Manager::ALARM_START_RING_BUFFERS), std::vector<long>{30});
    // A missing device file is given and the engine reloads for it.
    EXPECT_EQ(Device(30)->m_sUpnpDevFilename, "D_DigitalSecurityCamera1.xml");
    EXPECT_EQ(Due(HX::JobHandler_Hubrix::ALARM_DELAYED_RELOAD), std::vector<long>{5});
    // Sensors: 15 armed only, 16 always, A12 and an unknown device skipped.
    ASSERT_EQ(m_pManager->m_mapSensorCameras.size(), 2u);
    EXPECT_TRUE(m_pManager->m_mapSensorCameras[15].front().second);
    EXPECT_FALSE(m_pManager->m_mapSensorCameras[16].front().second);
    EXPECT_EQ(Camera(12)->m_listCameraLight.size(), 1u);
    EXPECT_TRUE(Camera(12)->m_bLightsOnView);
    EXPECT_TRUE(Camera(12)->m_bLightsBeforeAutoArchive);
    EXPECT_FALSE(Camera(12)->m_bLightsOnArmedTrip);
    // Even a motion sensor carries the lock variables, hooked.
    EXPECT_NE(Device(15)->GetDevice_Variable("urn:domovia-com:serviceId:DoorLock1", "sl_PinFailed", false), nullptr);
}

TEST_F(ManagerTest, ATripArchivesASnapshotEveryThreeSecondsForItsTime)
{
    Preset(12, kCam, "RelatedSensors", "15,16");
    Preset(12, kCam, "SensorArchiveSeconds", "10");
    StartManager();
    Device(15)->SetVariable(kSensor, "Tripped", "1");
    EXPECT_EQ(RunTrip(15), (std::vector<int>{0, 3, 6, 9, 12}));
    EXPECT_TRUE(m_pManager->m_listSensorTrippedInfo.empty());

    // Back to 0: nothing. A lock's status, whatever its value: a trip.
    Device(15)->SetVariable(kSensor, "Tripped", "0");
    EXPECT_TRUE(RunTrip(4).empty());
    Device(16)->SetVariable("urn:domovia-com:serviceId:DoorLock1", "Status", "0");
    EXPECT_EQ(RunTrip(4), (std::vector<int>{0, 3}));
}

TEST_F(ManagerTest, ADeletedCameraIsAskedNothingMore)
{
    // Camera 12 in the middle of a trip's snapshots, with its automatic archive armed, when its
    // device is deleted: it leaves the manager at once, and neither the trip nor the timer nor a
    // new trip reaches the camera afterwards (the camera logs every request).
    Preset(12, kCam, "RelatedSensors", "15");
    Preset(12, kCam, "SensorArchiveSeconds", "10");
    Preset(12, kCam, "AutoArchiveSeconds", "60");
    StartManager();
    Device(15)->SetVariable(kSensor, "Tripped", "1");
    EXPECT_EQ(RunTrip(3), (std::vector<int>{0, 3}));
    ASSERT_EQ(Pending(Manager::ALARM_SENSOR_TRIPPED), 1);
    ASSERT_EQ(Pending(Manager::ALARM_AUTO_ARCHIVE), 1);
    auto requests = [this]() {
        std::ifstream in(m_sDir + "/camera.log");
        std::string sLine;
        int n = 0;
        while (std::getline(in, sLine))
            n += sLine.rfind("request ", 0) == 0;
        return n;
    };
    const int iAsked = requests();
    EXPECT_EQ(iAsked, 2);

    bool bResult = false;
    EXPECT_FALSE(m_pManager->RemoveDevice(Device(12), bResult));  // the engine deletes the device
    EXPECT_EQ(Camera(12), nullptr);
    EXPECT_FALSE(m_pManager->OwnsDevice(Device(12)));
    EXPECT_TRUE(m_pManager->m_listSensorTrippedInfo.empty());
    EXPECT_EQ(Pending(Manager::ALARM_SENSOR_TRIPPED), 0);
    EXPECT_EQ(Pending(Manager::ALARM_AUTO_ARCHIVE), 0);
    // Another device is not the manager's to remove.
    EXPECT_FALSE(m_pManager->RemoveDevice(Device(15), bResult));
    EXPECT_NE(Camera(30), nullptr);

    Device(15)->SetVariable(kSensor, "Tripped", "0");
    Device(15)->SetVariable(kSensor, "Tripped", "1");
    EXPECT_TRUE(RunTrip(6).empty());
    KolderClock::Advance(61000);
    Fire(Manager::ALARM_AUTO_ARCHIVE);
    EXPECT_TRUE(TakeAlerts().empty());
    EXPECT_EQ(requests(), iAsked);
}

TEST_F(ManagerTest, AnArmedOnlySensorTripsOnlyWhileArmedAndAFullQueueSkipsSnapshots)
{
    Preset(12, kCam, "RelatedSensors", "15A");
    Preset(12, kCam, "SensorArchiveSeconds", "10");
    StartManager();
    Preset(15, kSensor, "Armed", "0");
    Device(15)->SetVariable(kSensor, "Tripped", "1");
    EXPECT_TRUE(RunTrip(3).empty());
    EXPECT_TRUE(m_pManager->m_listSensorTrippedInfo.empty());

    // Armed, with six alert uploads pending: the schedule runs every 7 s without snapshots.
    Preset(15, kSensor, "Armed", "1");
    for (int i = 0; i < 6; ++i)
        m_pEngine->m_pAlarmManager->AddRelativeAlarm(1000, m_pUserData, HX::UserData::ALARM_SEND_ALERT,
                                                     new HX::Alert(nullptr, nullptr, 1, 1, 0, 0, "", 0, "", "", "", "",
                                                                   false, false),
                                                     false, true);
    Device(15)->SetVariable("urn:domovia-com:serviceId:DoorLock1", "sl_PinFailed", "1");
    Fire(Manager::ALARM_SENSOR_CHANGED);
    Fire(Manager::ALARM_SENSOR_TRIPPED);
    EXPECT_EQ(Due(Manager::ALARM_SENSOR_TRIPPED), std::vector<long>{7});
    EXPECT_EQ(Pending(HX::UserData::ALARM_SEND_ALERT), 6);
}

TEST_F(ManagerTest, LightsGoOnWhenWatchedAndBackAfterTheirTime)
{
    Preset(12, kCam, "RelatedLights", "20");
    Preset(12, kCam, "LightOptions", "V");
    StartManager();
    Actions();
    m_pEngine->m_pAlarmManager->AddRelativeAlarm(0, m_pManager.get(), Manager::ALARM_LIGHTS_ON, Camera(12), false, true);
    Fire(Manager::ALARM_LIGHTS_ON);
    EXPECT_EQ(Actions(), std::vector<std::string>{"20 SetTarget newTargetValue=1"});
    HX::CameraLight* pLight = m_pManager->m_mapCameraLight[20];
    EXPECT_TRUE(pLight->m_bTurnedOn);
    EXPECT_EQ(Due(Manager::ALARM_CHECK_LIGHTS), std::vector<long>{20});

    // Asked again 10 s later: the check 10 s after that finds it asked for 10 s ago, still on.
    KolderClock::Advance(10000);
    Camera(12)->TurnOnLights();
    EXPECT_TRUE(Actions().empty());
    KolderClock::Advance(10000);
    Fire(Manager::ALARM_CHECK_LIGHTS);
    EXPECT_TRUE(pLight->m_bTurnedOn);
    EXPECT_EQ(Due(Manager::ALARM_CHECK_LIGHTS), std::vector<long>{20});
    KolderClock::Advance(20000);
    Fire(Manager::ALARM_CHECK_LIGHTS);
    EXPECT_EQ(Actions(), std::vector<std::string>{"20 SetTarget newTargetValue=0"});
    EXPECT_FALSE(pLight->m_bTurnedOn);
    EXPECT_FALSE(m_pManager->m_bCheckLightsPending);
    EXPECT_TRUE(Due(Manager::ALARM_CHECK_LIGHTS).empty());

    // A light that is already on is left alone.
    Preset(20, kSwitch, "Status", "1");
    Camera(12)->TurnOnLights();
    EXPECT_TRUE(Actions().empty());
    EXPECT_FALSE(pLight->m_bTurnedOn);
}

TEST_F(ManagerTest, AnAutomaticArchiveSwitchesTheLightsOnTenSecondsBeforeItsSnapshot)
{
    Preset(12, kCam, "RelatedLights", "20");
    Preset(12, kCam, "LightOptions", "A");
    Preset(12, kCam, "AutoArchiveSeconds", "5m");
    StartManager();
    Actions();
    EXPECT_EQ(Due(Manager::ALARM_AUTO_ARCHIVE), std::vector<long>{300});
    Fire(Manager::ALARM_AUTO_ARCHIVE);
    EXPECT_EQ(Actions(), std::vector<std::string>{"20 SetTarget newTargetValue=1"});
    EXPECT_TRUE(TakeAlerts().empty());
    EXPECT_EQ(Due(Manager::ALARM_AUTO_ARCHIVE), std::vector<long>{10});
    KolderClock::Advance(10000);
    Fire(Manager::ALARM_AUTO_ARCHIVE);
    std::vector<HX::Alert*> alerts = TakeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->m_iSourceType, 2);
    EXPECT_EQ(alerts[0]->m_sIcon, "camera.png");
    EXPECT_EQ(alerts[0]->m_sDescription, "Porch cam");
    delete alerts[0];
    EXPECT_FALSE(Camera(12)->m_bAutoArchiveLightsOn);
    EXPECT_EQ(Due(Manager::ALARM_AUTO_ARCHIVE), std::vector<long>{300});
}

TEST_F(ManagerTest, TheArchiveVideoActionTakesASnapshotOrFails)
{
    StartManager();
    auto run = [this](int iDevice) {
        const std::string sDoc = hxtest::ActionRequest::Document("ArchiveVideo", "urn:x:service:Camera:1",
                                                                 "<Duration>45</Duration><Format>1</Format>");
        hxtest::ActionRequest request(kCam, "ArchiveVideo", sDoc.c_str());
        HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
        m_pManager->HandleActionRequest(Device(iDevice)->m_pDevice_Hubrix, &wrapper);
        return UpnpActionRequest_get_ErrCode(request.m_pRequest);
    };
    EXPECT_EQ(run(12), 0);
    std::vector<HX::Alert*> alerts = TakeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->m_iSourceType, 1);
    delete alerts[0];
    EXPECT_EQ(run(15), -101);
}
}  // namespace

}  // namespace hxt_Manager_test

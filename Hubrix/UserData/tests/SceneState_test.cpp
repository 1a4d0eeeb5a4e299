// A scene's jobs and state on a real engine: the status and tooltip that its jobs decide, the
// listing of jobs changed since a client's version, the short data, and the active state that the
// watched variables decide through the device model's change path.
#include "Hubrix/UserData/tests/SceneRunFixture.h"
#include "Job.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_SceneState_test {

namespace
{
using nsJobHandler::Job;

// A job of a device, linked to a scene entry as a device network links the jobs it starts.
class SceneJob : public Job
{
public:
    SceneJob(HX::Device_Basic* pDevice, HX::Scene_Entry* pEntry, const char* sIcon)
        : Job(nullptr, "switch", sIcon, pDevice)
    {
        m_pScene_Entry_set(pEntry);
    }
};

std::string Plain(json_object* p)
{
    return json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN);
}

class SceneStateTest : public SceneRunTest
{
public:
    // The scene's object of the status answer for a client at iVersion (0: everything).
    std::string State(HX::Scene* pScene, int iVersion, int* piCount = nullptr)
    {
        json_object* p = json_object_new_object();
        const int iCount = pScene->AddState(p, iVersion);
        if (piCount)
            *piCount = iCount;
        const std::string s = Plain(p);
        json_object_put(p);
        return s;
    }
    int Status(HX::Scene* pScene, int iVersion, int* piCount = nullptr)
    {
        json_object* p = json_tokener_parse(State(pScene, iVersion, piCount).c_str());
        const int iStatus = Int(p, "status");
        json_object_put(p);
        return iStatus;
    }
    std::string Short(HX::Scene* pScene, const char* sKey)
    {
        json_object* p = HX::SceneJson::Member(pScene->m_pJson_ShortData, sKey);
        return p ? json_object_get_string(p) : "(none)";
    }
};

TEST_F(SceneStateTest, TheDecidingJobGivesTheStatus)
{
    Load("[{\"id\":1,\"name\":\"One\",\"groups\":[{\"actions\":[" + Switch(21, "1") + "]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);
    struct
    {
        Job::JobStatus eStatus;
        int iStatus;
    } cases[] = {
        {Job::JOBSTATUS_QUEUED, 1},     {Job::JOBSTATUS_RUNNING, 1}, {Job::JOBSTATUS_WAITING, 1},
        {Job::JOBSTATUS_FAILED, 2},     {Job::JOBSTATUS_ABORTED, 2}, {Job::JOBSTATUS_SUCCESSFUL, 4},
        {Job::JOBSTATUS_REQUEUE, -1},   {Job::JOBSTATUS_PENDINGDATA, -1},
    };
    for (const auto& c : cases)
    {
        SceneJob job(Device(21), Entry(pScene, 0), "icon");
        job.m_eJobStatus_set(c.eStatus);  // a new job is queued already
        int iCount = 0;
        EXPECT_EQ(Status(pScene, 0, &iCount), c.iStatus) << c.eStatus;
        EXPECT_EQ(iCount, 1) << c.eStatus;
        EXPECT_EQ(Short(pScene, "state"), std::to_string(c.iStatus)) << c.eStatus;
    }
    // The jobs are gone: nothing to show.
    EXPECT_EQ(State(pScene, 0), "{\"Jobs\":[],\"tooltip\":{\"display\":0},\"status\":-1,\"active\":false}");
    EXPECT_EQ(Short(pScene, "state"), "-1");
    EXPECT_EQ(pScene->m_hxc_Job.m_iCount, 0);
}

TEST_F(SceneStateTest, AFailedJobShowsItsDeviceAndNotesUntil30SecondsAfterItsEnd)
{
    Load("[{\"id\":1,\"name\":\"One\",\"groups\":[{\"actions\":[" + Switch(22, "1") + "," + Switch(21, "1") + "]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);
    SceneJob job(Device(21), Entry(pScene, 1), "icon21");
    EXPECT_EQ(pScene->m_hxc_Job.m_piKeys[0], 1);  // the entry's position
    job.m_sNotes_set("no answer");
    job.m_eJobStatus_set(Job::JOBSTATUS_FAILED);
    EXPECT_EQ(int(pScene->m_iDataVersion), m_pUserData->m_iDataVersion_Variables);

    const std::string sJob = "{\"id\":\"" + std::to_string(job.m_iJobID) + "\",\"name\":\"" + job.ToString() +
                             "\",\"icon\":\"icon21\",\"comments\":\"no answer\",\"status\":\"2\"}";
    EXPECT_EQ(State(pScene, 0), "{\"Jobs\":[" + sJob +
                                    "],\"tooltip\":{\"display\":1,\"tag2\":\"Lamp A: no answer\"},\"status\":2,"
                                    "\"active\":false}");
    EXPECT_EQ(Short(pScene, "state"), "2");
    EXPECT_EQ(Short(pScene, "comment"), "Lamp A: no answer");

    Advance(30);
    EXPECT_EQ(Status(pScene, 0), 2);
    Advance(1);
    int iCount = -1;
    EXPECT_EQ(State(pScene, 0, &iCount), "{\"Jobs\":[],\"tooltip\":{\"display\":0},\"status\":-1,\"active\":false}");
    EXPECT_EQ(iCount, 0);
}

TEST_F(SceneStateTest, AClientSeesOnlyTheJobsChangedSinceItsVersion)
{
    Load("[{\"id\":1,\"name\":\"Two\",\"groups\":[{\"actions\":[" + Switch(21, "1") + "," + Switch(22, "1") + "]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);
    SceneJob first(Device(21), Entry(pScene, 0), "a");
    SceneJob second(Device(22), Entry(pScene, 1), "b");
    first.m_eJobStatus_set(Job::JOBSTATUS_RUNNING);
    second.m_eJobStatus_set(Job::JOBSTATUS_RUNNING);
    const int iSeen = m_pUserData->m_iDataVersion_Variables;

    // Nothing changed since: counted, not listed; the listing moves the jobs' version on.
    int iCount = 0;
    json_object* p = json_tokener_parse(State(pScene, iSeen, &iCount).c_str());
    EXPECT_EQ(iCount, 2);
    EXPECT_EQ(HX::SceneJson::Member(p, "Jobs"), nullptr);
    EXPECT_EQ(Int(p, "status"), 1);
    EXPECT_EQ(int(pScene->m_iDataVersion_WithJobs), iSeen);
    json_object_put(p);

    second.m_sNotes_set("step 2");
    p = json_tokener_parse(State(pScene, iSeen).c_str());
    json_object* pJobs = HX::SceneJson::Member(p, "Jobs");
    ASSERT_EQ(json_object_array_length(pJobs), 1u);
    EXPECT_EQ(Text(json_object_array_get_idx(pJobs, 0), "id"), std::to_string(second.m_iJobID));
    EXPECT_EQ(Text(HX::SceneJson::Member(p, "tooltip"), "tag2"), "Lamp B: step 2");
    json_object_put(p);

    // An object for the older form names each job.
    json_object* pObject = json_object_new_object();
    EXPECT_EQ(pScene->ListJobs(pObject, 0, nullptr, nullptr), 2);
    EXPECT_NE(HX::SceneJson::Member(pObject, ("Job_" + std::to_string(first.m_iJobID)).c_str()), nullptr);
    json_object_put(pObject);
}

TEST_F(SceneStateTest, TwoSwitchesMakeTheSceneActiveOnlyTogether)
{
    Load("[{\"id\":1,\"name\":\"Both\",\"groups\":[{\"actions\":[" + Switch(21, "1") + "," + Switch(22, "1") + "]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);
    EXPECT_FALSE(pScene->m_bActive);
    EXPECT_EQ(Short(pScene, "active"), "0");

    Set(21, kSwitch, "Status", "1");
    EXPECT_FALSE(pScene->m_bActive);
    Set(22, kSwitch, "Status", "1");
    EXPECT_TRUE(pScene->m_bActive);
    EXPECT_EQ(Short(pScene, "active"), "1");
    EXPECT_EQ(int(pScene->m_iDataVersion), Variable(22, kSwitch, "Status")->m_iDataVersion);
    EXPECT_EQ(m_pUserData->m_iDataVersion_Variables_Short, Variable(22, kSwitch, "Status")->m_iDataVersion);
    EXPECT_NE(State(pScene, 0).find("\"active\":true"), std::string::npos);

    Set(21, kSwitch, "Status", "0");
    EXPECT_FALSE(pScene->m_bActive);
    EXPECT_EQ(Short(pScene, "active"), "0");
    // No device network exists here: each change of the state says so once per network. A house
    // without one of them is an everyday one: that is told at the verbose level only.
    const struct
    {
        const char* sLine;
        const char* sLevel;
    } lines[] = {{"Scene::UpdateIsActive NO ZWave", "10\t"},
                 {"Scene::UpdateIsActive NO Zigbee", "10\t"},
                 {"Scene::UpdateIsActive NO Bluetooth", "10\t"}};
    for (const auto& line : lines)
    {
        const std::vector<std::string> found = LinesWith(line.sLine);
        EXPECT_EQ(found.size(), 2u) << line.sLine;
        for (const std::string& s : found)
            EXPECT_EQ(s.rfind(line.sLevel, 0), 0u) << s;
    }
    EXPECT_EQ(LinesWith("Scene::UpdateIsActive 1 Both is now").size(), 2u);
}

TEST_F(SceneStateTest, ActiveOnAnyWatchesEverySwitchAndLogsADeviceWithout)
{
    Load("[{\"id\":1,\"name\":\"Any\",\"active_on_any\":1,\"groups\":[{\"actions\":[" +
         Action(26, kHvac, "SetModeTarget", "NewModeTarget", "HeatOn") + "," + Switch(21, "0") + "," +
         Switch(22, "0") + "]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);
    EXPECT_EQ(LinesWith("Scene_Entry::RegisterDeviceVariable can't find urn:upnp-org:serviceId:SwitchPower1/Status "
                        "for device 26")
                  .size(),
              1u);
    EXPECT_FALSE(pScene->m_bActive);
    Set(22, kSwitch, "Status", "1");
    EXPECT_TRUE(pScene->m_bActive);
    Set(21, kSwitch, "Status", "1");
    Set(22, kSwitch, "Status", "0");
    EXPECT_TRUE(pScene->m_bActive);
    Set(21, kSwitch, "Status", "0");
    EXPECT_FALSE(pScene->m_bActive);
}

TEST_F(SceneStateTest, ADimmerCountsOnlyAtExactlyItsLevel)
{
    Load("[{\"id\":1,\"name\":\"Dim\",\"groups\":[{\"actions\":[" +
         Action(23, kDimming, "SetLoadLevelTarget", "newLoadlevelTarget", "50") + "]}]}]");
    ASSERT_FALSE(HasFatalFailure());
    HX::Scene* pScene = Scene(1);
    struct
    {
        const char* sLevel;
        bool bActive;
    } cases[] = {{"50", true}, {"50.0", false}, {"5", false}, {"500", false}, {"", false}, {"50", true}};
    for (const auto& c : cases)
    {
        Set(23, kDimming, "LoadLevelStatus", c.sLevel);
        EXPECT_EQ(Entry(pScene, 0)->m_bCurrent, c.bActive) << c.sLevel;
        EXPECT_EQ(pScene->m_bActive, c.bActive) << c.sLevel;
    }
}
}  // namespace

}  // namespace hxt_SceneState_test

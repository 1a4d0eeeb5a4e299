// Device jobs and messages in the two views: the short-data entry and the status answer.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Hubrix/Devices/tests/DeviceTestFixture.h"
#include "Job.h"
#include "KolderClock.h"

namespace
{
using nsJobHandler::Job;

class TypedJob : public Job
{
public:
    TypedJob(const char* sType, HX::Device_Basic* pDevice) : Job(nullptr, "test", "", pDevice), m_sType(sType) {}
    std::string GetType() override { return m_sType; }
    std::string m_sType;
};

class DeviceJobsTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        KolderClock::Freeze(1700000000);
        Build(kThreeDevices);
        m_pLamp = Device(3);
    }

    // The lamp's status answer for a client that last saw iVersion.
    std::string Status(int iVersion, int* piCount = nullptr)
    {
        json_object* p = json_object_new_object();
        int iCount = m_pLamp->AddState(p, iVersion, true);
        if (piCount)
            *piCount = iCount;
        std::string s = json_object_to_json_string_ext(p, JSON_C_TO_STRING_PLAIN);
        json_object_put(p);
        return s;
    }

    int ShortState()
    {
        json_object* p = nullptr;
        return json_object_object_get_ex(m_pLamp->m_pJson_ShortData, "state", &p) ? json_object_get_int(p) : -99;
    }
    std::string ShortComment()
    {
        json_object* p = nullptr;
        return json_object_object_get_ex(m_pLamp->m_pJson_ShortData, "comment", &p) ? json_object_get_string(p) : "-";
    }
    int StatusNumber()
    {
        json_object* p = json_object_new_object();
        m_pLamp->AddState(p, 0, true);
        json_object* pStatus = nullptr;
        int i = json_object_object_get_ex(p, "status", &pStatus) ? json_object_get_int(pStatus) : -99;
        json_object_put(p);
        return i;
    }

    HX::Device_Basic* m_pLamp = nullptr;
};

TEST_F(DeviceJobsTest, StateOfEachJobStatusInBothViews)
{
    struct Row
    {
        Job::JobStatus eStatus;
        int iShortState;
        int iStatusAnswer;
    } rows[] = {
        {Job::JOBSTATUS_QUEUED, 1, 1},     {Job::JOBSTATUS_RUNNING, 1, 1},      {Job::JOBSTATUS_WAITING, 1, 1},
        {Job::JOBSTATUS_FAILED, 2, 2},     {Job::JOBSTATUS_ABORTED, 2, 2},      {Job::JOBSTATUS_SUCCESSFUL, 4, 4},
        {Job::JOBSTATUS_REQUEUE, -1, 1},   {Job::JOBSTATUS_PENDINGDATA, -1, 1},
    };
    for (const Row& r : rows)
    {
        {
            TypedJob job("USER", m_pLamp);
            job.m_sNotes_set("doing");
            job.m_eJobStatus_set(r.eStatus);
            m_pLamp->UpdateShortData();
            EXPECT_EQ(ShortState(), r.iShortState) << Job::JobStatus_ToString(r.eStatus);
            EXPECT_EQ(ShortComment(), "Lamp 2: doing") << Job::JobStatus_ToString(r.eStatus);
            EXPECT_EQ(StatusNumber(), r.iStatusAnswer) << Job::JobStatus_ToString(r.eStatus);
        }
        // Gone with the job.
        EXPECT_EQ(ShortState(), -1);
    }
}

TEST_F(DeviceJobsTest, WhichJobsAreListedAndWhichIsTheMainJob)
{
    struct Row
    {
        const char* sType;
        Job::JobStatus eStatus;
        bool bSuperseded;
        bool bListed;
    } rows[] = {
        {"POLL", Job::JOBSTATUS_RUNNING, false, false},   // polls are never listed
        {"", Job::JOBSTATUS_RUNNING, false, false},       // nor jobs without a type
        {"USER", Job::JOBSTATUS_RUNNING, true, false},    // nor superseded jobs
        {"CONFIG", Job::JOBSTATUS_QUEUED, false, true},   //
        {"USER", Job::JOBSTATUS_FAILED, false, true},     //
        {"CONFIG", Job::JOBSTATUS_SUCCESSFUL, false, true},  // counted, never the main job
    };
    std::vector<std::unique_ptr<TypedJob>> jobs;
    int iExpected = 0;
    for (const Row& r : rows)
    {
        jobs.emplace_back(new TypedJob(r.sType, m_pLamp));
        jobs.back()->m_bSuperceded = r.bSuperseded;
        jobs.back()->m_eJobStatus_set(r.eStatus);
        iExpected += r.bListed ? 1 : 0;
    }
    Job* pMain = nullptr;
    bool bChanged = false;
    EXPECT_EQ(m_pLamp->ListJobs(nullptr, 0, pMain, bChanged), iExpected);
    EXPECT_TRUE(bChanged);
    // The active configuration job beats the failed one; an active non-configuration job would
    // replace it.
    EXPECT_EQ(pMain, jobs[3].get());
    TypedJob user("USER", m_pLamp);
    EXPECT_EQ(m_pLamp->ListJobs(nullptr, 0, pMain, bChanged), iExpected + 1);
    EXPECT_EQ(pMain, &user);

    // As an object, each listed job is "Job_<id>" with its texts.
    json_object* pObject = json_object_new_object();
    m_pLamp->ListJobs(pObject, 0, pMain, bChanged);
    json_object* pJob = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(pObject, ("Job_" + std::to_string(jobs[4]->m_iJobID)).c_str(), &pJob));
    json_object* p = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(pJob, "status", &p));
    EXPECT_STREQ(json_object_get_string(p), "2");
    ASSERT_TRUE(json_object_object_get_ex(pJob, "icon", &p));
    EXPECT_STREQ(json_object_get_string(p), "USER");
    EXPECT_FALSE(json_object_object_get_ex(pObject, ("Job_" + std::to_string(jobs[0]->m_iJobID)).c_str(), nullptr));
    json_object_put(pObject);
}

TEST_F(DeviceJobsTest, ConfigurationJobShownOverSuccessfulPoll)
{
    TypedJob config("CONFIG", m_pLamp);
    TypedJob poll("POLL", m_pLamp);
    config.m_sNotes_set("configuring");
    poll.m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
    std::string s = Status(0);
    EXPECT_NE(s.find("\"status\":1"), std::string::npos) << s;
    EXPECT_NE(s.find("\"tag2\":\"configuring\""), std::string::npos) << s;
    EXPECT_EQ(s.find("POLL"), std::string::npos) << s;
}

TEST_F(DeviceJobsTest, SuccessfulJobLeavesTheListingsAfterItsListingTime)
{
    TypedJob job("USER", m_pLamp);
    job.m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
    EXPECT_EQ(ShortState(), 4);
    // The view is refreshed two seconds after the job drops out.
    int iCount = 0;
    int iAlarm = m_pEngine->m_pAlarmManager->FindAlarmByType(HX::UserData::ALARM_MESSAGE_EXPIRED, &iCount);
    ASSERT_GT(iCount, 0);
    long tDue = 0;
    m_pEngine->m_pAlarmManager->GetAlarmInfo(iAlarm, &tDue, nullptr, nullptr);
    EXPECT_EQ(tDue, 1700000000 + 30 + 2);

    EXPECT_NE(Status(0).find("\"Jobs\":[{"), std::string::npos);
    KolderClock::Advance(30 * 1000);
    EXPECT_NE(Status(0).find("\"Jobs\":[{"), std::string::npos);  // exactly the listing time: still there
    KolderClock::Advance(1000);
    EXPECT_NE(Status(0).find("\"Jobs\":[]"), std::string::npos);
    m_pLamp->UpdateShortData();
    EXPECT_EQ(ShortState(), -1);
}

TEST_F(DeviceJobsTest, OneListingRefreshPerMomentUnderManyUpdates)
{
    // A device acted on many times a second: its updates and its jobs finishing within one second
    // post one refresh for that moment, not one per update.
    TypedJob first("USER", m_pLamp);
    TypedJob second("USER", m_pLamp);
    first.m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
    second.m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
    for (int i = 0; i < 50; ++i)
        m_pLamp->UpdateShortData();
    EXPECT_EQ(Pending(HX::UserData::ALARM_MESSAGE_EXPIRED), 1);
    // A job finishing a second later leaves the listing a second later: a refresh of its own.
    KolderClock::Advance(1000);
    TypedJob third("USER", m_pLamp);
    third.m_eJobStatus_set(Job::JOBSTATUS_SUCCESSFUL);
    m_pLamp->UpdateShortData();
    EXPECT_EQ(Pending(HX::UserData::ALARM_MESSAGE_EXPIRED), 2);
}

TEST_F(DeviceJobsTest, PendingCommandsWithoutJob)
{
    m_pLamp->m_iPendingJobs_set(2);
    std::string s = Status(0);
    EXPECT_NE(s.find("\"status\":1"), std::string::npos) << s;
    EXPECT_NE(s.find("\"tag2\":\"Waiting for wakeup to send commands\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"PendingJobs\":2"), std::string::npos) << s;
    m_pLamp->SetVariable("urn:domovia-com:serviceId:HaDevice1", "PendingJobs", "2 commands wait");
    s = Status(0);
    EXPECT_NE(s.find("\"tag2\":\"2 commands wait\""), std::string::npos) << s;
}

TEST_F(DeviceJobsTest, ConfigurationAndContactStatesWithoutJob)
{
    struct Row
    {
        HX::Device_Basic::enumConfigured eConfigured;
        int iContactFailed;
        int iStatus;
        const char* sComment;
    } rows[] = {
        {HX::Device_Basic::CONFIGURING, 0, 1, "Configuring"},
        {HX::Device_Basic::CONFIGURING_WAKEUP, 0, 1, "Configuring"},
        {HX::Device_Basic::CONFIGURED_FAILED, 0, 2, "Device failed to configure"},
        {HX::Device_Basic::CONFIGURED_WAITING_WAKEUP, 0, 2, "Waiting for wakeup to configure device"},
        {HX::Device_Basic::CONFIGURED_YES, 1, 2, "Can't Detect Device"},
        {HX::Device_Basic::CONFIGURED_YES, 0, -1, nullptr},
    };
    for (const Row& r : rows)
    {
        m_pLamp->m_eConfigured = r.eConfigured;
        m_pLamp->m_iLastContactFailed = r.iContactFailed;
        std::string s = Status(0);
        EXPECT_NE(s.find("\"status\":" + std::to_string(r.iStatus)), std::string::npos) << s;
        if (r.sComment)
            EXPECT_NE(s.find(std::string("\"tag2\":\"") + r.sComment + "\""), std::string::npos) << s;
        else
            EXPECT_NE(s.find("\"tooltip\":{\"display\":0}"), std::string::npos) << s;
    }
}

TEST_F(DeviceJobsTest, FailedMessageAndRunningJob)
{
    TypedJob job("USER", m_pLamp);
    job.m_eJobStatus_set(Job::JOBSTATUS_RUNNING);
    job.m_sNotes_set("working");
    static const char kTag[] = "Lock Message";
    m_pLamp->AddMessage(new HX::System_Message(Job::JOBSTATUS_FAILED, "jammed", 60, kTag), kTag);
    EXPECT_EQ(ShortState(), 1);
    EXPECT_EQ(ShortComment(), "jammed\nLamp 2: working");
    std::string s = Status(0);
    EXPECT_NE(s.find("\"status\":1"), std::string::npos) << s;
    EXPECT_NE(s.find("\"tag2\":\"jammed\\nworking\""), std::string::npos) << s;
}

TEST_F(DeviceJobsTest, MessagesAreReplacedByTagPointerAndExpire)
{
    static const char kTagA[] = "Same";
    static const char kTagB[] = "Same";  // equal characters, another constant
    m_pLamp->AddMessage(new HX::System_Message(Job::JOBSTATUS_RUNNING, "one", 0, kTagA), kTagA);
    m_pLamp->AddMessage(new HX::System_Message(Job::JOBSTATUS_RUNNING, "two", 0, kTagA), kTagA);
    EXPECT_EQ(ShortComment(), "two");
    m_pLamp->AddMessage(new HX::System_Message(Job::JOBSTATUS_SUCCESSFUL, "two", 0, kTagB), kTagB);
    EXPECT_EQ(ShortComment(), "two\ntwo");
    EXPECT_EQ(ShortState(), 1);  // busy wins over success

    m_pLamp->AddMessage(new HX::System_Message(Job::JOBSTATUS_FAILED, "soon gone", 10, nullptr), nullptr);
    EXPECT_EQ(Pending(HX::UserData::ALARM_MESSAGE_EXPIRED), 1);
    EXPECT_EQ(m_pLamp->m_iDataVersion_Messages, unsigned(m_pUserData->m_iDataVersion_Variables));
    EXPECT_EQ(ShortComment(), "soon gone\ntwo\ntwo");
    KolderClock::Advance(10 * 1000);
    m_pLamp->UpdateShortData();
    EXPECT_EQ(ShortComment(), "two\ntwo");
}

TEST_F(DeviceJobsTest, UnchangedDeviceAtTheCurrentVersion)
{
    m_pLamp->SetVariable(kSwitchPower, "Status", "1");
    // The stored state list gave the new entry id 1; the listing hands out the counter as it stands.
    int iCount = 0;
    std::string s = Status(0, &iCount);
    EXPECT_NE(s.find("\"states\":[{\"id\":1,\"service\":\"urn:upnp-org:serviceId:SwitchPower1\",\"variable\":"
                     "\"Status\",\"value\":\"1\"}]"),
              std::string::npos)
        << s;
    EXPECT_EQ(iCount, 1);
    // No listable job: an empty "Jobs" array even at the current version.
    const int iNow = m_pUserData->m_iDataVersion_Variables;
    s = Status(iNow, &iCount);
    EXPECT_EQ(iCount, 0);
    EXPECT_EQ(s, "{\"Jobs\":[],\"PendingJobs\":0,\"tooltip\":{\"display\":0},\"status\":-1}");

    TypedJob job("USER", m_pLamp);
    const int iAfterJob = m_pUserData->m_iDataVersion_Variables;
    s = Status(iAfterJob - 1, &iCount);  // the job is newer than that
    EXPECT_NE(s.find("\"Jobs\":[{"), std::string::npos) << s;
    s = Status(std::max(iAfterJob, job.m_iDataVersion.load()), &iCount);
    EXPECT_EQ(s.find("\"Jobs\""), std::string::npos) << s;
    EXPECT_EQ(iCount, 1);
    EXPECT_EQ(s.find("states"), std::string::npos) << s;
    EXPECT_EQ(m_pLamp->m_iDataVersion_WithJobs, unsigned(m_pUserData->m_iDataVersion_Variables));
    // The state ids go on counting; they never start again at 0.
    s = Status(0);
    EXPECT_NE(s.find("\"states\":[{\"id\":"), std::string::npos) << s;
    EXPECT_EQ(s.find("\"states\":[{\"id\":0,"), std::string::npos) << s;
}

TEST_F(DeviceJobsTest, ShortDataEntryOfTheDevice)
{
    HX::Device_Basic* pLamp = Device(2);
    pLamp->m_sDescription = "_Hidden name";
    pLamp->m_sIP = "10.0.0.5";
    json_object_put(json_object_get(pLamp->m_pJson_ShortData));
    pLamp->CreateShortData();
    std::string s = json_object_to_json_string_ext(pLamp->m_pJson_ShortData, JSON_C_TO_STRING_PLAIN);
    EXPECT_EQ(s, "{\"name\":\"Hidden name\",\"altid\":\"\",\"id\":2,\"category\":3,\"subcategory\":-1,\"room\":0,"
                 "\"parent\":1,\"ip\":\"10.0.0.5\"}");
}
}  // namespace

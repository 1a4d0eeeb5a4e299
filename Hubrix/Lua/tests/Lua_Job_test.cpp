// Actions of implementation files on a device with a real Lua state, and the Lua jobs they queue,
// run by the engine's own job loop on a moved clock.
#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Devices/UPnPActionWrapper.h"
#include "Devices/tests/ActionRequest.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "Lua/ImplAction.h"
#include "Lua/ImplService.h"
#include "Lua/Lua_Job.h"
#include "Lua/tests/ImplTestFixture.h"

namespace
{
using nsJobHandler::Job;

const time_t kT0 = 1800000000;

// Polls pred until it holds; false after a generous bound (only there so a fault fails the test).
template <typename Pred>
bool Eventually(Pred pred)
{
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > tEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A request of the UPnP library for an action of the test service.
class Request : public hxtest::ActionRequest
{
public:
    Request(const char* sAction, const std::string& sArguments)
        : ActionRequest(impltest::kServiceId, sAction, Document(sAction, "urn:x:service:Test:1", sArguments).c_str())
    {
    }
    // The text of the output argument JobID; "" when the answer has none.
    std::string JobID()
    {
        IXML_Document* pResult = UpnpActionRequest_get_ActionResult(m_pRequest);
        IXML_NodeList* pList = pResult ? ixmlDocument_getElementsByTagName(pResult, "JobID") : nullptr;
        IXML_Node* pNode = pList ? ixmlNodeList_item(pList, 0) : nullptr;
        IXML_Node* pText = pNode ? ixmlNode_getFirstChild(pNode) : nullptr;
        std::string s = pText && ixmlNode_getNodeValue(pText) ? ixmlNode_getNodeValue(pText) : "";
        if (pList)
            ixmlNodeList_free(pList);
        return s;
    }
};

// The engine's own job loop on a thread of the test, stopped (and joined) when it goes.
class JobLoop
{
public:
    explicit JobLoop(HX::JobHandler_Hubrix* pEngine) : m_pEngine(pEngine)
    {
        m_thread = std::thread([pEngine] { pEngine->nsJobHandler::JobHandler::Run(); });
    }
    ~JobLoop()
    {
        m_pEngine->m_bQuit_set(true, "test over");
        m_pEngine->WakeUp();
        m_thread.join();
    }

private:
    HX::JobHandler_Hubrix* m_pEngine;
    std::thread m_thread;
};

// What a generated function records of its settings: "name=value;" in name order.
const char kSettingsText[] =
    "local function settings_text(t) local k = {} for n in pairs(t or {}) do k[#k + 1] = n end table.sort(k) "
    "local s = '' for _, n in ipairs(k) do s = s .. n .. '=' .. t[n] .. ';' end return s end\n";

class LuaJobTest : public ImplTest
{
protected:
    void SetUp() override
    {
        ImplTest::SetUp();
        KolderClock::Freeze(kT0);
    }

    // Parses sActions as the test implementation and makes its Lua device 12's Lua side.
    void Install(const std::string& sActions)
    {
        WriteFile("I_Jobs.xml", ImplFile(std::string("<functions>runs = {}\n") + kSettingsText + "</functions>", sActions));
        m_pImpl = Impl("I_Jobs.xml");
        ASSERT_TRUE(m_pImpl->Parse());
        const std::string sCode = Generate(m_pImpl);
        ASSERT_TRUE(LuacAccepts(sCode));
        ASSERT_TRUE(InstallLua(sCode));
    }

    HX::ImplAction* Action(const char* sName)
    {
        HX::ImplService* pService = m_pImpl->m_hxc_ImplService_Find(m_pService, false);
        return pService ? static_cast<HX::ImplAction*>(pService->m_hxc_ImplAction.GetString(sName)) : nullptr;
    }

    // Runs the action sName as a client would; returns the request for its answer.
    void Handle(const char* sName, Request& request)
    {
        HX::ImplAction* pAction = Action(sName);
        ASSERT_NE(pAction, nullptr) << sName;
        HX::UPnPActionWrapper wrapper(request.m_pRequest, m_pEngine.get());
        pAction->HandleActionRequest(m_pDevice12, &wrapper, nullptr);
    }

    // Queues a Lua job of the action sName (without arguments); its id.
    int Queue(const char* sName)
    {
        auto* pJob = new HX::Lua_Job(m_pEngine.get(), "", "", m_pDevice12, nullptr, Action(sName));
        const int iJobID = pJob->m_iJobID;
        m_pEngine->AddJob(pJob, false, false);
        return iJobID;
    }

    int Status(int iJobID)
    {
        Job::JobStatus e = Job::JOBSTATUS_PENDINGDATA;
        if (!m_pEngine->JobStatusByID(iJobID, &e))
            return 100;
        return int(e);
    }

    // The count of runs of the action's job function that Lua recorded.
    std::string Runs(const char* sName) { return Eval12(std::string("runs.") + sName + " or 0"); }

    // Lets the loop make one whole pass at the current time: a job queued behind the others runs.
    void OnePass()
    {
        const int iProbe = Queue("Probe");
        ASSERT_TRUE(Eventually([&] { return Status(iProbe) == Job::JOBSTATUS_SUCCESSFUL; }));
    }

    HX::HxImplementation* m_pImpl = nullptr;
};

// A job function that counts its runs before its body.
std::string CountingJob(const char* sName, const std::string& sBody)
{
    return "<job>runs." + std::string(sName) + " = (runs." + sName + " or 0) + 1 " + sBody + "</job>";
}

TEST_F(LuaJobTest, ArgumentsUpToTheFirstEmptyOneReachRunAndJob)
{
    Install(ImplTest::Action("Go", "<run>run_seen = settings_text(hxl_settings) return true</run>"
                                   "<job>job_seen = settings_text(hxl_settings) return 4</job>") +
            ImplTest::Action("Probe", "<job>return 4</job>"));
    Request request("Go", "<A>1</A><B></B><C>3</C>");
    Handle("Go", request);
    EXPECT_EQ(request.ErrCode(), 0);
    EXPECT_EQ(Eval12("run_seen"), "A=1;");
    // Run first, then the JobID; the job itself runs later, on the loop.
    const std::string sJobID = request.JobID();
    ASSERT_FALSE(sJobID.empty());
    EXPECT_EQ(Eval12("job_seen"), "nil");
    JobLoop loop(m_pEngine.get());
    ASSERT_TRUE(Eventually([&] { return Status(std::stoi(sJobID)) == Job::JOBSTATUS_SUCCESSFUL; }));
    EXPECT_EQ(Eval12("job_seen"), "A=1;");
}

TEST_F(LuaJobTest, RunFailingStopsTheAction)
{
    const std::string sJob = "<job>job_ran = true return 4</job>";
    Install(ImplTest::Action("Go", "<run>return false, 'Lamp is unplugged'</run>" + sJob) +
            ImplTest::Action("Stop", "<run>return false</run>" + sJob) +
            ImplTest::Action("Wait", "<run>return false, string.rep('x', 300)</run>" + sJob) +
            ImplTest::Action("Only", "<run>error('boom')</run>" + sJob));
    struct Case
    {
        const char* sAction;
        int iCode;
        std::string sText;
        bool bJob;
    } cases[] = {
        {"Go", 501, "Lamp is unplugged", false},
        {"Stop", 501, "Action failed", false},
        {"Wait", 501, std::string(179, 'x'), false},
        // A Lua error in run is only logged: the action goes on.
        {"Only", 0, "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sAction);
        Request request(c.sAction, "<A>1</A>");
        Handle(c.sAction, request);
        EXPECT_EQ(request.ErrCode(), c.iCode);
        if (c.iCode)
        {
            EXPECT_EQ(request.ErrStr(), c.sText);
        }
        EXPECT_EQ(!request.JobID().empty(), c.bJob);
    }
    KolderLock lock(&m_pEngine->m_ThreadMutex, __FILE__, __LINE__);
    EXPECT_EQ(m_pEngine->m_listJob_get().size(), 1u);
}

TEST_F(LuaJobTest, OnlyAJobAnswersAtOnceAndRunsLater)
{
    Install(ImplTest::Action("Go", CountingJob("Go", "return 4") + "<jobname>Going</jobname><icon>go.png</icon>"));
    Request request("Go", "");
    Handle("Go", request);
    const std::string sJobID = request.JobID();
    ASSERT_FALSE(sJobID.empty());
    const int iJobID = std::stoi(sJobID);
    {
        KolderLock lock(&m_pEngine->m_ThreadMutex, __FILE__, __LINE__);
        Job* pJob = m_pEngine->FindJob(iJobID);
        ASSERT_NE(pJob, nullptr);
        EXPECT_EQ(pJob->m_sName, "Going");
        EXPECT_EQ(pJob->m_sKey, "go.png");
        EXPECT_EQ(pJob->m_pDevice_Basic, m_pDevice12->m_pDevice_Basic);
        EXPECT_EQ(pJob->GetType(), "Lua_Job");
    }
    EXPECT_EQ(Runs("Go"), "0");
    JobLoop loop(m_pEngine.get());
    ASSERT_TRUE(Eventually([&] { return Status(iJobID) == Job::JOBSTATUS_SUCCESSFUL; }));
    EXPECT_EQ(Runs("Go"), "1");
}

// Jobs whose function gives one result and that are then left alone by the loop.
struct OnceCase
{
    const char* sAction;
    const char* sBody;
    int iStatus;
    const char* sLine;  // a level-1 line expected (null: none)
};

const OnceCase kOnceCases[] = {
    {"Nothing", "return", Job::JOBSTATUS_SUCCESSFUL, nullptr},
    {"Done", "return 4", Job::JOBSTATUS_SUCCESSFUL, nullptr},
    {"Failed", "return 2", Job::JOBSTATUS_FAILED, nullptr},
    {"Aborted", "return 3", Job::JOBSTATUS_ABORTED, nullptr},
    {"Running", "return 1", Job::JOBSTATUS_RUNNING, nullptr},
    {"Never", "return -1", -1, nullptr},
    {"Requeue", "return 6, 3600", Job::JOBSTATUS_QUEUED, nullptr},  // 6 is ignored, the seconds apply
    {"Broken", "error('boom')", Job::JOBSTATUS_FAILED, "Lua_Job::Run job#"},
};

TEST_F(LuaJobTest, JobResultsMoveTheJob)
{
    std::string sActions;
    std::vector<std::string> names;
    for (const OnceCase& c : kOnceCases)
        names.push_back(c.sAction);
    names.push_back("Probe");
    m_pService = AddService("urn:x:serviceId:Jobs1", "S_Jobs.xml", names);
    for (const OnceCase& c : kOnceCases)
        sActions += ImplTest::Action(c.sAction, CountingJob(c.sAction, c.sBody), "urn:x:serviceId:Jobs1");
    sActions += ImplTest::Action("Probe", "<job>return 4</job>", "urn:x:serviceId:Jobs1");
    Install(sActions);

    JobLoop loop(m_pEngine.get());
    for (const OnceCase& c : kOnceCases)
    {
        SCOPED_TRACE(c.sAction);
        const int iJobID = Queue(c.sAction);
        ASSERT_TRUE(Eventually([&] { return Runs(c.sAction) != "0"; }));
        OnePass();
        EXPECT_EQ(Status(iJobID), c.iStatus);
        EXPECT_EQ(Runs(c.sAction), "1");
        if (c.sLine)
        {
            EXPECT_EQ(LinesWith(std::string(c.sLine) + std::to_string(iJobID)).size(), 1u);
        }
    }
    EXPECT_EQ(LinesWith("Lua_Job::Run job#").size(), 1u);
}

TEST_F(LuaJobTest, RunAgainAfterSeconds)
{
    Install(ImplTest::Action("Go", CountingJob("Go", "if runs.Go == 1 then return 0, 30 end return 4")) +
            ImplTest::Action("Probe", "<job>return 4</job>"));
    JobLoop loop(m_pEngine.get());
    const int iJobID = Queue("Go");
    ASSERT_TRUE(Eventually([&] { return Runs("Go") == "1"; }));
    // The run counts itself before it returns its delay: let it finish on the clock it started on.
    OnePass();
    KolderClock::Advance(29000);
    OnePass();
    EXPECT_EQ(Status(iJobID), Job::JOBSTATUS_QUEUED);
    EXPECT_EQ(Runs("Go"), "1");
    KolderClock::Advance(1000);
    ASSERT_TRUE(Eventually([&] { return Status(iJobID) == Job::JOBSTATUS_SUCCESSFUL; }));
    EXPECT_EQ(Runs("Go"), "2");
}

TEST_F(LuaJobTest, WaitingWithoutDataFailsAtTheDeadline)
{
    Install(ImplTest::Action("Wait", CountingJob("Wait", "return 5, 10") + "<timeout>timeout_ran = true</timeout>") +
            ImplTest::Action("Probe", "<job>return 4</job>"));
    JobLoop loop(m_pEngine.get());
    const int iJobID = Queue("Wait");
    ASSERT_TRUE(Eventually([&] { return Status(iJobID) == Job::JOBSTATUS_WAITING; }));
    KolderClock::Advance(9000);
    OnePass();
    EXPECT_EQ(Status(iJobID), Job::JOBSTATUS_WAITING);
    KolderClock::Advance(1000);
    ASSERT_TRUE(Eventually([&] { return Status(iJobID) == Job::JOBSTATUS_FAILED; }));
    EXPECT_EQ(LinesWith("Lua_Job::ReturnMessageNotReceived job#" + std::to_string(iJobID)).size(), 1u);
    EXPECT_EQ(Eval12("timeout_ran"), "nil");
    EXPECT_EQ(Runs("Wait"), "1");
}

TEST_F(LuaJobTest, WaitingJobTakesDataThroughItsIncomingFunction)
{
    Install(ImplTest::Action("Wait", CountingJob("Wait", "return 5, 10") +
                                         "<incoming>got = (got or '') .. hxl_data "
                                         "if hxl_data == 'done' then return 4, nil, true end "
                                         "return 5, 10, false</incoming>") +
            ImplTest::Action("Probe", "<job>return 4</job>"));
    JobLoop loop(m_pEngine.get());
    const int iJobID = Queue("Wait");
    ASSERT_TRUE(Eventually([&] { return Status(iJobID) == Job::JOBSTATUS_WAITING; }));

    // The port thread offers data under the handler's job lock.
    KolderLock lock(&m_pEngine->m_ThreadMutex, __FILE__, __LINE__);
    auto* pJob = static_cast<HX::Lua_Job*>(m_pEngine->FindJob(iJobID));
    ASSERT_NE(pJob, nullptr);
    EXPECT_EQ(pJob->GetType(), "Lua_Job");
    EXPECT_FALSE(pJob->IncomingData(0, "other", 5));  // passed on
    EXPECT_EQ(int(pJob->m_eJobStatus), Job::JOBSTATUS_WAITING);
    EXPECT_TRUE(pJob->IncomingData(0, "done", 4));
    EXPECT_EQ(int(pJob->m_eJobStatus), Job::JOBSTATUS_SUCCESSFUL);
    // A finished job takes nothing more.
    EXPECT_FALSE(pJob->IncomingData(0, "done", 4));
    lock.Release();
    EXPECT_EQ(Eval12("got"), "otherdone");
}

TEST_F(LuaJobTest, NothingToDoWithoutActionOrLua)
{
    Install(ImplTest::Action("Probe", "<job>return 4</job>"));
    JobLoop loop(m_pEngine.get());
    auto* pNoAction = new HX::Lua_Job(m_pEngine.get(), "", "", m_pDevice12, nullptr, nullptr);
    const int iNoAction = pNoAction->m_iJobID;
    m_pEngine->AddJob(pNoAction, false, false);
    // Device 2 has no Lua side of its own.
    auto* pDevice2 = new HX::Device_Hubrix(m_pUserData->m_hxc_Device_Basic_Find(2));
    m_pEngine->m_hxc_Device_Hubrix.Assign(pDevice2, 2, "uuid:two", false, 0);
    auto* pNoLua = new HX::Lua_Job(m_pEngine.get(), "", "", pDevice2, nullptr, Action("Probe"));
    const int iNoLua = pNoLua->m_iJobID;
    EXPECT_EQ(pNoLua->m_pLuaInterface, nullptr);
    m_pEngine->AddJob(pNoLua, false, false);
    for (int iJobID : {iNoAction, iNoLua})
    {
        ASSERT_TRUE(Eventually([&] { return Status(iJobID) == Job::JOBSTATUS_FAILED; }));
        EXPECT_EQ(LinesWith("job#" + std::to_string(iJobID)).empty(), false);
    }
    EXPECT_EQ(LinesWith("nothing to do").size(), 2u);
}

TEST_F(LuaJobTest, JobWatchesSeeTheType)
{
    Install(ImplTest::Action("Go", "<job>return 4</job>"));
    Define(*m_pInterface12->m_pLuaInterface, "types = '' function watch(job) types = types .. job.type .. ';' end");
    m_pEngine->RegisterWatch(12, m_pInterface12->m_pLuaInterface, "watch");
    JobLoop loop(m_pEngine.get());
    const int iJobID = Queue("Go");
    ASSERT_TRUE(Eventually([&] { return Status(iJobID) == Job::JOBSTATUS_SUCCESSFUL; }));
    // Every event (added, then the status change) names the type.
    ASSERT_TRUE(Eventually(
        [&] { return Eval12("(#types >= 16 and types:gsub('Lua_Job;', '') == '') and 'yes' or types") == "yes"; }))
        << Eval12("types");
}

const char kTakeAll[] = "<incoming>got = (got or '') .. '%s' .. hxl_data .. ';' return 4, nil, true</incoming>";

std::string TakingAction(const char* sName)
{
    char s[256];
    snprintf(s, sizeof(s), kTakeAll, sName);
    return ImplTest::Action(sName, CountingJob(sName, "return 5, 10") + s);
}

TEST_F(LuaJobTest, PortDataGoesToTheWaitingJobsInQueueOrder)
{
    Install(TakingAction("Wait") + TakingAction("Stop") + ImplTest::Action("Probe", "<job>return 4</job>"));
    JobLoop loop(m_pEngine.get());
    const int iA = Queue("Wait");
    const int iB = Queue("Stop");
    ASSERT_TRUE(Eventually([&] { return Status(iA) == Job::JOBSTATUS_WAITING && Status(iB) == Job::JOBSTATUS_WAITING; }));
    m_pDevice12->IncomingData(nullptr, "m1", 2);
    EXPECT_EQ(Eval12("got"), "Waitm1;");
    EXPECT_EQ(Status(iA), Job::JOBSTATUS_SUCCESSFUL);
    m_pDevice12->IncomingData(nullptr, "m2", 2);
    EXPECT_EQ(Eval12("got"), "Waitm1;Stopm2;");
    EXPECT_EQ(Status(iB), Job::JOBSTATUS_SUCCESSFUL);
}

TEST_F(LuaJobTest, PortDataWaitsForLuaWithoutHoldingTheJobLock)
{
    Install(TakingAction("Wait") + ImplTest::Action("Probe", "<job>return 4</job>"));
    JobLoop loop(m_pEngine.get());
    const int iA = Queue("Wait");
    ASSERT_TRUE(Eventually([&] { return Status(iA) == Job::JOBSTATUS_WAITING; }));
    // Another thread is inside the device's Lua (an action) and queues a job meanwhile; the
    // port's delivery waits for Lua. Were the job lock held for that wait, neither could go on.
    std::atomic<bool> bDelivered{false};
    std::thread port;
    {
        KolderLock lua(&m_pInterface12->m_pLuaInterface->m_mutexLua, __FILE__, __LINE__);
        port = std::thread([&] {
            m_pDevice12->IncomingData(nullptr, "late", 4);
            bDelivered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int iProbe = Queue("Probe");
        EXPECT_NE(iProbe, 0);
        EXPECT_FALSE(bDelivered);
    }
    port.join();
    EXPECT_TRUE(bDelivered);
    EXPECT_EQ(Eval12("got"), "Waitlate;");
}
}  // namespace

// The status and data requests: "status" with its long poll, "sdata", "sud", "static",
// "objectget" and "jobstatus".
//
// Clients poll these every few seconds, so the delta forms send only what changed after the data
// version the client last saw. A long poll holds its web-server worker while it waits on the
// "Variable" condition (released meanwhile); its time-out is capped so that clients cannot hold
// workers without end, and the worker is parked meanwhile, as it is while a MinimumDelay runs, so
// waiting polls never keep other requests from a worker.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Devices/ForeignQueloSlaveDevice.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/JsonPtr.h"
#include "Job.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "UserData/RAServerSync.h"
#include "UserData/Scene.h"
#include "UserData/SecretSwap.h"
#include "UserData/UserData.h"
#include "WakeSignal.h"
#include "Web/JsonXmlConversion.h"
#include "Engine/RequestAnswer.h"
#include "Engine/RequestParameters.h"
#include "Web/SharedAnswers.h"
#include "Web/mongoose.h"
#include "ZWave/ZWave.h"

namespace
{
// The longest wait a client's Timeout may ask for, in seconds; a MinimumDelay is held to the same.
const int kMaxLongPollSeconds = 60;
const int kMaxMinimumDelayMs = kMaxLongPollSeconds * 1000;

// The parameter's number (decimal, clamped to the int range instead of wrapping), 0 when absent.
int BoundedParameter(HX::hxc* pParameters, const char* sName)
{
    const char* s = HX::Parameter(pParameters, sName);
    return s ? StringUtils::BoundedInt(s) : 0;
}

// Parks the calling web-server worker for the life of the object (nothing on other threads).
class ParkedWorker
{
public:
    ParkedWorker() : m_bParked(mg_park(1) == 1) {}
    ~ParkedWorker()
    {
        if (m_bParked)
            mg_park(0);
    }
    ParkedWorker(const ParkedWorker&) = delete;
    ParkedWorker& operator=(const ParkedWorker&) = delete;

private:
    bool m_bParked;
};

// A client's long-poll time-out in seconds, capped; 0 or less means no wait.
int CappedTimeout(int iSeconds)
{
    return std::min(iSeconds, kMaxLongPollSeconds);
}

// The monotonic millisecond a client's MinimumDelay (capped) ends at; 0 for none.
uint64_t EarliestAnswer(int iMinimumDelay)
{
    if (iMinimumDelay <= 0)
        return 0;
    return KolderClock::Milliseconds() + uint64_t(std::min(iMinimumDelay, kMaxMinimumDelayMs));
}

// Waits until the monotonic millisecond iEarliest (0: none), in short steps so that a stop of
// the engine (bQuit) is not held up by a client that asked to wait. The worker is parked like a
// long poll meanwhile: clients asking for delayed answers never keep other requests from a worker.
void SleepUntil(uint64_t iEarliest, const std::atomic<bool>& bQuit)
{
    if (!iEarliest || KolderClock::Milliseconds() >= iEarliest)
        return;
    ParkedWorker parked;
    while (!bQuit)
    {
        uint64_t iNow = KolderClock::Milliseconds();
        if (iNow >= iEarliest)
            return;
        Sleep(int(std::min<uint64_t>(iEarliest - iNow, 100)));
    }
}

// Answers the document as XML when the client asked for exactly "xml", else as JSON. Secret
// values go out as "***" (the caller holds "Variable" when the document belongs to the user data).
// The JSON text is written straight from the tree, which stays untouched.
void AnswerJson(json_object* pRoot, char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (sAnswerType == "xml")
    {
        HX::SecretSwap masked(pRoot);
        AnswerJsonOrXml(pRoot, pAnswer, iAnswerLength, sAnswerType);
        return;
    }
    std::string sText;
    sText.reserve(4096);
    HX::SecretSwap::AppendClientJson(pRoot, sText);
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText.data(), sText.size(), "json");
}

// True when Device_Basic::AddState (since iVersion, with jobs) would list no state and count no
// job, and the device's job and message versions are older than iVersion: the status answer
// drops such a device, so it is not built at all. Read under "Variable", nothing is allocated.
// A device with any job that is not superseded takes the full path. bCurrent: iVersion is the
// current variables version or newer, so no variable changed after it (each change takes a new
// current version) and the variables need not be visited.
bool UnchangedSince(const HX::Device_Basic* pDevice, int iVersion, bool bCurrent)
{
    if (iVersion == 0 || int(pDevice->m_iDataVersion_WithJobs) >= iVersion ||
        int(pDevice->m_iDataVersion_Messages) >= iVersion)
        return false;
    if (pDevice->m_pForeignQueloSlaveDevice && iVersion < pDevice->m_pForeignQueloSlaveDevice->m_iDataVersion)
        return false;
    for (int i = 0; i < pDevice->m_hxc_Job.m_iCount; ++i)
    {
        auto* pJob = static_cast<const nsJobHandler::Job*>(pDevice->m_hxc_Job.m_pPointers[i]);
        if (pJob && !pJob->m_bSuperceded)
            return false;
    }
    if (bCurrent)
        return true;
    for (int i = 0; i < pDevice->m_hxc_Device_Service.m_iCount; ++i)
    {
        auto* pService = static_cast<const HX::Device_Service*>(pDevice->m_hxc_Device_Service.m_pPointers[i]);
        if (!pService)
            continue;
        for (int j = 0; j < pService->m_hxc_Device_Variable.m_iCount; ++j)
        {
            auto* pVariable = static_cast<const HX::Device_Variable*>(pService->m_hxc_Device_Variable.m_pPointers[j]);
            if (pVariable && !pVariable->m_sName.empty() && pVariable->m_sValue && pVariable->m_iDataVersion > iVersion)
                return false;
        }
    }
    return true;
}

// The same for HX::Scene::AddState: no job at all, and both of the scene's versions older.
bool UnchangedSince(const HX::Scene* pScene, int iVersion)
{
    if (iVersion == 0 || int(pScene->m_iDataVersion) >= iVersion || int(pScene->m_iDataVersion_WithJobs) >= iVersion)
        return false;
    for (int i = 0; i < pScene->m_hxc_Job.m_iCount; ++i)
    {
        if (pScene->m_hxc_Job.m_pPointers[i])
            return false;
    }
    return true;
}

void AddInt(json_object* pObject, const char* sName, int iValue)
{
    json_object_object_add(pObject, sName, json_object_new_int(iValue));
}

// The builds that concurrent requests of one form share. Never destroyed: a worker may still be
// answering while the process runs its exit destructors.
HX::SharedAnswers& Shared()
{
    static HX::SharedAnswers* s = new HX::SharedAnswers;
    return *s;
}

// Everything a status or data answer depends on besides the engine's state: the handler's form
// (with the version the handler answers since), the answer type asked for and every parameter, as
// the handlers read them (texts up to their end).
std::string FormKey(const char* sForm, const std::string& sAnswerType, HX::hxc* pParameters)
{
    std::string sKey = sForm;
    sKey += '\0';
    sKey += sAnswerType;
    for (int i = 0; pParameters && i < pParameters->m_iCount; ++i)
    {
        const char* sValue = static_cast<const char*>(pParameters->m_pPointers[i]);
        if (!sValue)
            continue;
        const char* sName = pParameters->m_pszNames[i];
        sKey += '\0';
        sKey += sName ? sName : "";
        sKey += '\0';
        sKey += sValue;
    }
    return sKey;
}

// A handler's build: fills the answer as a handler does and returns its result.
using BuildAnswer = std::function<int(char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)>;

// Answers with a build shared by the concurrent requests of the same form (see SharedAnswers)
// when the calling thread may share, else with a build of its own.
int AnswerShared(const char* sForm, HX::hxc* pParameters, char*& pAnswer, int& iAnswerLength,
                 std::string& sAnswerType, const BuildAnswer& fnBuild)
{
    if (!HX::SharedAnswers::MayShare())
        return fnBuild(pAnswer, iAnswerLength, sAnswerType);
    const std::string sTypeAsked = sAnswerType;
    auto pShared = Shared().Get(FormKey(sForm, sTypeAsked, pParameters), [&] {
        HX::SharedAnswers::Answer answer;
        char* pText = nullptr;
        int iLength = 0;
        answer.sType = sTypeAsked;
        answer.iResult = fnBuild(pText, iLength, answer.sType);
        if (pText)
        {
            answer.bText = true;
            answer.sText.assign(pText, size_t(std::max(iLength, 0)));
            free(pText);
        }
        return answer;
    });
    sAnswerType = pShared->sType;
    if (pShared->bText)
        HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, pShared->sText.data(), pShared->sText.size(),
                             nullptr);
    return pShared->iResult;
}
// The pairing state of each protocol that has one, as the status answer lists it.
json_object* PairingJson(const std::map<int, HX::PairingStatus>& mapPairingStatus)
{
    json_object* pPairing = json_object_new_array();
    for (const auto& entry : mapPairingStatus)
    {
        const HX::PairingStatus& status = entry.second;
        json_object* pRecord = json_object_new_object();
        AddInt(pRecord, "Protocol", entry.first);
        AddInt(pRecord, "Add", status.m_bAdd ? 1 : 0);
        AddInt(pRecord, "Job", status.m_iJob);
        AddInt(pRecord, "Status", status.m_iStatus);
        AddInt(pRecord, "Added", status.m_iAdded);
        AddInt(pRecord, "Removed", status.m_iRemoved);
        json_object_object_add(pRecord, "Time", json_object_new_int64(int64_t(status.m_tTime)));
        if (!status.m_mapDevices.empty())
        {
            json_object* pList = json_object_new_array();
            for (const auto& device : status.m_mapDevices)
            {
                json_object* pDevice = json_object_new_object();
                AddInt(pDevice, "DeviceID", device.first);
                AddInt(pDevice, "Status", device.second.m_iStatus);
                AddInt(pDevice, "PK_KitDevice", device.second.m_iPK_KitDevice);
                json_object_array_add(pList, pDevice);
            }
            json_object_object_add(pRecord, "Devices", pList);
        }
        json_object_array_add(pPairing, pRecord);
    }
    return pPairing;
}

// The members every form of the status answer ends with: the versions, the clock, the house
// mode, pairing, the device counts, alerts and the Z-Wave network's state.
void AddStatusCommon(HX::JobHandler_Hubrix& hx, json_object* p, int iReportVersion, int iClientVersion)
{
    HX::UserData* pUserData = hx.m_pUserData;
    AddInt(p, "Using_2G", pUserData->m_bUsing_2G_get() ? 1 : 0);
    AddInt(p, "LoadTime", pUserData->m_tLoadTime);
    AddInt(p, "DataVersion", iReportVersion);
    AddInt(p, "UserData_DataVersion", pUserData->m_iDataVersion_UserData);
    const time_t tNow = KolderClock::Now();
    json_object_object_add(p, "TimeStamp", json_object_new_int64(int64_t(tNow)));
    AddInt(p, "Mode", pUserData->m_cHouseMode);
    if (!hx.m_mapPairingStatus.empty())
        json_object_object_add(p, "Pairing", PairingJson(hx.m_mapPairingStatus));
    AddInt(p, "lights_on", hx.m_iLightsOn);
    AddInt(p, "lights_off", hx.m_iLightsOff);
    AddInt(p, "doors_locked", hx.m_iDoorsLocked);
    AddInt(p, "doors_unlocked", hx.m_iDoorsUnlocked);
    AddInt(p, "sensors_tripped", hx.m_iSensorsTripped);
    AddInt(p, "sensors_not_tripped", hx.m_iSensorsNotTripped);
    AddInt(p, "failed_devices", hx.m_iFailedDevices);
    AddInt(p, "visible_devices", hx.m_iVisibleDevices);
    AddInt(p, "partitions_active", hx.m_iPartitionsActive);
    AddInt(p, "partitions_notactive", hx.m_iPartitionsNotActive);
    if (hx.m_pRAServerSync)
        hx.m_pRAServerSync->AddAlertsToStatus(p, iClientVersion);
    if (hx.m_pZWave)
        AddInt(p, "ZWaveStatus", hx.m_pZWave->NetworkStatus());
    struct tm local;
    localtime_r(&tNow, &local);
    char sLocalTime[64];
    snprintf(sLocalTime, sizeof(sLocalTime), "%04d-%02d-%02d %02d:%02d:%02d %s", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, hx.m_bNight ? "N" : "D");
    json_object_object_add(p, "LocalTime", json_object_new_string(sLocalTime));
}

// The status of one device, by number or UDN ("Bad Device" when neither finds one).
int AnswerDeviceStatus(HX::JobHandler_Hubrix& hx, int iDeviceNum, const char* sUDN, int iClientVersion,
                       char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    const int iReportVersion = hx.m_pUserData->m_iDataVersion_Variables;
    HX::JsonPtr pRoot(json_object_new_object());
    {
        // The single-device form reads the model under "Variable", so that a device being
        // deleted or re-parented meanwhile is never half seen.
        KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
        HX::Device_Hubrix* pDevice = nullptr;
        if (iDeviceNum != 0)
            pDevice = hx.m_hxc_Device_Hubrix_Find(iDeviceNum);
        if (!pDevice && sUDN)
            pDevice = hx.m_hxc_Device_Hubrix_ByUDN(sUDN);
        if (!pDevice || !pDevice->m_pDevice_Basic)
        {
            HX::JobHandler_Hubrix::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "Bad Device", "text");
            return 1;
        }
        json_object* pDevice_Json = json_object_new_object();
        pDevice->m_pDevice_Basic->AddState(pDevice_Json, iClientVersion, true);
        std::string sName = "Device_Num_" + std::to_string(pDevice->m_pDevice_Basic->m_iDevice_Num);
        json_object_object_add(pRoot.get(), sName.c_str(), pDevice_Json);
    }
    AddStatusCommon(hx, pRoot.get(), iReportVersion, iClientVersion);
    AnswerJson(pRoot.get(), pAnswer, iAnswerLength, sAnswerType);
    return 1;
}

// The long poll: a client that already has the current version waits up to iTimeout seconds
// for the next change. The others need no look at it here.
void WaitForChange(HX::JobHandler_Hubrix& hx, int iClientVersion, int iTimeout)
{
    if (iClientVersion == 0 || iTimeout <= 0)
        return;
    // A span on the millisecond clock: a wall clock set back meanwhile does not hold the client.
    const uint64_t iDeadline = KolderClock::Milliseconds() + uint64_t(iTimeout) * 1000;
    // Registered before the look at the version, so a change right after the look still wakes it.
    WakeSignal::Waiter waiter(hx.m_signalVariables);
    bool bCurrent;
    {
        KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
        bCurrent = iClientVersion == hx.m_pUserData->m_iDataVersion_Variables;
    }
    if (bCurrent)
    {
        // Woken by the next change without taking "Variable" again: the polls that one change
        // releases all go on at once and share one build of the answer.
        ParkedWorker parked;
        waiter.Wait(iDeadline);
    }
}

// The "startup" member: the system messages (expired ones are dropped on the way) and the
// start-up tasks still to show. The caller holds "Variable".
json_object* StartupJson(HX::JobHandler_Hubrix& hx)
{
    const time_t tNow = KolderClock::Now();
    json_object* pStartup = json_object_new_object();
    json_object* pTasks = json_object_new_array();
    for (int i = 0; i < hx.m_hxc_System_Message.m_iCount; ++i)
    {
        auto* pMessage = static_cast<HX::System_Message*>(hx.m_hxc_System_Message.m_pPointers[i]);
        if (!pMessage)
            continue;
        if (pMessage->Expired(tNow))
        {
            hx.m_hxc_System_Message.RemoveSlot(i);
            delete pMessage;
            continue;
        }
        json_object* pTask = json_object_new_object();
        AddInt(pTask, "id", i);
        AddInt(pTask, "status", pMessage->m_iJobStatus);
        json_object_object_add(pTask, "type", json_object_new_string(pMessage->m_szTag ? pMessage->m_szTag : ""));
        if (pMessage->m_szText)
            json_object_object_add(pTask, "comments", json_object_new_string(pMessage->m_szText));
        json_object_array_add(pTasks, pTask);
    }
    const int iMessageSlots = hx.m_hxc_System_Message.m_iCount;
    const HX::hxc& tasks = hx.m_hxc_StartupTasks;
    for (int i = 0; i < tasks.m_iCount; ++i)
    {
        const char* sText = static_cast<const char*>(tasks.m_pPointers[i]);
        if (!sText || tasks.m_piKeys[i] == 4)
            continue;
        json_object* pTask = json_object_new_object();
        AddInt(pTask, "id", iMessageSlots + i);
        AddInt(pTask, "status", tasks.m_piKeys[i]);
        const char* sName = tasks.m_pszNames[i];
        json_object_object_add(pTask, "type", json_object_new_string(sName ? sName : ""));
        if (*sText)
            json_object_object_add(pTask, "comments", json_object_new_string(sText));
        json_object_array_add(pTasks, pTask);
    }
    json_object_object_add(pStartup, "tasks", pTasks);
    return pStartup;
}

// Adds pList to pRoot as sName when it holds anything, else frees it.
void AddListIfAny(json_object* pRoot, const char* sName, json_object* pList)
{
    if (json_object_array_length(pList) > 0)
        json_object_object_add(pRoot, sName, pList);
    else
        json_object_put(pList);
}

// The devices that changed after iClientVersion (all of them for 0), with what changed. The caller
// holds "Variable".
json_object* ChangedDevicesJson(HX::JobHandler_Hubrix& hx, int iClientVersion, bool bSkipForeign)
{
    const bool bCurrent = iClientVersion >= hx.m_pUserData->m_iDataVersion_Variables;
    json_object* pDevices = json_object_new_array();
    for (int i = 0; i < hx.m_hxc_Device_Hubrix.m_iCount; ++i)
    {
        auto* pDevice_Hubrix = static_cast<HX::Device_Hubrix*>(hx.m_hxc_Device_Hubrix.m_pPointers[i]);
        HX::Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
        if (!pDevice || (bSkipForeign && pDevice->m_pForeignQueloSlaveDevice) ||
            UnchangedSince(pDevice, iClientVersion, bCurrent))
            continue;
        json_object* pDevice_Json = json_object_new_object();
        AddInt(pDevice_Json, "id", pDevice->m_iDevice_Num);
        int iAdded = pDevice->AddState(pDevice_Json, iClientVersion, true);
        if (iAdded <= 0 && iClientVersion != 0 && int(pDevice->m_iDataVersion_WithJobs) < iClientVersion &&
            int(pDevice->m_iDataVersion_Messages) < iClientVersion)
            json_object_put(pDevice_Json);
        else
            json_object_array_add(pDevices, pDevice_Json);
    }
    return pDevices;
}

// The scenes that changed after iClientVersion, the same way. The caller holds "Variable".
json_object* ChangedScenesJson(HX::UserData* pUserData, int iClientVersion)
{
    json_object* pScenes = json_object_new_array();
    for (int i = 0; i < pUserData->m_hxc_Scene.m_iCount; ++i)
    {
        auto* pScene = static_cast<HX::Scene*>(pUserData->m_hxc_Scene.m_pPointers[i]);
        if (!pScene || UnchangedSince(pScene, iClientVersion))
            continue;
        json_object* pScene_Json = json_object_new_object();
        AddInt(pScene_Json, "id", pScene->m_iScene_Num);
        int iAdded = pScene->AddState(pScene_Json, iClientVersion);
        if (iAdded <= 0 && iClientVersion != 0 && int(pScene->m_iDataVersion) < iClientVersion &&
            int(pScene->m_iDataVersion_WithJobs) < iClientVersion)
            json_object_put(pScene_Json);
        else
            json_object_array_add(pScenes, pScene_Json);
    }
    return pScenes;
}

// The whole status answer since iClientVersion. The version is read before the model, so an
// answer never claims a version whose change it does not show.
int BuildStatus(HX::JobHandler_Hubrix& hx, int iClientVersion, bool bSkipForeign, char*& pOut, int& iOutLength,
                std::string& sOutType)
{
    const int iReportVersion = hx.m_pUserData->m_iDataVersion_Variables;
    HX::JsonPtr pRoot(json_object_new_object());
    {
        KolderLock lock(&hx.m_mutexVariable, __FILE__, __LINE__);
        json_object_object_add(pRoot.get(), "startup", StartupJson(hx));
        AddListIfAny(pRoot.get(), "devices", ChangedDevicesJson(hx, iClientVersion, bSkipForeign));
        AddListIfAny(pRoot.get(), "scenes", ChangedScenesJson(hx.m_pUserData, iClientVersion));
    }
    AddStatusCommon(hx, pRoot.get(), iReportVersion, iClientVersion);
    AnswerJson(pRoot.get(), pOut, iOutLength, sOutType);
    return 1;
}
}  // namespace

namespace HX
{
int JobHandler_Hubrix::REQ_Status(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                  char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    int iClientVersion = BoundedParameter(pParameters, "DataVersion");
    const char* sLoadTime = Parameter(pParameters, "LoadTime");
    if (sLoadTime && StringUtils::BoundedInt(sLoadTime) != m_pUserData->m_tLoadTime)
        iClientVersion = 0;

    const char* sDeviceNum = Parameter(pParameters, "DeviceNum");
    const char* sUDN = Parameter(pParameters, "UDN");
    const int iDeviceNum = sDeviceNum ? StringUtils::BoundedInt(sDeviceNum) : 0;
    if (iDeviceNum != 0 || sUDN)
        return AnswerDeviceStatus(*this, iDeviceNum, sUDN, iClientVersion, pAnswer, iAnswerLength, sAnswerType);

    const uint64_t iEarliest = EarliestAnswer(BoundedParameter(pParameters, "MinimumDelay"));
    WaitForChange(*this, iClientVersion, CappedTimeout(BoundedParameter(pParameters, "Timeout")));
    SleepUntil(iEarliest, m_bQuit);
    if (m_bQuit)
    {
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "Exiting", "text");
        return 1;
    }

    const bool bSkipForeign = Parameter(pParameters, "SkipForeign") != nullptr;
    // Concurrent requests of one form share a build: the long polls that one change releases, and
    // clients polling with Timeout=0, which otherwise queue on "Variable" one build after another.
    return AnswerShared(("status since " + std::to_string(iClientVersion)).c_str(), pParameters, pAnswer,
                        iAnswerLength, sAnswerType, [&](char*& pOut, int& iOutLength, std::string& sOutType) {
                            return BuildStatus(*this, iClientVersion, bSkipForeign, pOut, iOutLength, sOutType);
                        });
}

int JobHandler_Hubrix::REQ_SData(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                 char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    auto* pLog = LoggerWrapper::GetInstance();
    auto NotReadyInto = [&](char*& pOut, int& iOutLength, std::string& sOutType) {
        if (sOutType == "xml")
            SetRequestAnswer(pOut, iOutLength, sOutType, "<root status=\"0\"/>", "xml");
        else
            SetRequestAnswer(pOut, iOutLength, sOutType, "{ \"status\": 0 }", "json");
        return 1;
    };
    auto NotReady = [&]() { return NotReadyInto(pAnswer, iAnswerLength, sAnswerType); };
    int iClientVersion = BoundedParameter(pParameters, "dataversion");
    const int iClientLoadTime = BoundedParameter(pParameters, "loadtime");
    if (!m_bUserDataReady || m_bQuit || !m_pUserData)
    {
        pLog->Write(10, "JobHandler_Hubrix::REQ_SData not ready %d/%d", int(m_bUserDataReady), int(m_bQuit));
        return NotReady();
    }
    const uint64_t iEarliest = EarliestAnswer(BoundedParameter(pParameters, "minimumdelay"));

    if (iClientLoadTime != m_pUserData->m_tLoadTime)
        iClientVersion = 0;
    else if (iClientVersion != 0)
    {
        const int iTimeout = CappedTimeout(BoundedParameter(pParameters, "timeout"));
        if (iTimeout > 0)
        {
            const uint64_t iDeadline = KolderClock::Milliseconds() + uint64_t(iTimeout) * 1000;
            // Registered before the first look, so a change right after a look still wakes it.
            WakeSignal::Waiter waiter(m_signalVariables);
            auto StillCurrent = [&] {
                KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
                return iClientVersion == m_pUserData->m_iDataVersion_Variables_Short &&
                       iClientLoadTime == m_pUserData->m_tLoadTime && !m_bQuit;
            };
            // Woken by every raise of the variables version; only a short-data change or a new
            // load ends the wait early.
            if (StillCurrent())
            {
                ParkedWorker parked;
                while (waiter.Wait(iDeadline) == 0 && StillCurrent())
                {
                }
            }
        }
    }

    if (iClientVersion == 0)
    {
        pLog->Write(10, "JobHandler_Hubrix::REQ_SData load time changed %d/%d/%d", iClientLoadTime,
                    m_pUserData->m_tLoadTime, iClientVersion);
        // Concurrent requests of the same form share one build (see SharedAnswers).
        return AnswerShared("sdata full", pParameters, pAnswer, iAnswerLength, sAnswerType,
                            [&](char*& pOut, int& iOutLength, std::string& sOutType) {
            KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
            json_object* pShort = m_pUserData->m_pJson_Short;
            if (!pShort)
                return NotReadyInto(pOut, iOutLength, sOutType);
            AddInt(pShort, "loadtime", m_pUserData->m_tLoadTime);
            AddInt(pShort, "dataversion", m_pUserData->m_iDataVersion_Variables_Short);
            AddInt(pShort, "state", m_iStatusState);
            json_object_object_add(pShort, "comment", json_object_new_string(m_szStatusText.c_str()));
            AnswerJson(pShort, pOut, iOutLength, sOutType);
            return 1;
        });
    }

    SleepUntil(iEarliest, m_bQuit);
    if (m_bQuit)
    {
        pLog->Write(10, "JobHandler_Hubrix::REQ_SData quit");
        return NotReady();
    }

    return AnswerShared(("sdata since " + std::to_string(iClientVersion)).c_str(), pParameters, pAnswer,
                        iAnswerLength, sAnswerType, [&](char*& pOut, int& iOutLength, std::string& sOutType) {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        JsonPtr pRoot(json_object_new_object());
        json_object* p = pRoot.get();
        AddInt(p, "full", 0);
        AddInt(p, "loadtime", m_pUserData->m_tLoadTime);
        AddInt(p, "dataversion", m_pUserData->m_iDataVersion_Variables_Short);
        AddInt(p, "Using_2G", m_pUserData->m_bUsing_2G_get() ? 1 : 0);
        if (m_iStatusDataVersion > iClientVersion)
        {
            AddInt(p, "state", m_iStatusState);
            json_object_object_add(p, "comment", json_object_new_string(m_szStatusText.c_str()));
        }
        // Every member but the ones named, each value as its text: clients compare texts.
        auto Changes = [](json_object* pShort, const char* sSkip1, const char* sSkip2) {
            json_object* pChange = json_object_new_object();
            json_object_object_foreach(pShort, sKey, pValue)
            {
                if (strcmp(sKey, sSkip1) == 0 || (sSkip2 && strcmp(sKey, sSkip2) == 0))
                    continue;
                const char* sValue = pValue ? json_object_get_string(pValue) : "";
                json_object_object_add(pChange, sKey, json_object_new_string(sValue ? sValue : ""));
            }
            return pChange;
        };
        json_object* pScenes = json_object_new_array();
        for (int i = 0; i < m_pUserData->m_hxc_Scene.m_iCount; ++i)
        {
            auto* pScene = static_cast<Scene*>(m_pUserData->m_hxc_Scene.m_pPointers[i]);
            if (pScene && pScene->m_pJson_ShortData && int(pScene->m_iDataVersion_Short) > iClientVersion)
                json_object_array_add(pScenes, Changes(pScene->m_pJson_ShortData, "name", nullptr));
        }
        if (json_object_array_length(pScenes) > 0)
            json_object_object_add(p, "scenes", pScenes);
        else
            json_object_put(pScenes);
        json_object* pDevices = json_object_new_array();
        for (int i = 0; i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
        {
            auto* pDevice = static_cast<Device_Basic*>(m_pUserData->m_hxc_Device_Basic.m_pPointers[i]);
            if (pDevice && pDevice->m_pJson_ShortData && int(pDevice->m_iDataVersion_Variables) > iClientVersion)
                json_object_array_add(pDevices, Changes(pDevice->m_pJson_ShortData, "name", "category"));
        }
        if (json_object_array_length(pDevices) > 0)
            json_object_object_add(p, "devices", pDevices);
        else
            json_object_put(pDevices);
        pLog->Write(10, "JobHandler_Hubrix::REQ_SData done load time changed load:%d dv:%d", m_pUserData->m_tLoadTime,
                    m_pUserData->m_iDataVersion_Variables_Short);
        AnswerJson(p, pOut, iOutLength, sOutType);
        return 1;
    });
}

int JobHandler_Hubrix::REQ_SUD(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                               int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    JsonPtr pRoot(json_object_new_object());
    AddInt(pRoot.get(), "LoadTime", m_pUserData->m_tLoadTime);
    if (!m_szUDN.empty())
        json_object_object_add(pRoot.get(), "local_udn", json_object_new_string(m_szUDN.c_str()));
    json_object* pDevices = json_object_new_array();
    for (int i = 0; i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
    {
        auto* pDevice = static_cast<Device_Basic*>(m_pUserData->m_hxc_Device_Basic.m_pPointers[i]);
        if (!pDevice || pDevice->m_bDeleted || pDevice->m_pForeignQueloSlaveDevice || pDevice->m_pUPnPDevice)
            continue;
        json_object* pDevice_Json = json_object_new_object();
        AddInt(pDevice_Json, "id", pDevice->m_iDevice_Num);
        json_object_object_add(pDevice_Json, "ip", json_object_new_string(pDevice->m_sIP.c_str()));
        AddInt(pDevice_Json, "id_parent", pDevice->m_iDevice_Num_Parent);
        if (const char* sUDN = pDevice->m_szUDN_get())
            json_object_object_add(pDevice_Json, "local_udn", json_object_new_string(sUDN));
        json_object_object_add(pDevice_Json, "name", json_object_new_string(pDevice->m_sDescription.c_str()));
        json_object_object_add(pDevice_Json, "device_type", json_object_new_string(pDevice->m_sDeviceType.c_str()));
        json_object_object_add(pDevice_Json, "device_file",
                               json_object_new_string(pDevice->m_sUpnpDevFilename.c_str()));
        AddInt(pDevice_Json, "category", pDevice->m_iCategory_Num);
        AddInt(pDevice_Json, "subcategory", pDevice->m_iSubCategory_Num);
        AddInt(pDevice_Json, "invisible", pDevice->m_bInvisible ? 1 : 0);
        json_object_array_add(pDevices, pDevice_Json);
    }
    json_object_object_add(pRoot.get(), "devices", pDevices);
    AnswerJson(pRoot.get(), pAnswer, iAnswerLength, sAnswerType);
    return 1;
}

int JobHandler_Hubrix::REQ_StaticData(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                      char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    LoggerWrapper::GetInstance()->Write(35, "JobHandler_Hubrix::REQ_StaticData");
    if (!m_pUserData)
        return 0;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const char* pStatic = m_pUserData->m_pStaticText;
    const int iLength = pStatic ? m_pUserData->m_iStaticTextLen : 0;
    if (iLength <= 0)
    {
        // No static block built yet: the object of no members.
        SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, "{}", "text");
        return 1;
    }
    // The block begins with a comma: it becomes the opening brace.
    std::string sText(pStatic, size_t(iLength));
    sText[0] = '{';
    sText += '}';
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText, "text");
    return 1;
}

int JobHandler_Hubrix::REQ_ObjectGet(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                     char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    if (!m_pUserData)
        return 0;
    std::string sText = "{";
    const char* sKeys = Parameter(pParameters, "key");
    if (sKeys)
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        json_object* pRoot = m_pUserData->m_pJson_Root;
        std::string sList = sKeys;
        size_t iStart = 0;
        bool bFirst = true;
        while (pRoot && iStart <= sList.size())
        {
            size_t iEnd = sList.find(',', iStart);
            if (iEnd == std::string::npos)
                iEnd = sList.size();
            std::string sName = sList.substr(iStart, iEnd - iStart);
            json_object* pMember = nullptr;
            if (json_object_object_get_ex(pRoot, sName.c_str(), &pMember))
            {
                if (!bFirst)
                    sText += ",";
                bFirst = false;
                // The name goes out as JSON escapes it, so that no name can break the answer.
                JsonPtr pName(json_object_new_string(sName.c_str()));
                sText += json_object_to_json_string_ext(pName.get(), JSON_C_TO_STRING_PLAIN);
                sText += ":";
                sText += SecretSwap::ClientJson(pMember, sName.c_str());
            }
            iStart = iEnd + 1;
        }
    }
    sText += "}";
    HX::SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText, "json");
    return 1;
}

int JobHandler_Hubrix::REQ_JobStatus(const char* sParameters, hxc* pParameters, const char* sInputFormat,
                                     char*& pAnswer, int& iAnswerLength, std::string& sAnswerType)
{
    JsonPtr pRoot(json_object_new_object());
    const char* sJob = Parameter(pParameters, "job");
    if (sJob)
    {
        const char* sPlugin = Parameter(pParameters, "plugin");
        nsJobHandler::JobHandler* pHandler = this;
        if (sPlugin && strcmp(sPlugin, "zwave") == 0)
            pHandler = m_pZWave ? m_pZWave->Jobs() : nullptr;
        // Without a Z-Wave network no Z-Wave job exists: the answer is that of an unknown job.
        int iStatus = -1;
        std::string sComments;
        bool bFound = false;
        if (pHandler)
        {
            KolderLock lock(&pHandler->m_ThreadMutex, __FILE__, __LINE__);
            if (nsJobHandler::Job* pJob = pHandler->FindJob(StringUtils::BoundedInt(sJob)))
            {
                bFound = true;
                iStatus = int(pJob->m_eJobStatus.load());
                sComments = pJob->m_sNotes_get();
            }
        }
        AddInt(pRoot.get(), "status", iStatus);
        if (bFound)
            json_object_object_add(pRoot.get(), "comments", json_object_new_string(sComments.c_str()));
    }
    AnswerJson(pRoot.get(), pAnswer, iAnswerLength, sAnswerType);
    return 1;
}
}  // namespace HX

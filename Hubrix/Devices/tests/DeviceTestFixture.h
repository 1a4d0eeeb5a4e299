// The device tests' fixture: a real engine and user data with devices built on the document's
// "devices" array, each with a short-data entry, and the engine's alarms held pending.
#ifndef HUBRIX_DEVICES_TESTS_DEVICETESTFIXTURE_H
#define HUBRIX_DEVICES_TESTS_DEVICETESTFIXTURE_H

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Devices/DelayedActionRequest.h"
#include "Devices/Device_Basic.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "JobNotificationData.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/Alert.h"
#include "Engine/EngineGlobals.h"
#include "UserData/UserData.h"
#include "UserData/tests/EngineOnUserData.h"

namespace
{
// A test process is not shutting down: it counts as having a watchdog, so that no engine
// destructor starts one (it would log into freed loggers and end the process 7.1 s later).
[[maybe_unused]] const bool g_bNoWatchDog = (g_WatchDogFlag = true);

const char kSwitchPower[] = "urn:upnp-org:serviceId:SwitchPower1";
const char kHaDevice[] = "urn:domovia-com:serviceId:HaDevice1";
const char kService[] = "urn:domovia-com:serviceId:Test1";

// Three devices: a network (1) with a lamp (2) below it, and a second lamp (3) at the top.
const char kThreeDevices[] =
    "[{\"id\":1,\"name\":\"Net\",\"id_parent\":0},"
    "{\"id\":2,\"name\":\"Lamp\",\"id_parent\":1,\"category_num\":3},"
    "{\"id\":3,\"name\":\"Lamp 2\",\"id_parent\":0}]";
}  // namespace

// In a named namespace: the fixtures that build on it in named namespaces of their own (one class
// shared by the sources of a program) must not have a base that is a different class in each.
namespace hxtest
{
class DeviceTest : public TempLogTest
{
protected:
    // Stores sDoc as the user data and loads it into a new engine. Alarms stay pending, so that a
    // test sees what was posted and with which delay.
    void LoadDocument(const std::string& sDoc)
    {
        ASSERT_TRUE(hxtest::LoadWithAlarmsPending(sDoc, m_pEngine, m_pUserData));
    }

    // LoadDocument, then the start-up's steps up to parsed services (no scene is parsed yet).
    void LoadWithServices(const std::string& sDoc)
    {
        LoadDocument(sDoc);
        if (HasFatalFailure())
            return;
        m_pEngine->CreateDevice_Hubrix();
        m_pEngine->CreateAllServices();
        m_pEngine->ParseAllServices();
    }

    // Loads a user data whose "devices" array is sDevices (the loader builds the devices and links
    // them to their parents) and gives each device a short-data entry.
    void Build(const std::string& sDevices)
    {
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        std::string sDoc = "{\"rooms\":[{\"id\":1,\"name\":\"Hall\",\"section\":1}],\"sections\":[],\"scenes\":[],"
                           "\"devices\":" + sDevices + "}";
        LoadDocument(sDoc);
        if (HasFatalFailure())
            return;
        ASSERT_NE(m_pUserData->m_pJson_Devices, nullptr);

        json_object* pShortDevices = json_object_new_array();
        json_object_object_add(m_pUserData->m_pJson_Short, "devices", pShortDevices);
        for (int i = 0; i < m_pUserData->m_hxc_Device_Basic.m_iCount; ++i)
        {
            HX::Device_Basic* pDevice = Device(m_pUserData->m_hxc_Device_Basic.m_piKeys[i]);
            ASSERT_NE(pDevice, nullptr);
            pDevice->m_pJson_ShortData = json_object_new_object();
            json_object_array_add(pShortDevices, json_object_get(pDevice->m_pJson_ShortData));
        }
        m_pEngine->m_bUserDataReady = true;
    }

    void TearDown() override
    {
        DrainAlarms();
        m_pEngine.reset();
        TempLogTest::TearDown();
    }

    // Takes every pending alarm out of the engine's manager and frees its data.
    void DrainAlarms()
    {
        if (!m_pEngine)
            return;
        HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
        KolderLock lock(&pManager->m_AlarmMutex);
        for (HX::AlarmInfo& info : pManager->m_listAlarmInfo)
        {
            if (info.m_iType == 39)
                delete static_cast<HX::DelayedActionRequest*>(info.m_pData);
            else if (info.m_iType == HX::UserData::ALARM_WRITE)
            {
                auto* pRecord = static_cast<HX::UserDataWriteRecord*>(info.m_pData);
                free(pRecord->m_pData);
                delete pRecord;
            }
            else if (info.m_iType == HX::UserData::ALARM_SEND_ALERT)
            {
                // A listed alert is the alert list's; the server sync frees it.
                auto* pAlert = static_cast<HX::Alert*>(info.m_pData);
                if (pAlert && !pAlert->m_bListed)
                    delete pAlert;
            }
            else if (info.m_iType == HX::UserData::ALARM_JOB_NOTIFICATION)
                delete static_cast<HX::JobNotificationData*>(info.m_pData);
            else if (info.m_iType == HX::JobHandler_Hubrix::ALARM_ENERGY_TEXT)
                free(info.m_pData);
            else if (info.m_iType == HX::JobHandler_Hubrix::ALARM_ENERGY_DOCUMENT)
                json_object_put(static_cast<json_object*>(info.m_pData));
            else if (info.m_iType == HX::UserData::ALARM_COMM_FAILURE)
            {
                // A network that fails to start posts its offline alert.
                auto* pRecord = static_cast<HX::CommFailureRecord*>(info.m_pData);
                if (pRecord)
                    delete pRecord->m_pAlert;
                delete pRecord;
            }
            else if (info.m_iType == HX::UserData::ALARM_UPNP_NOTIFY)
            {
                auto* pRequest = static_cast<HX::VariableNotifyRequest*>(info.m_pData);
                free(pRequest->m_pValue);
                delete pRequest;
            }
        }
        pManager->m_listAlarmInfo.clear();
    }

    // For Fire: deliver only the alarms that are due on the clock.
    static constexpr bool kOnlyDue = true;

    // Takes the pending alarms of a type out of the manager (with bOnlyDue, only those due on the
    // clock) and delivers them, in posting order, as the alarm thread would (a test decides when).
    // Returns how many it delivered.
    int Fire(int iType, bool bOnlyDue = false)
    {
        std::list<HX::AlarmInfo> listDue;
        {
            HX::AlarmManager* pManager = m_pEngine->m_pAlarmManager;
            KolderLock lock(&pManager->m_AlarmMutex);
            const time_t tNow = KolderClock::Now();
            const uint64_t iNowMs = KolderClock::Milliseconds();
            for (auto it = pManager->m_listAlarmInfo.begin(); it != pManager->m_listAlarmInfo.end();)
            {
                const bool bDue = it->m_bRelative ? it->m_iDueMs <= iNowMs : it->m_tTime <= tNow;
                if (it->m_iType == iType && (bDue || !bOnlyDue))
                {
                    listDue.push_back(*it);
                    it = pManager->m_listAlarmInfo.erase(it);
                }
                else
                    ++it;
            }
        }
        for (const HX::AlarmInfo& info : listDue)
            info.m_pAlarmEvent->AlarmCallback(info.m_iType, info.m_pData);
        return int(listDue.size());
    }

    // The pending alarms of a type: seconds from now until each is due, in posting order.
    std::vector<long> Due(int iType)
    {
        std::vector<long> vect;
        KolderLock lock(&m_pEngine->m_pAlarmManager->m_AlarmMutex);
        for (const HX::AlarmInfo& info : m_pEngine->m_pAlarmManager->m_listAlarmInfo)
            if (info.m_iType == iType)
                vect.push_back(long(info.m_tTime - KolderClock::Now()));
        return vect;
    }

    int Pending(int iType)
    {
        int iCount = 0;
        m_pEngine->m_pAlarmManager->FindAlarmByType(iType, &iCount);
        return iCount;
    }

    // "text|status|tag" of every start-up task, in slot order.
    std::vector<std::string> Tasks()
    {
        std::vector<std::string> out;
        HX::hxc& tasks = m_pEngine->m_hxc_StartupTasks;
        for (int i = 0; i < tasks.m_iCount; ++i)
            if (tasks.m_pPointers[i])
                out.push_back(std::string(static_cast<const char*>(tasks.m_pPointers[i])) + "|" +
                              std::to_string(tasks.m_piKeys[i]) + "|" +
                              (tasks.m_pszNames[i] ? tasks.m_pszNames[i] : ""));
        return out;
    }

    static int Int(json_object* pNode, const char* sKey)
    {
        json_object* p = nullptr;
        return json_object_object_get_ex(pNode, sKey, &p) ? json_object_get_int(p) : 0;
    }
    // A member as text: "(missing)" when absent, "(null)" for a JSON null.
    static std::string Text(json_object* pNode, const char* sKey)
    {
        json_object* p = nullptr;
        if (!json_object_object_get_ex(pNode, sKey, &p))
            return "(missing)";
        const char* s = p ? json_object_get_string(p) : nullptr;
        return s ? s : "(null)";
    }

    // The member sKey ("id", "icon", ...) of each job pDevice lists, as a client is shown them, in
    // listing order.
    static std::vector<std::string> ListedJobs(HX::Device_Basic* pDevice, const char* sKey)
    {
        json_object* pJobs = json_object_new_array();
        nsJobHandler::Job* pShown = nullptr;
        bool bChanged = false;
        pDevice->ListJobs(pJobs, 0, pShown, bChanged);
        std::vector<std::string> vect;
        for (size_t i = 0; i < json_object_array_length(pJobs); ++i)
        {
            json_object* p = nullptr;
            if (json_object_object_get_ex(json_object_array_get_idx(pJobs, i), sKey, &p))
                vect.push_back(json_object_get_string(p));
        }
        json_object_put(pJobs);
        return vect;
    }

    HX::Device_Basic* Device(int iNum) { return m_pUserData->m_hxc_Device_Basic_Find(iNum); }

    std::unique_ptr<HX::JobHandler_Hubrix> m_pEngine;
    HX::UserData* m_pUserData = nullptr;
};
}  // namespace hxtest

namespace
{
using hxtest::DeviceTest;
}  // namespace

#endif

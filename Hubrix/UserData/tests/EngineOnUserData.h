// An engine object on a user-data document in a temporary root, for unit tests: no process and no
// alarm thread doing work. What a load posts stays pending so that a test can see it; nothing then
// runs the deferred writes, so the records they carry are freed here when the engine goes.
#ifndef HUBRIX_USERDATA_TESTS_ENGINEONUSERDATA_H
#define HUBRIX_USERDATA_TESTS_ENGINEONUSERDATA_H

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/JobHandler_Hubrix.h"
#include "Engine/PendingAlarms.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/Alert.h"
#include "UserData/UserData.h"

namespace hxtest
{
// Takes every pending alarm out of pManager, freeing the deferred-write records among them, except
// the alerts posted for upload: the engine's teardown frees those, as it does in a running engine
// (dropped here, an alert not yet delivered was lost). The callers' other alarms carry no data of
// their own.
inline void DropPendingAlarms(HX::AlarmManager* pManager)
{
    // Held across both steps (the mutex is recursive), so nothing posted between them is lost.
    KolderLock lock(&pManager->m_AlarmMutex);
    HX::TakePendingAlarms(pManager, HX::UserData::ALARM_WRITE, nullptr, [](void* pData) {
        auto* pRecord = static_cast<HX::UserDataWriteRecord*>(pData);
        free(pRecord->m_pData);
        delete pRecord;
    });
    pManager->CancelAlarmsIf(
        [](const HX::AlarmInfo& info) { return info.m_iType != HX::UserData::ALARM_SEND_ALERT; });
}

// Takes the alerts posted for upload (user-data alarm 155) out of pManager; the caller owns them.
inline std::vector<HX::Alert*> TakeAlerts(HX::AlarmManager* pManager)
{
    std::vector<HX::Alert*> v;
    HX::TakePendingAlarms(pManager, HX::UserData::ALARM_SEND_ALERT, nullptr,
                          [&v](void* pData) { v.push_back(static_cast<HX::Alert*>(pData)); });
    return v;
}

// Seconds from the clock's now to the first pending alarm of type iType in pManager, -1 when none
// is pending.
inline long PendingAlarmDelay(HX::AlarmManager* pManager, int iType)
{
    KolderLock lock(&pManager->m_AlarmMutex);
    for (HX::AlarmInfo& info : pManager->m_listAlarmInfo)
        if (info.m_iType == iType)
            return long(info.m_tTime - KolderClock::Now());
    return -1;
}

// Ends the engine (if any) without running what it still has pending: its teardown writes a
// dirty document at once instead.
inline void EndEngine(std::unique_ptr<HX::JobHandler_Hubrix>& pEngine)
{
    if (!pEngine)
        return;
    pEngine->m_pAlarmManager->Stop();
    DropPendingAlarms(pEngine->m_pAlarmManager);
    pEngine.reset();
}

// Writes sDoc where the loader reads the user data and loads it into a new engine (in pEngine, with
// its user data in pUserData) whose alarm manager delivers nothing, so that a test sees what was posted
// and with which delay. False when the file could not be written or the loader refused.
inline bool LoadWithAlarmsPending(const std::string& sDoc, std::unique_ptr<HX::JobHandler_Hubrix>& pEngine,
                                  HX::UserData*& pUserData)
{
    if (!FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", sDoc.data(), unsigned(sDoc.size())))
        return false;
    pEngine.reset(new HX::JobHandler_Hubrix(false));
    pUserData = pEngine->m_pUserData = new HX::UserData(pEngine.get());
    if (!pUserData->Load())
        return false;
    pEngine->m_pAlarmManager->m_bRunning = false;
    return true;
}

// A fixture with a temporary root holding "/etc/vesk", the clock frozen at kNow, and the engine
// (m_pEngine, its user data in m_pUserData) that a test loads; Stop ends it, and so does TearDown.
class EngineOnUserDataTest : public TempLogTest
{
public:
    static constexpr time_t kNow = 1700000000;

protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        KolderClock::Freeze(kNow);
    }

    void TearDown() override
    {
        Stop();
        TempLogTest::TearDown();
    }

    // Ends the engine; deferred writes still pending are dropped with their records.
    void Stop()
    {
        EndEngine(m_pEngine);
        m_pUserData = nullptr;
    }

    std::unique_ptr<HX::JobHandler_Hubrix> m_pEngine;
    HX::UserData* m_pUserData = nullptr;
};
}  // namespace hxtest

#endif

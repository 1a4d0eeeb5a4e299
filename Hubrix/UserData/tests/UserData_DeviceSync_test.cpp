// The device resync the loader schedules from the document's "DeviceSync" time, whatever text the
// document holds there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/UserData.h"

// The test sources are compiled in batches: this file's own names stay in a namespace of its own.
namespace hxt_UserData_DeviceSync_test {

namespace
{
// The engine's destructor starts the shutdown watchdog unless one runs; a test is not shutting down.
const bool g_bNoWatchDog = (g_WatchDogFlag = true);

class DeviceSyncTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        std::filesystem::create_directories(m_sDir + "/etc/vesk");
        std::filesystem::create_directories(m_sDir + "/tmp");
    }

    // Loads a document whose "DeviceSync" member is sSync (raw JSON) and returns when the resync
    // alarm is due; -1 when none is pending.
    long ResyncAfterLoading(const std::string& sSync)
    {
        std::string sDoc = "{\"DeviceSync\":" + sSync + ",\"sections\":[{\"id\":1,\"name\":\"Home\"}]}";
        EXPECT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", sDoc.data(),
                                                             unsigned(sDoc.size())));
        HX::JobHandler_Hubrix engine(false);
        engine.m_pUserData = new HX::UserData(&engine);
        EXPECT_TRUE(engine.m_pUserData->Load());
        long tWhen = -1;
        int iId = engine.m_pAlarmManager->FindAlarmByType(HX::UserData::ALARM_RESYNC_DEVICES, nullptr);
        if (iId != -1)
            engine.m_pAlarmManager->GetAlarmInfo(iId, &tWhen, nullptr, nullptr);
        return tWhen;
    }
};

// A time a week after the last sync, or a quarter of an hour from now when that week has passed.
// Texts beyond what a time can be (the loader once added a week to them and overflowed) count as
// the latest valid time; negative ones as never synced.
TEST_F(DeviceSyncTest, ResyncIsAWeekAfterTheLastOrSoon)
{
    const long tNow = long(KolderClock::Now());
    const long tSoon = tNow + 900;
    const long tLatest = long(KolderClock::kMaxValidTime) + 604800;
    const struct
    {
        std::string sSync;
        long tExpected;
    } cases[] = {
        {"\"" + std::to_string(tNow - 3600) + "\"", tNow - 3600 + 604800},
        {std::to_string(tNow - 86400), tNow - 86400 + 604800},
        {"\"" + std::to_string(tNow - 700000) + "\"", tSoon},
        {"\"9223372036854775807\"", tLatest},
        {"\"166666666666666666666666\"", tLatest},
        {"\"-9223372036854775808\"", tSoon},
        {"\"-99999999999999999999999\"", tSoon},
        {"\"soon\"", tSoon},
        {"null", tSoon},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sSync);
        long tWhen = ResyncAfterLoading(c.sSync);
        // The clock may move on by a second between the load and tNow.
        EXPECT_GE(tWhen, c.tExpected);
        EXPECT_LE(tWhen, c.tExpected + 2);
    }
}

// Every change of a device asks for an upload 5 s later, and every upload posts the next week's:
// they must not pile up into several uploads of the same inventory, nor into one more weekly
// upload after each change.
TEST_F(DeviceSyncTest, OneInventoryUploadIsPendingAtATime)
{
    const long tNow = long(KolderClock::Now());
    const std::string sDoc = "{\"DeviceSync\":\"" + std::to_string(tNow - 3600) +
                             "\",\"sections\":[{\"id\":1,\"name\":\"Home\"}]}";
    ASSERT_TRUE(FileUtils::WriteCompressedBufferIntoFile("/etc/vesk/user_data.json.lzo", sDoc.data(),
                                                         unsigned(sDoc.size())));
    HX::JobHandler_Hubrix engine(false);
    engine.m_pUserData = new HX::UserData(&engine);
    HX::UserData* pUserData = engine.m_pUserData;
    ASSERT_TRUE(pUserData->Load());
    // The due seconds of the pending uploads.
    auto Pending = [&engine]() {
        std::vector<long> vectDue;
        KolderLock lock(&engine.m_pAlarmManager->m_AlarmMutex, __FILE__, __LINE__);
        for (const HX::AlarmInfo& info : engine.m_pAlarmManager->m_listAlarmInfo)
            if (info.m_iType == HX::UserData::ALARM_RESYNC_DEVICES)
                vectDue.push_back(long(info.m_tTime));
        return vectDue;
    };
    auto ExpectOneAt = [&Pending](long tDue) {
        const std::vector<long> vectDue = Pending();
        ASSERT_EQ(vectDue.size(), 1u);
        // The clock may move on by a second meanwhile.
        EXPECT_GE(vectDue[0], tDue);
        EXPECT_LE(vectDue[0], tDue + 2);
    };
    ExpectOneAt(tNow - 3600 + 604800);

    // Sooner requests replace the weekly upload; later ones leave the sooner one.
    pUserData->ResyncDevices(5);
    ExpectOneAt(tNow + 5);
    pUserData->ResyncDevices(5);
    pUserData->CheckDeviceSync();
    ExpectOneAt(tNow + 5);
    pUserData->PostResync(tNow + 1, true);
    ExpectOneAt(tNow + 1);

    // The upload fires (the manager takes it out first): the next is a week later, once.
    engine.m_pAlarmManager->CancelAlarmByType(HX::UserData::ALARM_RESYNC_DEVICES);
    pUserData->AlarmCallback(HX::UserData::ALARM_RESYNC_DEVICES, nullptr);
    ExpectOneAt(tNow + 604800);
    // A change while an upload runs leaves its own upload; that one posts the weekly.
    engine.m_pAlarmManager->CancelAlarmByType(HX::UserData::ALARM_RESYNC_DEVICES);
    pUserData->ResyncDevices(5);
    pUserData->AlarmCallback(HX::UserData::ALARM_RESYNC_DEVICES, nullptr);
    ExpectOneAt(tNow + 5);
}
}  // namespace

}  // namespace hxt_UserData_DeviceSync_test

// The device resync the loader schedules from the document's "DeviceSync" time, whatever text the
// document holds there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/UserData.h"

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
}  // namespace

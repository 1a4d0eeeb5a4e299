#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Constants.h"
#include "KolderClock.h"
#include "TimedStore.h"

namespace
{
// The store lives for the whole process: each test uses keys of its own and freezes the clock,
// which the test program (like the engine) links itself and the library reads.
class TimedStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { KolderClock::Freeze(1800000000); }
    void TearDown() override { KolderClock::Reset(); }
    util::TimedStore& store = util::TimedStore::getInstance();
};

TEST_F(TimedStoreTest, DueAfterThePeriodOfTheMovedClock)
{
    const unsigned long uPeriod = util::TimedStoreKeys::kRefreshSeconds;
    EXPECT_EQ(store.getData("period.absent"), "");
    EXPECT_TRUE(store.isTimeToRefresh("period.absent", uPeriod));
    EXPECT_EQ(store.getTimeUntilRefresh("period.absent", uPeriod), 0u);

    store.storeData("period", "v");
    EXPECT_FALSE(store.isTimeToRefresh("period", uPeriod));
    EXPECT_EQ(store.getTimeUntilRefresh("period", uPeriod), 600u);
    KolderClock::Advance(599 * 1000);
    EXPECT_FALSE(store.isTimeToRefresh("period", uPeriod));
    EXPECT_EQ(store.getTimeUntilRefresh("period", uPeriod), 1u);
    KolderClock::Advance(999);  // microseconds are not counted
    EXPECT_FALSE(store.isTimeToRefresh("period", uPeriod));
    KolderClock::Advance(1);
    EXPECT_TRUE(store.isTimeToRefresh("period", uPeriod));
    EXPECT_EQ(store.getTimeUntilRefresh("period", uPeriod), 0u);
    EXPECT_EQ(store.getData("period"), "v");  // due, not gone
}

TEST_F(TimedStoreTest, StoringAgainReplacesValueAndTime)
{
    store.storeData("again", "first");
    KolderClock::Advance(500 * 1000);
    store.storeData("again", "second");
    KolderClock::Advance(200 * 1000);
    EXPECT_EQ(store.getData("again"), "second");
    EXPECT_FALSE(store.isTimeToRefresh("again", 600));
    EXPECT_EQ(store.getTimeUntilRefresh("again", 600), 400u);
}

TEST_F(TimedStoreTest, AClockSetBackMakesTheEntryDue)
{
    store.storeData("back", "v");
    KolderClock::Freeze(1800000000 - 10);
    EXPECT_TRUE(store.isTimeToRefresh("back", 600));
    EXPECT_EQ(store.getTimeUntilRefresh("back", 600), 0u);
}

TEST_F(TimedStoreTest, OneInstanceSharedByThreads)
{
    EXPECT_EQ(&util::TimedStore::getInstance(), &store);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            util::TimedStore& s = util::TimedStore::getInstance();
            for (int i = 0; i < 2000; ++i)
            {
                const std::string sKey = "thread." + std::to_string(i % 7);
                s.storeData(sKey, "value" + std::to_string(t));
                const std::string sValue = s.getData(sKey);
                EXPECT_TRUE(sValue.size() == 6 && sValue.compare(0, 5, "value") == 0) << sValue;
                EXPECT_FALSE(s.isTimeToRefresh(sKey, 600));
                EXPECT_LE(s.getTimeUntilRefresh(sKey, 600), 600u);
            }
        });
    for (std::thread& th : threads)
        th.join();
}
}  // namespace

// HX::AlarmManager: delivers timed alarms to HX::AlarmEvent receivers on the manager's own thread.
//
// An alarm is (due moment, receiver, type, data, two flags). It is posted relative to now
// (AddRelativeAlarm) or for a moment of the wall clock (AddAbsoluteAlarm) and is delivered once,
// by calling the receiver's AlarmCallback(type, data) on the manager's thread, unless it is
// cancelled first. Due alarms are delivered in the order of their due moments; alarms due at the
// same moment in the order they were posted.
//
// Time is KolderClock's: a relative alarm is due when KolderClock's millisecond clock has moved
// that far (so setting the wall clock does not move it), an absolute alarm when the wall clock
// reaches its time. A test that moves the clock wakes the manager, which looks again at once.
//
// The pending alarms are the public list m_listAlarmInfo, guarded by the public recursive mutex
// m_AlarmMutex: code that walks the list (the engine at shutdown) holds that mutex meanwhile.
// Callbacks run without the mutex held, so they may post, cancel and look up alarms.
//
// Start's two numbers and the two flags of each alarm are accepted and kept but change nothing:
// every alarm is delivered the same way, on the manager's single thread.
//
// Data of an alarm that is cancelled, or still pending when the manager is destroyed, stays the
// poster's: the manager never frees it. A stopped manager refuses new alarms (-1), so the poster
// of a refused alarm keeps its data and frees it: nobody would deliver or free it later. A manager must not be destroyed from inside one of its
// own callbacks.
#ifndef KOLDERUTILS_ALARMMANAGER_H
#define KOLDERUTILS_ALARMMANAGER_H

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "AlarmEvent.h"
#include "kolder_pthread_mutex_t.h"

namespace HX
{
// One pending alarm.
struct AlarmInfo
{
    int m_iID = 0;
    bool m_bRelative = false;     // due on the millisecond clock (m_iDueMs) rather than at m_tTime
    time_t m_tTime = 0;           // absolute: the due wall-clock second; relative: when posted + delay
    uint64_t m_iDueMs = 0;        // relative: the due moment of KolderClock::Milliseconds()
    AlarmEvent* m_pAlarmEvent = nullptr;
    int m_iType = 0;
    void* m_pData = nullptr;
    bool m_bFlag1 = false;        // kept as posted; no effect
    bool m_bFlag2 = false;        // kept as posted; no effect
};

class AlarmManager
{
public:
    // A stopped manager with no pending alarm. Alarms may be posted before Start.
    AlarmManager();

    // Stops the manager (as Stop) and forgets the pending alarms without touching their data.
    ~AlarmManager();

    AlarmManager(const AlarmManager&) = delete;
    AlarmManager& operator=(const AlarmManager&) = delete;

    // Sets the run flag and starts the delivery thread (the numbers change nothing). True when the
    // thread runs, also when it already ran.
    bool Start(int iArg1, int iArg2);

    // Clears the run flag and ends the delivery thread. From another thread it waits for the thread,
    // including a callback in progress: no callback runs after it returns. From inside a callback it
    // does not wait (the thread cannot wait for itself); no further alarm is delivered after that
    // callback returns. Pending alarms stay in the list. Harmless when not started or called twice.
    // From here until the next Start every new alarm is refused.
    void Stop();

    // Posts an alarm due iSeconds from now (0 or less: as soon as possible). Returns its id (> 0),
    // or -1 for a null receiver or a stopped manager: then pData stays the caller's.
    int AddRelativeAlarm(long iSeconds, AlarmEvent* pReceiver, int iType, void* pData, bool bFlag1, bool bFlag2);

    // The same with a delay in milliseconds, for waits shorter than a second.
    int AddRelativeAlarmMs(long iMilliseconds, AlarmEvent* pReceiver, int iType, void* pData, bool bFlag1,
                           bool bFlag2);

    // Posts an alarm due at tWhen (seconds since the epoch; a past time is due at once). Returns its
    // id (> 0), or -1 for a null receiver or a stopped manager: then pData stays the caller's.
    int AddAbsoluteAlarm(long tWhen, AlarmEvent* pReceiver, int iType, void* pData, bool bFlag1, bool bFlag2);

    // Removes the pending alarm with this id. Nonzero when one was removed; 0 when none was pending
    // (already delivered, cancelled or never posted).
    int CancelAlarm(int iID);

    // Removes every pending alarm of this type.
    void CancelAlarmByType(int iType);

    // Removes every pending alarm of pReceiver, which is going away and must not be called, and
    // returns them so that it frees the data they carry.
    std::vector<AlarmInfo> CancelAlarmsFor(AlarmEvent* pReceiver);

    // Removes every pending alarm for which pred holds (called under m_AlarmMutex, so it must not
    // take a lock that is held while alarms are posted) and returns them, in posting order, so that
    // the caller frees the data they carry outside the mutex.
    std::vector<AlarmInfo> CancelAlarmsIf(const std::function<bool(const AlarmInfo&)>& pred);

    // The id of the pending alarm of this type that is due first, -1 when none; a non-null piCount
    // receives the number of pending alarms of the type.
    int FindAlarmByType(int iType, int* piCount);

    // Fills what is asked for (null pointers skipped) about a pending alarm: its due wall-clock
    // second, type and data. Nonzero when the alarm is pending; otherwise nothing is written.
    int GetAlarmInfo(int iID, long* pWhen, int* piType, void** ppData);

    // The run flag. Clearing it stops all further deliveries (an owner clears it before Stop).
    std::atomic<bool> m_bRunning;

    // The pending alarms, in the order they were posted; guarded by m_AlarmMutex.
    std::list<AlarmInfo> m_listAlarmInfo;

    // Recursive; bound to m_AlarmCond, on which the delivery thread waits.
    kolder_pthread_mutex_t m_AlarmMutex;
    pthread_cond_t m_AlarmCond;

private:
    int AddAlarm(AlarmInfo info);
    void ThreadLoop();
    bool IsOwnThread() const;

    int m_iNextID = 1;                  // guarded by m_AlarmMutex
    bool m_bQuit = false;               // guarded by m_AlarmMutex
    bool m_bStopped = false;            // guarded by m_AlarmMutex: Stop ran and no Start since
    int m_iClockListener = 0;
    std::mutex m_JoinMutex;             // serialises Start and the join of Stop
    std::thread m_thread;
    std::atomic<bool> m_bThreadActive;
    std::atomic<std::thread::id> m_ThreadId;
};
}  // namespace HX

#endif

#include "AlarmManager.h"

#include <climits>
#include <exception>
#include <system_error>

#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace
{
// Longest single sleep of the delivery thread. The sleep runs on the millisecond clock, so a wall
// clock set back does not stretch it; this bound is how late an alarm at a time of day may come
// after the wall clock was set forward past it, since a time server wakes nobody.
const int64_t kMaxWaitMs = 10000;

// Milliseconds until the alarm is due (0 or less: due).
int64_t RemainingMs(const HX::AlarmInfo& a, uint64_t iNowMono, int64_t iNowWallMs)
{
    if (a.m_bRelative)
        return int64_t(a.m_iDueMs) - int64_t(iNowMono);
    return int64_t(a.m_tTime) * 1000 - iNowWallMs;
}

// The pending alarm due first (ties: the one posted first), end() when the list is empty.
std::list<HX::AlarmInfo>::iterator First(std::list<HX::AlarmInfo>& l, int64_t* piRemaining)
{
    const uint64_t iNowMono = KolderClock::Milliseconds();
    const int64_t iNowWall = KolderClock::NowMs();
    auto best = l.end();
    int64_t iBest = 0;
    for (auto it = l.begin(); it != l.end(); ++it)
    {
        int64_t r = RemainingMs(*it, iNowMono, iNowWall);
        if (best == l.end() || r < iBest)
        {
            best = it;
            iBest = r;
        }
    }
    *piRemaining = iBest;
    return best;
}
}  // namespace

namespace HX
{
AlarmManager::AlarmManager() : m_bRunning(false), m_AlarmMutex("AlarmManager", false), m_bThreadActive(false)
{
    pthread_cond_init(&m_AlarmCond, nullptr);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    m_AlarmMutex.Init(&attr, &m_AlarmCond);
    pthread_mutexattr_destroy(&attr);
    // A test that moves the clock may make alarms due: wake the thread so it looks again. Taking
    // the mutex first means the thread is either before its look at the clock or already waiting.
    m_iClockListener = KolderClock::AddListener([this] {
        KolderLock lock(&m_AlarmMutex);
        pthread_cond_broadcast(&m_AlarmCond);
    });
}

AlarmManager::~AlarmManager()
{
    Stop();
    KolderClock::RemoveListener(m_iClockListener);  // no listener call runs after this returns
    pthread_cond_destroy(&m_AlarmCond);
}

bool AlarmManager::IsOwnThread() const
{
    return m_ThreadId.load() == std::this_thread::get_id();
}

bool AlarmManager::Start(int iArg1, int iArg2)
{
    if (IsOwnThread())
        return false;  // a callback cannot restart the thread it runs on
    std::lock_guard<std::mutex> g(m_JoinMutex);
    {
        // The flag is set under the mutex and the thread woken: a thread that already runs, with the
        // flag cleared, may have found nothing it may deliver and gone to sleep until its longest
        // wait ends (never, while a test holds the clock still), with alarms already due.
        KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
        m_bRunning = true;
        m_bStopped = false;
        pthread_cond_broadcast(&m_AlarmCond);
        if (m_bThreadActive && !m_bQuit)
            return true;
    }
    if (m_thread.joinable())
        m_thread.join();  // stopped from inside a callback; that callback has returned or will
    {
        KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
        m_bQuit = false;
    }
    m_bThreadActive = true;
    try
    {
        m_thread = std::thread([this] {
            m_ThreadId = std::this_thread::get_id();
            ThreadLoop();
            m_bThreadActive = false;
        });
    }
    catch (const std::system_error& e)
    {
        m_bThreadActive = false;
        LoggerWrapper::GetInstance()->Write(1, "AlarmManager::Start cannot start the thread: %s", e.what());
        return false;
    }
    return true;
}

void AlarmManager::Stop()
{
    m_bRunning = false;
    {
        KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
        m_bQuit = true;
        m_bStopped = true;
        pthread_cond_broadcast(&m_AlarmCond);
    }
    if (IsOwnThread())
        return;
    std::lock_guard<std::mutex> g(m_JoinMutex);
    if (m_thread.joinable())
    {
        m_thread.join();
        m_ThreadId = std::thread::id();
    }
}

int AlarmManager::AddAlarm(AlarmInfo info)
{
    if (!info.m_pAlarmEvent)
    {
        LoggerWrapper::GetInstance()->Write(1, "AlarmManager::AddAlarm type %d without a receiver", info.m_iType);
        return -1;
    }
    KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
    if (m_bStopped)
    {
        // Nobody would deliver it, nor free its data: the poster keeps both.
        LoggerWrapper::GetInstance()->Write(2, "AlarmManager::AddAlarm type %d refused: the manager has stopped",
                                            info.m_iType);
        return -1;
    }
    info.m_iID = m_iNextID;
    m_iNextID = m_iNextID == INT_MAX ? 1 : m_iNextID + 1;
    m_listAlarmInfo.push_back(info);
    pthread_cond_broadcast(&m_AlarmCond);
    return info.m_iID;
}

int AlarmManager::AddRelativeAlarm(long iSeconds, AlarmEvent* pReceiver, int iType, void* pData, bool bFlag1,
                                   bool bFlag2)
{
    return AddRelativeAlarmMs(iSeconds < 0 ? 0 : iSeconds * 1000, pReceiver, iType, pData, bFlag1, bFlag2);
}

int AlarmManager::AddRelativeAlarmMs(long iMilliseconds, AlarmEvent* pReceiver, int iType, void* pData, bool bFlag1,
                                     bool bFlag2)
{
    if (iMilliseconds < 0)
        iMilliseconds = 0;
    AlarmInfo info;
    info.m_bRelative = true;
    info.m_iDueMs = KolderClock::Milliseconds() + uint64_t(iMilliseconds);
    info.m_tTime = KolderClock::Now() + iMilliseconds / 1000;
    info.m_pAlarmEvent = pReceiver;
    info.m_iType = iType;
    info.m_pData = pData;
    info.m_bFlag1 = bFlag1;
    info.m_bFlag2 = bFlag2;
    return AddAlarm(info);
}

int AlarmManager::AddAbsoluteAlarm(long tWhen, AlarmEvent* pReceiver, int iType, void* pData, bool bFlag1,
                                   bool bFlag2)
{
    AlarmInfo info;
    info.m_bRelative = false;
    info.m_tTime = time_t(tWhen);
    info.m_pAlarmEvent = pReceiver;
    info.m_iType = iType;
    info.m_pData = pData;
    info.m_bFlag1 = bFlag1;
    info.m_bFlag2 = bFlag2;
    return AddAlarm(info);
}

int AlarmManager::CancelAlarm(int iID)
{
    KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
    for (auto it = m_listAlarmInfo.begin(); it != m_listAlarmInfo.end(); ++it)
    {
        if (it->m_iID == iID)
        {
            m_listAlarmInfo.erase(it);
            return 1;
        }
    }
    return 0;
}

void AlarmManager::CancelAlarmByType(int iType)
{
    KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
    m_listAlarmInfo.remove_if([iType](const AlarmInfo& a) { return a.m_iType == iType; });
}

std::vector<AlarmInfo> AlarmManager::CancelAlarmsFor(AlarmEvent* pReceiver)
{
    return CancelAlarmsIf([pReceiver](const AlarmInfo& info) { return info.m_pAlarmEvent == pReceiver; });
}

std::vector<AlarmInfo> AlarmManager::CancelAlarmsIf(const std::function<bool(const AlarmInfo&)>& pred)
{
    std::vector<AlarmInfo> vectRemoved;
    KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
    for (auto it = m_listAlarmInfo.begin(); it != m_listAlarmInfo.end();)
    {
        if (pred(*it))
        {
            vectRemoved.push_back(*it);
            it = m_listAlarmInfo.erase(it);
        }
        else
            ++it;
    }
    return vectRemoved;
}

int AlarmManager::FindAlarmByType(int iType, int* piCount)
{
    KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
    const uint64_t iNowMono = KolderClock::Milliseconds();
    const int64_t iNowWall = KolderClock::NowMs();
    int iFound = -1, iCount = 0;
    int64_t iBest = 0;
    for (const AlarmInfo& a : m_listAlarmInfo)
    {
        if (a.m_iType != iType)
            continue;
        int64_t r = RemainingMs(a, iNowMono, iNowWall);
        if (iCount == 0 || r < iBest)
        {
            iFound = a.m_iID;
            iBest = r;
        }
        ++iCount;
    }
    if (piCount)
        *piCount = iCount;
    return iFound;
}

int AlarmManager::GetAlarmInfo(int iID, long* pWhen, int* piType, void** ppData)
{
    KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
    for (const AlarmInfo& a : m_listAlarmInfo)
    {
        if (a.m_iID != iID)
            continue;
        if (pWhen)
        {
            if (a.m_bRelative)
            {
                // Seconds still to go on the millisecond clock, rounded up, from the wall clock now.
                int64_t r = int64_t(a.m_iDueMs) - int64_t(KolderClock::Milliseconds());
                *pWhen = long(KolderClock::Now() + (r > 0 ? (r + 999) / 1000 : 0));
            }
            else
                *pWhen = long(a.m_tTime);
        }
        if (piType)
            *piType = a.m_iType;
        if (ppData)
            *ppData = a.m_pData;
        return 1;
    }
    return 0;
}

void AlarmManager::ThreadLoop()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "AlarmManager::ThreadLoop %p started", static_cast<void*>(this));
    for (;;)
    {
        AlarmInfo due;
        {
            KolderLock lock(&m_AlarmMutex, __FILE__, __LINE__);
            if (m_bQuit)
                break;
            int64_t iRemaining = kMaxWaitMs;
            auto it = m_listAlarmInfo.end();
            if (m_bRunning)
                it = First(m_listAlarmInfo, &iRemaining);
            if (it == m_listAlarmInfo.end() || iRemaining > 0)
            {
                if (iRemaining > kMaxWaitMs || it == m_listAlarmInfo.end())
                    iRemaining = kMaxWaitMs;
                lock.TimedCondWaitMs(KolderClock::Milliseconds() + uint64_t(iRemaining));
                continue;
            }
            due = *it;
            m_listAlarmInfo.erase(it);
        }
        // Delivered without the mutex, so that the receiver may post and cancel alarms. Stop from
        // another thread waits for this call to return.
        try
        {
            due.m_pAlarmEvent->AlarmCallback(due.m_iType, due.m_pData);
        }
        catch (const std::exception& e)
        {
            pLog->Write(1, "AlarmManager::ThreadLoop alarm %d type %d threw: %s", due.m_iID, due.m_iType, e.what());
        }
        catch (...)
        {
            pLog->Write(1, "AlarmManager::ThreadLoop alarm %d type %d threw", due.m_iID, due.m_iType);
        }
    }
    pLog->Write(35, "AlarmManager::ThreadLoop %p ended", static_cast<void*>(this));
}
}  // namespace HX

#include "KolderClock.h"

#include <map>
#include <mutex>

namespace
{
struct ClockState
{
    std::mutex mutex;
    bool bFrozen = false;
    int64_t iFrozenWallMs = 0;     // wall clock while frozen
    uint64_t iFrozenMonoMs = 0;    // millisecond clock while frozen
    int64_t iWallOffsetMs = 0;     // added to the real wall clock while running
    uint64_t iMonoOffsetMs = 0;    // added to the real millisecond clock while running
    std::map<int, std::function<void()>> listeners;
    int iNextListener = 1;
    std::mutex listenerMutex;      // held while listeners run, never together with `mutex`
};

ClockState& State()
{
    static ClockState s;
    return s;
}

int64_t RealWallMs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint64_t RealMonoMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

int64_t RealWallUs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void CallListeners()
{
    ClockState& s = State();
    std::lock_guard<std::mutex> g(s.listenerMutex);
    for (auto& l : s.listeners)
        l.second();
}
}  // namespace

namespace KolderClock
{
bool IsValidTime(time_t t)
{
    return t >= kMinValidTime && t < kMaxValidTime;
}

int64_t NowMs()
{
    ClockState& s = State();
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.bFrozen)
        return s.iFrozenWallMs;
    return RealWallMs() + s.iWallOffsetMs;
}

time_t Now()
{
    int64_t ms = NowMs();
    return time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

void NowTimeval(timeval* pTv)
{
    ClockState& s = State();
    int64_t us;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        us = s.bFrozen ? s.iFrozenWallMs * 1000 : RealWallUs() + s.iWallOffsetMs * 1000;
    }
    pTv->tv_sec = time_t(us / 1000000);
    pTv->tv_usec = suseconds_t(us % 1000000);
}

uint64_t Milliseconds()
{
    ClockState& s = State();
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.bFrozen)
        return s.iFrozenMonoMs;
    return RealMonoMs() + s.iMonoOffsetMs;
}

int64_t WallStepSince(int64_t& iWallMs, uint64_t& iMonoMs)
{
    int64_t iWall;
    uint64_t iMono;
    {
        // One look under the mutex, so that no move of the test clock falls between the two reads.
        ClockState& s = State();
        std::lock_guard<std::mutex> g(s.mutex);
        iWall = s.bFrozen ? s.iFrozenWallMs : RealWallMs() + s.iWallOffsetMs;
        iMono = s.bFrozen ? s.iFrozenMonoMs : RealMonoMs() + s.iMonoOffsetMs;
    }
    const int64_t iStep = (iWall - iWallMs) - int64_t(iMono - iMonoMs);
    iWallMs = iWall;
    iMonoMs = iMono;
    return iStep;
}

void Advance(int64_t iMs)
{
    if (iMs < 0)
        iMs = 0;  // the millisecond clock never goes back
    {
        ClockState& s = State();
        std::lock_guard<std::mutex> g(s.mutex);
        if (s.bFrozen)
        {
            s.iFrozenWallMs += iMs;
            s.iFrozenMonoMs += uint64_t(iMs);
        }
        else
        {
            s.iWallOffsetMs += iMs;
            s.iMonoOffsetMs += uint64_t(iMs);
        }
    }
    CallListeners();
}

void StepWall(int64_t iMs)
{
    ClockState& s = State();
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.bFrozen)
        s.iFrozenWallMs += iMs;
    else
        s.iWallOffsetMs += iMs;
}

void Freeze(time_t tWall)
{
    {
        ClockState& s = State();
        std::lock_guard<std::mutex> g(s.mutex);
        uint64_t mono = s.bFrozen ? s.iFrozenMonoMs : RealMonoMs() + s.iMonoOffsetMs;
        s.bFrozen = true;
        s.iFrozenWallMs = int64_t(tWall) * 1000;
        s.iFrozenMonoMs = mono;
    }
    CallListeners();
}

void Reset()
{
    {
        ClockState& s = State();
        std::lock_guard<std::mutex> g(s.mutex);
        // The wall clock returns to the real one; the millisecond clock never goes back, so the
        // distance it was moved ahead stays as its offset.
        uint64_t mono = s.bFrozen ? s.iFrozenMonoMs : RealMonoMs() + s.iMonoOffsetMs;
        uint64_t real = RealMonoMs();
        s.bFrozen = false;
        s.iWallOffsetMs = 0;
        s.iMonoOffsetMs = mono > real ? mono - real : 0;
    }
    CallListeners();
}

bool IsFrozen()
{
    ClockState& s = State();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.bFrozen;
}

int AddListener(std::function<void()> fn)
{
    ClockState& s = State();
    std::lock_guard<std::mutex> g(s.listenerMutex);
    int id = s.iNextListener++;
    s.listeners[id] = std::move(fn);
    return id;
}

void RemoveListener(int iId)
{
    ClockState& s = State();
    std::lock_guard<std::mutex> g(s.listenerMutex);
    s.listeners.erase(iId);
}
}  // namespace KolderClock

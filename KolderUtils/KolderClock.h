// KolderClock: the one clock of the system's own code.
//
// Every read of the wall clock (seconds since the epoch) and of the millisecond clock goes through
// here, and so do the alarm manager, the job handlers' timed runs and the lock's 60 s limit. On the
// board both are the real clocks. Tests move them: Advance() shifts both clocks forward, and
// Freeze() stops them at a chosen moment, so a 180 s purge or a one-hour grace period is tested in
// milliseconds. Code that waits for a moment on this clock registers a listener, which is called
// whenever a test moves the clock, and re-checks its deadline then.
//
// The bounds of a plausible wall clock are kept here too: the system treats a time outside
// [kMinValidTime, kMaxValidTime) as a clock that has not been set yet.
#ifndef KOLDERUTILS_KOLDERCLOCK_H
#define KOLDERUTILS_KOLDERCLOCK_H

#include <sys/time.h>

#include <cstdint>
#include <ctime>
#include <functional>

namespace KolderClock
{
// Lowest wall-clock time taken as set (2010-12-23 21:48:51 UTC).
constexpr time_t kMinValidTime = 1293140931;
// First wall-clock time no longer taken as set (2100-01-01 00:00:00 UTC).
constexpr time_t kMaxValidTime = 4102444800;

// True when t lies in [kMinValidTime, kMaxValidTime).
bool IsValidTime(time_t t);

// Wall clock, seconds since the epoch.
time_t Now();

// Wall clock with microseconds.
void NowTimeval(timeval* pTv);

// Wall clock in milliseconds since the epoch.
int64_t NowMs();

// Millisecond clock: monotonic, counted from an arbitrary start; never goes back.
uint64_t Milliseconds();

// --- Test seams. Not used by the system's own code. ---

// Moves both clocks forward by iMs milliseconds and calls every listener.
void Advance(int64_t iMs);

// Stops both clocks: from now on they move only through Advance(). The wall clock reads tWall.
void Freeze(time_t tWall);

// Lets both clocks run again from where they stand, and drops every offset; calls the listeners.
void Reset();

// True while the clocks are frozen.
bool IsFrozen();

// Registers a function called (on the thread that moved the clock) after every Advance(),
// Freeze() and Reset(). Returns an id for RemoveListener(). The function must not call back
// into AddListener or RemoveListener.
int AddListener(std::function<void()> fn);
void RemoveListener(int iId);
}  // namespace KolderClock

#endif

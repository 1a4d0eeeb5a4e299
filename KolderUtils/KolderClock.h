// KolderClock: the one clock of the system's own code.
//
// Every read of the wall clock (seconds since the epoch) and of the millisecond clock goes through
// here, and so do the alarm manager, the job handlers' timed runs and the lock's 60 s limit. On the
// board both are the real clocks. Tests move them: Advance() shifts both clocks forward, and
// Freeze() stops them at a chosen moment, so a 180 s purge or a one-hour grace period is tested in
// milliseconds. Code that waits for a moment on this clock registers a listener, which is called
// whenever a test moves the clock, and re-checks its deadline then.
//
// The two clocks answer different questions. The millisecond clock measures spans: every wait for
// a duration (relative alarms, long polls, time-outs, delays) is a deadline on it, so that a wall
// clock set back or forward by a time server neither stretches nor cuts such a wait. The wall
// clock says what time of day it is: only what must happen at a time of day (scene timers, sunrise
// and sunset, the nightly maintenance) is due on it. StepWall() lets tests set the wall clock the
// way a time server does: the millisecond clock stays and nobody is woken.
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

// How far the wall clock was set (milliseconds, forward positive) since the pair of readings
// iWallMs (NowMs) and iMonoMs (Milliseconds), beyond the time that passed in between; then stores
// the current pair there. For code that holds moments of the wall clock as spans from now and must
// move them with a setting of the clock.
int64_t WallStepSince(int64_t& iWallMs, uint64_t& iMonoMs);

// --- Test seams. Not used by the system's own code. ---

// Moves both clocks forward by iMs milliseconds and calls every listener.
void Advance(int64_t iMs);

// Sets the wall clock iMs milliseconds forward (negative: back) and leaves the millisecond clock
// where it is. Calls no listener: a time server that steps the system clock wakes nobody either,
// so waits see the step only when they look at the clock for their own reasons.
void StepWall(int64_t iMs);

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

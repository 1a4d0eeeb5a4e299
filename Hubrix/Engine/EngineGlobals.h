// Process-wide values of the engine that main sets and the engine's parts read.
#ifndef HUBRIX_ENGINE_ENGINEGLOBALS_H
#define HUBRIX_ENGINE_ENGINEGLOBALS_H

#include <stdint.h>
#include <time.h>

#include <atomic>

namespace HX
{
class JobHandler_Hubrix;
}

// The engine object; null until the end of its constructor. Opaque here: NetworkHost::Of gives
// what a network may ask of it.
extern HX::JobHandler_Hubrix* g_pJobHandler_Hubrix;

// The controller runs on its batteries ("/tmp/.running_on_batteries" existed when main started).
extern bool g_bRunningOnBatteries;

// The program break right after the log was opened; the "pMem" log lines show growth against it.
extern void* g_pMem_start;

// The program break at the last memory check (engine alarm 13), and that check's own mark.
extern void* g_pMem_running;
extern void* g_pMem_LastCheck;

// A reload or shutdown has begun; the crash handler then writes no crash record.
extern std::atomic<bool> g_bDidAReload;

// The shutdown watchdog has been started (by a reload or by the engine's destructor): the
// destructor starts no second watchdog, and the watchdog kills when it is set. Cleared only when
// a watchdog is cancelled (see g_bWatchDogUntilExit).
extern std::atomic<bool> g_WatchDogFlag;

// The process ends right after its engine object (the engine program sets it): a watchdog armed by
// the stop keeps guarding the way out until the process is gone. Unset (tests, benchmarks), the
// engine's destructor cancels the watchdog and joins it, and the process lives on.
extern std::atomic<bool> g_bWatchDogUntilExit;

// The device category names by number 1 to 29; index 0 stays null. main fills the table.
extern const char* g_DeviceCategoryName[30];

// The front-panel button stamps of the Z-Wave add and remove buttons (a seconds field of 0 means
// "not set"). Only the button-event handling reads and writes them.
extern timespec g_tAddPressed;
extern timespec g_tAddReleased;
extern timespec g_tRemovePressed;
extern timespec g_tRemoveReleased;

// The last local-time value of the engine's clock check (alarm 15): day of the month x 86,400 +
// seconds of the day; 0 until the first check.
extern int32_t g_iLastLocalTime;

// The UTC offset of local time (seconds east) at the last clock check, or at the engine's start
// before the first one; g_bUtcOffsetKnown is false until either. The timers were placed by the
// offset at start, so a change of zone or daylight-saving time in the first seconds after a start
// must reload as much as one later on.
extern long g_iLastUtcOffset;
extern bool g_bUtcOffsetKnown;

// The wall clock (milliseconds) and the monotonic clock at the last clock check or at the start;
// the monotonic reading is 0 until either. Against them the check sees a setting of the wall
// clock as such, however much time passed between two checks.
extern int64_t g_iCheckWallMs;
extern uint64_t g_iCheckMonoMs;

#endif

// Process-wide values of the engine that main sets and the engine's parts read.
#ifndef HUBRIX_ENGINE_ENGINEGLOBALS_H
#define HUBRIX_ENGINE_ENGINEGLOBALS_H

#include <atomic>

// The controller runs on its batteries ("/tmp/.running_on_batteries" existed when main started).
extern bool g_bRunningOnBatteries;

// The program break right after the log was opened; the "pMem" log lines show growth against it.
extern void* g_pMem_start;

// A reload or shutdown has begun; the crash handler then writes no crash record.
extern std::atomic<bool> g_bDidAReload;

// The device category names by number 1 to 29; index 0 stays null. main fills the table.
extern const char* g_DeviceCategoryName[30];

#endif

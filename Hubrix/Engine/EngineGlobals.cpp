#include "Engine/EngineGlobals.h"

#include "Engine/JobHandler_Hubrix.h"

bool g_bRunningOnBatteries = false;
void* g_pMem_start = nullptr;
void* g_pMem_running = nullptr;
void* g_pMem_LastCheck = nullptr;
std::atomic<bool> g_bDidAReload{false};
std::atomic<bool> g_WatchDogFlag{false};
std::atomic<bool> g_bWatchDogUntilExit{false};
const char* g_DeviceCategoryName[30] = {};
timespec g_tAddPressed = {0, 0};
timespec g_tAddReleased = {0, 0};
timespec g_tRemovePressed = {0, 0};
timespec g_tRemoveReleased = {0, 0};
int32_t g_iLastLocalTime = 0;
long g_iLastUtcOffset = 0;
bool g_bUtcOffsetKnown = false;
int64_t g_iCheckWallMs = 0;
uint64_t g_iCheckMonoMs = 0;
HX::JobHandler_Hubrix* g_pJobHandler_Hubrix = nullptr;

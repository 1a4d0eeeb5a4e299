#include "Engine/EngineGlobals.h"

bool g_bRunningOnBatteries = false;
void* g_pMem_start = nullptr;
std::atomic<bool> g_bDidAReload{false};

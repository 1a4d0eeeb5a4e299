#include "Engine/EngineGlobals.h"

#include "Engine/JobHandler_Hubrix.h"

bool g_bRunningOnBatteries = false;
void* g_pMem_start = nullptr;
std::atomic<bool> g_bDidAReload{false};
const char* g_DeviceCategoryName[30] = {};
HX::JobHandler_Hubrix* g_pJobHandler_Hubrix = nullptr;

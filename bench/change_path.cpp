// The change path: HX::Device_Variable::m_szValue_set calls per second on a real engine, with no
// hook and with five C hooks, against a bare json-c object set of the same value.
//
// Each call changes the value (no repeats), so every call raises the data version and runs the
// hooks. The log takes levels 0 to 5 only, so the level-6 change line is filtered out, as on a
// board with the default levels. Build without sanitizers for figures worth comparing.
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Devices/VVCallback.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderRoot.h"
#include "bench_root.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"

namespace
{
template <typename F>
double CallsPerSecond(int n, F fn)
{
    return n / bench::SecondsFor(n, fn);
}

long g_iHookCalls = 0;

void Hook(HX::VVCallback*, HX::Device_Variable*, const char*, const char*)
{
    ++g_iHookCalls;
}
}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? atoi(argv[1]) : 500000;
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>(6, 1));  // levels 0 to 5
    if (sDir.empty())
        return 1;

    const char* asValues[2] = {"0", "1"};
    double dPlain, dHooked, dJson;
    {
        HX::JobHandler_Hubrix engine(false);
        engine.m_pUserData = new HX::UserData(&engine);
        engine.m_bUserDataReady = true;
        auto* pDevice = new HX::Device_Basic(&engine, 1, nullptr);
        engine.m_pUserData->m_hxc_Device_Basic.Assign(pDevice, 1, nullptr, false, 0);

        HX::Device_Variable* pPlain = pDevice->GetDevice_Variable("urn:domovia-com:serviceId:Bench1", "Plain", true);
        dPlain = CallsPerSecond(n, [&](int i) { pPlain->m_szValue_set(asValues[i & 1], false, false); });

        HX::Device_Variable* pHooked = pDevice->GetDevice_Variable("urn:domovia-com:serviceId:Bench1", "Hooked", true);
        HX::VVCallback aHooks[5];
        for (HX::VVCallback& hook : aHooks)
        {
            hook.m_pFunction = Hook;
            pHooked->m_hxc_Hooks.Assign(&hook, HX::VVTYPE_CALLBACK, nullptr, false, 0);
        }
        dHooked = CallsPerSecond(n, [&](int i) { pHooked->m_szValue_set(asValues[i & 1], false, false); });
    }

    json_object* pObject = json_object_new_object();
    dJson = CallsPerSecond(n, [&](int i) {
        json_object_object_add(pObject, "Status", json_object_new_string(asValues[i & 1]));
    });
    json_object_put(pObject);

    printf("m_szValue_set, no hook         %12.0f calls/s\n", dPlain);
    printf("m_szValue_set, five C hooks    %12.0f calls/s  (%ld hook calls)\n", dHooked, g_iHookCalls);
    printf("json-c object set              %12.0f calls/s\n", dJson);
    printf("no hook / json-c               %12.2f\n", dPlain / dJson);

    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
    KolderRoot::Set("");
    std::filesystem::remove_all(sDir);
    return 0;
}

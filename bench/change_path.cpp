// bench_change_path: the change path, HX::Device_Variable::m_szValue_set on a real engine object
// (with no hook, and with five C hooks), against the same change made on a json-c document
// directly: the state's "value" set and the document's data version raised. The sides run in turn,
// round by round; calls per second are printed as min/median/max with the ratio of the medians.
//
// Each call changes the value (no repeats), so every call raises the data version and runs the
// hooks. The log takes levels 0 to 5 only, so the level-6 change line is filtered out, as on a
// board with the default levels. Build without sanitizers for figures worth comparing.
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Devices/VVCallback.h"
#include "Engine/JobHandler_Hubrix.h"
#include "UserData/UserData.h"
#include "bench_root.h"

namespace
{
const char kUsage[] =
    "usage: bench_change_path [rounds] [calls per round]\n"
    "  Times a variable change on an engine object (no hook, five C hooks) and the same change on\n"
    "  a json-c document, in turn, round by round. Prints calls/s as min/median/max and the ratio\n"
    "  of the medians. Defaults: 7 rounds, 200000 calls.\n";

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

// A document shaped like the user data: one device with its states, and the data version.
struct JsonHouse
{
    json_object* pRoot = json_object_new_object();
    json_object* pState = nullptr;
    json_object* pVersion = nullptr;
    JsonHouse()
    {
        json_object* pDevices = json_object_new_array();
        json_object* pDevice = json_object_new_object();
        json_object* pStates = json_object_new_array();
        pState = json_object_new_object();
        json_object_object_add(pState, "service", json_object_new_string("urn:upnp-org:serviceId:SwitchPower1"));
        json_object_object_add(pState, "variable", json_object_new_string("Status"));
        json_object_object_add(pState, "value", json_object_new_string("0"));
        json_object_array_add(pStates, pState);
        json_object_object_add(pDevice, "id", json_object_new_int(1));
        json_object_object_add(pDevice, "states", pStates);
        json_object_array_add(pDevices, pDevice);
        json_object_object_add(pRoot, "devices", pDevices);
        pVersion = json_object_new_int64(1);
        json_object_object_add(pRoot, "DataVersion", pVersion);
    }
    ~JsonHouse() { json_object_put(pRoot); }
    void Set(const char* sValue)
    {
        json_object_object_add(pState, "value", json_object_new_string(sValue));
        json_object_set_int64(pVersion, json_object_get_int64(pVersion) + 1);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    int n = 200000;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&n, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>(6, 1));  // levels 0 to 5
    if (sDir.empty())
        return 1;

    const char* asValues[2] = {"0", "1"};
    bench::Samples plain, hooked, json1, json2;
    {
        HX::JobHandler_Hubrix engine(false);
        engine.m_pUserData = new HX::UserData(&engine);
        engine.m_bUserDataReady = true;
        auto* pDevice = new HX::Device_Basic(&engine, 1, nullptr);
        engine.m_pUserData->m_hxc_Device_Basic.Assign(pDevice, 1, nullptr, false, 0);

        HX::Device_Variable* pPlain = pDevice->GetDevice_Variable("urn:domovia-com:serviceId:Bench1", "Plain", true);
        HX::Device_Variable* pHooked = pDevice->GetDevice_Variable("urn:domovia-com:serviceId:Bench1", "Hooked", true);
        HX::VVCallback aHooks[5];
        for (HX::VVCallback& hook : aHooks)
        {
            hook.m_pFunction = Hook;
            pHooked->m_hxc_Hooks.Assign(&hook, HX::VVTYPE_CALLBACK, nullptr, false, 0);
        }
        JsonHouse house;
        auto Json = [&] { return CallsPerSecond(n, [&](int i) { house.Set(asValues[i & 1]); }); };
        bench::Interleave(
            rounds, plain,
            [&] { return CallsPerSecond(n, [&](int i) { pPlain->m_szValue_set(asValues[i & 1], false, false); }); },
            json1, Json);
        bench::Interleave(
            rounds, hooked,
            [&] { return CallsPerSecond(n, [&](int i) { pHooked->m_szValue_set(asValues[i & 1], false, false); }); },
            json2, Json);
    }

    printf("%d rounds of %d changes; calls per second (higher is better)\n", rounds, n);
    printf("a variable change, no hook:\n");
    bench::PrintPair("m_szValue_set", plain, "json-c: state value set, version raised", json1, "calls/s");
    printf("a variable change, five C hooks (%ld hook calls):\n", g_iHookCalls);
    bench::PrintPair("m_szValue_set", hooked, "json-c: state value set, version raised", json2, "calls/s");
    bench::EndTempRoot(sDir);
    return 0;
}

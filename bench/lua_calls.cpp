// Calls into Lua per second: HX::LuaInterface::CallFunction_Job in its run form (device number
// and a settings table of two entries) and CallFunction_Variable (device number, service,
// variable, old and new value), against a bare lua_pcall of the same Lua function on the same
// state with the run form's arguments. The three are interleaved round by round, so that a busy
// machine slows all of them alike; each prints min/median/max over the rounds, then the ratios of
// the medians. The log takes levels 0 to 5 only, as on a board with the default levels. Build
// without sanitizers (Release) for figures worth comparing.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <lua.hpp>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "Lua/LuaInterface.h"
#include "UserData/UserData.h"
#include "bench_root.h"

namespace
{
const char kFunction[] = "bench_fn";
// Touches its arguments a little, as a small plug-in function would.
const char kCode[] =
    "function bench_fn(dev, a, b, c, d)\n"
    "  if type(a) == 'table' then return true, a.mode end\n"
    "  return true\n"
    "end\n";

const char kUsage[] =
    "usage: bench_lua_calls [--calls N] [--rounds R]\n"
    "  Calls per second of LuaInterface::CallFunction_Job (run form, with a settings table) and\n"
    "  CallFunction_Variable against a bare lua_pcall of the same Lua function on the same state,\n"
    "  interleaved in R rounds (default 9) of N calls each (default 100000). Prints min/median/max\n"
    "  calls per second and the ratios of the medians to the bare call.\n";

struct Series
{
    const char* sName;
    std::function<void()> fnCall;
    std::vector<double> vectRates;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    int iCalls = 100000;
    int iRounds = 9;
    if (int rc = bench::Args(argc, argv, kUsage).Number("--calls", &iCalls, 1).Number("--rounds", &iRounds, 1).Read();
        rc >= 0)
        return rc;
    bench::Cleanup::Install();

    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>(6, 1));  // levels 0 to 5
    if (sDir.empty())
        return 1;

    {
        HX::JobHandler_Hubrix engine(false);
        engine.m_pUserData = new HX::UserData(&engine);
        engine.m_bUserDataReady = true;
        auto* pDevice = new HX::Device_Basic(&engine, 1, nullptr);
        engine.m_pUserData->m_hxc_Device_Basic.Assign(pDevice, 1, nullptr, false, 0);
        auto* pDevice_Hubrix = new HX::Device_Hubrix(pDevice);
        engine.m_hxc_Device_Hubrix.Assign(pDevice_Hubrix, 1, "uuid:bench", false, 0);
        HX::Device_Variable* pVariable =
            pDevice->GetDevice_Variable("urn:domovia-com:serviceId:Bench1", "Status", true);

        HX::LuaInterface lua(&engine, pDevice_Hubrix, "bench");
        if (!lua.RunCode(kCode))
            return 1;

        char sMode[] = "fast", sLevel[] = "3";
        HX::hxc settings(&engine.m_mutexVariable, false, 5);
        settings.Assign(sMode, 0, "mode", false, 0);
        settings.Assign(sLevel, 0, "level", false, 0);
        std::string sOut;
        lua_State* L = lua.m_pLuaState;
        long iErrors = 0;

        std::vector<Series> vectSeries;
        vectSeries.push_back({"bare lua_pcall", [&] {
                                  lua_getglobal(L, kFunction);
                                  lua_pushnumber(L, 1);
                                  lua_newtable(L);
                                  lua_pushstring(L, "mode");
                                  lua_pushstring(L, sMode);
                                  lua_rawset(L, -3);
                                  lua_pushstring(L, "level");
                                  lua_pushstring(L, sLevel);
                                  lua_rawset(L, -3);
                                  if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0)
                                      ++iErrors;
                                  lua_settop(L, 0);
                              }, {}});
        vectSeries.push_back({"CallFunction_Job (run)", [&] {
                                  if (lua.CallFunction_Job(kFunction, nullptr, pDevice_Hubrix, &settings, nullptr, 0,
                                                           &sOut) != 0)
                                      ++iErrors;
                              }, {}});
        vectSeries.push_back({"CallFunction_Variable", [&] {
                                  lua.CallFunction_Variable(pVariable, kFunction, 1, "0", "1");
                              }, {}});

        for (int iRound = 0; iRound < iRounds; ++iRound)
        {
            // Rotate the order so that no series always runs first after another's garbage.
            for (size_t k = 0; k < vectSeries.size(); ++k)
            {
                Series& s = vectSeries[(k + size_t(iRound)) % vectSeries.size()];
                double dSeconds = bench::SecondsFor(iCalls, [&](int) { s.fnCall(); });
                s.vectRates.push_back(iCalls / dSeconds);
            }
        }

        printf("%d rounds of %d calls; calls per second:\n", iRounds, iCalls);
        printf("%-26s %12s %12s %12s\n", "", "min", "median", "max");
        for (const Series& s : vectSeries)
        {
            auto [itMin, itMax] = std::minmax_element(s.vectRates.begin(), s.vectRates.end());
            printf("%-26s %12.0f %12.0f %12.0f\n", s.sName, *itMin, Median(s.vectRates), *itMax);
        }
        const double dBare = Median(vectSeries[0].vectRates);
        printf("CallFunction_Job / bare      %8.2f\n", Median(vectSeries[1].vectRates) / dBare);
        printf("CallFunction_Variable / bare %8.2f\n", Median(vectSeries[2].vectRates) / dBare);
        if (iErrors)
            printf("errors: %ld\n", iErrors);
    }

    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
    KolderRoot::Set("");
    std::filesystem::remove_all(sDir);
    return 0;
}

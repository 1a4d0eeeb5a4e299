// bench_action: the engine process with one scripted device whose Lua action sets one variable.
// Measured in turn, round after round, with wrk and one request per connection:
//  - id=action on that device (request entry, action router, global rules, the device's Lua, the
//    variable change, the completed answer);
//  - id=variableset of the same variable (the same change path without router and Lua), the
//    reference.
// Prints requests per second and p99 of both as min/median/max and the ratio of the medians.
//
// It runs in a private network namespace of its own when the machine allows, so the engine's
// fixed port meets no running controller. The root is laid out by the run command
// (scripts/demo.sh --layout) in a temporary folder, removed at the end and on an interrupt.
// Needs wrk (bash scripts/deps.sh --bench). Build without sanitizers
// (-DCMAKE_BUILD_TYPE=Release -DHX_TESTS=OFF) for figures worth comparing.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "CommandRunner.h"
#include "FileUtils.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "bench_device.h"
#include "bench_util.h"

namespace
{
const int kEnginePort = 3480;

const char kUsage[] =
    "usage: bench_action [seconds] [rounds] [connections]\n"
    "  Starts the engine with one scripted device whose Lua action sets one variable and measures,\n"
    "  round by round with wrk and one request per connection, id=action on that device against\n"
    "  id=variableset of the same variable. Prints requests per second and p99 latency as\n"
    "  min/median/max and the ratios. Defaults: 3 s, 3 rounds, 16 connections. Needs wrk.\n";

const char kUserData[] =
    "{\"sections\": [], \"rooms\": [], \"scenes\": [], \"devices\": [{\"id\": 1, \"name\": \"Bench\", "
    "\"id_parent\": 0, \"device_file\": \"D_Bench.xml\"}]}";

}  // namespace

int main(int argc, char** argv)
{
    bench::WrkRun run;
    if (int rc = bench::WrkArgs(argc, argv, kUsage, 16, &run).Read(); rc >= 0)
        return rc;
    // Before any thread: a namespace with a user namespace needs a single-threaded process.
    if (!bench::StartWrkBench(&run, false))
        return 1;
    const int seconds = run.seconds;
    const int rounds = run.rounds;
    const int connections = run.connections;
    const std::string dir = bench::StartEngineBench(run.bPrivate, kEnginePort, "hx_bench_action_");
    if (dir.empty())
        return 1;
    const std::string root = dir + "/root";
    int rc = 1;
    pid_t engine = -1;
    do
    {
        if (!bench::LayOutBenchRoot(root, kUserData))
            break;

        engine = bench::UnblockedChild({HX_ENGINE, "--root", root});
        std::string last;
        if (engine <= 0 || !bench::WaitForAnswer(kEnginePort, engine, "/data_request?id=alive", "OK", 600, &last))
        {
            printf("the engine did not answer id=alive\n");
            break;
        }
        const std::string action = "/data_request?id=action&output_format=text&DeviceNum=1&serviceId=" +
                                   std::string(bench::kBenchService) + "&action=Set&newValue=7";
        const std::string variableset = "/data_request?id=variableset&DeviceNum=1&serviceId=" + std::string(bench::kBenchService) +
                                        "&Variable=Value&Value=7";
        // The device's Lua starts 5 s after start-up; until then actions are refused.
        if (!bench::WaitForAnswer(kEnginePort, engine, action, "OK", 400, &last))
        {
            printf("the device's Lua did not start: %s\n", last.c_str());
            break;
        }

        const std::string base = "http://127.0.0.1:" + std::to_string(kEnginePort);
        bench::Samples actionRps, actionP99, setRps, setP99;
        long errors = 0;
        for (int r = 0; r < rounds; ++r)
        {
            bench::Figures a = bench::RunWrk(base + action, seconds, connections);
            bench::Figures v = bench::RunWrk(base + variableset, seconds, connections);
            actionRps.Add(a.rps);
            actionP99.Add(a.p99_ms);
            setRps.Add(v.rps);
            setP99.Add(v.p99_ms);
            errors += a.errors + v.errors;
        }

        printf("wrk: %d s a run, %d connections, one request per connection, %d rounds%s\n", seconds, connections,
               rounds, run.bPrivate ? "; private network namespace" : "");
        printf("requests/s (higher is better) and p99 in ms:\n");
        bench::PrintSamples("id=action (router + Lua)", actionRps, "req/s");
        bench::PrintSamples("id=variableset (reference)", setRps, "req/s");
        bench::PrintSamples("id=action p99", actionP99, "ms");
        bench::PrintSamples("id=variableset p99", setP99, "ms");
        printf("  %-44s %11.3f\n", "ratio action / variableset, req/s", bench::Ratio(actionRps, setRps));
        printf("  %-44s %11.3f\n", "ratio action / variableset, p99", bench::Ratio(actionP99, setP99));
        if (errors)
            printf("  warning: %ld errors or non-2xx answers over the runs\n", errors);
        rc = 0;
    } while (false);

    bench::StopChild(engine);
    bench::Cleanup::Run();
    return rc;
}

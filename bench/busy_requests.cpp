// bench_busy_requests: the engine process on the demo's house, asked by one client at a time
// (one request per connection, each sent when the last one answered), quiet and while another
// client loops id=variableset of a setting the user data keeps. Round after round, quiet and
// busy in turn:
//  - id=sdata (the short status every client polls) and a lamp action (id=action SetTarget on the
//    demo's "Floor Lamp"), p50 and p99 of each, quiet and busy, with the ratio busy / quiet;
//  - id=variableset's own p50 and p99, alone and as the looping client sees it.
// Prints min/median/max of each figure over the rounds. A setting stored by variableset that
// waits for the flash shows in all of them; one the periodic save writes shows in none.
//
// It runs in a private network namespace of its own when the machine allows, so the engine's
// fixed port meets no running controller. The root is laid out by the run command
// (scripts/demo.sh --layout) in a temporary folder, removed at the end and on an interrupt.
// --reference ENGINE measures another engine program (an older build) the same way, interleaved
// round for round. Build without sanitizers (-DCMAKE_BUILD_TYPE=Release
// -DHX_TESTS=OFF) for figures worth comparing.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_device.h"
#include "bench_util.h"

namespace
{
const int kEnginePort = 3480;

const char kUsage[] =
    "usage: bench_busy_requests [seconds] [rounds] [--reference ENGINE]\n"
    "  Starts the engine on the demo's house and measures, round by round, the p50 and p99 of\n"
    "  id=sdata and of a lamp action from one client, quiet and while another client loops\n"
    "  id=variableset, and variableset's own p50 and p99 alone and looping. Prints min/median/max\n"
    "  and the ratios busy / quiet. Defaults: 3 s a measurement, 3 rounds.\n"
    "  --reference runs another engine program (e.g. an older build) the same way, round for round,\n"
    "  and prints the ratios of the medians.\n";

const char kLamp[] = "/data_request?id=action&output_format=text&DeviceNum=1&serviceId="
                     "urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=";

// The latencies (ms) of one closed-loop client over a span.
struct Latencies
{
    std::vector<double> ms;
    long errors = 0;
    double Percentile(double p) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, size_t(p * double(s.size())))];
    }
};

// Asks path(i) (i counting from 0) for `seconds`, or until bStop, one request after the other.
template <typename Path>
Latencies Loop(int seconds, Path path, const std::atomic<bool>* pStop = nullptr)
{
    Latencies out;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (long i = 0; pStop ? !*pStop : std::chrono::steady_clock::now() < tEnd; ++i)
    {
        std::string body;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = bench::HttpGet(kEnginePort, path(i), &body, 30);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!ok || body.compare(0, 5, "ERROR") == 0)
            ++out.errors;
        else
            out.ms.push_back(ms);
    }
    return out;
}

std::string SdataPath(long)
{
    return "/data_request?id=sdata";
}

std::string LampPath(long i)
{
    return kLamp + std::to_string(i % 2);
}

std::string VariablesetPath(long i)
{
    return "/data_request?id=variableset&Variable=bench_setting&Value=" + std::to_string(i);
}

struct Side
{
    bench::Samples p50, p99;
    void Add(const Latencies& l)
    {
        p50.Add(l.Percentile(0.5));
        p99.Add(l.Percentile(0.99));
    }
};

// The figures of one engine over the rounds.
struct Figures
{
    Side quietSdata, busySdata, quietLamp, busyLamp, aloneSet, loopingSet;
    long errors = 0;
};

// One round on one engine: a fresh root laid out by the run command, the engine started on it,
// measured quiet and busy, and stopped. False when it did not come up.
bool Round(const std::string& program, const std::string& root, int seconds, Figures& f)
{
    std::ifstream demo(std::string(HX_SOURCE_DIR) + "/demo/user_data.json");
    std::stringstream demoText;
    demoText << demo.rdbuf();
    std::filesystem::remove_all(root);
    if (!bench::LayOutBenchRoot(root, demoText.str(), false))
        return false;
    const pid_t engine = bench::UnblockedChild({program, "--root", root});
    std::string last;
    bool ok = false;
    if (engine <= 0 || !bench::WaitForAnswer(kEnginePort, engine, "/data_request?id=alive", "OK", 600, &last))
        printf("%s did not answer id=alive\n", program.c_str());
    // The lamp's Lua starts a few seconds after the start; until then its actions are refused.
    else if (!bench::WaitForAnswer(kEnginePort, engine, LampPath(1), "OK", 400, &last))
        printf("the lamp's action did not answer OK: %s\n", last.c_str());
    else
    {
        const Latencies qs = Loop(seconds, SdataPath);
        const Latencies ql = Loop(seconds, LampPath);
        const Latencies qv = Loop(seconds, VariablesetPath);
        f.quietSdata.Add(qs);
        f.quietLamp.Add(ql);
        f.aloneSet.Add(qv);

        std::atomic<bool> bStop{false};
        Latencies looping;
        std::thread looper([&] { looping = Loop(0, VariablesetPath, &bStop); });
        const Latencies bs = Loop(seconds, SdataPath);
        const Latencies bl = Loop(seconds, LampPath);
        bStop = true;
        looper.join();
        f.busySdata.Add(bs);
        f.busyLamp.Add(bl);
        f.loopingSet.Add(looping);
        f.errors += qs.errors + ql.errors + qv.errors + bs.errors + bl.errors + looping.errors;
        ok = true;
    }
    bench::StopChild(engine);
    return ok;
}

// Busy against quiet: both sides and the ratio of their medians.
void PrintBusy(const char* sName, const bench::Samples& busy, const bench::Samples& quiet)
{
    bench::PrintSamples((std::string(sName) + ", busy").c_str(), busy, "ms");
    bench::PrintSamples((std::string(sName) + ", quiet").c_str(), quiet, "ms");
    printf("  %-44s %11.3f\n", "ratio of the medians (busy / quiet)", bench::Ratio(busy, quiet));
}

void Print(const char* sWhich, const std::string& program, const Figures& f)
{
    printf("%s engine %s; latency in ms (lower is better), busy = while another client loops id=variableset:\n",
           sWhich, program.c_str());
    PrintBusy("id=sdata p50", f.busySdata.p50, f.quietSdata.p50);
    PrintBusy("id=sdata p99", f.busySdata.p99, f.quietSdata.p99);
    PrintBusy("lamp action p50", f.busyLamp.p50, f.quietLamp.p50);
    PrintBusy("lamp action p99", f.busyLamp.p99, f.quietLamp.p99);
    bench::PrintSamples("id=variableset p50, alone", f.aloneSet.p50, "ms");
    bench::PrintSamples("id=variableset p99, alone", f.aloneSet.p99, "ms");
    bench::PrintSamples("id=variableset p50, looping beside the others", f.loopingSet.p50, "ms");
    bench::PrintSamples("id=variableset p99, looping beside the others", f.loopingSet.p99, "ms");
    if (f.errors)
        printf("  warning: %ld failed requests or answers \"ERROR\" over the runs\n", f.errors);
}
}  // namespace

int main(int argc, char** argv)
{
    std::string reference;
    int seconds = 3;
    int rounds = 3;
    if (int rc =
            bench::Args(argc, argv, kUsage).Number(&seconds, 1).Number(&rounds, 1).Word("--reference", &reference).Read();
        rc >= 0)
        return rc;
    // Before any thread: a namespace with a user namespace needs a single-threaded process.
    const bool bPrivate = bench::EnterPrivateNetwork();
    bench::Cleanup::Install();
    const std::string dir = bench::StartEngineBench(bPrivate, kEnginePort, "hx_bench_busy_");
    if (dir.empty())
        return 1;
    Figures ours, theirs;
    bool ok = true;
    // Engine for engine, round for round (A, B, A, B), so that a machine getting busier weighs
    // on both alike.
    for (int r = 0; r < rounds && ok; ++r)
    {
        ok = Round(HX_ENGINE, dir + "/root", seconds, ours);
        if (ok && !reference.empty())
            ok = Round(reference, dir + "/root", seconds, theirs);
    }
    if (ok)
    {
        printf("one client, one request per connection, %d s a measurement, %d rounds%s\n", seconds, rounds,
               bPrivate ? "; private network namespace" : "");
        Print("this", HX_ENGINE, ours);
        if (!reference.empty())
        {
            Print("reference", reference, theirs);
            printf("ratios of the medians (this engine / reference):\n");
            printf("  %-44s %11.3f\n", "id=sdata p99, busy", bench::Ratio(ours.busySdata.p99, theirs.busySdata.p99));
            printf("  %-44s %11.3f\n", "lamp action p99, busy", bench::Ratio(ours.busyLamp.p99, theirs.busyLamp.p99));
            printf("  %-44s %11.3f\n", "id=variableset p50, alone", bench::Ratio(ours.aloneSet.p50, theirs.aloneSet.p50));
        }
    }
    bench::Cleanup::Run();
    return ok ? 0 : 1;
}

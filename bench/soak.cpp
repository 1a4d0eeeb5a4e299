// bench_soak: weeks of everyday use compressed into minutes, and what it does to the engine's
// memory. The run command (scripts/demo.sh --run) runs the engine on a fresh demo root with its
// Zigbee light on the coordinator simulator (and, with --zwave, the Z-Wave switch, dimmer and lock
// on the mock controller); client threads then send one kind of request after another as fast as
// the engine answers:
//  - actions:  SetTarget / SetLoadLevelTarget on the scripted lamp and dimmer, the Zigbee light
//              and (--zwave) the Z-Wave switch, dimmer and lock; a radio device's action waits
//              for the device's confirmation, read back as a user interface does;
//  - ui:       id=sdata, id=status, and every hundredth a status long poll from the last data
//              version (answered at a change or after a second);
//  - variableset: the temperature sensor's CurrentTemperature;
//  - scenes:   a scene with a one-minute timer created, replaced, and the one before deleted;
//  - reports:  level reports of the Zigbee light sent through the simulator's control socket;
//  - all:      every kind above at once;
//  - idle:     nothing for as long as the run with all kinds took (the reference: what the
//              engine's own timers do to its memory meanwhile).
// Each kind runs on an engine of its own. RssAnon (/proc/PID/status) is sampled against the
// requests served; the slope after warm-up (the first fifth) is printed in kB per 100,000
// requests with the growth over the whole measured part, as min/median/max over the runs.
// Under load that includes what the busy request threads hold for the moment (their allocator
// caches end with them), so the clients also pause after warm-up and at the end until the
// engine is at rest (its idle workers gone, freed memory handed back), and the growth between
// those two quiet points is printed as well: what stays.
//
// The engine serves the fixed port 3480: the benchmark moves itself into a private network
// namespace first and otherwise needs the port free. Build without sanitizers (build/plain) for
// figures worth comparing.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "StringUtils.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_soak [requests] [runs] [kinds] [--zwave] [--reference ENGINE]\n"
    "  Runs the demo (scripts/demo.sh --run) once per kind of request and run, sends `requests`\n"
    "  requests of that kind (default 20000) from 4 client threads, and prints the engine's RssAnon\n"
    "  slope after warm-up in kB per 100,000 requests and its growth, min/median/max over `runs`\n"
    "  (default 3), with each run's RssAnon after each tenth of its requests, and its growth at rest\n"
    "  (the clients pause after warm-up and at the end until the engine is idle). kinds: a comma list\n"
    "  of actions,ui,variableset,scenes,reports,all,idle (default: all of them). Scene edits write\n"
    "  the user data each: they get a tenth of `requests`. --zwave adds the Z-Wave devices (needs\n"
    "  Node.js 20 and the peer's modules). --reference runs another engine binary (e.g. an older\n"
    "  build) the same way, interleaved, and prints the ratios.\n"
    "  Goal: no kind grows RssAnon by more than 1 MB over 1,000,000 requests after warm-up. The heap\n"
    "  settles within about 500,000 requests of all kinds with Z-Wave: 3000000 1 all --zwave\n"
    "  measures 2.4 million requests after a warm-up of 600,000.\n";

const int kPort = 3480;
const int kClients = 4;
const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";
const char kDimming[] = "urn:upnp-org:serviceId:Dimming1";
const char kLock[] = "urn:domovia-com:serviceId:DoorLock1";
const char kTemperature[] = "urn:upnp-org:serviceId:TemperatureSensor1";
const char kLightEui[] = "0022a30000001111";


long RssAnonKb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return atol(line.c_str() + 8);
    return -1;
}

pid_t EnginePid(const std::string& root)
{
    std::ifstream f(root + "/var/run/hubrix.pid");
    long pid = 0;
    f >> pid;
    return pid_t(pid);
}

// One line to the Zigbee simulator's control socket and its one-line answer.
class Control
{
public:
    explicit Control(const std::string& path)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof(sa.sun_path), "%s", path.c_str());
        if (m_fd >= 0 && connect(m_fd, (sockaddr*)&sa, sizeof(sa)) != 0)
        {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Control()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ask(const std::string& line)
    {
        const std::string out = line + "\n";
        if (m_fd < 0 || send(m_fd, out.data(), out.size(), MSG_NOSIGNAL) != (ssize_t)out.size())
            return false;
        char c;
        while (recv(m_fd, &c, 1, 0) == 1)
            if (c == '\n')
                return true;
        return false;
    }

private:
    int m_fd = -1;
};

struct Load
{
    std::string root;
    bool zwave = false;
    std::atomic<long> served{0};
    std::atomic<long> failed{0};
    std::atomic<int> scene{0};  // the number the last created scene got
    long sceneStep = 0;         // create, replace, delete in turn (under sceneMutex)
    std::mutex sceneMutex;
};

std::string Action(int device, const char* service, const char* action, const char* arg, const std::string& value)
{
    return "/data_request?id=action&DeviceNum=" + std::to_string(device) + "&serviceId=" + service +
           "&action=" + action + "&" + arg + "=" + value;
}

// The highest scene number in sdata, 0 for none.
int LastScene()
{
    std::string body;
    if (!bench::HttpGet(kPort, "/data_request?id=sdata", &body, 10))
        return 0;
    int best = 0;
    size_t at = body.find("\"scenes\"");
    for (size_t p = body.find("\"id\":", at); at != std::string::npos && p != std::string::npos;
         p = body.find("\"id\":", p + 5))
        best = std::max(best, atoi(body.c_str() + p + 5));
    return best;
}

std::string Escape(const std::string& s)
{
    return StringUtils::URLEncode(s, StringUtils::kUrlSafeUnreserved);
}

// One request of a kind; i counts this client's requests. True when it was answered.
bool One(Load& load, const std::string& kind, long i, Control* pControl, unsigned& dataVersion)
{
    std::string body;
    auto get = [&](const std::string& q, int timeout = 10) { return bench::HttpGet(kPort, q, &body, timeout); };
    // Each client counts i up by kClients: its own count k decides the values, so they change.
    const long k = i / kClients;
    const std::string v = std::to_string(k % 2);
    if (kind == "actions")
    {
        // A radio device's action is followed as a user interface follows it: the variable is
        // read again until the device confirmed (5 s at most), so the radio sets the pace, not a
        // queue that grows without end.
        auto radio = [&](int device, const char* service, const char* action, const char* arg, const char* variable,
                         const std::string& value) {
            if (!get(Action(device, service, action, arg, value)))
                return false;
            std::string seen;
            for (int t = 0; t < 250; ++t)
            {
                if (!bench::HttpGet(kPort, "/data_request?id=variableget&DeviceNum=" + std::to_string(device) +
                                               "&serviceId=" + service + "&Variable=" + variable, &seen, 10))
                    return false;
                if (seen == value)
                    return true;
                usleep(20000);
            }
            return false;
        };
        const std::string level = std::to_string(1 + k % 99);
        const int n = load.zwave ? 7 : 4;
        switch (k % n)
        {
        case 0: return get(Action(1, kSwitch, "SetTarget", "newTargetValue", v));
        case 1: return get(Action(2, kDimming, "SetLoadLevelTarget", "newLoadlevelTarget", level));
        case 2: return radio(7, kSwitch, "SetTarget", "newTargetValue", "Status", v);
        case 3: return radio(7, kDimming, "SetLoadLevelTarget", "newLoadlevelTarget", "LoadLevelStatus", level);
        case 4: return radio(9, kSwitch, "SetTarget", "newTargetValue", "Status", v);
        case 5: return radio(10, kDimming, "SetLoadLevelTarget", "newLoadlevelTarget", "LoadLevelStatus", level);
        default: return radio(11, kLock, "SetTarget", "newTargetValue", "Status", v);
        }
    }
    if (kind == "ui")
    {
        // Mostly sdata and full status, and every hundredth a long poll (a second at most).
        switch (k % 100 == 99 ? 2 : k % 2)
        {
        case 0: return get("/data_request?id=sdata");
        case 1: return get("/data_request?id=status");
        default:
        {
            // A long poll from the last version seen: answered at a change or after a second.
            const bool ok = get("/data_request?id=status&DataVersion=" + std::to_string(dataVersion) +
                                "&Timeout=1&MinimumDelay=0", 15);
            size_t p = body.find("\"DataVersion\":");
            if (ok && p != std::string::npos)
                dataVersion = unsigned(strtoul(body.c_str() + p + 14, nullptr, 10));
            return ok;
        }
        }
    }
    if (kind == "variableset")
        return get("/data_request?id=variableset&DeviceNum=3&serviceId=" + std::string(kTemperature) +
                   "&Variable=CurrentTemperature&Value=" + std::to_string(15 + i % 10));
    if (kind == "reports")
        return pControl && pControl->Ask(std::string("{\"cmd\":\"report\",\"eui64\":\"") + kLightEui +
                                         "\",\"cluster\":\"0x0008\",\"attributes\":{\"0x0000\":{\"type\":\"0x20\","
                                         "\"value\":" + std::to_string(i % 254) + "}}}");
    if (kind == "scenes")
    {
        // Create a new scene with a timer, replace it, delete the one before: serialised, so the
        // numbers the engine gives stay known.
        std::lock_guard<std::mutex> g(load.sceneMutex);
        const std::string timer = R"("timers":[{"id":1,"name":"t","type":1,"enabled":1,"interval":"1m"}],)"
                                  R"("groups":[{"delay":0,"actions":[{"device":1,"service":")" +
                                  std::string(kSwitch) + R"(","action":"SetTarget","arguments":[{"name":)"
                                  R"("newTargetValue","value":"1"}]}]}])";
        switch (load.sceneStep++ % 3)
        {
        case 0:
        {
            const bool ok = get("/data_request?id=scene&action=create&json=" + Escape("{\"name\":\"Soak\"," + timer + "}"));
            if (ok && body == "OK")
                ++load.scene;
            return ok;
        }
        case 1:
            return get("/data_request?id=scene&action=create&json=" +
                       Escape("{\"id\":" + std::to_string(load.scene.load()) + ",\"name\":\"Soak again\"," + timer + "}"));
        default:
            return get("/data_request?id=scene&action=delete&scene=" + std::to_string(load.scene.load() - 1));
        }
    }
    return false;
}

struct Result
{
    double slopeKbPer100k = 0;
    long growthKb = 0;
    long startKb = 0;
    long endKb = 0;
    long failed = 0;
    double seconds = 0;  // without the pause at rest after warm-up
    long restWarmKb = -1;  // RssAnon at rest after warm-up, and after the last request
    long restEndKb = -1;
    std::vector<long> tenthsKb;  // RssAnon after each tenth of the requests: does it level off?
};

// The least-squares slope of y over x.
double Slope(const std::vector<std::pair<double, double>>& pts)
{
    if (pts.size() < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto& p : pts)
    {
        sx += p.first;
        sy += p.second;
        sxx += p.first * p.first;
        sxy += p.first * p.second;
    }
    const double n = double(pts.size());
    const double d = n * sxx - sx * sx;
    return d != 0 ? (n * sxy - sx * sy) / d : 0;
}

bool StartDemo(const std::string& engine, const std::string& root, bool zwave, pid_t* pDemo, pid_t* pEngine)
{
    std::vector<std::string> layout = {"bash", HX_SOURCE_DIR "/scripts/demo.sh", "--layout"};
    if (zwave)
        layout.push_back("--zwave");
    layout.push_back(root);
    if (CommandRunner::RunTool(layout).iExitCode != 0)
        return false;
    std::vector<std::string> run = {"bash", HX_SOURCE_DIR "/scripts/demo.sh", "--run"};
    if (zwave)
        run.push_back("--zwave");
    run.push_back(engine);
    run.push_back(root);
    *pDemo = bench::UnblockedChild(run);
    if (*pDemo <= 0 || !bench::WaitForAnswer(kPort, *pDemo, "/data_request?id=alive", "OK", 1200))
        return false;
    for (int i = 0; i < 100 && (*pEngine = EnginePid(root)) <= 0; ++i)
        usleep(100000);
    // The devices' Lua starts a few seconds after the engine answers; the Zigbee light joins.
    sleep(8);
    return *pEngine > 0;
}

Result RunKind(const std::string& enginePath, const std::string& kind, long requests, bool zwave, double idleSeconds)
{
    Result r;
    const std::string root = bench::MakeTempDir("hx_bench_soak_");
    pid_t demo = -1, engine = -1;
    if (root.empty() || !StartDemo(enginePath, root, zwave, &demo, &engine))
    {
        fprintf(stderr, "bench_soak: the demo did not start (%s)\n", root.c_str());
        bench::StopChild(demo, 30);
        r.failed = -1;
        return r;
    }
    Load load;
    load.root = root;
    load.zwave = zwave;
    load.scene = LastScene();
    const std::vector<std::string> kinds =
        kind == "all" ? std::vector<std::string>{"actions", "ui", "variableset", "scenes", "reports"}
                      : std::vector<std::string>{kind};
    const long warm = requests / 5;
    std::vector<std::pair<double, double>> samples;
    std::mutex sampleMutex;
    auto t0 = std::chrono::steady_clock::now();
    if (kind == "idle")
    {
        // As long as the run with every kind took, RssAnon sampled each second, "requests" being
        // the seconds scaled to the requested count.
        const int steps = std::max(2, int(idleSeconds));
        for (int s = 0; s <= steps; ++s)
        {
            samples.emplace_back(double(requests) * s / steps, double(RssAnonKb(engine)));
            if (s < steps)
                sleep(1);
        }
        load.served = requests;
    }
    else
    {
        const long step = std::max(1L, requests / 50);
        std::atomic<long> next{0};
        // Requests from warm-up on wait here until the engine was measured at rest.
        std::mutex gateMutex;
        std::condition_variable gate;
        bool gateOpen = false;
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients * int(kinds.size()); ++c)
            threads.emplace_back([&, c] {
                const std::string& mine = kinds[size_t(c) % kinds.size()];
                Control control(root + "/tmp/zbsim/ctl");
                unsigned dataVersion = 0;
                long i = c;
                for (;;)
                {
                    const long n = next++;
                    if (n >= requests)
                        break;
                    if (n >= warm)
                    {
                        std::unique_lock<std::mutex> g(gateMutex);
                        gate.wait(g, [&] { return gateOpen; });
                    }
                    if (!One(load, mine, i, &control, dataVersion))
                        ++load.failed;
                    i += kClients;
                    const long done = ++load.served;
                    if (done % step == 0)
                    {
                        std::lock_guard<std::mutex> g(sampleMutex);
                        samples.emplace_back(double(done), double(RssAnonKb(engine)));
                    }
                }
            });
        while (load.served < warm)
            usleep(20000);
        const auto paused = std::chrono::steady_clock::now();
        sleep(bench::kEngineRestSeconds);
        r.restWarmKb = RssAnonKb(engine);
        t0 += std::chrono::steady_clock::now() - paused;
        {
            std::lock_guard<std::mutex> g(gateMutex);
            gateOpen = true;
        }
        gate.notify_all();
        for (auto& t : threads)
            t.join();
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (kind != "idle")
    {
        sleep(bench::kEngineRestSeconds);
        r.restEndKb = RssAnonKb(engine);
    }
    std::sort(samples.begin(), samples.end());
    for (int t = 1; t <= 10; ++t)
    {
        auto at = std::lower_bound(samples.begin(), samples.end(), std::make_pair(double(requests) * t / 10, 0.0));
        if (at != samples.end())
            r.tenthsKb.push_back(long(at->second));
    }
    std::vector<std::pair<double, double>> after;
    for (auto& s : samples)
        if (s.first >= warm)
            after.push_back(s);
    std::sort(after.begin(), after.end());
    r.slopeKbPer100k = Slope(after) * 100000.0;
    if (!after.empty())
    {
        r.startKb = long(after.front().second);
        r.endKb = long(after.back().second);
        r.growthKb = r.endKb - r.startKb;
    }
    r.failed = load.failed;
    bench::StopChild(demo, 60);
    return r;
}
}  // namespace

// The requests of a kind in one run: scene edits write the user data each, so a tenth of them.
long RequestsOf(const std::string& kind, long requests)
{
    return kind == "scenes" ? std::max(100L, requests / 10) : requests;
}

int main(int argc, char** argv)
{
    bool zwave = false;
    std::string reference;
    int iRequests = 20000;
    int runs = 3;
    std::string sKinds;
    if (int rc = bench::Args(argc, argv, kUsage)
                     .Number(&iRequests, 100)
                     .Number(&runs, 1)
                     .Word(&sKinds)
                     .Flag("--zwave", &zwave)
                     .Word("--reference", &reference)
                     .Read();
        rc >= 0)
        return rc;
    const long requests = iRequests;
    const std::vector<std::string> known = {"actions", "ui", "variableset", "scenes", "reports", "all", "idle"};
    std::vector<std::string> kinds = known;
    if (!sKinds.empty())
    {
        kinds.clear();
        std::stringstream ss(sKinds);
        for (std::string k; std::getline(ss, k, ',');)
        {
            if (std::find(known.begin(), known.end(), k) == known.end())
            {
                fprintf(stderr, "bench_soak: unknown kind '%s'\n%s", k.c_str(), kUsage);
                return 2;
            }
            kinds.push_back(k);
        }
    }
    const bool bPrivate = bench::EnterPrivateNetwork();
    bench::Cleanup::Install();
    if (bench::StartEngineBench(bPrivate, kPort, "hx_bench_soak_log_").empty())
        return 1;
    printf("bench_soak: %ld requests per kind and run (scenes: %ld), %d runs%s; RssAnon after warm-up (the first "
           "fifth)%s\n",
           requests, RequestsOf("scenes", requests), runs, zwave ? ", with Z-Wave" : "",
           reference.empty() ? "" : ("; reference engine " + reference + ", interleaved").c_str());
    struct Side
    {
        Side(std::string e, const char* n) : engine(std::move(e)), name(n) {}
        std::string engine;
        const char* name;
        std::map<std::string, bench::Samples> slope, growth, restGrowth;
        double allSeconds = 30;
    };
    std::vector<Side> sides = {{HX_ENGINE, "this engine"}};
    if (!reference.empty())
        sides.push_back({reference, "reference"});
    for (int run = 0; run < runs; ++run)
        for (const std::string& kind : kinds)
            for (Side& side : sides)
            {
                const long n = RequestsOf(kind, requests);
                Result r = RunKind(side.engine, kind, n, zwave, side.allSeconds);
                if (r.failed < 0)
                    return 1;
                if (kind == "all")
                    side.allSeconds = r.seconds;
                printf("  run %d %-12s %-12s %9.1f kB/100k  %+6ld kB (%ld -> %ld kB)  %6.0f req/s  %ld failed\n",
                       run + 1, kind.c_str(), side.name, r.slopeKbPer100k, r.growthKb, r.startKb, r.endKb,
                       kind == "idle" ? 0.0 : n / std::max(r.seconds, 0.001), r.failed);
                if (r.restWarmKb >= 0 && r.restEndKb >= 0)
                {
                    printf("        at rest after warm-up and after the run: %ld -> %ld kB (%+ld kB)\n", r.restWarmKb,
                           r.restEndKb, r.restEndKb - r.restWarmKb);
                    side.restGrowth[kind].Add(double(r.restEndKb - r.restWarmKb));
                }
                printf("        RssAnon after each tenth, kB:");
                for (long kb : r.tenthsKb)
                    printf(" %ld", kb);
                printf("\n");
                fflush(stdout);
                side.slope[kind].Add(r.slopeKbPer100k);
                side.growth[kind].Add(double(r.growthKb));
            }
    printf("RssAnon slope after warm-up, kB per 100,000 requests (goal: under 100, i.e. 1 MB per million):\n");
    for (const std::string& kind : kinds)
        for (Side& side : sides)
            bench::PrintSamples((kind + " (" + side.name + ")").c_str(), side.slope[kind], "kB/100k");
    printf("RssAnon growth over the measured part, kB:\n");
    for (const std::string& kind : kinds)
        for (Side& side : sides)
            bench::PrintSamples((kind + " (" + side.name + ")").c_str(), side.growth[kind], "kB");
    printf("RssAnon growth at rest, from after warm-up to after the run, kB (what stays):\n");
    for (const std::string& kind : kinds)
        for (Side& side : sides)
            if (!side.restGrowth[kind].Empty())
                bench::PrintSamples((kind + " (" + side.name + ")").c_str(), side.restGrowth[kind], "kB");
    if (sides.size() > 1)
    {
        printf("Ratio of the median growths (this engine / reference):\n");
        for (const std::string& kind : kinds)
            printf("  %-44s %11.3f\n", kind.c_str(), bench::Ratio(sides[0].growth[kind], sides[1].growth[kind]));
    }
    bench::Cleanup::Run();
    return 0;
}

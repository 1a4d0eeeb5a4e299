// bench_status: the engine process on a generated user data of 250 devices and 50 scenes, against
// nginx serving the same answer bytes as static files, both running at once and measured in turn
// (engine, nginx without keep-alive, nginx with keep-alive; round after round). Prints:
//  - requests per second and p99 of id=sdata and of id=status&DataVersion=<current>&Timeout=0, one
//    request per connection from the same closing client for the engine and for nginx without
//    keep-alive (bench::RunCloseClient: wrk reconnects twice per answer that ends with the
//    connection, as the engine's do, and would mostly measure its own connects), wrk for nginx
//    with keep-alive
//    as min/median/max, with the ratios of the medians against nginx;
//  - the time until 100 parked long polls (id=status&DataVersion=<current>&Timeout=20) have all
//    answered after one id=variableset change, against nginx answering 100 clients that send
//    their request at once (the same client threads; nginx writes from one thread);
//  - under load: 300 slow clients (each sends its request head one byte a second) and 150 parked
//    polls while the closing client runs on status: the time of id=alive, status's throughput, and the release
//    time of the 150 parked polls after one change;
//  - the same for id=user_data, the largest answer;
//  - the engine's own memory, RssAnon and Pss (from /proc/PID/smaps_rollup), after start-up at rest
//    on the demo's own root and on the generated house, and on the house at rest again once the
//    workers of the runs have ended (VmRSS beside them: it counts the shared pages of the program
//    and its libraries, which the kernel reclaims as it needs and which a board does not save);
//  - a summary table of the medians with the goals; each goal is judged once and the same verdict
//    is printed beside the figures and in the table. A reference that did not answer (nginx
//    requests that failed) is reported as such, never as a figure or a ratio.
//  A figure below its goal is printed, not an exit status.
//
// It runs in a private network namespace of its own when the machine allows (loopback, and one
// veth interface so that the UPnP library starts), so the engine's fixed ports meet no running
// controller; it checks that the engine answering is the one it started (the pid file under its
// root, and the generated devices in sdata). The root is laid out by the run command
// (scripts/demo.sh --layout) in a temporary folder, then its user data is replaced by the
// generated one; the folder is removed at the end, and on an interrupt too.
// Needs wrk and nginx (bash scripts/deps.sh --bench).
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release -DHX_TESTS=OFF) for figures worth comparing.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <json-c/json.h>

#include "FileUtils.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "bench_device.h"
#include "bench_util.h"

namespace
{
const int kEnginePort = 3480;
const int kDevices = 250;
const int kScenes = 50;
const int kRooms = 10;
const int kLongPollTimeout = 20;  // seconds; bounds every wait of a parked poll
const char kSwitch[] = "urn:upnp-org:serviceId:SwitchPower1";

// One kind of device of the generated house: its type, category and state variables.
struct Kind
{
    const char* type;
    const char* file;
    int category;
    int subcategory;
    std::vector<std::pair<const char*, const char*>> states;  // service id, variable
};

const Kind kKinds[] = {
    {"urn:schemas-upnp-org:device:BinaryLight:1", "D_BinaryLight1.xml", 3, 1, {{kSwitch, "Status"}}},
    {"urn:schemas-upnp-org:device:DimmableLight:1",
     "D_DimmableLight1.xml",
     2,
     0,
     {{"urn:upnp-org:serviceId:Dimming1", "LoadLevelStatus"}, {kSwitch, "Status"}}},
    {"urn:schemas-domovia-com:device:TemperatureSensor:1",
     "D_TemperatureSensor1.xml",
     17,
     0,
     {{"urn:upnp-org:serviceId:TemperatureSensor1", "CurrentTemperature"}}},
    {"urn:schemas-domovia-com:device:MotionSensor:1",
     "D_MotionSensor1.xml",
     4,
     3,
     {{"urn:domovia-com:serviceId:SecuritySensor1", "Tripped"}, {"urn:domovia-com:serviceId:SecuritySensor1", "Armed"}}},
};

// The user data: rooms, devices of the four kinds in turn (device 1 is a binary light, whose
// Status the long-poll test changes), and scenes that switch a few of the lights.
std::string GenerateUserData()
{
    std::string s = "{\n\"sections\": [{\"id\": 1, \"name\": \"House\"}],\n\"rooms\": [";
    for (int r = 1; r <= kRooms; r++)
        s += (r > 1 ? ",\n" : "\n") + std::string("{\"id\": ") + std::to_string(r) + ", \"name\": \"Room " +
             std::to_string(r) + "\", \"section\": 1}";
    s += "],\n\"devices\": [";
    for (int d = 1; d <= kDevices; d++)
    {
        const Kind& k = kKinds[(d - 1) % 4];
        s += (d > 1 ? ",\n" : "\n") + std::string("{\"id\": ") + std::to_string(d) + ", \"name\": \"Device " +
             std::to_string(d) + "\", \"room\": " + std::to_string(1 + (d - 1) % kRooms) +
             ", \"id_parent\": 0, \"category_num\": " + std::to_string(k.category) +
             ", \"subcategory_num\": " + std::to_string(k.subcategory) + ", \"device_type\": \"" + k.type +
             "\", \"device_file\": \"" + k.file + "\", \"states\": [";
        for (size_t i = 0; i < k.states.size(); i++)
            s += (i ? ", " : "") + std::string("{\"id\": ") + std::to_string(i + 1) + ", \"service\": \"" +
                 k.states[i].first + "\", \"variable\": \"" + k.states[i].second + "\", \"value\": \"" +
                 std::to_string((d + i) % 2) + "\"}";
        s += "]}";
    }
    s += "],\n\"scenes\": [";
    for (int n = 1; n <= kScenes; n++)
    {
        s += (n > 1 ? ",\n" : "\n") + std::string("{\"id\": ") + std::to_string(n) + ", \"name\": \"Scene " +
             std::to_string(n) + "\", \"room\": " + std::to_string(1 + (n - 1) % kRooms) +
             ", \"modeStatus\": \"0\", \"timers\": [], \"triggers\": [], \"groups\": [{\"delay\": 0, \"actions\": [";
        for (int a = 0; a < 4; a++)
        {
            int device = 1 + ((n * 4 + a) * 4) % kDevices;  // a binary light
            s += (a ? ", " : "") + std::string("{\"device\": \"") + std::to_string(device) + "\", \"service\": \"" +
                 kSwitch + "\", \"action\": \"SetTarget\", \"arguments\": [{\"name\": \"newTargetValue\", \"value\": \"" +
                 std::to_string(n % 2) + "\"}]}";
        }
        s += "]}]}";
    }
    s += "]\n}\n";
    return s;
}


const char kUsage[] =
    "usage: bench_status [seconds] [rounds] [connections] [slow clients] [parked polls]\n"
    "  Starts the engine on the demo's root for its memory after start-up, then on a generated house\n"
    "  of 250 devices and nginx on the same answer bytes, in a private network namespace when the\n"
    "  machine allows, and measures, round by round:\n"
    "  sdata, status and user_data (engine and nginx without keep-alive: a client of its own that reads each\n"
    "  answer to the connection's end; nginx with keep-alive: wrk), the release of 100\n"
    "  parked long polls by one change, and under load (slow clients sending their head one byte\n"
    "  a second, parked polls, the closing client on status) the time of alive and the release of the polls.\n"
    "  Prints min/median/max, the ratios and the goals. Defaults: 3 s, 3 rounds, 32 connections,\n"
    "  300 slow clients, 150 parked polls. Needs wrk and nginx (bash scripts/deps.sh --bench).\n";

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A field in kB of /proc/<pid>/<file>: of "status" ("VmRSS", "VmHWM") or of "smaps_rollup" ("Pss",
// "Anonymous"); -1 when missing.
long ProcFieldKb(pid_t pid, const char* file, const char* field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/" + file);
    std::string line, key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return atol(line.c_str() + key.size());
    return -1;
}

// The engine's own memory: what it alone holds (anonymous pages: heap, stacks, its data) and its
// proportional share of everything it maps. In kB, -1 when unreadable.
struct Memory
{
    long rssAnon = -1;
    long pss = -1;
    long vmRss = -1;
};

Memory MemoryOf(pid_t pid)
{
    Memory m;
    m.rssAnon = ProcFieldKb(pid, "smaps_rollup", "Anonymous");
    m.pss = ProcFieldKb(pid, "smaps_rollup", "Pss");
    m.vmRss = ProcFieldKb(pid, "status", "VmRSS");
    return m;
}

std::string Mb(long kb)
{
    if (kb < 0)
        return "unread";
    char s[32];
    snprintf(s, sizeof(s), "%.1f MB", kb / 1024.0);
    return s;
}

// The length of the array member of a JSON text; 0 when it is missing.
int ArrayLength(const std::string& text, const char* member)
{
    json_object* root = json_tokener_parse(text.c_str());
    json_object* array = nullptr;
    int n = 0;
    if (root && json_object_object_get_ex(root, member, &array) && json_object_is_type(array, json_type_array))
        n = (int)json_object_array_length(array);
    json_object_put(root);
    return n;
}

long DataVersion(const std::string& statusBody)
{
    std::smatch m;
    if (std::regex_search(statusBody, m, std::regex("\"DataVersion\"\\s*:\\s*([0-9]+)")))
        return std::stol(m[1]);
    return -1;
}

// The engine answering on the port is the one started here: its pid file under our root names our
// child, and its sdata lists the generated house.
bool IsOurEngine(const std::string& root, pid_t engine, const std::string& sdata)
{
    std::ifstream f(root + "/var/run/hubrix.pid");
    long pid = 0;
    f >> pid;
    if (pid != long(engine))
    {
        printf("the pid file under the root names %ld, not the engine started here (%d)\n", pid, int(engine));
        return false;
    }
    if (ArrayLength(sdata, "devices") != kDevices || sdata.find("\"Device " + std::to_string(kDevices) + "\"") ==
                                                          std::string::npos)
    {
        printf("the engine on port %d does not serve the generated house\n", kEnginePort);
        return false;
    }
    return true;
}

// Parked long polls: requests sent, waiting on a change.
std::vector<int> OpenPolls(long version, int count, int* failed)
{
    std::vector<int> socks;
    const std::string query = "/data_request?id=status&DataVersion=" + std::to_string(version) +
                              "&Timeout=" + std::to_string(kLongPollTimeout);
    for (int i = 0; i < count; i++)
    {
        int s = bench::Connect(kEnginePort);
        if (s < 0 || !bench::SendGet(s, query))
        {
            if (s >= 0)
                close(s);
            ++*failed;
            continue;
        }
        socks.push_back(s);
    }
    return socks;
}

struct Release
{
    double allMs = -1;  // from the change to the last answer
    double firstMs = -1;
    int answered = 0;   // with a newer data version
    int failed = 0;
    std::string firstFailure;  // what the first failed one got, for the report
};

// Reads the answer of every socket on a thread of its own, runs fnTrigger and times from its
// start until the last answer; fnGood tells a good answer (counted in answered) from a failed one.
Release TimeAnswers(std::vector<int>& socks, const std::function<void()>& fnTrigger,
                    const std::function<bool(const std::string&)>& fnGood)
{
    Release r;
    std::atomic<int> newer{0}, failed{0};
    std::mutex failureMutex;
    std::vector<Clock::time_point> done(socks.size());
    std::vector<std::thread> readers;
    for (size_t i = 0; i < socks.size(); i++)
        readers.emplace_back([&, i] {
            std::string body;
            bool ok = bench::ReadAnswer(socks[i], &body, kLongPollTimeout + 15);
            done[i] = Clock::now();
            if (ok && fnGood(body))
                newer++;
            else
            {
                failed++;
                std::lock_guard<std::mutex> lock(failureMutex);
                if (r.firstFailure.empty())
                    r.firstFailure = ok ? "answered \"" + body.substr(0, 60) + "\"" : "no whole answer";
            }
        });
    const Clock::time_point start = Clock::now();
    fnTrigger();
    for (auto& t : readers)
        t.join();
    for (int s : socks)
        close(s);
    socks.clear();
    std::vector<double> ms;
    for (auto& t : done)
        ms.push_back(std::chrono::duration<double, std::milli>(t - start).count());
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
    {
        r.firstMs = ms.front();
        r.allMs = ms.back();
    }
    r.answered = newer;
    r.failed = failed;
    return r;
}

// Changes device 1's switch from a client of its own and times until every parked poll answered.
Release ReleasePolls(std::vector<int>& socks, long version, int value)
{
    return TimeAnswers(
        socks,
        [&] {
            std::string body;
            bench::HttpGet(kEnginePort,
                           "/data_request?id=variableset&DeviceNum=1&serviceId=" + std::string(kSwitch) +
                               "&Variable=Status&Value=" + std::to_string(value),
                           &body, kLongPollTimeout + 15);
        },
        [&](const std::string& body) { return DataVersion(body) > version; });
}

// The reference of the release: as many clients, connected to nginx and reading, send their
// request for the same status bytes all at once; timed from the first send to the last answer.
// nginx answers them all from one thread, and the clients' own threads weigh on both sides alike.
Release NginxAnswersAtOnce(int port, int count)
{
    std::vector<int> socks;
    std::string connectError;
    for (int i = 0; i < count; i++)
    {
        int s = bench::Connect(port);
        if (s >= 0)
            socks.push_back(s);
        else if (connectError.empty())
            connectError = std::string("cannot connect: ") + strerror(errno);
    }
    // TimeAnswers closes and forgets the sockets: the ones that did not connect are counted first.
    const int notConnected = count - int(socks.size());
    Release r = TimeAnswers(
        socks,
        [&] {
            for (int s : socks)
                bench::SendGet(s, "/status");
        },
        [](const std::string& body) { return DataVersion(body) > 0; });
    r.failed += notConnected;
    if (r.firstFailure.empty())
        r.firstFailure = connectError;
    return r;
}

long CurrentVersion()
{
    std::string status;
    return bench::HttpGet(kEnginePort, "/data_request?id=status", &status, kLongPollTimeout + 15)
               ? DataVersion(status)
               : -1;
}

// Clients that send the head of an alive request one byte a second and never finish it within
// the run. Counts the ones the server closed.
class SlowClients
{
public:
    SlowClients(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            int s = bench::Connect(kEnginePort);
            if (s >= 0)
                m_socks.push_back(s);
        }
        m_thread = std::thread([this] { Loop(); });
    }
    ~SlowClients()
    {
        m_bQuit = true;
        m_thread.join();
        for (int s : m_socks)
            if (s >= 0)
                close(s);
    }
    int Connected() const { return int(m_socks.size()); }
    int Dropped() const { return m_iDropped; }

private:
    void Loop()
    {
        const std::string head = "GET /data_request?id=alive HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (size_t pos = 0; !m_bQuit && pos < head.size(); ++pos)
        {
            for (int& s : m_socks)
                if (s >= 0 && send(s, &head[pos], 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                {
                    close(s);
                    s = -1;
                    ++m_iDropped;
                }
            for (int i = 0; i < 10 && !m_bQuit; ++i)
                usleep(100000);
        }
    }
    std::vector<int> m_socks;
    std::atomic<bool> m_bQuit{false};
    std::atomic<int> m_iDropped{0};
    std::thread m_thread;
};

// Times id=alive from fresh clients for the given seconds, one after another (each bounded).
void SampleAlive(double seconds, bench::Samples& ms, int* failed)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (Clock::now() < end)
    {
        const Clock::time_point t0 = Clock::now();
        std::string body;
        bool ok = bench::HttpGet(kEnginePort, "/data_request?id=alive", &body, 3) && body == "OK";
        if (ok)
            ms.Add(MsSince(t0));
        else
            ++*failed;
        usleep(100000);
    }
}

// The three sides of one answer, round by round.
struct Three
{
    bench::Samples engine, nginxClose, nginxKeep;
    bench::Samples engineP99, nginxCloseP99, nginxKeepP99;
    long errors = 0;            // the engine's failed or non-2xx answers
    long referenceErrors = 0;   // nginx's, in rounds that are left out
    int referenceFailed = 0;    // rounds in which a reference did not answer every request
    double p99Goal = 5;         // ms
};

// A reference run is a figure only when every request was answered.
bool Answered(const bench::Figures& f)
{
    return f.errors == 0 && f.rps > 0;
}

void MeasureThree(Three& t, const std::string& engineUrl, const std::string& nginxUrl, int seconds, int connections,
                  int rounds)
{
    for (int r = 0; r < rounds; ++r)
    {
        bench::Figures e = bench::RunCloseClient(engineUrl, seconds, connections);
        bench::Figures c = bench::RunCloseClient(nginxUrl, seconds, connections);
        bench::Figures k = bench::RunWrk(nginxUrl, seconds, connections, true);
        t.engine.Add(e.rps);
        t.engineP99.Add(e.p99_ms);
        t.errors += e.errors;
        if (Answered(c))
        {
            t.nginxClose.Add(c.rps);
            t.nginxCloseP99.Add(c.p99_ms);
        }
        if (Answered(k))
        {
            t.nginxKeep.Add(k.rps);
            t.nginxKeepP99.Add(k.p99_ms);
        }
        if (!Answered(c) || !Answered(k))
        {
            t.referenceFailed++;
            t.referenceErrors += c.errors + k.errors;
        }
    }
}

// The verdict of a goal, the same wherever it is printed: "met", "NOT MET", or "no reference"
// when the figure it compares with was not measured.
const char* Verdict(bool bMet)
{
    return bMet ? "met" : "NOT MET";
}

const char* RatioVerdict(const Three& t)
{
    if (t.nginxClose.Empty())
        return "no reference";
    return Verdict(t.errors == 0 && bench::Ratio(t.engine, t.nginxClose) >= 0.5);
}

const char* P99Verdict(const Three& t)
{
    return Verdict(t.errors == 0 && t.engineP99.Median() <= t.p99Goal);
}

void PrintReference(const char* name, const bench::Samples& s, const char* unit)
{
    if (s.Empty())
        printf("  %-44s did not answer (no figure)\n", name);
    else
        bench::PrintSamples(name, s, unit);
}

void PrintThree(const char* name, const Three& t)
{
    printf("%s (requests/s, higher is better; p99 in ms):\n", name);
    bench::PrintSamples("engine", t.engine, "req/s");
    PrintReference("nginx, no keep-alive, same bytes", t.nginxClose, "req/s");
    PrintReference("nginx, keep-alive, same bytes", t.nginxKeep, "req/s");
    bench::PrintSamples("engine p99", t.engineP99, "ms");
    PrintReference("nginx, no keep-alive, p99", t.nginxCloseP99, "ms");
    PrintReference("nginx, keep-alive, p99", t.nginxKeepP99, "ms");
    if (t.nginxClose.Empty())
        printf("  %-44s %11s   goal >= 0.5: %s\n", "ratio engine / nginx without keep-alive", "-", RatioVerdict(t));
    else
        printf("  %-44s %11.3f   goal >= 0.5: %s\n", "ratio engine / nginx without keep-alive",
               bench::Ratio(t.engine, t.nginxClose), RatioVerdict(t));
    if (!t.nginxKeep.Empty())
        printf("  %-44s %11.3f\n", "ratio engine / nginx with keep-alive", bench::Ratio(t.engine, t.nginxKeep));
    printf("  %-44s %11.2f   goal <= %.0f ms: %s\n", "engine p99 (median of the rounds)", t.engineP99.Median(),
           t.p99Goal, P99Verdict(t));
    if (t.errors)
        printf("  warning: %ld engine errors or non-2xx answers over the runs\n", t.errors);
    if (t.referenceFailed)
        printf("  warning: nginx did not answer every request in %d round(s) (%ld errors); those rounds are no "
               "reference\n",
               t.referenceFailed, t.referenceErrors);
}

// The summary: one line per figure, the engine's median beside nginx's (without keep-alive), the
// ratio, the goal and whether it is met.
void PrintRow(const char* figure, const std::string& engine, const std::string& nginx, const std::string& ratio,
              const char* goal, const char* met)
{
    printf("| %-40s | %10s | %10s | %6s | %-34s | %-12s |\n", figure, engine.c_str(), nginx.c_str(), ratio.c_str(),
           goal, met);
}

std::string Fixed(double value, int decimals, const char* unit = "")
{
    char s[64];
    snprintf(s, sizeof(s), "%.*f%s", decimals, value, unit);
    return s;
}

void PrintThroughputRows(const char* name, const Three& t)
{
    const bool bReference = !t.nginxClose.Empty();
    PrintRow((std::string(name) + " requests/s").c_str(), Fixed(t.engine.Median(), 0),
             bReference ? Fixed(t.nginxClose.Median(), 0) : "no answer",
             bReference ? Fixed(bench::Ratio(t.engine, t.nginxClose), 3) : "-", ">= 0.5 of nginx", RatioVerdict(t));
    PrintRow((std::string(name) + " p99").c_str(), Fixed(t.engineP99.Median(), 1, " ms"),
             bReference ? Fixed(t.nginxCloseP99.Median(), 1, " ms") : "no answer", "",
             ("<= " + Fixed(t.p99Goal, 0) + " ms").c_str(), P99Verdict(t));
}

// The engine's memory at rest after start-up on a root of the demo's size: measured on the run
// command's own layout, once the server has had its first quiet second (when it hands back what
// start-up left). The engine is stopped again; false (with the reason printed) when it did not
// come up, its pid then left in engine for the caller to stop.
bool MeasureDemoMemory(const std::string& dir, pid_t& engine, Memory* pMem)
{
    const std::string demo = dir + "/demo";
    if (CommandRunner::RunTool({"bash", std::string(HX_SOURCE_DIR) + "/scripts/demo.sh", "--layout", demo})
            .iExitCode != 0)
    {
        printf("cannot lay out the demo root in %s\n", demo.c_str());
        return false;
    }
    engine = bench::UnblockedChild({HX_ENGINE, "--root", demo});
    if (engine <= 0 || !bench::WaitForAnswer(kEnginePort, engine, "/data_request?id=alive", "OK", 300))
    {
        printf("the engine did not answer id=alive on the demo root\n");
        return false;
    }
    sleep(3);
    *pMem = MemoryOf(engine);
    bench::StopChild(engine);
    engine = -1;
    return true;
}

// The answers nginx serves as static files: the engine's own bytes of sdata, status at the current
// version, and user_data. The status query used by the runs is returned in statusQuery.
struct Answers
{
    std::string sdata, statusNow, userDataNow, statusQuery;
};

// Reads the answers of the engine just started on root, and checks that it is the engine this
// run started; false with the reason printed.
bool ReadAnswers(const std::string& root, pid_t engine, Answers* pAnswers)
{
    std::string status;
    if (!bench::HttpGet(kEnginePort, "/data_request?id=sdata", &pAnswers->sdata) ||
        !bench::HttpGet(kEnginePort, "/data_request?id=status", &status) || DataVersion(status) < 0)
    {
        printf("the engine answered neither sdata nor status\n");
        return false;
    }
    if (!IsOurEngine(root, engine, pAnswers->sdata))
        return false;
    const long version = DataVersion(status);
    pAnswers->statusQuery = "id=status&DataVersion=" + std::to_string(version) + "&Timeout=0";
    bench::HttpGet(kEnginePort, "/data_request?" + pAnswers->statusQuery, &pAnswers->statusNow);
    bench::HttpGet(kEnginePort, "/data_request?id=user_data", &pAnswers->userDataNow);
    return true;
}

// Parked polls released by one change without other load, and nginx answering as many clients at
// once as the reference, round after round.
struct IdleRelease
{
    bench::Samples engine, nginx;
    int engineShort = 0;         // polls not answered with the new version
    int nginxFailed = 0, nginxFailedRounds = 0;
    std::string nginxFailure;    // the first of the rounds left out
};

IdleRelease MeasureIdleRelease(int nginxPort, int rounds, int releasePolls)
{
    IdleRelease idle;
    for (int r = 0; r < rounds; ++r)
    {
        long v = CurrentVersion();
        int failed = 0;
        std::vector<int> socks = OpenPolls(v, releasePolls, &failed);
        sleep(1);  // every request read and parked
        Release rel = ReleasePolls(socks, v, 2 + r % 2);
        idle.engine.Add(rel.allMs);
        idle.engineShort += releasePolls - rel.answered;
        Release ref = NginxAnswersAtOnce(nginxPort, releasePolls);
        // A round in which nginx left requests unanswered is no reference.
        if (ref.failed == 0 && ref.answered == releasePolls)
            idle.nginx.Add(ref.allMs);
        else
        {
            idle.nginxFailed += ref.failed;
            idle.nginxFailedRounds++;
            if (idle.nginxFailure.empty())
                idle.nginxFailure = ref.firstFailure.empty() ? "not connected" : ref.firstFailure;
        }
    }
    return idle;
}

// Under load: slow clients, parked polls, the closing client on status; alive sampled meanwhile.
struct UnderLoad
{
    bench::Samples aliveSlow, aliveLoad;
    int aliveSlowFailed = 0, aliveLoadFailed = 0, pollsFailed = 0, slowConnected = 0, slowDropped = 0;
    bench::Figures status;
    Release release;
};

UnderLoad MeasureUnderLoad(const std::string& base, int slowClients, int parkedPolls, int seconds, int connections)
{
    UnderLoad u;
    SlowClients slow(slowClients);
    u.slowConnected = slow.Connected();
    sleep(1);
    SampleAlive(2.0, u.aliveSlow, &u.aliveSlowFailed);
    long v = CurrentVersion();
    std::vector<int> socks = OpenPolls(v, parkedPolls, &u.pollsFailed);
    sleep(1);
    const std::string loadQuery = "id=status&DataVersion=" + std::to_string(v) + "&Timeout=0";
    std::thread load([&] { u.status = bench::RunCloseClient(base + loadQuery, seconds, connections); });
    SampleAlive(seconds, u.aliveLoad, &u.aliveLoadFailed);
    load.join();
    u.release = ReleasePolls(socks, v, 4 + int(v % 2));
    u.slowDropped = slow.Dropped();
    return u;
}

// The engine's memory through the runs.
struct Memories
{
    Memory demo, start, end, rest;
    long hwmStart = 0, hwmEnd = 0;
};

// Prints the idle release; returns its goal's verdict.
const char* PrintIdleRelease(const IdleRelease& idle, int releasePolls)
{
    printf("%d parked polls released by one change, no other load (ms from the change to the last answer):\n",
           releasePolls);
    bench::PrintSamples("all parked polls answered", idle.engine, "ms");
    PrintReference("nginx, as many requests sent at once", idle.nginx, "ms");
    if (!idle.nginx.Empty())
        printf("  %-44s %11.3f\n", "ratio of the medians (ours / reference)", bench::Ratio(idle.engine, idle.nginx));
    if (idle.nginxFailedRounds)
        printf("  %-44s %d in %d round(s), left out (the first: %s)\n", "nginx requests not answered",
               idle.nginxFailed, idle.nginxFailedRounds, idle.nginxFailure.c_str());
    const char* releaseVerdict = Verdict(idle.engine.Median() <= 50 && idle.engineShort == 0);
    printf("  %-44s %s\n", "goal: 100 parked polls within 50 ms", releaseVerdict);
    if (idle.engineShort)
        printf("  %-44s %d\n", "polls not answered with the new version", idle.engineShort);
    return releaseVerdict;
}

void PrintUnderLoad(const UnderLoad& u, int slowClients, int parkedPolls)
{
    printf("under load: %d slow clients (%d connected, %d dropped by the server), %d parked polls, load on status:\n",
           slowClients, u.slowConnected, u.slowDropped, parkedPolls);
    bench::PrintSamples("alive, slow clients only", u.aliveSlow, "ms");
    bench::PrintSamples("alive, slow clients + polls + load", u.aliveLoad, "ms");
    printf("  %-44s %d, %d\n", "alive not answered within 3 s (the two)", u.aliveSlowFailed, u.aliveLoadFailed);
    const bool bAliveGoal = !u.aliveSlow.Empty() && u.aliveSlow.Median() < 10 && u.aliveSlowFailed == 0;
    printf("  %-44s %s\n", "goal: alive under 10 ms with slow clients", bAliveGoal ? "met" : "NOT MET");
    printf("  %-44s %11.0f req/s  p99 %.2f ms\n", "status under load", u.status.rps, u.status.p99_ms);
    printf("  %-44s %11.1f ms (first %.1f ms; %d with the new version, %d failed, %d not sent)\n",
           "parked polls released by one change", u.release.allMs, u.release.firstMs, u.release.answered,
           u.release.failed, u.pollsFailed);
}

// The memory goals: the engine's own memory on the house after start-up, and at rest again after
// the runs (what the runs left behind). Prints the figures; the verdicts in anonVerdict and
// restVerdict.
void PrintMemories(const Memories& m, const char** anonVerdict, const char** restVerdict)
{
    *anonVerdict = Verdict(m.start.rssAnon >= 0 && m.start.rssAnon <= 12 * 1024);
    *restVerdict =
        Verdict(m.start.rssAnon >= 0 && m.rest.rssAnon >= 0 && m.rest.rssAnon - m.start.rssAnon <= 2 * 1024);
    printf("engine memory (RssAnon: its own pages; Pss: its share of all it maps; VmRSS counts shared pages whole):\n");
    auto PrintMemory = [](const char* when, const Memory& mem) {
        printf("  %-44s RssAnon %ld kB, Pss %ld kB (VmRSS %ld kB)\n", when, mem.rssAnon, mem.pss, mem.vmRss);
    };
    PrintMemory("demo root, after start-up at rest", m.demo);
    PrintMemory("generated house, after start-up at rest", m.start);
    PrintMemory("generated house, right after the runs", m.end);
    PrintMemory("generated house, at rest after the runs", m.rest);
    printf("  %-44s after start-up %ld kB, after the runs %ld kB\n", "generated house, VmHWM", m.hwmStart, m.hwmEnd);
    printf("  %-44s %s\n", "goal: house RssAnon after start-up <= 12 MB", *anonVerdict);
    printf("  %-44s %s\n", "goal: house RssAnon at rest within 2 MB of it", *restVerdict);
}

// The summary table of the medians, with the verdicts printed beside the figures above.
void PrintSummary(const Three& tSdata, const Three& tStatus, const Three& tUserData, const IdleRelease& idle,
                  const char* releaseVerdict, const Memories& m, const char* anonVerdict, const char* restVerdict)
{
    printf("\nsummary (medians; nginx without keep-alive, the same bytes):\n");
    PrintRow("figure", "engine", "nginx", "ratio", "goal", "");
    PrintThroughputRows("id=sdata", tSdata);
    PrintThroughputRows("id=status&DataVersion=cur&Timeout=0", tStatus);
    PrintThroughputRows("id=user_data", tUserData);
    PrintRow("100 parked polls released by one change", Fixed(idle.engine.Median(), 1, " ms"),
             idle.nginx.Empty() ? "no answer" : Fixed(idle.nginx.Median(), 1, " ms"),
             idle.nginx.Empty() ? "-" : Fixed(bench::Ratio(idle.engine, idle.nginx), 2), "<= 50 ms", releaseVerdict);
    PrintRow("RssAnon after start-up, demo root", Mb(m.demo.rssAnon), "", "", "-", "-");
    PrintRow("Pss after start-up, demo root", Mb(m.demo.pss), "", "", "-", "-");
    PrintRow("RssAnon after start-up, generated house", Mb(m.start.rssAnon), "", "", "<= 12 MB", anonVerdict);
    PrintRow("Pss after start-up, generated house", Mb(m.start.pss), "", "", "-", "-");
    PrintRow("RssAnon right after the runs", Mb(m.end.rssAnon), "", "", "-", "-");
    PrintRow("RssAnon at rest after the runs", Mb(m.rest.rssAnon), "", "", "within 2 MB of start-up", restVerdict);
    PrintRow("Pss at rest after the runs", Mb(m.rest.pss), "", "", "-", "-");
}
}  // namespace

int main(int argc, char** argv)
{
    int slowClients = 300;
    int parkedPolls = 150;
    const int releasePolls = 100;
    bench::WrkRun run;
    if (int rc = bench::WrkArgs(argc, argv, kUsage, 32, &run).Number(&slowClients, 0).Number(&parkedPolls, 1).Read();
        rc >= 0)
        return rc;

    // Before any thread: a namespace with a user namespace needs a single-threaded process.
    if (!bench::StartWrkBench(&run))
        return 1;
    const int seconds = run.seconds;
    const int rounds = run.rounds;
    const int connections = run.connections;
    const bool bPrivate = run.bPrivate;
    const std::string dir = bench::StartEngineBench(bPrivate, kEnginePort, "hx_bench_status_");
    if (dir.empty())
        return 1;
    const std::string root = dir + "/root";
    const std::string web = dir + "/www";
    std::filesystem::create_directories(web);
    // nginx's worker may run as another user: it must reach the answer files.
    chmod(dir.c_str(), 0711);
    chmod(web.c_str(), 0755);
    int rc = 1;
    pid_t engine = -1, nginx = -1;
    Memories mem;
    do
    {
        // The demo root's memory is measured first.
        if (!MeasureDemoMemory(dir, engine, &mem.demo))
            break;
        const std::string userData = GenerateUserData();
        if (!bench::LayOutBenchRoot(root, userData, false))
            break;

        const Clock::time_point t0 = Clock::now();
        engine = bench::UnblockedChild({HX_ENGINE, "--root", root});
        if (engine <= 0 || !bench::WaitForAnswer(kEnginePort, engine, "/data_request?id=alive", "OK", 300))
        {
            printf("the engine did not answer id=alive\n");
            break;
        }
        const double startMs = MsSince(t0);
        sleep(3);  // the start-up's first alarms, and the server's first quiet second
        mem.start = MemoryOf(engine);
        mem.hwmStart = ProcFieldKb(engine, "status", "VmHWM");

        Answers answers;
        if (!ReadAnswers(root, engine, &answers))
            break;
        {
            std::ofstream(web + "/sdata") << answers.sdata;
            std::ofstream(web + "/status") << answers.statusNow;
            std::ofstream(web + "/user_data") << answers.userDataNow;
        }
        const int nginxPort = bench::FreePort();
        nginx = bench::StartNginx(dir, nginxPort,
                                  "    location / {\n      root " + web + ";\n      default_type text/plain;\n    }\n");
        if (nginx <= 0 || !bench::WaitForPort(nginxPort))
        {
            printf("nginx did not start (its log: %s/error.log)\n", dir.c_str());
            break;
        }

        // Throughput: engine, nginx without keep-alive, nginx with keep-alive, round after round.
        const std::string base = "http://127.0.0.1:" + std::to_string(kEnginePort) + "/data_request?";
        const std::string nbase = "http://127.0.0.1:" + std::to_string(nginxPort) + "/";
        Three tSdata, tStatus, tUserData;
        tUserData.p99Goal = 10;  // the largest answer, about 230 kB
        MeasureThree(tSdata, base + "id=sdata", nbase + "sdata", seconds, connections, rounds);
        MeasureThree(tStatus, base + answers.statusQuery, nbase + "status", seconds, connections, rounds);
        MeasureThree(tUserData, base + "id=user_data", nbase + "user_data", seconds, connections, rounds);

        const IdleRelease idle = MeasureIdleRelease(nginxPort, rounds, releasePolls);
        const UnderLoad load = MeasureUnderLoad(base, slowClients, parkedPolls, seconds, connections);
        mem.end = MemoryOf(engine);
        mem.hwmEnd = ProcFieldKb(engine, "status", "VmHWM");
        sleep(bench::kEngineRestSeconds);
        mem.rest = MemoryOf(engine);

        printf("user data: %d devices, %d scenes, %d rooms (%zu bytes of JSON); engine up in %.0f ms%s\n", kDevices,
               kScenes, kRooms, userData.size(), startMs, bPrivate ? "; private network namespace" : "");
        printf("answers: sdata %zu bytes, status (current version, Timeout=0) %zu bytes, user_data %zu bytes\n",
               answers.sdata.size(), answers.statusNow.size(), answers.userDataNow.size());
        printf("%d s a run, %d connections, %d rounds; nginx: 1 worker, static files of the same bytes\n",
               seconds, connections, rounds);
        PrintThree("id=sdata", tSdata);
        PrintThree("id=status&DataVersion=cur&Timeout=0", tStatus);
        PrintThree("id=user_data (the largest answer)", tUserData);
        const char* releaseVerdict = PrintIdleRelease(idle, releasePolls);
        PrintUnderLoad(load, slowClients, parkedPolls);
        const char* anonVerdict = nullptr;
        const char* restVerdict = nullptr;
        PrintMemories(mem, &anonVerdict, &restVerdict);
        PrintSummary(tSdata, tStatus, tUserData, idle, releaseVerdict, mem, anonVerdict, restVerdict);
        rc = 0;
    } while (false);

    bench::StopChild(engine);
    bench::StopChild(nginx);
    bench::Cleanup::Run();
    return rc;
}

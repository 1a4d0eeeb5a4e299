// bench_status: the engine process on a generated user data of 250 devices and 50 scenes. Prints
//  - requests per second and p99 of id=sdata and of id=status&DataVersion=<current>&Timeout=0 (wrk,
//    one request per connection), against nginx serving the same answer bytes as static files,
//    with the ratios;
//  - the time until 100 long polls (id=status&DataVersion=<current>&Timeout=30) have all answered
//    after one id=variableset change;
//  - the engine's resident memory (VmRSS) after start-up.
//
// The root is laid out by the run command (scripts/demo.sh --layout) in a temporary folder, then
// its user data is replaced by the generated one. The engine serves the fixed port 3480, so
// nothing else may hold it; nginx takes a free 127.0.0.1 port. Everything started here is ended.
// Needs wrk and nginx (bash scripts/deps.sh --bench).
// Usage: bench_status [seconds] [connections] [long polls]
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release -DHX_SANITIZE=OFF) for figures worth comparing.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <json-c/json.h>

#include "CommandRunner.h"
#include "FileUtils.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "bench_util.h"

namespace
{
const int kEnginePort = 3480;
const int kDevices = 250;
const int kScenes = 50;
const int kRooms = 10;
const int kLongPollsDefault = 100;
const int kLongPollTimeout = 30;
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

long VmRssKb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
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

pid_t StartEngine(const std::string& root)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl(HX_ENGINE, HX_ENGINE, "--root", root.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

bool WaitAlive(pid_t engine)
{
    for (int i = 0; i < 300; i++)
    {
        std::string body;
        if (bench::HttpGet(kEnginePort, "/data_request?id=alive", &body, 2) && body == "OK")
            return true;
        if (waitpid(engine, nullptr, WNOHANG) == engine)
            return false;
        usleep(100000);
    }
    return false;
}

struct LongPolls
{
    double firstMs = -1, medianMs = -1;
    double allAnsweredMs = -1;  // from the change to the last answer
    int answered = 0;           // with a newer data version
    int failed = 0;
};

// Opens count waiting status requests, lets them settle in the engine, changes one variable
// and times the answers.
LongPolls RunLongPolls(long version, int count)
{
    LongPolls result;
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
            result.failed++;
            continue;
        }
        socks.push_back(s);
    }
    sleep(2);  // every request read and waiting on the change

    using Clock = std::chrono::steady_clock;
    std::atomic<int> newer{0}, failed{0};
    std::vector<Clock::time_point> done(socks.size());
    std::vector<std::thread> readers;
    for (size_t i = 0; i < socks.size(); i++)
        readers.emplace_back([&, i] {
            std::string body;
            bool ok = bench::ReadAnswer(socks[i], &body, kLongPollTimeout + 15);
            done[i] = Clock::now();
            if (ok && DataVersion(body) > version)
                newer++;
            else
                failed++;
        });

    const Clock::time_point start = Clock::now();
    // A second client (its own connection) changes device 1's switch; if every worker of the
    // engine is held by a long poll, this waits in the engine's queue like any client would.
    std::thread changer([&] {
        std::string body;
        bench::HttpGet(kEnginePort,
                       "/data_request?id=variableset&DeviceNum=1&serviceId=" + std::string(kSwitch) +
                           "&Variable=Status&Value=" + std::to_string(version % 2 ? 2 : 3),
                       &body, kLongPollTimeout + 15);
    });
    changer.join();
    for (auto& t : readers)
        t.join();
    for (int s : socks)
        close(s);
    std::vector<double> ms;
    for (auto& t : done)
        ms.push_back(std::chrono::duration<double, std::milli>(t - start).count());
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
    {
        result.firstMs = ms.front();
        result.medianMs = ms[ms.size() / 2];
        result.allAnsweredMs = ms.back();
    }
    result.answered = newer;
    result.failed += failed;
    return result;
}

void PrintRow(const char* name, const bench::Figures& ours, const bench::Figures& theirs)
{
    printf("%-34s engine %9.0f req/s  p99 %8.2f ms | nginx %9.0f req/s  p99 %8.2f ms", name, ours.rps, ours.p99_ms,
           theirs.rps, theirs.p99_ms);
    if (ours.ok && theirs.ok)
        printf(" | ratio engine/nginx: %.3f req/s, %.2f p99", ours.rps / theirs.rps,
               theirs.p99_ms > 0 ? ours.p99_ms / theirs.p99_ms : 0.0);
    printf("\n");
    if (ours.errors || theirs.errors)
        printf("%-34s warning: errors or non-2xx answers: engine %ld, nginx %ld\n", "", ours.errors, theirs.errors);
}
}  // namespace

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 5;
    int connections = argc > 2 ? atoi(argv[2]) : 32;
    int longPolls = argc > 3 ? atoi(argv[3]) : kLongPollsDefault;
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    if (!bench::HaveWrkAndNginx())
    {
        printf("wrk or nginx missing: run bash scripts/deps.sh --bench\n");
        return 1;
    }
    int busy = bench::Connect(kEnginePort);
    if (busy >= 0)
    {
        close(busy);
        printf("port %d is in use: stop what serves it first\n", kEnginePort);
        return 1;
    }
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/dev/null");
    HX::LoggerWrapper::m_pLogger->SetLevelTable({0, 1});

    char tmpl[] = "/tmp/hx_bench_status_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    const std::string root = dir + "/root";
    const std::string web = dir + "/www";
    std::filesystem::create_directories(web);
    // nginx's worker may run as another user: it must reach the answer files.
    chmod(dir.c_str(), 0711);
    chmod(web.c_str(), 0755);
    int rc = 1;
    pid_t engine = -1, nginx = -1;
    do
    {
        CommandRunner::Result layout =
            CommandRunner::RunTool({"bash", std::string(HX_SOURCE_DIR) + "/scripts/demo.sh", "--layout", root});
        const std::string userData = GenerateUserData();
        if (layout.iExitCode != 0 ||
            !FileUtils::WriteCompressedBufferIntoFile(root + "/etc/vesk/user_data.json.lzo", userData.data(),
                                                      (unsigned)userData.size()))
        {
            printf("cannot lay out the root in %s: %s\n", root.c_str(), layout.sErr.c_str());
            break;
        }

        const auto t0 = std::chrono::steady_clock::now();
        engine = StartEngine(root);
        if (engine <= 0 || !WaitAlive(engine))
        {
            printf("the engine did not answer id=alive; its log: %s/tmp/log/vesk/Hubrix.log\n", root.c_str());
            break;
        }
        const double startMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        sleep(1);  // the start-up's first alarms
        const long rssKb = VmRssKb(engine);

        std::string sdata, status;
        if (!bench::HttpGet(kEnginePort, "/data_request?id=sdata", &sdata) ||
            !bench::HttpGet(kEnginePort, "/data_request?id=status", &status) || DataVersion(status) < 0)
        {
            printf("the engine answered neither sdata nor status\n");
            break;
        }
        const long version = DataVersion(status);
        const std::string statusQuery = "id=status&DataVersion=" + std::to_string(version) + "&Timeout=0";
        std::string statusNow;
        bench::HttpGet(kEnginePort, "/data_request?" + statusQuery, &statusNow);
        const int devicesListed = ArrayLength(sdata, "devices"), scenesListed = ArrayLength(sdata, "scenes");
        {
            std::ofstream(web + "/sdata") << sdata;
            std::ofstream(web + "/status") << statusNow;
        }

        const std::string base = "http://127.0.0.1:" + std::to_string(kEnginePort) + "/data_request?";
        bench::Figures oursSdata = bench::RunWrk(base + "id=sdata", seconds, connections);
        bench::Figures oursStatus = bench::RunWrk(base + statusQuery, seconds, connections);
        LongPolls polls = RunLongPolls(version, longPolls);
        const long rssAfterKb = VmRssKb(engine);
        bench::StopChild(engine);
        engine = -1;

        const int nginxPort = bench::FreePort();
        nginx = bench::StartNginx(dir, nginxPort,
                                  "    location / {\n      root " + web + ";\n      default_type text/plain;\n    }\n");
        bench::Figures theirsSdata, theirsStatus;
        if (nginx > 0 && bench::WaitForPort(nginxPort))
        {
            const std::string nbase = "http://127.0.0.1:" + std::to_string(nginxPort) + "/";
            theirsSdata = bench::RunWrk(nbase + "sdata", seconds, connections);
            theirsStatus = bench::RunWrk(nbase + "status", seconds, connections);
        }
        bench::StopChild(nginx);
        nginx = -1;

        printf("user data: %d devices, %d scenes, %d rooms (%zu bytes of JSON); engine up in %.0f ms\n", kDevices,
               kScenes, kRooms, userData.size(), startMs);
        printf("sdata lists %d devices and %d scenes", devicesListed, scenesListed);
        if (scenesListed < kScenes)
            printf(" (scenes are not parsed yet: they are only carried in the document)");
        printf("\n");
        printf("wrk: one request per connection, %d s, %d connections; nginx: 1 worker, keep-alive off, static files\n",
               seconds, connections);
        printf("answers: sdata %zu bytes, status (current version, Timeout=0) %zu bytes\n", sdata.size(),
               statusNow.size());
        PrintRow("id=sdata", oursSdata, theirsSdata);
        PrintRow("id=status&DataVersion=cur&Timeout=0", oursStatus, theirsStatus);
        printf("%d long polls released by one variableset: all answered in %.1f ms (first %.1f ms, median %.1f ms; "
               "%d with the new version, %d failed or timed out)\n",
               longPolls, polls.allAnsweredMs, polls.firstMs, polls.medianMs, polls.answered, polls.failed);
        if (polls.allAnsweredMs > kLongPollTimeout * 1000 / 2)
            printf("note: the change was served only when long polls timed out: no web worker was free for it\n");
        printf("engine VmRSS after start-up: %ld kB (after the runs: %ld kB)\n", rssKb, rssAfterKb);
        rc = oursSdata.ok && oursStatus.ok && theirsSdata.ok && theirsStatus.ok && polls.answered == longPolls ? 0 : 1;
    } while (false);

    bench::StopChild(engine);
    bench::StopChild(nginx);
    std::filesystem::remove_all(dir);
    return rc;
}

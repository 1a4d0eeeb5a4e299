// bench_startup: what described devices cost the engine's start-up. Two roots of the same 250
// devices: in one every device names one of five device descriptions (each listing one or two
// service descriptions), in the other no device names a description file. The engine is started
// on each in turn, interleaved, for the given number of rounds; each start is timed from the fork
// to the first answer of id=alive, and its resident memory (VmRSS) is read one second later.
// Prints min/median/max of both and the ratios described/plain.
//
// Both roots are laid out by the run command (scripts/demo.sh --layout) in one temporary folder,
// removed at the end. The engine serves the fixed port 3480: the benchmark moves itself into a
// private network namespace first (root, or unprivileged user namespaces) and otherwise needs the
// port free. Build without sanitizers (build/bench: -DCMAKE_BUILD_TYPE=Release -DHX_SANITIZE=OFF
// -DHX_BENCH=ON) for figures worth comparing.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "FileUtils.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "bench_device.h"
#include "bench_util.h"

namespace
{
const int kEnginePort = 3480;
const int kDevices = 250;
const int kRoundsDefault = 5;

// The five device kinds: description file, device type, category and the services listed.
struct Kind
{
    const char* file;
    const char* type;
    int category;
    std::vector<const char*> services;  // short names: "SwitchPower" gives S_BenchSwitchPower1.xml
};
const Kind kKinds[] = {
    {"D_BenchLight1.xml", "urn:schemas-upnp-org:device:BinaryLight:1", 3, {"SwitchPower"}},
    {"D_BenchDimmer1.xml", "urn:schemas-upnp-org:device:DimmableLight:1", 2, {"SwitchPower", "Dimming"}},
    {"D_BenchTemp1.xml", "urn:schemas-domovia-com:device:TemperatureSensor:1", 17, {"TemperatureSensor"}},
    {"D_BenchMotion1.xml", "urn:schemas-domovia-com:device:MotionSensor:1", 4, {"SecuritySensor"}},
    {"D_BenchLock1.xml", "urn:schemas-domovia-com:device:DoorLock:1", 7, {"DoorLock", "SecuritySensor"}},
};

std::string ServiceId(const std::string& s) { return "urn:hubrix-bench:serviceId:" + s + "1"; }

std::string Description(const Kind& k)
{
    std::string s = "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n<device>\n"
                    "<deviceType>" + std::string(k.type) + "</deviceType>\n<Category_Num>" +
                    std::to_string(k.category) + "</Category_Num>\n<serviceList>\n";
    for (const char* sv : k.services)
        s += "<service><serviceType>urn:hubrix-bench:service:" + std::string(sv) + ":1</serviceType><serviceId>" +
             ServiceId(sv) + "</serviceId><SCPDURL>S_Bench" + sv + "1.xml</SCPDURL></service>\n";
    return s + "</serviceList>\n</device>\n</root>\n";
}

std::string ServiceDescription()
{
    std::string s = "<?xml version=\"1.0\"?>\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">\n<serviceStateTable>\n";
    for (const char* v : {"Status", "Target", "Level", "Armed", "Tripped", "LastTrip"})
        s += "<stateVariable sendEvents=\"yes\"><name>" + std::string(v) +
             "</name><dataType>string</dataType><defaultValue>0</defaultValue></stateVariable>\n";
    s += "</serviceStateTable>\n<actionList>\n";
    for (const char* a : {"SetTarget", "SetLevel", "SetArmed"})
        s += "<action><name>" + std::string(a) +
             "</name><argumentList><argument><name>newValue</name><direction>in</direction>"
             "<relatedStateVariable>Target</relatedStateVariable></argument></argumentList></action>\n";
    return s + "</actionList>\n</scpd>\n";
}

// The user data: 250 devices of the five kinds in turn, each with a saved state per service;
// bDescribed decides whether they name their description file.
std::string GenerateUserData(bool bDescribed)
{
    std::string s = "{\"sections\": [{\"id\": 1, \"name\": \"House\"}], \"rooms\": [{\"id\": 1, \"name\": \"Room\", "
                    "\"section\": 1}], \"scenes\": [], \"devices\": [";
    for (int d = 1; d <= kDevices; d++)
    {
        const Kind& k = kKinds[(d - 1) % 5];
        s += (d > 1 ? ",\n" : "\n") + std::string("{\"id\": ") + std::to_string(d) + ", \"name\": \"Device " +
             std::to_string(d) + "\", \"room\": 1, \"id_parent\": 0, \"category_num\": " +
             std::to_string(k.category) + ", \"device_type\": \"" + k.type + "\"" +
             (bDescribed ? ", \"device_file\": \"" + std::string(k.file) + "\"" : std::string()) + ", \"states\": [";
        for (size_t i = 0; i < k.services.size(); i++)
            s += (i ? ", " : "") + std::string("{\"id\": ") + std::to_string(i + 1) + ", \"service\": \"" +
                 ServiceId(k.services[i]) + "\", \"variable\": \"Status\", \"value\": \"" + std::to_string(d % 2) +
                 "\"}";
        s += "]}";
    }
    return s + "]}\n";
}

bool WriteText(const std::string& sPath, const std::string& sText)
{
    std::ofstream f(sPath);
    f << sText;
    return bool(f);
}

// Lays out one root and its files; false when that fails.
bool LayOut(const std::string& sRoot, bool bDescribed)
{
    // A child of the clean-up's, so that an interrupt ends it; its complaint goes to standard error.
    const int iLaidOut = bench::RunChild({"bash", std::string(HX_SOURCE_DIR) + "/scripts/demo.sh", "--layout", sRoot});
    if (iLaidOut != 0)
    {
        printf("cannot lay out %s (status %d)\n", sRoot.c_str(), iLaidOut);
        return false;
    }
    bool bOk = true;
    for (const Kind& k : kKinds)
    {
        bOk = bOk && WriteText(sRoot + "/etc/vesk-hx/" + k.file, Description(k));
        for (const char* sv : k.services)
            bOk = bOk && WriteText(sRoot + "/etc/vesk-hx/S_Bench" + std::string(sv) + "1.xml", ServiceDescription());
    }
    return bOk;
}

// The same user data before every start: the engine saves what it learnt at the last one.
bool WriteUserData(const std::string& sRoot, const std::string& sUserData)
{
    return bench::WriteBenchUserData(sRoot, sUserData);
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

// A child of the clean-up's: an interrupt ends it.
pid_t StartEngine(const std::string& sRoot)
{
    return bench::UnblockedChild({HX_ENGINE, "--root", sRoot});
}

// Stops the engine in order (SIGTERM), killing it after 20 s.
void StopEngine(pid_t pid)
{
    bench::StopChild(pid, 20);
}

struct Sample
{
    double ms = -1;
    long rssKb = -1;
};

// One start: fork to first "OK" of id=alive (polled every 5 ms, at most 60 s), then VmRSS.
Sample Measure(const std::string& sRoot, const std::string& sUserData)
{
    Sample sample;
    if (!WriteUserData(sRoot, sUserData))
        return sample;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = StartEngine(sRoot);
    for (int i = 0; pid > 0 && i < 12000; i++)
    {
        std::string body;
        if (bench::HttpGet(kEnginePort, "/data_request?id=alive", &body, 2) && body == "OK")
        {
            sample.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
        {
            bench::Cleanup::RemoveChild(pid);
            pid = -1;
            break;
        }
        usleep(5000);
    }
    if (sample.ms >= 0)
    {
        sleep(1);  // the start-up's first alarms
        sample.rssKb = VmRssKb(pid);
    }
    StopEngine(pid);
    return sample;
}

// Moves this process into a network namespace of its own with loopback, a veth pair and
// multicast over loopback (the engine's UPnP needs a non-loopback interface). False when no
// namespace can be made here.
bool EnterPrivateNetwork()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0)
    {
        if (unshare(CLONE_NEWNET) != 0)
            return false;
    }
    else
    {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        // Map ourselves to root inside, as "unshare -r" does, so that we may configure links.
        WriteText("/proc/self/setgroups", "deny");
        if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return false;
    }
    if (CommandRunner::RunTool({"ip", "link", "set", "lo", "up"}).iExitCode != 0)
        return false;
    if (CommandRunner::RunTool({"ip", "link", "add", "hxv0", "type", "veth", "peer", "name", "hxv1"}).iExitCode == 0)
    {
        CommandRunner::RunTool({"ip", "addr", "add", "10.99.0.1/24", "dev", "hxv0"});
        CommandRunner::RunTool({"ip", "link", "set", "hxv0", "up"});
        CommandRunner::RunTool({"ip", "link", "set", "hxv1", "up"});
    }
    CommandRunner::RunTool({"ip", "route", "add", "239.0.0.0/8", "dev", "lo"});
    return true;
}

struct Stats
{
    double min = 0, median = 0, max = 0;
};

Stats StatsOf(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

void PrintRow(const char* sWhat, const char* sUnit, const std::vector<double>& described,
              const std::vector<double>& plain)
{
    const Stats d = StatsOf(described), p = StatsOf(plain);
    printf("%-22s described %9.1f /%9.1f /%9.1f %s | plain %9.1f /%9.1f /%9.1f %s", sWhat, d.min, d.median, d.max,
           sUnit, p.min, p.median, p.max, sUnit);
    if (p.median > 0 && p.min > 0)
        printf(" | ratio described/plain: median %.3f, min %.3f", d.median / p.median, d.min / p.min);
    printf("\n");
}
}  // namespace

int main(int argc, char** argv)
{
    char sUsage[1024];
    snprintf(sUsage, sizeof(sUsage),
             "usage: bench_startup [rounds]\n"
             "Starts the engine %d times (default) on each of two roots of %d devices, interleaved: one whose\n"
             "devices share five description files, one whose devices name none. Prints the time from the\n"
             "start to the first answer of id=alive and VmRSS after start-up (min / median / max) and the\n"
             "ratios. Runs in a private network namespace when it can; otherwise port %d must be free.\n",
             kRoundsDefault, kDevices, kEnginePort);
    int iRounds = kRoundsDefault;
    if (int rc = bench::Args(argc, argv, sUsage).Number(&iRounds, 1).Read(); rc >= 0)
        return rc;
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/dev/null");
    HX::LoggerWrapper::m_pLogger->SetLevelTable({0, 1});

    const bool bPrivate = EnterPrivateNetwork();
    bench::Cleanup::Install();
    printf("network: %s\n", bPrivate ? "private namespace" : "the machine's own (no namespace could be made)");
    if (!bench::EnginePortFree(kEnginePort))
        return 1;

    const std::string sDir = bench::MakeTempDir("hx_bench_startup_");
    if (sDir.empty())
        return 1;
    const std::string sDescribed = sDir + "/described", sPlain = sDir + "/plain";
    int rc = 1;
    if (LayOut(sDescribed, true) && LayOut(sPlain, false))
    {
        const std::string sUserDescribed = GenerateUserData(true), sUserPlain = GenerateUserData(false);
        std::vector<double> msD, msP, rssD, rssP;
        bool bFailed = false;
        for (int r = 0; r < iRounds && !bFailed; r++)
        {
            // Alternate which root goes first, so that neither always follows the other.
            for (int k = 0; k < 2 && !bFailed; k++)
            {
                const bool bDescribed = (r + k) % 2 == 0;
                Sample s = Measure(bDescribed ? sDescribed : sPlain, bDescribed ? sUserDescribed : sUserPlain);
                if (s.ms < 0)
                {
                    printf("the engine did not answer id=alive on the %s root\n", bDescribed ? "described" : "plain");
                    bFailed = true;
                    break;
                }
                (bDescribed ? msD : msP).push_back(s.ms);
                (bDescribed ? rssD : rssP).push_back(double(s.rssKb));
            }
        }
        if (!bFailed)
        {
            printf("%d devices, 5 descriptions, %d rounds (min / median / max)\n", kDevices, iRounds);
            PrintRow("start to id=alive", "ms", msD, msP);
            PrintRow("VmRSS after start", "kB", rssD, rssP);
            rc = 0;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(sDir, ec);
    return rc;
}

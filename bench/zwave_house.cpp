// bench_zwave_house: the time from the engine's start to every node of a small Z-Wave house
// configured, against the controller peer (tests/zwave/peer.cjs with tests/zwave/five_nodes.cjs: a
// binary switch, a dimmer, a multilevel sensor, a battery door sensor with Wake Up and an S0 door
// lock that listens frequently). Each run lays out a fresh root (scripts/demo.sh --layout) whose
// network device uses "/dev/ttyS0" and whose keys file holds the peer's S0 key, starts the peer
// (tests/zwave/run.sh) and then the engine, starting it again when it ends for a reload as the
// start script does, and polls id=user_data until every node's device is Configured 1. The battery
// node is woken (a Wake Up Notification through the peer's control socket) every 20 s until it is.
// Prints min/median/max seconds over the runs; the goal is under 30 s.
//
// Beside it, a fresh network with one plainly included node that lists Security
// (tests/zwave/s0_network.cjs: a plain switch that lists Security, an S0 lock that listens
// frequently, a plain switch and a plain dimmer), with the stock module: its unanswered security
// question must cost the network no more than a few seconds. Goal: under 20 s.
//
// The same is measured behind a module that refuses Send Data at random (the peer's
// HX_ZWAVE_REFUSE: one request in 10, then one in 3, answered retVal 0), interleaved with the stock
// module run for run, with the ratio of the medians against the stock module. For each run two
// gaps on the line (from the peer's frame log, until every node is configured) are printed too:
// the longest between two frames the engine wrote, idle time included, and the longest between a
// refusal and the engine's next frame. Goals: under 30 s (one in 10) and 120 s (one in 3), and no
// pause after a refusal over 5 s.
//
// The engine serves the fixed port 3480: the benchmark moves itself into a private network
// namespace first (root, or unprivileged user namespaces) and otherwise needs the port free. Build
// without sanitizers (build/bench: -DCMAKE_BUILD_TYPE=Release -DHX_SANITIZE=OFF -DHX_BENCH=ON) for
// figures worth comparing.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json-c/json.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandRunner.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "bench_device.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_zwave_house [runs] [limit-seconds] [reference-engine]\n"
    "  Seconds from the engine's start until every node of the five-node mock Z-Wave network\n"
    "  (tests/zwave/five_nodes.cjs: switch, dimmer, sensor, battery node, S0 lock) is Configured 1,\n"
    "  with the stock module and with modules refusing 1 in 10 and 1 in 3 Send Data, interleaved;\n"
    "  and the longest gap between two frames of the host. Defaults: 3 runs of each, each given up\n"
    "  after 300 s. Goals: under 30 s (stock, 1 in 10), 120 s (1 in 3), no gap over 5 s. Needs\n"
    "  Node.js 20 and the peer's modules (scripts/deps.sh), socat, and a private network namespace\n"
    "  or port 3480 free. Also, with the stock module, a fresh network with a plain node listing\n"
    "  Security (tests/zwave/s0_network.cjs; goal under 20 s). With a reference engine (another build's Hubrix) every run is made with it\n"
    "  too, right before this build's, and the ratio of the medians (this / reference) is printed.\n";

const int kEnginePort = 3480;
const int kNetworkDevice = 1;
// A mock network: the peer's configuration, its nodes and its battery node (0: none).
struct Network
{
    const char* sConfig;
    std::vector<int> nodes;
    int iBatteryNode;
};
const Network kHouse = {"five_nodes.cjs", {2, 3, 4, 5, 6}, 5};
const Network kPlainSecurityNode = {"s0_network.cjs", {2, 3, 4, 5}, 0};
const Network* g_pNetwork = &kHouse;
const char kHaDevice[] = "urn:domovia-com:serviceId:HaDevice1";
// The peer's default S0 network key (tests/zwave/peer.cjs).
const unsigned char kS0Key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One AES-128 block of the key file's derived keys.
bool Ecb(const unsigned char* pKey, unsigned char cFill, unsigned char* pOut)
{
    unsigned char in[16];
    memset(in, cFill, sizeof(in));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    const bool bOk = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, pKey, nullptr) == 1 &&
                     EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_EncryptUpdate(ctx, pOut, &n, in, 16) == 1 && n == 16;
    EVP_CIPHER_CTX_free(ctx);
    return bOk;
}

// A root with the Z-Wave network device on "/dev/ttyS0" and the peer's S0 key.
bool LayOut(const std::string& sRoot)
{
    // A child of the clean-up's: an interrupt ends it before removing the folder it fills. Its
    // complaint, if any, goes to standard error.
    const int iLaidOut = bench::RunChild({"bash", std::string(HX_SOURCE_DIR) + "/scripts/demo.sh", "--layout", sRoot});
    if (iLaidOut != 0)
    {
        printf("cannot lay out %s (status %d)\n", sRoot.c_str(), iLaidOut);
        return false;
    }
    // Not create_directories: after an interrupt has removed the run's folder, nothing may make
    // it again.
    std::error_code ec;
    std::filesystem::create_directory(sRoot + "/dev", ec);
    if (ec)
        return false;
    unsigned char keys[48];
    memcpy(keys, kS0Key, 16);
    if (!Ecb(kS0Key, 0x55, keys + 16) || !Ecb(kS0Key, 0xAA, keys + 32))
        return false;
    std::ofstream(sRoot + "/etc/vesk/keys", std::ios::binary).write(reinterpret_cast<const char*>(keys), 48);
    std::ofstream(sRoot + "/etc/vesk/vesk.conf", std::ios::app) << "\nLogLevels=1,2\n";
    const std::string sUserData =
        "{\"sections\": [], \"rooms\": [], \"scenes\": [], \"devices\": [{\"id\": 1, \"name\": \"ZWave\", \"room\": 0, "
        "\"id_parent\": 0, \"category_num\": 1, \"device_type\": \"urn:schemas-domovia-com:device:ZWaveNetwork:1\", "
        "\"device_file\": \"D_ZWaveNetwork1.xml\", \"states\": [{\"id\": 0, \"service\": "
        "\"urn:domovia-com:serviceId:ZWaveNetwork1\", \"variable\": \"ComPort\", \"value\": \"/dev/ttyS0\"}]}]}";
    return bench::WriteBenchUserData(sRoot, sUserData);
}

// The engine the runs start: this build's, or the reference given on the command line.
std::string g_sEngine = HX_ENGINE;

pid_t StartEngine(const std::string& sRoot)
{
    return bench::UnblockedChild({g_sEngine, "--root", sRoot});
}

// How many of the nodes have a device that is Configured 1, from id=user_data.
int ConfiguredNodes(bool* pbBatteryDevice)
{
    std::string body;
    *pbBatteryDevice = false;
    if (!bench::HttpGet(kEnginePort, "/data_request?id=user_data", &body, 10))
        return 0;
    json_object* pDoc = json_tokener_parse(body.c_str());
    json_object* pDevices = nullptr;
    int iConfigured = 0;
    if (pDoc && json_object_object_get_ex(pDoc, "devices", &pDevices) && json_object_is_type(pDevices, json_type_array))
        for (size_t i = 0; i < json_object_array_length(pDevices); ++i)
        {
            json_object* pDevice = json_object_array_get_idx(pDevices, i);
            json_object *pParent = nullptr, *pAltID = nullptr, *pStates = nullptr;
            if (!pDevice || !json_object_object_get_ex(pDevice, "id_parent", &pParent) ||
                json_object_get_int(pParent) != kNetworkDevice || !json_object_object_get_ex(pDevice, "altid", &pAltID))
                continue;
            const int iNode = atoi(json_object_get_string(pAltID));
            bool bKnown = false;
            for (int n : g_pNetwork->nodes)
                bKnown = bKnown || n == iNode;
            if (!bKnown)
                continue;
            if (iNode == g_pNetwork->iBatteryNode)
                *pbBatteryDevice = true;
            if (!json_object_object_get_ex(pDevice, "states", &pStates) || !json_object_is_type(pStates, json_type_array))
                continue;
            for (size_t k = 0; k < json_object_array_length(pStates); ++k)
            {
                json_object* pState = json_object_array_get_idx(pStates, k);
                json_object *pService = nullptr, *pVariable = nullptr, *pValue = nullptr;
                if (json_object_object_get_ex(pState, "service", &pService) &&
                    json_object_object_get_ex(pState, "variable", &pVariable) &&
                    json_object_object_get_ex(pState, "value", &pValue) &&
                    strcmp(json_object_get_string(pService), kHaDevice) == 0 &&
                    strcmp(json_object_get_string(pVariable), "Configured") == 0 &&
                    strcmp(json_object_get_string(pValue), "1") == 0)
                    ++iConfigured;
            }
        }
    json_object_put(pDoc);
    return iConfigured;
}

// The battery node says it is awake, through the peer's control socket.
void WakeBatteryNode(const std::string& sControl)
{
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0)
        return;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof(a.sun_path), "%s", sControl.c_str());
    const std::string sRequest = "{\"cmd\":\"send\",\"node\":" + std::to_string(g_pNetwork->iBatteryNode) + ",\"command\":[132,7]}\n";
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        write(s, sRequest.data(), sRequest.size()) == ssize_t(sRequest.size()))
    {
        char c;
        timeval tv{5, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        while (read(s, &c, 1) == 1 && c != '\n')
        {
        }
    }
    close(s);
}

// From the peer's frame log ("<ISO time> H>C|C>H ..." lines) so far: the longest gap between two
// frames the host wrote, which includes the engine's idle time (nothing left to send while the
// battery node sleeps), and the longest pause between a refusal of the module (a Send Data response
// with retVal 0) and the host's next frame, which is what a refusal costs. A run that crosses
// midnight (UTC) sees one gap too long.
struct Gaps
{
    double dHost = 0;
    double dAfterRefusal = 0;
};

Gaps FrameGaps(const std::string& sLog)
{
    std::ifstream in(sLog);
    std::string sLine;
    Gaps gaps;
    double dLast = -1, dRefused = -1;
    while (std::getline(in, sLine))
    {
        // 2026-12-16T03:20:21.123Z H>C 01 ...
        const size_t iT = sLine.find('T');
        if (iT == std::string::npos || sLine.size() < iT + 13)
            continue;
        const double d = atoi(sLine.c_str() + iT + 1) * 3600.0 + atoi(sLine.c_str() + iT + 4) * 60.0 +
                         atof(sLine.c_str() + iT + 7);
        if (sLine.find(" C>H 01 04 01 13 00 ") != std::string::npos)
            dRefused = d;
        // Data frames only: the host's ACKs answer the module, they are not the host going on.
        if (sLine.find(" H>C 01 ") == std::string::npos)
            continue;
        if (dLast >= 0 && d - dLast > gaps.dHost)
            gaps.dHost = d - dLast;
        if (dRefused >= 0 && d - dRefused > gaps.dAfterRefusal)
            gaps.dAfterRefusal = d - dRefused;
        dRefused = -1;
        dLast = d;
    }
    return gaps;
}

// One run: seconds from the engine's first start to every node configured, or -1; *pGaps the
// gaps on the line meanwhile.
double Run(const std::string& sRoot, int iLimit, Gaps* pGaps)
{
    if (!LayOut(sRoot))
        return -1;
    const std::string sControl = sRoot + "/peer.sock";
    const std::string sDone = sRoot + "/peer.done";
    const std::string sFrames = sRoot + "/frames.log";
    // The peer stays up for the whole run; run.sh's command only holds it open until the run is
    // over, and run.sh then stops the peer itself.
    pid_t peer = bench::UnblockedChild(
        {"bash", std::string(HX_SOURCE_DIR) + "/tests/zwave/run.sh", "--config",
         std::string(HX_SOURCE_DIR) + "/tests/zwave/" + g_pNetwork->sConfig, "--pty", sRoot + "/dev/ttyS0", "--log", sFrames,
         "--time",
         std::to_string(iLimit + 120), "--", "bash", "-c",
         "ln -s \"$HX_ZWAVE_CONTROL\" \"$0\" && while [ ! -e \"$1\" ]; do sleep 0.2; done", sControl, sDone});
    // The error-code forms throughout: an interrupt's clean-up may remove the folders meanwhile.
    std::error_code ec;
    for (int i = 0; i < 600 && !std::filesystem::exists(sControl, ec); ++i)
        usleep(100000);
    double dSeconds = -1;
    if (std::filesystem::exists(sControl, ec))
    {
        const auto t0 = Clock::now();
        pid_t engine = StartEngine(sRoot);
        double dWoke = -100;
        while (Since(t0) < iLimit)
        {
            int iStatus = 0;
            if (engine > 0 && waitpid(engine, &iStatus, WNOHANG) == engine)
            {
                bench::Cleanup::RemoveChild(engine);
                // A reload ends the process with 0: the start script starts it again.
                engine = WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0 ? StartEngine(sRoot) : -1;
                if (engine < 0)
                {
                    printf("the engine ended (status %d)\n", iStatus);
                    break;
                }
            }
            bool bBattery = false;
            if (ConfiguredNodes(&bBattery) == int(g_pNetwork->nodes.size()))
            {
                dSeconds = Since(t0);
                *pGaps = FrameGaps(sFrames);
                break;
            }
            if (bBattery && Since(t0) - dWoke > 20)
            {
                WakeBatteryNode(sControl);
                dWoke = Since(t0);
            }
            usleep(250000);
        }
        bench::StopChild(engine, 20);
    }
    else
        printf("the controller peer did not start\n");
    std::ofstream(sDone).put('\n');
    if (peer > 0)
    {
        bool bEnded = false;
        for (int i = 0; i < 300 && !bEnded; ++i)
        {
            bEnded = waitpid(peer, nullptr, WNOHANG) == peer;
            if (!bEnded)
                usleep(100000);
        }
        if (bEnded)
            bench::Cleanup::RemoveChild(peer);
        else
            bench::StopChild(peer, 5);
    }
    return dSeconds;
}
}  // namespace

int main(int argc, char** argv)
{
    int iRuns = 3;
    int iLimit = 300;
    std::string sReference;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&iRuns, 1).Number(&iLimit, 30).Word(&sReference).Read();
        rc >= 0)
        return rc;
    if (!sReference.empty() && access(sReference.c_str(), X_OK) != 0)
    {
        printf("no reference engine at %s\n", sReference.c_str());
        return 1;
    }
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const bool bPrivate = bench::EnterPrivateNetwork();
    bench::Cleanup::Install();
    const std::string sDir = bench::StartEngineBench(bPrivate, kEnginePort, "hx_bench_zwhouse_");
    if (sDir.empty())
        return 1;
    // The module kinds, run one after the other within each round (A B C A B C ...); with a
    // reference engine each kind runs with it first, then with this build's.
    struct Kind
    {
        std::string sName;
        const char* sRefuse;  // HX_ZWAVE_REFUSE for the peer; null: the stock module
        std::string sEngine;
        const Network* pNetwork;
        bench::Samples seconds, gaps, refusalGaps;
        int iFailed = 0;
    };
    std::vector<Kind> kinds;
    struct Module
    {
        const char* sName;
        const char* sRefuse;
        const Network* pNetwork;
    };
    for (const Module& module : {Module{"stock module", nullptr, &kHouse}, Module{"1 in 10 refused", "10:7", &kHouse},
                                 Module{"1 in 3 refused", "3:11", &kHouse},
                                 Module{"plain node listing Security, fresh", nullptr, &kPlainSecurityNode}})
    {
        if (!sReference.empty())
            kinds.push_back({std::string(module.sName) + ", reference", module.sRefuse, sReference, module.pNetwork, {},
                             {}, {}});
        kinds.push_back({module.sName, module.sRefuse, HX_ENGINE, module.pNetwork, {}, {}, {}});
    }
    for (int r = 0; r < iRuns; ++r)
        for (size_t i = 0; i < kinds.size(); ++i)
        {
            Kind& k = kinds[i];
            if (k.sRefuse)
                setenv("HX_ZWAVE_REFUSE", k.sRefuse, 1);
            else
                unsetenv("HX_ZWAVE_REFUSE");
            g_sEngine = k.sEngine;
            g_pNetwork = k.pNetwork;
            Gaps gaps;
            const double d = Run(sDir + "/run" + std::to_string(r) + "_" + std::to_string(i), iLimit, &gaps);
            printf("run %d, %s: %s, longest host gap %.2f s, longest pause after a refusal %.2f s\n", r + 1, k.sName.c_str(),
                   d < 0 ? "not every node configured within the limit" : (std::to_string(d) + " s").c_str(),
                   gaps.dHost, gaps.dAfterRefusal);
            fflush(stdout);
            if (d < 0)
                ++k.iFailed;
            else
            {
                k.seconds.Add(d);
                k.gaps.Add(gaps.dHost);
                k.refusalGaps.Add(gaps.dAfterRefusal);
            }
        }
    unsetenv("HX_ZWAVE_REFUSE");
    printf("start to every node configured (the five-node mock house: goals 30 s, 30 s, 120 s, gaps under 5 s;\n"
           "the fresh network with a plain node listing Security: goal 20 s):\n");
    int iFailed = 0;
    const size_t iPerModule = sReference.empty() ? 1 : 2;
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        const Kind& k = kinds[i];
        const Kind& stock = kinds[i % iPerModule];
        const std::string sName = std::string("seconds, ") + k.sName;
        const std::string sGap = std::string("longest host gap, ") + k.sName;
        bench::PrintSamples(sName.c_str(), k.seconds, "s");
        bench::PrintSamples(sGap.c_str(), k.gaps, "s");
        if (k.sRefuse)
        {
            const std::string sRefusal = std::string("longest pause after a refusal, ") + k.sName;
            bench::PrintSamples(sRefusal.c_str(), k.refusalGaps, "s");
        }
        if (k.sRefuse)
            printf("  %-44s %11.3f\n", "ratio of the medians (this / stock)", bench::Ratio(k.seconds, stock.seconds));
        if (iPerModule == 2 && i % 2 == 1)
            printf("  %-44s %11.3f\n", "ratio of the medians (this / reference)",
                   bench::Ratio(k.seconds, kinds[i - 1].seconds));
        if (k.iFailed)
            printf("  %d of %d runs did not finish within %d s\n", k.iFailed, iRuns, iLimit);
        iFailed += k.iFailed;
    }
    std::error_code ec;
    std::filesystem::remove_all(sDir, ec);
    return iFailed ? 1 : 0;
}

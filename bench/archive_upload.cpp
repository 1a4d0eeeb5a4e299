// bench_archive_upload: a camera's archive of a recorded MJPEG source (made by ffmpeg, stamped at
// 10 frames a second) stored on the local HTTPS media-storage stand-in (tests/cloud_server.py) by
// the engine's ring buffer, parser, archive writer and storage client.
//   1. The source played at camera rate into the ring buffer while the archive runs: how much the
//      archive's wall time exceeds its length (its last frame arrives at the end of the length).
//   2. The whole source already in the ring buffer: the archive's upload throughput against
//      `curl -T` of the same bytes to the same stand-in, interleaved round by round.
// Prints min/median/max and the ratio of the medians. Needs ffmpeg, openssl, curl and python3.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release -DHX_SANITIZE=OFF) for figures worth comparing.
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/ArchiveBuffer.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "KolderLock.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "KolderRoot.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "TimedStore.h"
#include "UserData/Alert.h"
#include "UserData/RAServerSync.h"
#include "UserData/UserData.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_archive_upload [rounds] [seconds]\n"
    "  Records an MJPEG source with ffmpeg (640x480, 10 frames a second) and archives `seconds` of it\n"
    "  to the local HTTPS media-storage stand-in: played at camera rate (the wall time over the\n"
    "  length), and from a full ring buffer (upload MB/s) against curl -T of the same bytes to the\n"
    "  same stand-in, in turn. Prints min/median/max and the ratio of the medians.\n"
    "  Defaults: 3 rounds, 30 s. Needs ffmpeg, openssl, curl and python3.\n";

const int kFps = 10;
const char kStreamHeader[] =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=bnd\r\nX-StartTime: 1000\r\n\r\n";

// The JPEG pictures of an ffmpeg multipart capture, in order.
std::vector<std::string> Pictures(const std::string& capture)
{
    std::vector<std::string> v;
    size_t i = 0;
    while ((i = capture.find("Content-length: ", i)) != std::string::npos)
    {
        const size_t n = strtoul(capture.c_str() + i + 16, nullptr, 10);
        const size_t body = capture.find("\r\n\r\n", i);
        if (body == std::string::npos || body + 4 + n > capture.size())
            break;
        v.push_back(capture.substr(body + 4, n));
        i = body + 4 + n;
    }
    return v;
}

// One part as the camera sends it, stamped at camera rate.
std::string Part(int i, const std::string& picture)
{
    return "\r\n--bnd\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) +
           "\r\nX-TimeStamp: " + std::to_string(100000 + 1000 / kFps * i) + "\r\n\r\n" + picture;
}

bool Feed(HX::RingBuffer* pRB, const std::string& s)
{
    for (size_t i = 0; i < s.size(); i += 4096)
    {
        const size_t n = std::min(size_t(4096), s.size() - i);
        if (pRB->Inbound(s.data() + i, n) != n)
            return false;
    }
    return true;
}

// Takes the alerts the (stopped) alarm manager holds; true when one names a stored item.
bool TakeAlerts(HX::JobHandler_Hubrix& engine)
{
    bool bStored = false;
    HX::AlarmManager* pManager = engine.m_pAlarmManager;
    KolderLock lock(&pManager->m_AlarmMutex);
    for (auto it = pManager->m_listAlarmInfo.begin(); it != pManager->m_listAlarmInfo.end();)
    {
        if (it->m_iType == HX::UserData::ALARM_SEND_ALERT)
        {
            auto* p = static_cast<HX::Alert*>(it->m_pData);
            bStored = bStored || p->m_iPK_Store != 0;
            delete p;
            it = pManager->m_listAlarmInfo.erase(it);
        }
        else
            ++it;
    }
    return bStored;
}

struct Run
{
    double seconds = 0;  // from the archive's start to its writer's end
    unsigned bytes = 0;
    bool ok = false;
};

// An archive of iSeconds on a fresh ring buffer fed sStream: all at once before it starts, or
// (bLive) the header and first part, then a part every 1/kFps s while it runs.
Run Archive(HX::JobHandler_Hubrix& engine, HX::IPCamera* pCamera, const std::vector<std::string>& parts, int iSeconds,
            bool bLive)
{
    Run r;
    auto* pRB = new HX::RingBuffer(pCamera, 0, 100000, 3600, 2, "/");
    pRB->m_bIncludeHeaders = true;
    pRB->m_eRingBufferState = HX::RB_Starting;
    bool bFed = Feed(pRB, kStreamHeader);
    size_t i = 0;
    for (; bFed && i < (bLive ? size_t(1) : parts.size()); ++i)
        bFed = Feed(pRB, parts[i]);
    const auto t0 = std::chrono::steady_clock::now();
    pRB->Archive(iSeconds);
    HX::ArchiveBuffer* p;
    {
        KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
        p = static_cast<HX::ArchiveBuffer*>(pRB->m_hxc_ArchiveBuffer.m_pPointers[0]);
    }
    const auto deadline = t0 + std::chrono::seconds(iSeconds + 60);
    while ((p->m_bWriting || p->m_eArchiveBufferState == HX::AB_Starting) && std::chrono::steady_clock::now() < deadline)
    {
        if (bLive && bFed && i < parts.size() && std::chrono::steady_clock::now() >= t0 + std::chrono::milliseconds(i * 1000 / kFps))
            bFed = Feed(pRB, parts[i++]);
        usleep(1000);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.bytes = p->m_iBytesSent_Total;
    r.ok = bFed && !p->m_bWriting && p->m_eArchiveBufferState == HX::AB_Finished && TakeAlerts(engine);
    pRB->m_bAbortRead = true;
    pRB->CloseArchives(false);
    delete pRB;
    return r;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    int seconds = 30;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&seconds, 1).Read(); rc >= 0)
        return rc;
    const bool bPrivate = bench::EnterPrivateNetwork();
    bench::Cleanup::Install();
    if (!bPrivate)
        printf("note: no private network namespace here; running in the machine's own network\n");
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const std::string dir = bench::MakeTempDir("hx_bench_archive_");
    if (dir.empty())
        return 1;
    auto fail = [&](const char* what) {
        printf("%s\n", what);
        bench::Cleanup::Run();
        return 1;
    };

    // The recorded source: a second more than the archive needs.
    const std::string capture = dir + "/capture.mjpg";
    if (CommandRunner::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=s=640x480:r=" + std::to_string(kFps), "-t", std::to_string(seconds + 2),
                                "-q:v", "3", "-f", "mpjpeg", capture},
                               true, 300000)
            .iExitCode != 0)
        return fail("ffmpeg failed");
    std::ifstream in(capture, std::ios::binary);
    const std::vector<std::string> pictures =
        Pictures(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    std::vector<std::string> parts;
    for (size_t i = 0; i < pictures.size(); ++i)
        parts.push_back(Part(int(i), pictures[i]));
    if (parts.size() < size_t(seconds * kFps + 1))
        return fail("the capture is too short");
    // What the archive sends: the stream header and the parts of its length.
    {
        std::ofstream body(dir + "/body", std::ios::binary);
        body << kStreamHeader;
        for (int i = 0; i <= seconds * kFps; ++i)
            body << parts[size_t(i)];
    }
    const size_t bodySize = std::filesystem::file_size(dir + "/body");

    // The stand-in, with its own CA, answering every store (POST by the engine, PUT by curl).
    hxtest::TestCa ca(dir);
    if (!ca.ok || !ca.MakeServerCert("srv", "IP:127.0.0.1"))
        return fail("openssl failed");
    std::ofstream(dir + "/table")
        << R"({"script":{"/storage/storage/store":[{"status":200,"body":"{\"PK_Store\":6000000001,\"Key\":\"k\"}"}]}})";
    const pid_t server = bench::UnblockedChild(
        {"sh", "-c", "exec /usr/bin/python3 \"$0\" --cert \"$1\" --key \"$2\" --table \"$3\" --record /dev/null > \"$4\"",
         HX_SOURCE_DIR "/tests/cloud_server.py", dir + "/srv.pem", dir + "/srv.key", dir + "/table", dir + "/port"});
    int port = 0;
    for (int i = 0; i < 200 && port == 0; ++i)
    {
        usleep(100000);
        std::ifstream f(dir + "/port");
        f >> port;
    }
    if (server < 0 || port <= 0 || !bench::WaitForPort(port))
        return fail("the storage stand-in did not start");
    const std::string host = "127.0.0.1:" + std::to_string(port);

    // The engine's side: a root trusting the CA, the stand-in as the storage server, method 2.
    g_WatchDogFlag = true;
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/dev/null");
    HX::LoggerWrapper::m_pLogger->SetLevelTable({0, 1});
    KolderRoot::Set(dir);
    std::filesystem::create_directories(dir + "/etc/vesk");
    std::ofstream(dir + "/etc/vesk/vesk.conf") << "CA_FILE=/ca.pem\n";
    std::ofstream(dir + "/etc/vesk/servers.conf") << "Server_AuthD=" << host << "\n";
    int status = 0;
    {
        std::unique_ptr<HX::JobHandler_Hubrix> pEngine(new HX::JobHandler_Hubrix(false));
        HX::JobHandler_Hubrix& engine = *pEngine;
        engine.m_pAlarmManager->m_bRunning = false;
        engine.m_iPK_AccessPoint = 5400;
        engine.m_iPK_Account = 7;
        engine.m_sHW_Key = "hw-key";
        engine.m_pUserData = new HX::UserData(&engine);
        engine.m_pRAServerSync->m_sStorageServer = host;
        engine.m_pRAServerSync->m_sStorageServer2 = host;
        util::TimedStore::getInstance().storeData("PK_StorageMethod", "2");
        auto pManager = std::make_unique<HX::Generic_IP_Camera_Manager>(&engine);
        json_object* pJson = json_object_new_object();
        auto pDevice = std::make_unique<HX::Device_Basic>(&engine, 12, pJson);
        json_object_put(pJson);
        pDevice->m_sIP = "127.0.0.1";
        pDevice->m_sDescription = "Bench camera";
        HX::IPCamera* pCamera;
        {
            KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
            pCamera = new HX::IPCamera(pManager.get(), pDevice.get());
        }

        printf("source: %zu frames of 640x480 at %d a second; archive of %d s = %zu bytes; %d rounds\n", parts.size(),
               kFps, seconds, bodySize, rounds);
        bench::Samples over;
        for (int i = 0; i < rounds && status == 0; ++i)
        {
            const Run r = Archive(engine, pCamera, parts, seconds, true);
            if (!r.ok)
                status = 1;
            over.Add(r.seconds - seconds);
        }
        printf("played at camera rate:\n");
        bench::PrintSamples("archive wall time over its length", over, "s");

        bench::Samples ours, reference;
        bench::Interleave(
            rounds, ours,
            [&] {
                const Run r = Archive(engine, pCamera, parts, seconds, false);
                if (!r.ok || r.bytes != bodySize)
                {
                    printf("  the archive failed or sent %u bytes\n", r.bytes);
                    status = 1;
                    return 0.0;
                }
                return r.bytes / 1e6 / r.seconds;
            },
            reference,
            [&] {
                bool ok = false;
                const double d = bench::MBps(bodySize, [&] {
                    ok = CommandRunner::RunTool({"curl", "-sS", "-f", "-o", "/dev/null", "--cacert", dir + "/ca.pem",
                                                 "-T", dir + "/body", "https://" + host + "/storage/storage/store"},
                                                true, 120000)
                             .iExitCode == 0;
                });
                if (!ok)
                {
                    printf("  curl failed\n");
                    status = 1;
                }
                return ok ? d : 0.0;
            });
        printf("upload from a full ring buffer:\n");
        bench::PrintPair("archive upload", ours, "curl -T of the same bytes", reference, "MB/s");
        delete pCamera;
        // The engine's jobs name the device: the device outlives them.
        engine.m_pAlarmManager->Stop();
        TakeAlerts(engine);
        pEngine.reset();
        pDevice.reset();
        pManager.reset();
    }
    bench::StopChild(server);
    KolderRoot::Set("");
    bench::Cleanup::Run();
    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
    return status;
}

// bench_engine_stop: how long the engine takes to stop (SIGTERM to the end of the process), once
// started and settled, without and with a camera stream: a live stream asked for 2 s before the
// stop and never fetched. One engine, or two (an older build as the reference) interleaved
// A B A B, each on its own root with one camera: tests/camera_server.py's MJPEG stream on
// 127.0.0.5. Prints min / median / max, the exit statuses seen (-9: the watchdog killed it) and,
// for two engines, the ratios of the medians.
//
// The engine serves the fixed port 3480: the benchmark moves itself into a private network
// namespace first (root, or unprivileged user namespaces) and otherwise needs the port free. Build
// without sanitizers (build/plain) for figures worth comparing.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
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
const int kEnginePort = 3480;
const int kRoundsDefault = 5;
const char kCameraHost[] = "127.0.0.5";
// Long enough for the start-up's own steps to have run, so that only the stop is measured.
const int kSettleSeconds = 3;

// tests/camera_server.py with Basic authentication on kCameraHost; its port, or 0.
int StartCamera(const std::string& sJpeg, pid_t* pPid)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const std::string sServer = std::string(HX_SOURCE_DIR) + "/tests/camera_server.py";
    pid_t pid = -1;
    // Forked and registered in one step, so that an interrupt at any moment ends the peer.
    bench::Cleanup::Registered([&](std::vector<pid_t>& children, std::vector<std::string>&) {
        pid = fork();
        if (pid > 0)
        {
            setpgid(pid, pid);
            children.push_back(pid);
        }
    });
    if (pid == 0)
    {
        setpgid(0, 0);
        dup2(fds[1], 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execlp("python3", "python3", sServer.c_str(), "--jpeg", sJpeg.c_str(), "--host", kCameraHost, "--user",
               "admin", "--password", "s3cret", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0)
    {
        close(fds[0]);
        return 0;
    }
    *pPid = pid;
    std::string sLine;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        sLine += c;
    close(fds[0]);
    return atoi(sLine.c_str());
}

std::string UserData(int iCameraPort)
{
    const std::string sAddress = std::string(kCameraHost) + ":" + std::to_string(iCameraPort);
    return "{\"sections\": [], \"rooms\": [], \"scenes\": [], \"devices\": [{\"id\": 12, \"name\": \"Cam\", "
           "\"room\": 0, \"id_parent\": 0, \"category_num\": 6, \"device_type\": "
           "\"urn:schemas-upnp-org:device:DigitalSecurityCamera:1\", \"device_file\": "
           "\"D_DigitalSecurityCamera1.xml\", \"ip\": \"" + sAddress + "\", \"username\": \"admin\", "
           "\"password\": \"s3cret\", \"states\": ["
           "{\"id\": 1, \"service\": \"urn:domovia-com:serviceId:Camera1\", \"variable\": \"URL\", \"value\": \"/snap.jpg\"},"
           "{\"id\": 2, \"service\": \"urn:domovia-com:serviceId:Camera1\", \"variable\": \"DirectStreamingURL\", "
           "\"value\": \"/stream.mjpg\"}]}]}";
}

bool LayOut(const std::string& sRoot, const std::string& sUserData)
{
    CommandRunner::Result r =
        CommandRunner::RunTool({"bash", std::string(HX_SOURCE_DIR) + "/scripts/demo.sh", "--layout", sRoot});
    if (r.iExitCode != 0)
    {
        printf("cannot lay out %s: %s\n", sRoot.c_str(), r.sErr.c_str());
        return false;
    }
    std::ofstream(sRoot + "/etc/vesk-hx/D_DigitalSecurityCamera1.xml")
        << "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>"
           "urn:schemas-upnp-org:device:DigitalSecurityCamera:1</deviceType><serviceList/></device></root>";
    return bench::WriteBenchUserData(sRoot, sUserData);
}

struct Stop
{
    double ms = -1;  // SIGTERM to the end of the process; -1 when the engine did not start
    int status = 0;  // its exit status, or minus the signal that ended it
};

// One run: start, wait for id=alive, settle, ask for a stream when bStream (and wait 2 s), stop.
Stop Measure(const std::string& sEngine, const std::string& sRoot, const std::string& sUserData, bool bStream)
{
    Stop stop;
    if (!bench::WriteBenchUserData(sRoot, sUserData))
        return stop;
    pid_t pid = bench::UnblockedChild({sEngine, "--root", sRoot});
    if (pid <= 0 || !bench::WaitForAnswer(kEnginePort, pid, "/data_request?id=alive", "OK", 600))
    {
        bench::StopChild(pid, 20);
        return stop;
    }
    sleep(kSettleSeconds);
    if (bStream)
    {
        std::string sBody;
        bench::HttpGet(kEnginePort, "/data_request?id=video_stream&cam=12", &sBody, 10);
        sleep(2);
    }
    bench::Cleanup::RemoveChild(pid);
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    stop.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    stop.status = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -WTERMSIG(iStatus);
    // The port is free again before the next start.
    for (int i = 0; i < 100 && !bench::EnginePortFree(kEnginePort); i++)
        usleep(100000);
    return stop;
}

struct Side
{
    std::string sEngine;
    std::string sRoot;
    bench::Samples plain, stream;
    std::map<int, int> statuses;
};
}  // namespace

int main(int argc, char** argv)
{
    int iRounds = kRoundsDefault;
    std::string sOurs = HX_ENGINE, sReference;
    if (int rc = bench::Args(argc, argv,
                             "usage: bench_engine_stop [rounds] [engine [reference engine]]\n"
                             "Times the engine's stop (SIGTERM to exit) after start-up, without and with a live camera\n"
                             "stream asked for 2 s before and never fetched; two engines are interleaved, the first as\n"
                             "ours and the second as the reference (an older build). Runs in a private network\n"
                             "namespace when it can; otherwise port 3480 must be free.\n")
                     .Number(&iRounds, 1)
                     .Word(&sOurs)
                     .Word(&sReference)
                     .Read();
        rc >= 0)
        return rc;
    std::vector<Side> sides(1);
    sides[0].sEngine = sOurs;
    if (!sReference.empty())
    {
        sides.emplace_back();
        sides[1].sEngine = sReference;
    }
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const bool bPrivate = bench::EnterPrivateNetwork();
    bench::Cleanup::Install();
    if (bPrivate)
        CommandRunner::RunTool({"ip", "addr", "add", std::string(kCameraHost) + "/8", "dev", "lo"});
    const std::string sDir = bench::StartEngineBench(bPrivate, kEnginePort, "hx_bench_stop_");
    if (sDir.empty())
        return 1;
    const std::string sJpeg = sDir + "/snap.jpg";
    std::ofstream(sJpeg) << std::string("\xff\xd8\xff\xe0", 4) << std::string(20000, 'x')
                         << std::string("\xff\xd9", 2);
    pid_t camera = -1;
    const int iCameraPort = StartCamera(sJpeg, &camera);
    if (iCameraPort <= 0)
    {
        printf("the camera peer did not start\n");
        return 1;
    }
    const std::string sUserData = UserData(iCameraPort);
    for (size_t i = 0; i < sides.size(); i++)
    {
        sides[i].sRoot = sDir + "/root" + std::to_string(i);
        if (!LayOut(sides[i].sRoot, sUserData))
            return 1;
    }
    int rc = 0;
    for (int r = 0; r < iRounds && rc == 0; r++)
        for (bool bStream : {false, true})
            for (Side& side : sides)
            {
                const Stop s = Measure(side.sEngine, side.sRoot, sUserData, bStream);
                if (s.ms < 0)
                {
                    printf("%s did not answer id=alive\n", side.sEngine.c_str());
                    rc = 1;
                    break;
                }
                (bStream ? side.stream : side.plain).Add(s.ms);
                side.statuses[s.status]++;
            }
    if (rc == 0)
    {
        printf("engine stop, SIGTERM to exit, %d rounds\n", iRounds);
        for (const Side& side : sides)
        {
            printf("%s\n", side.sEngine.c_str());
            bench::PrintSamples("stop after start", side.plain, "ms");
            bench::PrintSamples("stop, unserved stream asked 2 s before", side.stream, "ms");
            printf("  exit statuses:");
            for (const auto& [iStatus, iCount] : side.statuses)
                printf(" %d (x%d)", iStatus, iCount);
            printf("\n");
        }
        if (sides.size() == 2)
        {
            printf("  %-44s %11.3f\n", "ratio of medians, stop after start", bench::Ratio(sides[0].plain, sides[1].plain));
            printf("  %-44s %11.3f\n", "ratio of medians, with a stream", bench::Ratio(sides[0].stream, sides[1].stream));
        }
    }
    bench::StopChild(camera, 5);
    std::error_code ec;
    std::filesystem::remove_all(sDir, ec);
    return rc;
}

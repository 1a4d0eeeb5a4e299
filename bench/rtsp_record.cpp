// bench_rtsp_record: the recorder's RTSP client (vk_rtsp) against ffmpeg's own stream copy
// ("ffmpeg -rtsp_transport tcp -i URL -c copy -t N out.mp4") recording the same live H.264 camera
// (gst-rtsp-server, tests/rtsp_camera.py) for the same time, interleaved round by round. Prints
// CPU seconds per recorded second, peak resident memory and the error of the file's duration
// against the time asked, as min/median/max, with the ratios of the medians.
// Needs ffmpeg, ffprobe and the camera's GStreamer packages. Build without sanitizers
// (-DCMAKE_BUILD_TYPE=Release -DHX_SANITIZE=OFF) for figures worth comparing.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_rtsp_record [rounds] [seconds]\n"
    "  Starts a live H.264 RTSP camera on loopback and records it with vk_rtsp and with ffmpeg's\n"
    "  stream copy, in turn, for the given seconds each. Prints CPU seconds per recorded second,\n"
    "  peak RSS and the duration error of each file, and the ratios of the medians.\n"
    "  Defaults: 3 rounds, 20 s.\n";

struct Run
{
    double cpuPerSecond = 0;
    double peakRssMB = 0;
    double durationError = 0;
};

// Runs argv to its end (output to /dev/null) and measures it.
Run Measure(const std::vector<std::string>& argv, const std::string& file, int seconds)
{
    Run r;
    unlink(file.c_str());
    const pid_t pid = bench::UnblockedChild(argv);
    if (pid < 0)
        return r;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    bench::Cleanup::RemoveChild(pid);
    const double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    r.cpuPerSecond = cpu / seconds;
    r.peakRssMB = ru.ru_maxrss / 1024.0;
    // Through the command runner, whose children the clean-up knows.
    const CommandRunner::Result probe =
        CommandRunner::RunTool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
    const double duration = probe.iExitCode == 0 ? atof(probe.sOut.c_str()) : 0;
    r.durationError = std::fabs(duration - seconds);
    return r;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    int seconds = 20;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&seconds, 1).Read(); rc >= 0)
        return rc;
    bench::EnterPrivateNetwork();
    bench::Cleanup::Install();
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const std::string dir = bench::MakeTempDir("hx_bench_rtsp_");
    if (dir.empty())
        return 1;
    const int port = bench::FreePort();
    const pid_t camera = bench::UnblockedChild({"/usr/bin/python3", HX_SOURCE_DIR "/tests/rtsp_camera.py", "--port",
                                                std::to_string(port)});
    if (camera < 0 || !bench::WaitForPort(port))
    {
        fprintf(stderr, "the RTSP camera did not start\n");
        bench::Cleanup::Run();
        return 1;
    }
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
    const std::string ours = dir + "/tmp/vk.mp4", theirs = dir + "/ffmpeg.mp4";
    mkdir((dir + "/tmp").c_str(), 0755);
    const std::vector<std::string> vk = {HX_VK_RTSP, "--root", dir, "-d", std::to_string(seconds), "-F", "/tmp/vk.mp4",
                                         "-w", "320", "-h", "240", "-f", "25", url};
    const std::vector<std::string> ff = {"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                                         url, "-c", "copy", "-t", std::to_string(seconds), "-y", theirs};

    bench::Samples cpuA, cpuB, rssA, rssB, errA, errB;
    for (int i = 0; i < rounds; ++i)
    {
        const Run a = Measure(vk, ours, seconds);
        const Run b = Measure(ff, theirs, seconds);
        cpuA.Add(a.cpuPerSecond);
        cpuB.Add(b.cpuPerSecond);
        rssA.Add(a.peakRssMB);
        rssB.Add(b.peakRssMB);
        errA.Add(a.durationError);
        errB.Add(b.durationError);
    }
    printf("RTSP recording of a live H.264 camera, %d s, %d rounds\n", seconds, rounds);
    bench::PrintPair("vk_rtsp CPU s per recorded s", cpuA, "ffmpeg -c copy CPU s per recorded s", cpuB, "s/s");
    bench::PrintPair("vk_rtsp peak RSS", rssA, "ffmpeg -c copy peak RSS", rssB, "MB");
    bench::PrintSamples("vk_rtsp duration error", errA, "s");
    bench::PrintSamples("ffmpeg -c copy duration error", errB, "s");
    bench::StopChild(camera);
    // The recordings' folder goes too.
    bench::Cleanup::Run();
    return 0;
}

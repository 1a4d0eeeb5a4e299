// bench_mjpeg_parser: a camera ring buffer's MJPEG parser and frame intake (with a live stream's
// purge: keep 0 s, every 5 frames) fed a 1080p MJPEG capture made by ffmpeg, in 4 KB and in 64 KB
// chunks, with and without Content-Length lines (parts then cut at the boundary), against a plain
// memcpy of the same bytes in the same chunks, interleaved round by round. Prints MB/s as
// min/median/max and the ratio of the medians.
// Needs ffmpeg. Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "bench_camera.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_mjpeg_parser [rounds] [seconds]\n"
    "  Makes a 1080p MJPEG capture of the given length with ffmpeg (10 frames a second) and feeds it\n"
    "  to a ring buffer's parser in 4 KB and 64 KB chunks, with and without Content-Length, against\n"
    "  memcpy of the same chunks, in turn. Prints MB/s as min/median/max and the ratios of the\n"
    "  medians. Defaults: 5 rounds, 60 s. Needs ffmpeg.\n";

// Every "Content-length:" line taken out.
std::string WithoutLengths(std::string s)
{
    for (size_t i = s.find("Content-length: "); i != std::string::npos; i = s.find("Content-length: ", i))
        s.erase(i, s.find('\n', i) - i + 1);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int seconds = 60;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&seconds, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
    const std::string dir = bench::Start("hx_bench_mjpeg_");
    if (dir.empty())
        return 1;
    const std::string capture = dir + "/capture.mjpg";
    // Through the command runner, whose children the clean-up knows.
    if (CommandRunner::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=s=1920x1080:r=10", "-t", std::to_string(seconds), "-f", "mpjpeg", capture},
                               false)
            .iExitCode != 0)
    {
        printf("ffmpeg failed\n");
        bench::Finish(dir);
        return 1;
    }
    std::ifstream in(capture, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n\r\n";
    const std::string withLength = head + ss.str();
    const std::string withoutLength = WithoutLengths(withLength);

    int status = 0;
    {
        bench::BenchCamera rig;
        HX::IPCamera* pCamera = rig.pCamera;
        std::vector<char> sink(65536);
        printf("capture %zu bytes (%d s of 1080p at 10 frames a second); %d rounds; MB/s of the stream\n",
               withLength.size(), seconds, rounds);
        for (const std::string* pInput : {&withLength, &withoutLength})
            for (size_t chunk : {size_t(4096), size_t(65536)})
            {
                const std::string& input = *pInput;
                int frames = 0;
                bench::Samples ours, reference;
                bench::Interleave(
                    rounds, ours,
                    [&] {
                        auto* pRB = new HX::RingBuffer(pCamera, 0, 5, 0, 2, "/");
                        pRB->m_bIncludeHeaders = true;
                        pRB->m_eRingBufferState = HX::RB_Starting;
                        bool bTaken = true;
                        double r = bench::MBps(input.size(), [&] {
                            for (size_t i = 0; i < input.size() && bTaken; i += chunk)
                            {
                                const size_t n = std::min(chunk, input.size() - i);
                                bTaken = pRB->Inbound(input.data() + i, n) == n;
                            }
                        });
                        frames = pRB->m_iFrameNumber_Next - 2;
                        delete pRB;
                        return bTaken ? r : 0;
                    },
                    reference,
                    [&] {
                        return bench::MBps(input.size(), [&] {
                            for (size_t i = 0; i < input.size(); i += chunk)
                            {
                                const size_t n = std::min(chunk, input.size() - i);
                                memcpy(sink.data(), input.data() + i, n);
                                asm volatile("" : : "r"(sink.data()) : "memory");
                            }
                        });
                    });
                printf("%s Content-Length, %zu-byte chunks (%d frames):\n", pInput == &withLength ? "with" : "without",
                       chunk, frames);
                bench::PrintPair("parser and ring buffer", ours, "memcpy of the same chunks", reference, "MB/s");
                if (ours.Min() == 0)
                    status = 1;
            }
    }
    bench::Finish(dir);
    return status;
}

// bench_hostile_camera: the memory a camera ring buffer takes for hostile stream shapes (tiny
// parts, empty parts, parts without a boundary, a part that never ends, a redirect), with a
// reader that keeps up (live-stream purge: keep 0 s, every 5 frames) and one that holds every
// frame (nothing is ever old enough to drop, as with a stalled relay client: the ring buffer fills
// to its cap and gives up with "no room" 10 s later). The stream is fed to the parser in 16 KB
// chunks, as libcurl hands it over, until the parser refuses it or 64 MB have gone in.
// For each case it prints the peak resident memory above the start, in MB, as min/median/max of
// the rounds, against a reference run interleaved with it: the same stream's bytes kept in one
// plain buffer up to the cap (what a cap on bytes alone would let it hold), and the ring buffers'
// own accounted total at the end.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <json-c/json.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    "usage: bench_hostile_camera [rounds]\n"
    "  Feeds hostile MJPEG stream shapes to a camera ring buffer, with a reader that keeps up and\n"
    "  one that holds every frame, and prints the peak resident memory above the start (MB) against\n"
    "  the same bytes kept in a plain buffer up to the cap. Default: 3 rounds. A holding reader\n"
    "  waits 10 s for room before it gives up, each round.\n";

const size_t kChunk = 16384;
const size_t kMaxFed = 64u << 20;

long RssBytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return atol(line.c_str() + 6) * 1024;
    return 0;
}

// The stream a camera of that shape sends, repeated to kMaxFed bytes where it never ends.
std::string Stream(const std::string& shape)
{
    const std::string boundary = "hostileboundary";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" + boundary + "\r\n\r\n";
    const std::string part = "\r\n--" + boundary + "\r\nContent-Type: image/jpeg\r\n\r\n";
    std::string s, unit;
    if (shape == "redirect")
        return "HTTP/1.1 302 Found\r\nLocation: /redirect\r\nContent-Length: 0\r\n\r\n";
    if (shape == "no boundary")
    {
        s = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n";
        unit = part + "abcd";
    }
    else if (shape == "huge part")
    {
        s = head + part;
        unit = std::string(65536, '\xff');
    }
    else
    {
        s = head;
        unit = shape == "tiny parts" ? part + "abcd" : part;
    }
    while (s.size() < kMaxFed)
        s += unit;
    return s;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
    const std::string dir = bench::Start("hx_bench_hostile_");
    if (dir.empty())
        return 1;
    int status = 0;
    {
        bench::BenchCamera rig;
        HX::IPCamera* pCamera = rig.pCamera;
        HX::Generic_IP_Camera_Manager& manager = rig.manager;
        printf("cap of all ring buffers: %d bytes; %zu-byte chunks, at most %zu MB fed; %d rounds\n",
               HX::RingBuffer::kMaxTotalSize, kChunk, kMaxFed >> 20, rounds);
        for (const char* shape : {"tiny parts", "empty parts", "no boundary", "huge part", "redirect"})
        {
            const std::string input = Stream(shape);
            const bool bTiny = strstr(shape, "parts") != nullptr;
            for (bool bHold : {false, true})
            {
                if (bHold && !bTiny)
                    continue;  // the other shapes end the transfer before a frame is held
                long iAccounted = 0;
                int iFrames = 0;
                bench::Samples ours, reference;
                bench::Interleave(
                    rounds, ours,
                    [&] {
                        malloc_trim(0);
                        const long iStart = RssBytes();
                        long iPeak = iStart;
                        // Holding: nothing is old enough to drop during the run.
                        auto* pRB = new HX::RingBuffer(pCamera, 0, bHold ? 1 : 5, bHold ? 3600 : 0, 2, "/");
                        pRB->m_bIncludeHeaders = true;
                        pRB->m_eRingBufferState = HX::RB_Starting;
                        for (size_t i = 0; i < input.size(); i += kChunk)
                        {
                            const size_t n = std::min(kChunk, input.size() - i);
                            const bool bTaken = pRB->Inbound(input.data() + i, n) == n;
                            if ((i / kChunk) % 16 == 0 || !bTaken)
                                iPeak = std::max(iPeak, RssBytes());
                            if (!bTaken)
                                break;
                        }
                        iPeak = std::max(iPeak, RssBytes());
                        iAccounted = manager.m_iTotalSize;
                        iFrames = pRB->m_iFrameNumber_Next - 2;
                        delete pRB;
                        return (iPeak - iStart) / 1e6;
                    },
                    reference,
                    [&] {
                        malloc_trim(0);
                        const long iStart = RssBytes();
                        std::string kept;
                        kept.reserve(HX::RingBuffer::kMaxTotalSize);
                        for (size_t i = 0; i < input.size() && kept.size() < size_t(HX::RingBuffer::kMaxTotalSize);
                             i += kChunk)
                            kept.append(input, i, std::min(kChunk, size_t(HX::RingBuffer::kMaxTotalSize) - kept.size()));
                        asm volatile("" : : "r"(kept.data()) : "memory");
                        return (RssBytes() - iStart) / 1e6;
                    });
                printf("%s, reader %s (%d frames, %ld bytes accounted at the end):\n", shape,
                       bHold ? "holding every frame" : "keeping up", iFrames, iAccounted);
                bench::PrintPair("peak resident memory above the start", ours,
                                 "the same bytes in one buffer up to the cap", reference, "MB");
                if (ours.Max() * 1e6 > HX::RingBuffer::kMaxTotalSize + 16e6)
                {
                    printf("  over the cap plus 16 MB\n");
                    status = 1;
                }
            }
        }
    }
    bench::Finish(dir);
    return status;
}

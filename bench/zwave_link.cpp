// bench_zwave_link: Memory Get ID round trips through the Z-Wave link's Send over a pseudo-terminal
// pair against a minimal answering module, against the same bytes written and read back on the
// same pair by plain read and write, in turn, round by round. Prints round trips per second
// (min/median/max) and the ratio of the medians.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "ZWave/Link/ZWaveSerial_CSerial.h"
#include "ZWave/Link/ZW_Memory.h"
#include "bench_line.h"
#include "bench_root.h"
#include "zwave_module.h"

namespace
{
const char kUsage[] =
    "usage: bench_zwave_link [rounds] [round trips]\n"
    "  Memory Get ID round trips through the link's Send over a socat pseudo-terminal pair against a\n"
    "  minimal answering module, and the same bytes by plain read/write on the same pair, in turn.\n"
    "  Prints round trips/s for both and the ratio of the medians. Defaults: 5 rounds of 200.\n";

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

const Bytes kRequest = {0x01, 0x03, 0x00, 0x20, 0xDC};
const Bytes kAckAndResponse = {0x06, 0x01, 0x08, 0x01, 0x20, 0xC0, 0xFF, 0xEE, 0x01, 0x01, 0x07};

// Reads until iCount bytes came or 2 s passed; the number read.
size_t ReadFull(int fd, uint8_t* p, size_t iCount)
{
    size_t n = 0;
    const auto tEnd = Clock::now() + std::chrono::seconds(2);
    while (n < iCount && Clock::now() < tEnd)
    {
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 20) > 0)
        {
            const ssize_t r = read(fd, p + n, iCount - n);
            if (r > 0)
                n += size_t(r);
        }
    }
    return n;
}

// The module's answer: ACK and the response to every frame, which here is always Memory Get ID.
Bytes AnswerMemoryGetID(const Bytes&)
{
    return kAckAndResponse;
}

double LinkRoundTrips(HX::ZWaveSerial_CSerial& link, int iCount)
{
    link.Connect();
    const auto t0 = Clock::now();
    int iOk = 0;
    for (int i = 0; i < iCount; ++i)
    {
        HX::ZW_MemoryGetID frame(nullptr, "mgi");
        iOk += link.Send(&frame) == HX::ZWaveSerial::sr_OK;
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    link.Disconnect();
    if (iOk != iCount)
        fprintf(stderr, "link: %d of %d sends failed\n", iCount - iOk, iCount);
    return s > 0 ? iCount / s : 0;
}

double PlainRoundTrips(const std::string& sPath, int iCount)
{
    const int fd = OpenRawLine(sPath);
    if (fd < 0)
        return 0;
    const auto t0 = Clock::now();
    uint8_t in[16];
    const uint8_t ack = 0x06;
    for (int i = 0; i < iCount; ++i)
    {
        if (write(fd, kRequest.data(), kRequest.size()) < 0 || ReadFull(fd, in, kAckAndResponse.size()) != kAckAndResponse.size() ||
            write(fd, &ack, 1) < 0)
        {
            fprintf(stderr, "plain: round trip %d failed\n", i);
            break;
        }
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    close(fd);
    return s > 0 ? iCount / s : 0;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int count = 200;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&count, 1).Read(); rc >= 0)
        return rc;
    // socat starts with no signal blocked, so the clean-up's blocked signals do not reach it.
    bench::Cleanup::Install();

    std::vector<unsigned char> levels(100, 0);
    levels[1] = levels[2] = 1;
    const std::string sDir = bench::LogUnderTempRoot(levels);
    if (sDir.empty())
        return 1;
    std::filesystem::create_directories(sDir + "/dev");
    int rc = 0;
    {
        bench::Line line(sDir + "/module", sDir + "/dev/ttyS0");
        if (!line.Ok())
        {
            fprintf(stderr, "socat made no pseudo-terminals\n");
            bench::EndTempRoot(sDir);
            return 1;
        }
        bench::ZWaveModule module(sDir + "/module", AnswerMemoryGetID);
        HX::ZWaveSerial_CSerial link(nullptr, "/dev/ttyS0");

        bench::Samples ours, plain;
        bench::Interleave(
            rounds, ours, [&] { return LinkRoundTrips(link, count); }, plain,
            [&] { return PlainRoundTrips(sDir + "/dev/ttyS0", count); });
        printf("%d rounds of %d Memory Get ID round trips over a pseudo-terminal pair\n", rounds, count);
        bench::PrintPair("ZWaveSerial::Send", ours, "plain write/read on the same pair", plain, "round trips/s");
        rc = ours.Empty() ? 1 : 0;
        module.Stop();
    }
    bench::EndTempRoot(sDir);
    return rc;
}

// bench_insteon_link: the Insteon modem link against the modem simulator (tests/insteon_plm_sim.py)
// on a socat pseudo-terminal pair (PTY,raw,echo=0 on both ends), answering at once.
//  - Send(get modem info) round trips per second through the link, against the bound that the
//    link's 50 ms pause before every send sets: 1 / (50 ms + the echo time measured in the same
//    round by a bare write and read of the same bytes on the port), interleaved A B A B.
//  - The parser's bytes per second on a mixed stream (standard and extended messages, echoes,
//    link records, garbage) fed in chunks, against the modem's line rate of 1,920 B/s.
// Prints min/median/max and the ratios. Needs socat and python3-serial (scripts/deps.sh). Build
// without sanitizers (-DCMAKE_BUILD_TYPE=Release -DHX_TESTS=OFF) for figures worth comparing.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonSerial.h"
#include "Insteon/InsteonSerial_CSerial.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_insteon_link [rounds] [round trips] [parser kilobytes]\n"
    "  Round trips of Send(get modem info) through the link against the simulated modem, next to\n"
    "  the bound 1 / (50 ms + echo time); then the parser's bytes/s on a mixed stream against the\n"
    "  1,920 B/s line rate. Defaults: 5 rounds, 20 round trips, 2048 KB.\n";

using Clock = std::chrono::steady_clock;
const double kLineRate = 1920.0;  // 19,200 baud, 10 bits a byte

// A link without a port: the parser alone. Frames nobody awaits are deleted (no handler).
class ParserOnly : public HX::InsteonSerial
{
public:
    ParserOnly() : HX::InsteonSerial(nullptr) {}
    void Feed(const unsigned char* p, unsigned n)
    {
        while (n)
        {
            unsigned k = std::min(n, m_iFreeSpace);
            if (!k)
            {
                ResetBuffer();
                continue;
            }
            memcpy(m_pReceiveBuffer + m_iBytesHeld, p, k);
            m_iBytesHeld += k;
            p += k;
            n -= k;
            ReceiveData();
        }
    }
};

std::vector<unsigned char> MixedStream(size_t iBytes)
{
    const std::vector<std::vector<unsigned char>> messages = {
        {0x02, 0x50, 0x1A, 0x2B, 0x3C, 0x44, 0x55, 0x66, 0x0F, 0x11, 0xFF},
        {0x02, 0x60, 0x11, 0x22, 0x33, 0x03, 0x15, 0x9E, 0x06},
        {0x02, 0x57, 0xE2, 0x01, 0x1A, 0x2B, 0x3C, 0x01, 0x02, 0x03},
        {0x02, 0x51, 0x1A, 0x2B, 0x3C, 0x44, 0x55, 0x66, 0x1F, 0x2F, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
        {0x02, 0x62, 0x1A, 0x2B, 0x3C, 0x0F, 0x11, 0xFF, 0x06},
        {0x15, 0xAA},
        {0x02, 0x52, 0x66, 0x00},
    };
    std::vector<unsigned char> s;
    for (size_t i = 0; s.size() < iBytes; ++i)
        s.insert(s.end(), messages[i % messages.size()].begin(), messages[i % messages.size()].end());
    return s;
}

// One bare write of get modem info and the read of its 9-byte echo; seconds, or -1.
double EchoTime(const std::string& sPort)
{
    int fd = open(sPort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    const unsigned char req[2] = {0x02, 0x60};
    auto t0 = Clock::now();
    double d = -1;
    if (write(fd, req, 2) == 2)
    {
        unsigned char buf[64];
        size_t got = 0;
        while (got < 9)
        {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                break;
            ssize_t n = read(fd, buf + got, sizeof(buf) - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (got >= 9)
            d = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    close(fd);
    return d;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int trips = 20;
    int iKilobytes = 2048;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&trips, 1).Number(&iKilobytes, 1).Read();
        rc >= 0)
        return rc;
    const size_t kilobytes = size_t(iKilobytes);
    bench::Cleanup::Install();
    HX::LoggerWrapper::GetInstance()->SetLevelTable({0, 1});  // errors only: the log is not measured

    const std::string dir = bench::MakeTempDir("hx_bench_insteon_");
    if (dir.empty())
        return 1;
    int rc = 1;
    pid_t sim = -1, socat = -1;
    do
    {
        const std::string modem = dir + "/modem", port = dir + "/ttyUSB0", control = dir + "/sim.sock";
        socat = bench::UnblockedChild({"socat", "PTY,link=" + modem + ",raw,echo=0", "PTY,link=" + port + ",raw,echo=0"});
        for (int i = 0; i < 500 && !(std::filesystem::exists(modem) && std::filesystem::exists(port)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(modem) || !std::filesystem::exists(port))
        {
            printf("socat did not make the pty pair\n");
            break;
        }
        sim = bench::UnblockedChild({"/usr/bin/python3", HX_INSTEON_SIM, "--port", modem, "--table", HX_INSTEON_SIM_TABLE,
                                     "--control", control, "--time", "3600"});
        for (int i = 0; i < 500 && !std::filesystem::exists(control); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(control))
        {
            printf("the simulator did not start\n");
            break;
        }

        bench::Samples linkRate, boundRate;
        bool bFailed = false;
        for (int r = 0; r < rounds && !bFailed; ++r)
        {
            {
                HX::InsteonSerial_CSerial link(nullptr, port);
                if (!link.Connect())
                {
                    bFailed = true;
                    break;
                }
                auto t0 = Clock::now();
                for (int i = 0; i < trips; ++i)
                {
                    HX::IN_Version version(nullptr, "bench");
                    if (link.Send(&version) != HX::InsteonSerial::sr_OK)
                        bFailed = true;
                }
                linkRate.Add(trips / std::chrono::duration<double>(Clock::now() - t0).count());
            }
            double echo = 0;
            int n = 0;
            for (int i = 0; i < trips; ++i)
            {
                double d = EchoTime(port);
                if (d >= 0)
                {
                    echo += d;
                    ++n;
                }
            }
            if (!n)
            {
                bFailed = true;
                break;
            }
            boundRate.Add(1.0 / (0.050 + echo / n));
        }
        if (bFailed)
        {
            printf("the simulated modem did not answer\n");
            break;
        }

        const std::vector<unsigned char> stream = MixedStream(kilobytes * 1024);
        bench::Samples parserRate;
        for (int r = 0; r < rounds; ++r)
        {
            ParserOnly parser;
            auto t0 = Clock::now();
            for (size_t i = 0; i < stream.size(); i += 64)
                parser.Feed(stream.data() + i, unsigned(std::min<size_t>(64, stream.size() - i)));
            parserRate.Add(stream.size() / std::chrono::duration<double>(Clock::now() - t0).count());
        }

        printf("%d rounds; %d round trips a round; parser stream of %zu KB in 64-byte reads\n", rounds, trips, kilobytes);
        bench::PrintPair("Send(get modem info) round trips", linkRate, "bound 1 / (50 ms + echo time)", boundRate, "/s");
        bench::PrintSamples("parser", parserRate, "B/s");
        printf("  %-44s %11.1f\n", "ratio parser / line rate (1,920 B/s)", parserRate.Median() / kLineRate);
        rc = 0;
    } while (false);
    bench::StopChild(sim, 2);
    bench::StopChild(socat, 2);
    bench::Cleanup::Run();
    return rc;
}

// bench_uirt_noise: the infrared driver library stand-in (uuirtdrv.so, built beside this program)
// learning a code that comes after 1 MB of line noise (0xFE bytes, which read as the start of a
// long learn report; or random bytes, many of which read as the lengths of shorter reports that
// never come whole), on a pseudo-terminal whose other end this program plays as the transceiver.
// Prints the seconds from the learn's start to its code as min/median/max, against a reference run
// interleaved with it: the same megabyte and reports through a pseudo-terminal to a reader that
// only collects them.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/uuirtdrv/uuirtdrv.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_uirt_noise [rounds] [megabytes] [random]\n"
    "  Learns a code through the driver library stand-in after that much line noise (default 1 MB of\n"
    "  0xFE; \"random\": random bytes), against a plain reader of the same bytes, in turn. Default: 5\n"
    "  rounds. A learn still without a code after 10 s is stopped and counts as failed.\n";
constexpr int kLearnLimitMs = 10000;
// The code of Report() as the learn gives it.
const char kLearned[] = "0000 002C 0001 0000 0010 0020";

using Bytes = std::vector<unsigned char>;

Bytes Report()
{
    Bytes r = {0x00, 0x06, 0x00, 0x69, 0x00, 0x10, 0x00, 0x20};
    unsigned sum = 0;
    for (unsigned char c : r)
        sum += c;
    r.push_back(static_cast<unsigned char>(-sum & 0xFF));
    return r;
}

// Writes it all, or stops when *pQuit turns true: a driver closed while the noise still goes out
// reads no more of it.
bool WriteAll(int fd, const unsigned char* p, size_t n, const std::atomic<bool>* pQuit = nullptr)
{
    while (n)
    {
        pollfd pfd{fd, POLLOUT, 0};
        if (pQuit && poll(&pfd, 1, 50) == 0)
        {
            if (*pQuit)
                return false;
            continue;
        }
        const ssize_t w = write(fd, p, pQuit ? std::min<size_t>(n, 4096) : n);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The transceiver: answers the version query and the mode commands; after learn mode's "done" it
// sends the noise and then four reports of one code.
void Transceiver(int fd, const Bytes& noise, std::atomic<bool>* pQuit)
{
    const Bytes report = Report();
    while (!*pQuit)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        unsigned char frame[2];
        if (read(fd, frame, 1) != 1)
            continue;
        // Every command used here is one byte and its checksum.
        if (read(fd, frame + 1, 1) != 1)
            continue;
        if (frame[0] == 0x23)
        {
            Bytes version = {1, 2, 1, 0, 14, 12, 26};
            unsigned sum = 0;
            for (unsigned char c : version)
                sum += c;
            version.push_back(static_cast<unsigned char>(-sum & 0xFF));
            WriteAll(fd, version.data(), version.size());
        }
        else if (frame[0] == 0x20)
            WriteAll(fd, reinterpret_cast<const unsigned char*>("\x21"), 1);
        else if (frame[0] == 0x21)
        {
            WriteAll(fd, reinterpret_cast<const unsigned char*>("\x21"), 1);
            WriteAll(fd, noise.data(), noise.size(), pQuit);
            for (int i = 0; i < 4; ++i)
                WriteAll(fd, report.data(), report.size(), pQuit);
        }
    }
}

void RawLine(int fd)
{
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int megabytes = 1;
    std::string sNoise;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&megabytes, 1).Word(&sNoise).Read(); rc >= 0)
        return rc;
    if (!sNoise.empty() && sNoise != "random")
    {
        fprintf(stderr, "bench_uirt_noise: the third argument is \"random\" or nothing, not '%s'\n%s", sNoise.c_str(),
                kUsage);
        return 2;
    }
    char exe[4096] = {0};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) <= 0)
        return 1;
    std::string library = exe;
    library = library.substr(0, library.rfind('/')) + "/uuirtdrv.so";
    void* h = dlopen(library.c_str(), RTLD_NOW);
    if (!h)
    {
        printf("cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    auto open = reinterpret_cast<pfn_UUIRTOpenEx>(dlsym(h, "UUIRTOpenEx"));
    auto learn = reinterpret_cast<pfn_UUIRTLearnIR>(dlsym(h, "UUIRTLearnIR"));
    auto close_ = reinterpret_cast<pfn_UUIRTClose>(dlsym(h, "UUIRTClose"));
    if (!open || !learn || !close_)
        return 1;
    const bool bRandom = sNoise == "random";
    Bytes noise(size_t(megabytes) << 20, 0xFE);
    if (bRandom)
    {
        std::mt19937 random(1);
        for (unsigned char& c : noise)
            c = static_cast<unsigned char>(random() & 0xFF);
    }
    const Bytes report = Report();

    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return 1;
    RawLine(slave);
    std::atomic<bool> quit{false};
    std::thread device(Transceiver, master, std::cref(noise), &quit);
    std::string path = ttyname(slave);
    HUUHANDLE hDriver = open(&path[0], 0, nullptr, nullptr);
    if (hDriver == UUIRT_INVALID_HANDLE)
    {
        printf("the driver did not open the simulated transceiver\n");
        quit = true;
        device.join();
        return 1;
    }
    printf("%d MB of %s noise before four learn reports; %d rounds; seconds to the learned code\n", megabytes,
           bRandom ? "random" : "0xFE", rounds);
    int status = 0;
    int iLearns = 0, iOther = 0;
    bench::Samples ours, reference;
    bench::Interleave(
        rounds, ours,
        [&] {
            char code[2048] = {0};
            int abort = 0;
            std::atomic<bool> done{false};
            // A learn that stalls is stopped, as the engine's watchdog would, only sooner.
            std::thread watchdog([&] {
                const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLearnLimitMs);
                while (!done && std::chrono::steady_clock::now() < tEnd)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!done)
                    __atomic_store_n(&abort, -1, __ATOMIC_SEQ_CST);
            });
            const auto t0 = std::chrono::steady_clock::now();
            learn(hDriver, UUIRT_FORMAT_PRONTO, code, nullptr, nullptr, &abort, 0, nullptr, nullptr);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            done = true;
            watchdog.join();
            if (code[0] == '\0')
                status = 1;
            else if (strcmp(code, kLearned) != 0)
                ++iOther;
            ++iLearns;
            return s;
        },
        reference,
        [&] {
            int m, s;
            if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0)
                return 0.0;
            RawLine(s);
            const size_t total = noise.size() + 4 * report.size();
            const auto t0 = std::chrono::steady_clock::now();
            std::thread writer([&] {
                WriteAll(m, noise.data(), noise.size());
                for (int i = 0; i < 4; ++i)
                    WriteAll(m, report.data(), report.size());
            });
            Bytes got;
            unsigned char buf[512];
            while (got.size() < total)
            {
                const ssize_t n = read(s, buf, sizeof(buf));
                if (n <= 0)
                    break;
                got.insert(got.end(), buf, buf + n);
            }
            writer.join();
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            close(m);
            close(s);
            return sec;
        });
    bench::PrintPair("learn after the noise", ours, "the same bytes read and kept", reference, "s");
    if (status)
        printf("a learn ended without a code\n");
    // Random noise holds now and then a length, a sum and a carrier that fit: a burst the learn
    // cannot tell from the transceiver's (about one in a megabyte).
    printf("learns that took a burst of the noise for the code: %d of %d\n", iOther, iLearns);
    close_(hDriver);
    quit = true;
    device.join();
    close(master);
    close(slave);
    dlclose(h);
    return status;
}

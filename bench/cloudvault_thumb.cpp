// bench_cloudvault_thumb: the library's thumbnail of a 1920 x 1080 JPEG against libjpeg's own
// programs doing the same work on the same file (djpeg -scale 1/4 | cjpeg -quality 50), round by
// round. Prints the time per thumbnail as min/median/max and the ratio of the medians. The
// reference pays for starting two programs; ours runs in-process, as the uploads call it.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "../Cloudvault/tests/TestJpeg.h"
#include "ThumbnailManager.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_cloudvault_thumb [rounds]\n"
    "  Makes the thumbnail of a 1920x1080 JPEG with the library and with\n"
    "  djpeg -scale 1/4 | cjpeg -quality 50, in turn, round by round. Prints ms per thumbnail as\n"
    "  min/median/max and the ratio of the medians. Default: 15 rounds.\n";

double Ms(const std::function<void()>& fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Starts a program with stdin and stdout on the given descriptors, registered with the clean-up;
// its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, int in, int out)
{
    std::vector<char*> argv;
    for (const std::string& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = bench::Cleanup::ForkRegistered();
    if (pid == 0)
    {
        dup2(in, 0);
        dup2(out, 1);
        close_range(3, ~0U, 0);
        // The clean-up's blocked signals are not the program's.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a child of Spawn and forgets it; true when it exited with 0.
bool Reaped(pid_t pid)
{
    if (pid <= 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    bench::Cleanup::RemoveChild(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// djpeg -scale 1/4 IN | cjpeg -quality 50 > OUT; true when both exit 0.
bool Reference(const std::string& sIn, const std::string& sOut)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const int in = open(sIn.c_str(), O_RDONLY);
    const int out = open(sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t a = Spawn({"djpeg", "-scale", "1/4"}, in, fds[1]);
    const pid_t b = Spawn({"cjpeg", "-quality", "50"}, fds[0], out);
    close(fds[0]);
    close(fds[1]);
    close(in);
    close(out);
    const bool bA = Reaped(a);
    return Reaped(b) && bA;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
    const std::string sDir = bench::MakeTempDir("hx_bench_thumb_");
    const std::vector<unsigned char> vJpeg = cvtest::MakeJpeg(1920, 1080);
    std::ofstream(sDir + "/in.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(vJpeg.data()), static_cast<std::streamsize>(vJpeg.size()));
    if (!Reference(sDir + "/in.jpg", sDir + "/ref.jpg"))
    {
        fprintf(stderr, "bench_cloudvault_thumb: djpeg and cjpeg are needed (libjpeg-turbo-progs)\n");
        std::filesystem::remove_all(sDir);
        return 1;
    }
    storage::ThumbnailManager thumbnails;
    bool bOk = true;
    bench::Samples ours, reference;
    bench::Interleave(
        rounds, ours,
        [&] {
            return Ms([&] {
                unsigned char* p = nullptr;
                unsigned uSize = 0;
                bOk = thumbnails.createThumbnail(vJpeg.data(), vJpeg.size(), p, uSize) && bOk;
                free(p);
            });
        },
        reference, [&] { return Ms([&] { bOk = Reference(sDir + "/in.jpg", sDir + "/ref.jpg") && bOk; }); });
    std::filesystem::remove_all(sDir);
    if (!bOk)
    {
        fprintf(stderr, "bench_cloudvault_thumb: a thumbnail failed\n");
        return 1;
    }
    printf("thumbnail of a 1920x1080 JPEG (%zu bytes), %d rounds\n", vJpeg.size(), rounds);
    bench::PrintPair("createThumbnail (256x144, quality 50)", ours, "djpeg -scale 1/4 | cjpeg -quality 50", reference,
                     "ms");
    return 0;
}

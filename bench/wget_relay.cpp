// bench_wget_relay: MB/s of a 50 MB body fetched through the engine's id=wget (the engine fetches
// it with libcurl and writes it onto the client's connection) against the same body fetched
// directly with libcurl, from the same local server, in turn, round after round. Prints both as
// min/median/max and the ratio of the medians: the cost of the relay through the engine.
//
// The local server is the web server's built-in file handler on a free loopback port; the engine
// is the program built here, on a root laid out by the run command (scripts/demo.sh --layout) in
// a temporary folder, removed at the end and on an interrupt. It runs in a private network
// namespace of its own when the machine allows, so the engine's fixed port meets no running
// controller. Build without sanitizers (-DCMAKE_BUILD_TYPE=Release -DHX_TESTS=OFF) for figures
// worth comparing.
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "CommandRunner.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "Web/mongoose.h"
#include "bench_util.h"

namespace
{
const int kEnginePort = 3480;
const size_t kBodyBytes = 50u * 1024 * 1024;

const char kUsage[] =
    "usage: bench_wget_relay [rounds]\n"
    "  Fetches a 50 MB body from a local server through the engine's id=wget and directly with\n"
    "  libcurl, in turn, round by round, and prints MB/s of both as min/median/max and the ratio of\n"
    "  the medians. Default: 5 rounds.\n";

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MB(size_t bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

size_t Count(char*, size_t size, size_t count, void* pTotal)
{
    *static_cast<size_t*>(pTotal) += size * count;
    return size * count;
}

// MB/s of the body fetched directly; 0 when the fetch failed or came short.
double Direct(const std::string& url)
{
    CURL* h = curl_easy_init();
    if (!h)
        return 0;
    size_t total = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Count);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &total);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    const auto start = std::chrono::steady_clock::now();
    CURLcode rc = curl_easy_perform(h);
    const double seconds = Seconds(start);
    curl_easy_cleanup(h);
    return rc == CURLE_OK && total == kBodyBytes ? MB(total) / seconds : 0;
}

// MB/s of the body read through id=wget (the remote head comes first and is not counted); 0 when
// the answer came short.
double ThroughEngine(const std::string& url)
{
    int s = bench::Connect(kEnginePort);
    if (s < 0)
        return 0;
    const auto start = std::chrono::steady_clock::now();
    if (!bench::SendGet(s, "/data_request?id=wget&timeout=0&url=" + url))
    {
        close(s);
        return 0;
    }
    std::string head;
    size_t total = 0;
    bool bInBody = false;
    char buf[65536];
    ssize_t n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0)
    {
        if (bInBody)
        {
            total += size_t(n);
            continue;
        }
        head.append(buf, size_t(n));
        const size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos)
        {
            bInBody = true;
            total = head.size() - end - 4;
        }
    }
    const double seconds = Seconds(start);
    close(s);
    return total == kBodyBytes ? MB(total) / seconds : 0;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Read(); rc >= 0)
        return rc;
    // Before any thread: a namespace with a user namespace needs a single-threaded process.
    const bool bPrivate = bench::EnterPrivateNetwork();
    bench::Cleanup::Install();
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const std::string dir = bench::StartEngineBench(bPrivate, kEnginePort, "hx_bench_wget_");
    if (dir.empty())
        return 1;
    curl_global_init(CURL_GLOBAL_ALL);
    const std::string www = dir + "/www";
    const std::string root = dir + "/root";
    int rc = 1;
    pid_t engine = -1;
    mg_context* ctx = nullptr;
    do
    {
        std::filesystem::create_directories(www);
        {
            std::ofstream f(www + "/50m.bin", std::ios::binary);
            const std::string block(1024 * 1024, 'x');
            for (size_t i = 0; i < kBodyBytes / block.size(); ++i)
                f.write(block.data(), std::streamsize(block.size()));
            if (!f)
            {
                printf("cannot write the body under %s\n", www.c_str());
                break;
            }
        }
        ctx = mg_start();
        const int port = bench::FreePort();
        mg_set_option(ctx, "root", www.c_str());
        if (mg_set_option(ctx, "ports", ("127.0.0.1:" + std::to_string(port)).c_str()) != 1)
        {
            printf("cannot listen on %d\n", port);
            break;
        }
        CommandRunner::Result layout =
            CommandRunner::RunTool({"bash", std::string(HX_SOURCE_DIR) + "/scripts/demo.sh", "--layout", root});
        if (layout.iExitCode != 0)
        {
            printf("cannot lay out the root in %s: %s\n", root.c_str(), layout.sErr.c_str());
            break;
        }
        engine = bench::UnblockedChild({HX_ENGINE, "--root", root});
        if (engine <= 0 || !bench::WaitForAnswer(kEnginePort, engine, "/data_request?id=alive", "OK", 600))
        {
            printf("the engine did not answer id=alive\n");
            break;
        }

        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/50m.bin";
        bench::Samples wget, direct;
        bench::Interleave(rounds, wget, [&] { return ThroughEngine(url); }, direct, [&] { return Direct(url); });
        printf("a %zu-byte body from the web server's file handler on loopback, %d rounds%s\n", kBodyBytes, rounds,
               bPrivate ? "; private network namespace" : "");
        printf("throughput (higher is better):\n");
        bench::PrintPair("through the engine, id=wget", wget, "libcurl directly, same server", direct, "MB/s");
        if (wget.Min() == 0 || direct.Min() == 0)
            printf("  warning: some fetches failed or came short (counted as 0)\n");
        rc = 0;
    } while (false);

    if (ctx)
        mg_stop(ctx);
    bench::StopChild(engine);
    bench::Cleanup::Run();
    curl_global_cleanup();
    return rc;
}

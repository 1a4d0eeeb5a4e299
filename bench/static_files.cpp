// bench_static_files: requests per second and MB/s of the web server's built-in file handler for a
// 100 KB and a 10 MB file, one request per connection, measured with wrk, against nginx serving the
// same files from the same folder on the same machine. Both run at once and are measured in turn,
// round by round; prints min/median/max and the ratio of the medians.
//
// Runs in a private network namespace of its own when the machine allows. Needs wrk and nginx
// (bash scripts/deps.sh --bench). Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures
// worth comparing.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "Logger.h"
#include "LoggerWrapper.h"
#include "Web/mongoose.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_static_files [seconds] [rounds] [connections]\n"
    "  wrk against the web server's built-in file handler and nginx (the same files), one request\n"
    "  per connection, in turn, round by round, for a 100 KB and a 10 MB file.\n"
    "  Defaults: 3 s, 3 rounds, 16 connections.\n";

bool WriteFile(const std::string& path, size_t size)
{
    std::ofstream f(path, std::ios::binary);
    std::string block(64 * 1024, 'x');
    for (size_t left = size; left > 0;)
    {
        size_t n = std::min(left, block.size());
        f.write(block.data(), (std::streamsize)n);
        left -= n;
    }
    return (bool)f;
}
}  // namespace

int main(int argc, char** argv)
{
    bench::WrkRun run;
    if (int rc = bench::WrkArgs(argc, argv, kUsage, 16, &run).Read(); rc >= 0)
        return rc;
    if (!bench::StartWrkBench(&run))
        return 1;
    const int seconds = run.seconds;
    const int rounds = run.rounds;
    const int connections = run.connections;
    const bool bPrivate = run.bPrivate;
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/dev/null");
    HX::LoggerWrapper::m_pLogger->SetLevelTable({0, 1});

    const std::string dir = bench::MakeTempDir("hx_bench_static_");
    if (dir.empty())
        return 1;
    const std::string www = dir + "/www";
    struct File
    {
        const char* name;
        size_t size;
    };
    const File files[] = {{"100k.bin", 100 * 1024}, {"10m.bin", 10 * 1024 * 1024}};
    // nginx's worker drops to an unprivileged user: it must be able to read the files.
    bool ok = chmod(dir.c_str(), 0755) == 0 && mkdir(www.c_str(), 0755) == 0;
    for (const File& f : files)
        ok = ok && WriteFile(www + "/" + f.name, f.size);
    if (!ok)
    {
        printf("cannot write the files under %s\n", www.c_str());
        bench::Cleanup::Run();
        return 1;
    }

    mg_context* ctx = mg_start();
    const int ourPort = bench::FreePort();
    mg_set_option(ctx, "root", www.c_str());
    if (mg_set_option(ctx, "ports", ("127.0.0.1:" + std::to_string(ourPort)).c_str()) != 1)
    {
        printf("cannot listen on %d\n", ourPort);
        mg_stop(ctx);
        bench::Cleanup::Run();
        return 1;
    }
    const int nginxPort = bench::FreePort();
    pid_t nginx = bench::StartNginx(dir, nginxPort, "    root " + www + ";\n    location / { }\n");
    if (nginx <= 0 || !bench::WaitForPort(nginxPort))
    {
        printf("nginx did not start\n");
        mg_stop(ctx);
        bench::StopChild(nginx);
        bench::Cleanup::Run();
        return 1;
    }
    struct Result
    {
        bench::Samples ours, theirs, oursMB, theirsMB;
        long errors = 0;
    };
    Result results[2];
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 2; ++i)
        {
            const double mb = (double)files[i].size / (1024.0 * 1024.0);
            const std::string path = std::string("/") + files[i].name;
            bench::Figures a = bench::RunWrk("http://127.0.0.1:" + std::to_string(ourPort) + path, seconds, connections);
            bench::Figures b =
                bench::RunWrk("http://127.0.0.1:" + std::to_string(nginxPort) + path, seconds, connections);
            results[i].ours.Add(a.rps);
            results[i].oursMB.Add(a.rps * mb);
            results[i].theirs.Add(b.rps);
            results[i].theirsMB.Add(b.rps * mb);
            results[i].errors += a.errors + b.errors;
        }
    mg_stop(ctx);
    bench::StopChild(nginx);
    bench::Cleanup::Run();

    printf("one request per connection, %d s a run, %d rounds, %d connections%s\n", seconds, rounds, connections,
           bPrivate ? "; private network namespace" : "");
    for (int i = 0; i < 2; ++i)
    {
        printf("%s (%zu bytes)%s:\n", files[i].name, files[i].size,
               results[i].errors ? "; some requests failed" : "");
        printf("requests per second (higher is better):\n");
        bench::PrintPair("web server", results[i].ours, "nginx, 1 worker, same file", results[i].theirs, "req/s");
        printf("throughput (higher is better):\n");
        bench::PrintPair("web server", results[i].oursMB, "nginx, 1 worker, same file", results[i].theirsMB, "MB/s");
    }
    return 0;
}

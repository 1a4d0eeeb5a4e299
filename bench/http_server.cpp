// bench_http_server: requests per second and p99 latency of the web server for a tiny answer, one
// request per connection, measured with wrk, against nginx serving the same bytes on the same
// machine. Both run at once and are measured in turn, round by round; prints min/median/max and
// the ratio of the medians.
//
// Runs in a private network namespace of its own when the machine allows. Needs wrk and nginx
// (bash scripts/deps.sh --bench); nginx runs as a child with a temporary configuration on a free
// 127.0.0.1 port and is ended at the end, and on an interrupt too.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "Logger.h"
#include "LoggerWrapper.h"
#include "Web/mongoose.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_http_server [seconds] [rounds] [connections]\n"
    "  wrk against the web server (a tiny answer) and nginx (the same bytes), one request per\n"
    "  connection, in turn, round by round. Defaults: 3 s, 3 rounds, 32 connections.\n";

const char kBody[] = "hello\n";

void Tiny(mg_connection* conn, const mg_request_info*, void*)
{
    mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n%s",
              sizeof(kBody) - 1, kBody);
}
}  // namespace

int main(int argc, char** argv)
{
    bench::WrkRun run;
    if (int rc = bench::WrkArgs(argc, argv, kUsage, 32, &run).Read(); rc >= 0)
        return rc;
    if (!bench::StartWrkBench(&run))
        return 1;
    const int seconds = run.seconds;
    const int rounds = run.rounds;
    const int connections = run.connections;
    const bool bPrivate = run.bPrivate;
    // Only level 1 is written: the per-request level-10 diagnostics cost nothing, as on the board.
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/dev/null");
    HX::LoggerWrapper::m_pLogger->SetLevelTable({0, 1});

    const std::string dir = bench::MakeTempDir("hx_bench_http_");
    if (dir.empty())
        return 1;
    mg_context* ctx = mg_start();
    const int ourPort = bench::FreePort();
    mg_set_uri_callback(ctx, "*", Tiny, nullptr);
    if (mg_set_option(ctx, "ports", ("127.0.0.1:" + std::to_string(ourPort)).c_str()) != 1)
    {
        printf("cannot listen on %d\n", ourPort);
        mg_stop(ctx);
        bench::Cleanup::Run();
        return 1;
    }
    const int nginxPort = bench::FreePort();
    pid_t nginx = bench::StartNginx(dir, nginxPort,
                                    "    location / {\n      default_type text/plain;\n      return 200 \"hello\\n\";\n    }\n");
    if (nginx <= 0 || !bench::WaitForPort(nginxPort))
    {
        printf("nginx did not start\n");
        mg_stop(ctx);
        bench::StopChild(nginx);
        bench::Cleanup::Run();
        return 1;
    }
    bench::Samples ours, theirs, oursP99, theirsP99;
    for (int r = 0; r < rounds; ++r)
    {
        bench::Figures a = bench::RunWrk("http://127.0.0.1:" + std::to_string(ourPort) + "/", seconds, connections);
        bench::Figures b = bench::RunWrk("http://127.0.0.1:" + std::to_string(nginxPort) + "/", seconds, connections);
        ours.Add(a.rps);
        oursP99.Add(a.p99_ms);
        theirs.Add(b.rps);
        theirsP99.Add(b.p99_ms);
    }
    mg_stop(ctx);
    bench::StopChild(nginx);
    bench::Cleanup::Run();

    printf("one request per connection, %d s a run, %d rounds, %d connections, %zu-byte answer body%s\n", seconds,
           rounds, connections, sizeof(kBody) - 1, bPrivate ? "; private network namespace" : "");
    printf("requests per second (higher is better):\n");
    bench::PrintPair("web server", ours, "nginx, 1 worker, same bytes", theirs, "req/s");
    printf("p99 latency (lower is better):\n");
    bench::PrintPair("web server", oursP99, "nginx, 1 worker, same bytes", theirsP99, "ms");
    return 0;
}

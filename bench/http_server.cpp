// bench_http_server: requests per second and p99 latency of the web server for a tiny answer, one
// request per connection, measured with wrk, against nginx serving the same bytes with keep-alive
// off on the same machine, in one run. Prints both figures and the ratio.
//
// Needs wrk and nginx (bash scripts/deps.sh --bench). nginx runs as a child with a temporary configuration on
// a free 127.0.0.1 port and is ended at the end. Usage: bench_http_server [seconds] [connections]
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "CommandRunner.h"
#include "bench_util.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "Web/mongoose.h"

namespace
{
const char kBody[] = "hello\n";

void Tiny(mg_connection* conn, const mg_request_info*, void*)
{
    mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n%s",
              sizeof(kBody) - 1, kBody);
}

}  // namespace

int main(int argc, char** argv)
{
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_http_server [seconds] [connections]\n"
                         "  wrk against the web server (a tiny answer) and nginx (the same bytes), one request\n"
                         "  per connection. Defaults: 5 s, 32 connections.\n"))
        return 0;
    int seconds = argc > 1 ? atoi(argv[1]) : 5;
    int connections = argc > 2 ? atoi(argv[2]) : 32;
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    if (!bench::HaveWrkAndNginx())
    {
        printf("wrk or nginx missing: run scripts/deps.sh\n");
        return 1;
    }
    // Only level 1 is written: the per-request level-10 diagnostics cost nothing, as on the board.
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/dev/null");
    HX::LoggerWrapper::m_pLogger->SetLevelTable({0, 1});

    char tmpl[] = "/tmp/hx_bench_http_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string dir = tmpl;

    mg_context* ctx = mg_start();
    int ourPort = bench::FreePort();
    mg_set_uri_callback(ctx, "*", Tiny, nullptr);
    if (mg_set_option(ctx, "ports", ("127.0.0.1:" + std::to_string(ourPort)).c_str()) != 1)
    {
        printf("cannot listen on %d\n", ourPort);
        return 1;
    }
    bench::Figures ours = bench::RunWrk("http://127.0.0.1:" + std::to_string(ourPort) + "/", seconds, connections);
    mg_stop(ctx);

    int nginxPort = bench::FreePort();
    pid_t nginx = bench::StartNginx(dir, nginxPort,
                                    "    location / {\n      default_type text/plain;\n      return 200 \"hello\\n\";\n    }\n");
    bench::Figures theirs;
    if (nginx > 0 && bench::WaitForPort(nginxPort))
        theirs = bench::RunWrk("http://127.0.0.1:" + std::to_string(nginxPort) + "/", seconds, connections);
    bench::StopChild(nginx);
    std::filesystem::remove_all(dir);

    printf("one request per connection, %d s, %d connections, %zu-byte answer body\n", seconds, connections,
           sizeof(kBody) - 1);
    printf("web server: %10.0f requests/s  p99 %8.2f ms\n", ours.rps, ours.p99_ms);
    printf("nginx (1 worker, keep-alive off): %10.0f requests/s  p99 %8.2f ms\n", theirs.rps, theirs.p99_ms);
    if (ours.ok && theirs.ok)
        printf("ratio web server / nginx: %.2f (requests/s), %.2f (p99)\n", ours.rps / theirs.rps,
               theirs.p99_ms > 0 ? ours.p99_ms / theirs.p99_ms : 0.0);
    return ours.ok && theirs.ok ? 0 : 1;
}

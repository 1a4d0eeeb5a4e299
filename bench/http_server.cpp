// bench_http_server: requests per second and p99 latency of the web server for a tiny answer, one
// request per connection, measured with wrk, against nginx serving the same bytes with keep-alive
// off on the same machine, in one run. Prints both figures and the ratio.
//
// Needs wrk and nginx (bash scripts/deps.sh --bench). nginx runs as a child with a temporary configuration on
// a free 127.0.0.1 port and is ended at the end. Usage: bench_http_server [seconds] [connections]
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "CommandRunner.h"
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

int FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&sa, sizeof(sa));
    socklen_t len = sizeof(sa);
    getsockname(s, (sockaddr*)&sa, &len);
    close(s);
    return ntohs(sa.sin_port);
}

bool WaitForPort(int port)
{
    for (int i = 0; i < 100; i++)
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons((uint16_t)port);
        bool ok = connect(s, (sockaddr*)&sa, sizeof(sa)) == 0;
        close(s);
        if (ok)
            return true;
        usleep(50000);
    }
    return false;
}

struct Figures
{
    double rps = 0;
    double p99_ms = 0;
    bool ok = false;
};

double ToMs(double value, const std::string& unit)
{
    if (unit == "us")
        return value / 1000;
    if (unit == "s")
        return value * 1000;
    return value;
}

Figures RunWrk(int port, int seconds, int connections)
{
    Figures f;
    CommandRunner::Result r = CommandRunner::RunTool(
        {"wrk", "-t2", "-c" + std::to_string(connections), "-d" + std::to_string(seconds) + "s", "--latency", "-H",
         "Connection: close", "http://127.0.0.1:" + std::to_string(port) + "/"},
        true, (seconds + 30) * 1000);
    std::smatch m;
    if (r.iExitCode != 0)
    {
        fprintf(stderr, "wrk failed: %s\n", r.sErr.c_str());
        return f;
    }
    if (std::regex_search(r.sOut, m, std::regex("Requests/sec:\\s+([0-9.]+)")))
        f.rps = std::stod(m[1]);
    if (std::regex_search(r.sOut, m, std::regex("99%\\s+([0-9.]+)(us|ms|s)")))
        f.p99_ms = ToMs(std::stod(m[1]), m[2]);
    f.ok = f.rps > 0;
    return f;
}

pid_t StartNginx(const std::string& dir, int port)
{
    std::ofstream conf(dir + "/nginx.conf");
    conf << "daemon off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\nerror_log " << dir
         << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n  keepalive_timeout 0;\n"
         << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/fcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/scgi;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    location / {\n      default_type text/plain;\n"
         << "      return 200 \"hello\\n\";\n    }\n  }\n}\n";
    conf.close();
    pid_t pid = fork();
    if (pid == 0)
    {
        std::string prefix = dir + "/";
        std::string confPath = dir + "/nginx.conf";
        std::string errPath = dir + "/error.log";
        execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", confPath.c_str(), "-e", errPath.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}
}  // namespace

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 5;
    int connections = argc > 2 ? atoi(argv[2]) : 32;
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    if (CommandRunner::RunTool({"wrk", "--version"}).iExitCode == CommandRunner::kFailed ||
        CommandRunner::RunTool({"nginx", "-v"}).iExitCode != 0)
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
    int ourPort = FreePort();
    mg_set_uri_callback(ctx, "*", Tiny, nullptr);
    if (mg_set_option(ctx, "ports", ("127.0.0.1:" + std::to_string(ourPort)).c_str()) != 1)
    {
        printf("cannot listen on %d\n", ourPort);
        return 1;
    }
    Figures ours = RunWrk(ourPort, seconds, connections);
    mg_stop(ctx);

    int nginxPort = FreePort();
    pid_t nginx = StartNginx(dir, nginxPort);
    Figures theirs;
    if (nginx > 0 && WaitForPort(nginxPort))
        theirs = RunWrk(nginxPort, seconds, connections);
    if (nginx > 0)
    {
        kill(nginx, SIGTERM);
        waitpid(nginx, nullptr, 0);
    }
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

// What the benchmarks that compare a server of ours with nginx share: a free loopback port, waiting
// for a port to accept, wrk's requests per second and p99, nginx as a child on a temporary
// configuration, one plain HTTP GET, and ending a child in order. Header only: every bench/*.cpp
// is its own program.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "CommandRunner.h"

namespace bench
{
// A port on 127.0.0.1 that nothing listened on a moment ago.
inline int FreePort()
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

// A connected socket to 127.0.0.1:port, or -1.
inline int Connect(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    if (connect(s, (sockaddr*)&sa, sizeof(sa)) != 0)
    {
        close(s);
        return -1;
    }
    return s;
}

// True when something accepts on the port (tries for about five seconds).
inline bool WaitForPort(int port)
{
    for (int i = 0; i < 100; i++)
    {
        int s = Connect(port);
        if (s >= 0)
        {
            close(s);
            return true;
        }
        usleep(50000);
    }
    return false;
}

// Sends a GET for pathAndQuery on an open socket (one request, then the server closes).
inline bool SendGet(int s, const std::string& pathAndQuery)
{
    std::string req = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    return send(s, req.data(), req.size(), MSG_NOSIGNAL) == (ssize_t)req.size();
}

// Reads until the server closes; the body (after the header) into *body. False on a time-out or
// an answer without a header.
inline bool ReadAnswer(int s, std::string* body, int timeoutSeconds)
{
    timeval tv{timeoutSeconds, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string all;
    char buf[16384];
    ssize_t n;
    while ((n = recv(s, buf, sizeof(buf), 0)) > 0)
        all.append(buf, (size_t)n);
    if (n < 0)
        return false;
    size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    *body = all.substr(end + 4);
    return true;
}

// One GET on 127.0.0.1:port; the body, or false.
inline bool HttpGet(int port, const std::string& pathAndQuery, std::string* body, int timeoutSeconds = 10)
{
    int s = Connect(port);
    if (s < 0)
        return false;
    bool ok = SendGet(s, pathAndQuery) && ReadAnswer(s, body, timeoutSeconds);
    close(s);
    return ok;
}

struct Figures
{
    double rps = 0;
    double p99_ms = 0;
    long errors = 0;  // failed connects, writes and time-outs, and answers other than 2xx/3xx
    bool ok = false;
};

inline double ToMs(double value, const std::string& unit)
{
    if (unit == "us")
        return value / 1000;
    if (unit == "s")
        return value * 1000;
    return value;
}

// wrk on url, one request per connection (as the engine's web server serves them).
inline Figures RunWrk(const std::string& url, int seconds, int connections)
{
    Figures f;
    CommandRunner::Result r = CommandRunner::RunTool(
        {"wrk", "-t2", "-c" + std::to_string(connections), "-d" + std::to_string(seconds) + "s", "--latency", "-H",
         "Connection: close", url},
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
    if (std::regex_search(r.sOut, m, std::regex("Non-2xx or 3xx responses:\\s+([0-9]+)")))
        f.errors += std::stol(m[1]);
    // wrk counts every answer whose end is the connection's close as a read error as well, so
    // read errors say nothing here.
    if (std::regex_search(r.sOut, m,
                          std::regex("Socket errors: connect ([0-9]+), read [0-9]+, write ([0-9]+), timeout ([0-9]+)")))
        f.errors += std::stol(m[1]) + std::stol(m[2]) + std::stol(m[3]);
    f.ok = f.rps > 0;
    return f;
}

// True when wrk and nginx can be run.
inline bool HaveWrkAndNginx()
{
    return CommandRunner::RunTool({"wrk", "--version"}).iExitCode != CommandRunner::kFailed &&
           CommandRunner::RunTool({"nginx", "-v"}).iExitCode == 0;
}

// Starts nginx in the foreground (one worker, keep-alive off, no access log) on 127.0.0.1:port
// with its configuration and temporary files in dir; serverBody is the text inside "server { }"
// after the listen line. The child's pid, or -1.
inline pid_t StartNginx(const std::string& dir, int port, const std::string& serverBody)
{
    std::ofstream conf(dir + "/nginx.conf");
    conf << "daemon off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\nerror_log " << dir
         << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n  keepalive_timeout 0;\n"
         << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/fcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/scgi;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n"
         << serverBody << "  }\n}\n";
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

// Ends a child of ours: SIGTERM, then SIGKILL when it has not ended within graceSeconds.
inline void StopChild(pid_t pid, int graceSeconds = 15)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < graceSeconds * 10; i++)
    {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
}  // namespace bench

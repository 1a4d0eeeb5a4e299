// web_test_server PORT [builtin] [name=value ...]: a web server with one "*" handler, for the
// end-to-end tests; with "builtin" it has no "*" handler, so the built-in handlers answer. The handler echoes the request; "/hold" requests wait until the process gets SIGUSR1, and
// "/park" requests do the same as a long poll would, parked (mg_park). Prints "ready" once
// listening, "held" for each request that starts holding and "parked 1" or "parked 0" (the park
// was refused) for each that starts a parked wait; ends on SIGTERM.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "Logger.h"
#include "LoggerWrapper.h"
#include "Web/mongoose.h"

namespace
{
std::mutex g_mutex;
std::condition_variable g_cond;
bool g_released = false;

void echo(mg_connection* conn, const mg_request_info* ri, void*)
{
    if (strcmp(ri->uri, "/hold") == 0)
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        printf("held\n");
        fflush(stdout);
        g_cond.wait(lock, [] { return g_released; });
    }
    else if (strcmp(ri->uri, "/park") == 0)
    {
        int parked = mg_park(1);
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            printf("parked %d\n", parked);
            fflush(stdout);
            g_cond.wait(lock, [] { return g_released; });
        }
        if (parked)
            mg_park(0);
    }
    std::string body = std::string("method=") + ri->method + "\nuri=" + ri->uri +
                       "\nquery=" + (ri->query ? ri->query : "(null)") +
                       "\nuser=" + (ri->auth_user ? ri->auth_user : "(null)") + "\nbody=" +
                       std::string(ri->post_data ? ri->post_data : "", (size_t)ri->post_data_len) + "\n";
    mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\n\r\n", body.size());
    mg_write(conn, body.data(), (int)body.size());
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s PORT [name=value ...]\n", argv[0]);
        return 2;
    }
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/dev/stderr");
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    mg_context* ctx = mg_start();
    if (!ctx)
        return 1;
    bool builtin = false;
    for (int i = 2; i < argc; i++)
    {
        if (strcmp(argv[i], "builtin") == 0)
            builtin = true;
        const char* eq = strchr(argv[i], '=');
        if (!eq)
            continue;
        std::string name(argv[i], (size_t)(eq - argv[i]));
        if (mg_set_option(ctx, name.c_str(), eq + 1) != 1)
            fprintf(stderr, "option %s refused\n", name.c_str());
    }
    if (!builtin)
        mg_set_uri_callback(ctx, "*", echo, nullptr);
    if (mg_set_option(ctx, "ports", (std::string("127.0.0.1:") + argv[1]).c_str()) != 1)
    {
        mg_stop(ctx);
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    while (true)
    {
        int sig = 0;
        sigwait(&set, &sig);
        if (sig != SIGUSR1)
            break;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_released = true;
        g_cond.notify_all();
    }
    mg_stop(ctx);
    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
    return 0;
}

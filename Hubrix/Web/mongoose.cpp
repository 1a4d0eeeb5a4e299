// The web server core: start and stop of the server context, the registrations of the handlers,
// the public API glue and the helpers the other parts share. Accepting and parking connections is
// in mongoose_connections.cpp, the request's parse in mongoose_request.cpp, the answers in
// mongoose_reply.cpp, options in mongoose_options.cpp, the Digest check in mongoose_auth.cpp.
#include <errno.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <deque>
#include <new>

#include "Engine/EngineHooks.h"
#include "LoggerWrapper.h"
#include "mongoose_internal.h"

int thread_id()
{
    return (int)syscall(SYS_gettid);
}

namespace
{
void init_cond(pthread_cond_t* c)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(c, &attr);
    pthread_condattr_destroy(&attr);
}
}  // namespace

void set_timeouts(int sock, int iSeconds)
{
    timeval tv{iSeconds, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

void dotted(char* buf, size_t len, uint32_t ip)
{
    snprintf(buf, len, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
}

void cry(const char* fmt, ...)
{
    char buf[MG_BUF_LEN];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    MongooseError(buf);
}

void diag(const char* fmt, ...)
{
    if (!HX::LoggerWrapper::GetInstance()->LogLevel(10))
        return;
    char buf[MG_BUF_LEN];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    GlobalLog(10, buf, "", thread_id());
}

bool match_regex(const char* uri, const char* regex)
{
    // Glob with "*" only; iterative backtracking to the last star.
    const char* star = nullptr;
    const char* retry = nullptr;
    while (*uri)
    {
        if (*regex == '*')
        {
            star = regex++;
            retry = uri;
        }
        else if (*regex == *uri)
        {
            regex++;
            uri++;
        }
        else if (star)
        {
            regex = star + 1;
            uri = ++retry;
        }
        else
            return false;
    }
    while (*regex == '*')
        regex++;
    return *regex == '\0';
}

// ---------------------------------------------------------------------------------------------
// Registrations

void register_callback(mg_context* ctx, const char* uri_regex, int status_code, mg_callback_t func,
                       mg_callback_kind kind, void* user_data)
{
    MgLock lock(&ctx->bind_mutex);
    if (func == nullptr)
    {
        for (int i = 0; i < ctx->num_callbacks; i++)
        {
            mg_callback_reg& cb = ctx->callbacks[i];
            bool same = cb.kind == kind && (kind == MG_ERROR_CALLBACK ? cb.status_code == status_code
                                                                     : strcmp(cb.uri_regex, uri_regex) == 0);
            if (same)
            {
                free(cb.uri_regex);
                for (int j = i; j + 1 < ctx->num_callbacks; j++)
                    ctx->callbacks[j] = ctx->callbacks[j + 1];
                ctx->num_callbacks--;
                break;
            }
        }
        return;
    }
    if (ctx->num_callbacks >= MAX_CALLBACKS - 1)
    {
        cry("Too many callbacks! Increase MAX_CALLBACKS.");
        return;
    }
    mg_callback_reg& cb = ctx->callbacks[ctx->num_callbacks++];
    cb.uri_regex = uri_regex ? strdup(uri_regex) : nullptr;
    cb.func = func;
    cb.kind = kind;
    cb.status_code = status_code;
    cb.user_data = user_data;
}

void mg_set_uri_callback(mg_context* ctx, const char* uri_regex, mg_callback_t func, void* user_data)
{
    if (uri_regex)
        register_callback(ctx, uri_regex, -1, func, MG_URI_CALLBACK, user_data);
}

void mg_set_error_callback(mg_context* ctx, int error_code, mg_callback_t func, void* user_data)
{
    if (error_code >= 0 && error_code <= 999)
        register_callback(ctx, nullptr, error_code, func, MG_ERROR_CALLBACK, user_data);
}

void mg_set_auth_callback(mg_context* ctx, const char* uri_regex, mg_callback_t func, void* user_data)
{
    if (uri_regex)
        register_callback(ctx, uri_regex, -1, func, MG_AUTH_CALLBACK, user_data);
}

void mg_set_log_callback(mg_context* ctx, mg_callback_t func)
{
    ctx->log_callback = func;
}

void mg_set_key_password_hook(mg_context* ctx, mg_spcb_t func)
{
    ctx->ssl_password_callback = func;
}

void mg_set_authorized(mg_connection* conn)
{
    conn->authorized = true;
}

// First registration of a kind matching the uri (or, for errors, the status); copied out so the
// handler runs without the registration lock.
bool find_callback(mg_context* ctx, mg_callback_kind kind, const char* uri, int status, mg_callback_reg* out)
{
    MgLock lock(&ctx->bind_mutex);
    for (int i = 0; i < ctx->num_callbacks; i++)
    {
        const mg_callback_reg& cb = ctx->callbacks[i];
        if (cb.kind != kind)
            continue;
        bool hit = kind == MG_ERROR_CALLBACK ? (cb.status_code == status || cb.status_code == 0)
                                             : match_regex(uri, cb.uri_regex);
        if (hit)
        {
            *out = cb;
            out->uri_regex = nullptr;
            return true;
        }
    }
    return false;
}

const char* mg_version()
{
    return "2.8";
}

int mg_ip_from_conn(char* buf, const mg_request_info* ri)
{
    uint32_t ip = ri->client_ip;
    return sprintf(buf, "%d.%d.%d.%d", (int)(ip >> 24), (int)((ip >> 16) & 255), (int)((ip >> 8) & 255),
                   (int)(ip & 255));
}

// ---------------------------------------------------------------------------------------------
// Start and stop

static void destroy_locks(mg_context* ctx)
{
    for (int i = 0; i < NUM_OPTIONS; i++)
        pthread_mutex_destroy(&ctx->opt_mutex[i]);
    pthread_mutex_destroy(&ctx->thr_mutex);
    pthread_mutex_destroy(&ctx->bind_mutex);
    pthread_cond_destroy(&ctx->thr_cond);
    pthread_cond_destroy(&ctx->empty_cond);
    pthread_cond_destroy(&ctx->full_cond);
    if (ctx->wake_pipe[0] >= 0)
        close(ctx->wake_pipe[0]);
    if (ctx->wake_pipe[1] >= 0)
        close(ctx->wake_pipe[1]);
}

mg_context* mg_start()
{
    mg_context* ctx = new (std::nothrow) mg_context();
    if (!ctx)
    {
        cry("%s", "mg_start: cannot allocate context");
        return nullptr;
    }
    ctx->error_log = stderr;
    ctx->log_callback = nullptr;
    ctx->max_body_size = kDefaultMaxBodySize;
    ctx->head_timeout = kDefaultHeadSeconds;
    ctx->max_pending_heads = kDefaultMaxPendingHeads;
    ctx->body_timeout = kDefaultBodySeconds;
    ctx->body_budget = kDefaultBodyBudget;
    ctx->body_in_flight = 0;
    ctx->max_parked = kDefaultMaxParked;
    for (int i = 0; i < NUM_OPTIONS; i++)
        pthread_mutex_init(&ctx->opt_mutex[i], nullptr);
    pthread_mutex_init(&ctx->thr_mutex, nullptr);
    pthread_mutex_init(&ctx->bind_mutex, nullptr);
    init_cond(&ctx->thr_cond);
    init_cond(&ctx->empty_cond);
    init_cond(&ctx->full_cond);
    ctx->wake_pipe[0] = ctx->wake_pipe[1] = -1;
    if (pipe2(ctx->wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0 || RAND_bytes(ctx->nonce_key, sizeof(ctx->nonce_key)) != 1)
    {
        cry("%s", "mg_start: cannot set up the instance");
        destroy_locks(ctx);
        delete ctx;
        return nullptr;
    }

    if (!set_option_defaults(ctx))
    {
        free_options(ctx);
        destroy_locks(ctx);
        delete ctx;
        return nullptr;
    }
    if (!ctx->options[OPT_ROOT])
    {
        char cwd[MG_PATH_MAX];
        if (getcwd(cwd, sizeof(cwd)) == nullptr)
        {
            cry("%s: getcwd: %s", "mg_start", strerror(errno));
            ctx->options[OPT_ROOT] = strdup(".");
        }
        else
            ctx->options[OPT_ROOT] = strdup(cwd);
    }
    signal(SIGPIPE, SIG_IGN);
    if (start_thread(master_thread, ctx, &ctx->master_thread, false))
        ctx->master_started = true;
    else
        g_szNeedReload = "Mongoose cannot start thread2";
    return ctx;
}

void mg_stop(mg_context* ctx)
{
    if (!ctx)
        return;
    ctx->stop_state = 1;
    cry("XXX-mg_stop1 %p %d %d", (void*)ctx, 1, ctx->num_threads);
    if (ctx->master_started)
    {
        char c = 1;
        ssize_t rc = write(ctx->wake_pipe[1], &c, 1);
        (void)rc;
        pthread_join(ctx->master_thread, nullptr);
    }
    else
    {
        std::deque<mg_socket> none;
        master_cleanup(ctx, none);
        ctx->stop_state = 2;
    }
    cry("XXX-mg_stop2 %p %d %d", (void*)ctx, 2, ctx->num_threads);
    int state = ctx->stop_state;
    int threads = ctx->num_threads;
    cry("XXX-mg_stop3 %p %d %d", (void*)ctx, state, threads);
    char last[64];  // formatted now, reported once the instance is gone
    snprintf(last, sizeof(last), "XXX-mg_stop4 %p %d %d", (void*)ctx, state, threads);
    destroy_locks(ctx);
    delete ctx;
    cry("%s", last);
}

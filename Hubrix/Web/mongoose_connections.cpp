// Accepting and parking connections: the socket queue, the worker threads, long-poll parking,
// the master thread that accepts connections and collects their request heads, and the shutdown
// of the listeners, the queue and the workers at a stop.
#include <arpa/inet.h>
#include <errno.h>
#include <malloc.h>
#include <openssl/err.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "Engine/EngineHooks.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "kolder_pthread_mutex_t.h"
#include "mongoose_internal.h"

// Every live worker thread and the instance it serves; for the thread dump of put_socket.
std::map<int, mg_context*> g_mapMongooseThreads;
static kolder_pthread_mutex_t g_MongooseThreadsMutex("MongooseThreads", true);

namespace
{
// Absolute CLOCK_MONOTONIC deadline iSeconds from now, for the server's timed condition waits.
timespec monotonic_deadline(int iSeconds)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += iSeconds;
    return ts;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Queue and threads

// What the client sent and nobody read is drained without waiting, so that closing does not reset
// the connection before the client has read the answer.
static void close_socket_gracefully(int sock)
{
    shutdown(sock, SHUT_WR);
    char buf[MG_BUF_LEN];
    while (recv(sock, buf, sizeof(buf), MSG_DONTWAIT) > 0)
    {
    }
    close(sock);
}

// The connection the calling worker thread serves; null on every other thread (for mg_park).
static thread_local mg_connection* t_worker_conn = nullptr;

static bool worker_accept(mg_context* ctx, mg_socket* sp);

// Waits for a queued socket; false after an idle time-out or at a stop (the caller then ends).
// first: the worker's first wait, so it no longer counts as starting.
static bool get_socket(mg_context* ctx, mg_socket* sp, bool first)
{
    MgLock lock(&ctx->thr_mutex);
    if (first)
        ctx->starting_workers--;
    diag("mongoose get_socket: %p idle: %d threads: %d max: %d head: %d tail: %d", (void*)ctx, ctx->idle_workers,
         ctx->num_threads, ctx->max_threads, ctx->sq_head, ctx->sq_tail);
    // Nothing queued: serve a connection waiting on a listener, if one came with its head, before
    // waiting. Not counted idle meanwhile, so that a socket queued now gets a worker of its own.
    if (ctx->sq_head == ctx->sq_tail && ctx->stop_state == 0)
    {
        pthread_mutex_unlock(&ctx->thr_mutex);
        const bool bTaken = worker_accept(ctx, sp);
        pthread_mutex_lock(&ctx->thr_mutex);
        if (bTaken)
        {
            ctx->active_socks.insert(sp->sock);
            return true;
        }
    }
    ctx->idle_workers++;
    const char* idle = ctx->options[OPT_IDLE_TIME];
    timespec deadline = monotonic_deadline((idle ? atoi(idle) : 10) + 1);
    while (ctx->sq_head == ctx->sq_tail)
    {
        if (ctx->stop_state != 0)
            return false;
        if (pthread_cond_timedwait(&ctx->empty_cond, &ctx->thr_mutex, &deadline) == ETIMEDOUT &&
            ctx->sq_head == ctx->sq_tail)
            return false;
    }
    *sp = std::move(ctx->queue[ctx->sq_tail % MAX_QUEUED_SOCKETS]);
    ctx->sq_tail++;
    ctx->idle_workers--;
    while (ctx->sq_tail > MAX_QUEUED_SOCKETS)
    {
        ctx->sq_tail -= MAX_QUEUED_SOCKETS;
        ctx->sq_head -= MAX_QUEUED_SOCKETS;
    }
    ctx->active_socks.insert(sp->sock);
    pthread_cond_signal(&ctx->full_cond);
    diag("mongoose get_socket2: %p idle: %d threads: %d max: %d head: %d tail: %d", (void*)ctx, ctx->idle_workers,
         ctx->num_threads, ctx->max_threads, ctx->sq_head, ctx->sq_tail);
    return true;
}

static void unpark_locked(mg_connection* conn)
{
    if (conn->parked)
    {
        conn->parked = false;
        conn->ctx->num_parked--;
    }
}

static void* worker_thread(void* arg)
{
    mg_context* ctx = static_cast<mg_context*>(arg);
    const int tid = thread_id();
    {
        KolderLock lock(&g_MongooseThreadsMutex);
        g_mapMongooseThreads[tid] = ctx;
    }
    GlobalLog(10, "PIDLOG mongoose worker thread", "", tid);
    std::unique_ptr<mg_connection> conn(new (std::nothrow) mg_connection());
    t_worker_conn = conn.get();
    bool took_any = false;
    bool first = true;
    while (conn && get_socket(ctx, &conn->client, first))
    {
        took_any = true;
        first = false;
        diag("mongoose get_socket3: %p idle: %d threads: %d max: %d", (void*)ctx, ctx->idle_workers,
             ctx->num_threads, ctx->max_threads);
        conn->start_time = KolderClock::Now();
        conn->ctx = ctx;
        diag("mongoose ctx: %p idle: %d threads: %d max: %d pthread_self: %d", (void*)ctx, ctx->idle_workers,
             ctx->num_threads, ctx->max_threads, tid);
        bool ok = true;
        if (conn->client.is_ssl)
        {
            {
                MgLock lock(&ctx->opt_mutex[OPT_SSL_CERTIFICATE]);
                conn->ssl = ctx->ssl_ctx ? SSL_new(ctx->ssl_ctx) : nullptr;
            }
            if (!conn->ssl)
            {
                cry("%s: SSL_new: %d", "worker_thread", (int)ERR_get_error());
                ok = false;
            }
            else if (SSL_set_fd(conn->ssl, conn->client.sock) != 1)
            {
                cry("%s: SSL_set_fd: %d", "worker_thread", (int)ERR_get_error());
                ok = false;
            }
            else if (SSL_accept(conn->ssl) != 1)
            {
                cry("%s: SSL handshake error", "worker_thread");
                ok = false;
            }
        }
        if (ok)
            process_new_connection(conn.get());
        reset_per_request_attributes(conn.get());
        if (conn->ssl)
        {
            SSL_free(conn->ssl);
            conn->ssl = nullptr;
        }
        {
            MgLock lock(&ctx->thr_mutex);
            unpark_locked(conn.get());  // a handler that parked and did not say it was done
            ctx->active_socks.erase(conn->client.sock);
        }
        close_socket_gracefully(conn->client.sock);
    }
    t_worker_conn = nullptr;
    // Idle time-out or stop. A worker that never took a socket just ends: the instance is fine.
    diag("mongoose ctx2: %p", (void*)ctx);
    if (!took_any)
        diag("lock null");
    diag("mongoose ctx3 exiting: %p", (void*)ctx);
    {
        KolderLock lock(&g_MongooseThreadsMutex);
        g_mapMongooseThreads.erase(tid);
    }
    // Last touch of the instance: mg_stop may release it as soon as the count reaches zero.
    pthread_mutex_lock(&ctx->thr_mutex);
    ctx->ended_workers.push_back(pthread_self());
    ctx->num_threads--;
    if (conn)
        ctx->idle_workers--;  // the failed get_socket left it counted idle
    else
        ctx->starting_workers--;  // it never came to wait
    pthread_cond_signal(&ctx->thr_cond);
    pthread_mutex_unlock(&ctx->thr_mutex);
    return nullptr;
}

bool start_thread(void* (*func)(void*), void* arg, pthread_t* out, bool detached)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (detached)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t th;
    int rc = pthread_create(&th, &attr, func, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        cry("%s: %s", "start_thread", strerror(rc));
        errno = rc;
        return false;
    }
    if (out)
        *out = th;
    return true;
}

// Under thr_mutex: starts a worker when the queue holds more sockets than idle workers and the
// limits allow. Workers parked in a long poll do not count against max_threads; max_parked more
// threads bound them. True when the queue has a worker coming.
static bool start_worker_if_needed(mg_context* ctx)
{
    // A worker counts as idle until it has taken a socket, so a burst of connections can find
    // "idle" workers that are already spoken for: start one more whenever the queue holds more
    // sockets than there are idle or starting workers to take them, or a queued request waits
    // with no worker. Workers still starting count, or a burst would start twice the workers it needs.
    const int iQueued = ctx->sq_head - ctx->sq_tail;
    if (iQueued <= ctx->idle_workers + ctx->starting_workers)
        return true;
    if (ctx->num_threads - ctx->num_parked < ctx->max_threads &&
        ctx->num_threads < ctx->max_threads + ctx->max_parked.load())
    {
        if (start_thread(worker_thread, ctx, nullptr, false))
        {
            ctx->num_threads++;
            ctx->starting_workers++;
            return true;
        }
        cry("Cannot start thread: %d", errno);
        g_szNeedReload = "Mongoose cannot start thread";
    }
    return false;
}

// Queues an accepted socket and starts a worker when none is idle and the limit allows.
static void put_socket(mg_context* ctx, mg_socket&& sp)
{
    {
        MgLock lock(&ctx->thr_mutex);
        while (ctx->sq_head - ctx->sq_tail >= MAX_QUEUED_SOCKETS && ctx->stop_state == 0)
            pthread_cond_wait(&ctx->full_cond, &ctx->thr_mutex);
        if (ctx->stop_state != 0)
        {
            close(sp.sock);
            return;
        }
        ctx->queue[ctx->sq_head % MAX_QUEUED_SOCKETS] = std::move(sp);
        ctx->sq_head++;
        diag("mongoose put_socket: idle: %d threads: %d max: %d", ctx->idle_workers, ctx->num_threads,
             ctx->max_threads);
        if (!start_worker_if_needed(ctx) && HX::LoggerWrapper::GetInstance()->LogLevel(10))
        {
            KolderLock tl(&g_MongooseThreadsMutex);
            for (const auto& it : g_mapMongooseThreads)
                diag("mongoose put_socket: iterator pid %d ctx %x idle: %d threads: %d max: %d", it.first,
                     (unsigned)(uintptr_t)it.second, ctx->idle_workers, ctx->num_threads, ctx->max_threads);
        }
    }
    // Signalled after the lock is given back, so the woken worker does not at once block on it.
    pthread_cond_signal(&ctx->empty_cond);
}

int mg_park(int parked)
{
    mg_connection* conn = t_worker_conn;
    if (!conn || !conn->ctx)
        return 0;
    mg_context* ctx = conn->ctx;
    MgLock lock(&ctx->thr_mutex);
    if (!parked)
    {
        if (!conn->parked)
            return 0;
        unpark_locked(conn);
        return 1;
    }
    if (conn->parked || ctx->num_parked >= ctx->max_parked.load())
        return 0;
    conn->parked = true;
    ctx->num_parked++;
    // Requests may already be queued behind the limit this worker no longer counts against.
    start_worker_if_needed(ctx);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Collecting request heads (master thread)
//
// Plain connections stay with the master thread until their whole head has arrived: it polls
// them with the listeners and reads what each has sent without blocking. A client that sends
// nothing, or its head a byte at a time, so never holds a worker; the connections still sending
// are bounded in number (the oldest is dropped first) and in time (head_timeout from the accept).
// TLS connections are handed to a worker as soon as they are readable: the handshake and the
// head are read there, under the same deadline.

namespace
{
enum class HeadState
{
    kMore,      // keep waiting
    kComplete,  // hand it to a worker
    kDrop       // close without an answer
};

// Reads what the client has sent so far, without blocking, into sp.head (at most one head buffer).
HeadState read_head_bytes(mg_socket& sp)
{
    if (sp.is_ssl)
        return HeadState::kComplete;
    char buf[MAX_REQUEST_SIZE];
    while (true)
    {
        size_t room = MAX_REQUEST_SIZE - sp.head.size();
        if (room == 0)
            return HeadState::kDrop;  // a full buffer without a head
        ssize_t n = recv(sp.sock, buf, room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return HeadState::kMore;
        if (n <= 0)
            return HeadState::kDrop;  // closed or failed before its head was complete
        sp.head.append(buf, (size_t)n);
        int len = get_request_len(sp.head.data(), (int)sp.head.size());
        if (len > 0)
            return HeadState::kComplete;
        if (len < 0)
            return HeadState::kDrop;
    }
}

// Drops of one client address are logged once a minute, so a flood cannot flood the log.
class DropLog
{
public:
    // bTimeout: its head did not arrive within iFigure seconds; else iFigure connections were
    // still sending theirs.
    void Dropped(const mg_socket& sp, bool bTimeout, int iFigure)
    {
        const uint32_t ip = ntohl(sp.rsa.sin_addr.s_addr);
        const uint64_t now = KolderClock::Milliseconds();
        auto it = m_mapLast.find(ip);
        if (it != m_mapLast.end() && now - it->second < 60000)
            return;
        if (m_mapLast.size() >= 4096)
        {
            for (auto e = m_mapLast.begin(); e != m_mapLast.end();)
                e = now - e->second >= 60000 ? m_mapLast.erase(e) : std::next(e);
        }
        m_mapLast[ip] = now;
        char sIp[20];
        dotted(sIp, sizeof(sIp), ip);
        if (bTimeout)
            HX::LoggerWrapper::GetInstance()->Write(2, "mongoose master_thread: %s dropped: no complete request head within %d s",
                                                    sIp, iFigure);
        else
            HX::LoggerWrapper::GetInstance()->Write(2, "mongoose master_thread: %s dropped: %d connections still sending their head",
                                                    sIp, iFigure);
    }

private:
    std::map<uint32_t, uint64_t> m_mapLast;  // client address -> when its last drop was logged
};
}  // namespace

namespace
{
enum class Accepted
{
    kNone,      // nothing waiting on the listener
    kDone,      // refused or dropped: nothing more to do
    kComplete,  // its head came with it: a worker serves it
    kPending    // its head is still coming: the master thread collects it
};
}  // namespace

// Accepts one connection waiting on a listener, without blocking, and reads what its client has
// sent so far. The caller holds opt_mutex[OPT_PORTS] (the listeners may be replaced otherwise).
static Accepted accept_one(mg_context* ctx, const mg_socket* listener, mg_socket* out)
{
    mg_socket accepted{};
    socklen_t len = sizeof(accepted.rsa);
    accepted.sock = accept4(listener->sock, (sockaddr*)&accepted.rsa, &len, SOCK_CLOEXEC);
    if (accepted.sock < 0)
        return Accepted::kNone;
    accepted.lsa = listener->lsa;
    accepted.lsa_len = listener->lsa_len;
    accepted.is_ssl = listener->is_ssl;
    accepted.accepted_ms = KolderClock::Milliseconds();
    int allowed = 1;
    {
        MgLock lock(&ctx->opt_mutex[OPT_ACL]);
        if (ctx->options[OPT_ACL])
            allowed = check_acl(ctx, ctx->options[OPT_ACL], &accepted.rsa);
    }
    // A list that does not parse admits nobody, rather than everybody.
    if (allowed != 1)
    {
        char ip[20];
        dotted(ip, sizeof(ip), ntohl(accepted.rsa.sin_addr.s_addr));
        cry("%s: %s is not allowed to connect", "accept_new_connection", ip);
        close(accepted.sock);
        return Accepted::kDone;
    }
    set_timeouts(accepted.sock, kSocketTimeoutSeconds);
    Accepted result = Accepted::kPending;
    if (!accepted.is_ssl)
    {
        HeadState state = read_head_bytes(accepted);
        if (state == HeadState::kDrop)
        {
            close(accepted.sock);
            return Accepted::kDone;
        }
        if (state == HeadState::kComplete)
            result = Accepted::kComplete;
    }
    *out = std::move(accepted);
    return result;
}

// Adds a connection whose head is still coming to the master thread's pending list, dropping the
// oldest ones beyond the limit.
static void add_pending(mg_context* ctx, mg_socket&& sp, std::deque<mg_socket>& pending, DropLog& drops)
{
    const size_t iCap = (size_t)ctx->max_pending_heads.load();
    while (!pending.empty() && pending.size() >= iCap)
    {
        drops.Dropped(pending.front(), false, (int)pending.size());
        close(pending.front().sock);
        pending.pop_front();
    }
    pending.push_back(std::move(sp));
}

// Accepts one connection on a listener into pending, or hands it on at once when its head came
// with it. False when there was none to accept.
static bool accept_new_connection(mg_context* ctx, const mg_socket* listener, std::deque<mg_socket>& pending,
                                  DropLog& drops)
{
    mg_socket accepted{};
    switch (accept_one(ctx, listener, &accepted))
    {
    case Accepted::kNone:
        return false;
    case Accepted::kDone:
        break;
    case Accepted::kComplete:
        put_socket(ctx, std::move(accepted));
        break;
    case Accepted::kPending:
        add_pending(ctx, std::move(accepted), pending, drops);
        break;
    }
    return true;
}

// A worker about to wait for a queued socket first takes a connection waiting on a listener: when
// its head came with it, the worker serves it at once, so under load a request is not handed from
// the master thread to a worker woken for it. A connection whose head is still coming goes to the
// master thread, which alone waits for heads. True with a complete head in *sp.
static bool worker_accept(mg_context* ctx, mg_socket* sp)
{
    // Only when the master thread is not accepting itself: it may hold the listeners while it
    // waits for room in a full queue, which only the workers make.
    if (pthread_mutex_trylock(&ctx->opt_mutex[OPT_PORTS]) != 0)
        return false;
    struct Unlock
    {
        pthread_mutex_t* m;
        ~Unlock() { pthread_mutex_unlock(m); }
    } unlock{&ctx->opt_mutex[OPT_PORTS]};
    for (int i = 0; i < ctx->num_listeners; i++)
    {
        // A few in a row: connections refused or handed on do not end the look.
        for (int k = 0; k < 4; k++)
        {
            mg_socket accepted{};
            const Accepted result = accept_one(ctx, &ctx->listeners[i], &accepted);
            if (result == Accepted::kNone)
                break;
            if (result == Accepted::kComplete)
            {
                *sp = std::move(accepted);
                return true;
            }
            if (result == Accepted::kPending)
            {
                bool bWake;
                {
                    MgLock tl(&ctx->thr_mutex);
                    bWake = ctx->stop_state == 0;
                    if (bWake)
                        ctx->handed_heads.push_back(std::move(accepted));
                }
                if (!bWake)
                {
                    close(accepted.sock);
                    return false;
                }
                char c = 0;
                ssize_t rc = write(ctx->wake_pipe[1], &c, 1);
                (void)rc;  // a full pipe already wakes the master
            }
        }
    }
    return false;
}

// Joins the workers that have ended since the last call; they are past their last touch of the
// instance, so each join returns as soon as the thread is gone. Returns how many were joined.
static size_t join_ended_workers(mg_context* ctx)
{
    std::vector<pthread_t> ended;
    {
        MgLock lock(&ctx->thr_mutex);
        ended.swap(ctx->ended_workers);
    }
    for (pthread_t th : ended)
        pthread_join(th, nullptr);
    return ended.size();
}

void master_cleanup(mg_context* ctx, std::deque<mg_socket>& pending)
{
    for (const mg_socket& sp : pending)
        close(sp.sock);
    pending.clear();
    {
        MgLock lock(&ctx->opt_mutex[OPT_PORTS]);
        close_listening_sockets(ctx);
    }
    {
        // Queued sockets are not served and idle workers are woken. Busy workers get a second to
        // finish: a request that itself asked the engine to stop is still answering. Those still
        // busy then (long polls, streams) are cut off from their clients; then wait until every
        // worker has ended, so none touches the released instance.
        MgLock lock(&ctx->thr_mutex);
        while (ctx->sq_tail < ctx->sq_head)
            close(ctx->queue[ctx->sq_tail++ % MAX_QUEUED_SOCKETS].sock);
        for (const mg_socket& sp : ctx->handed_heads)
            close(sp.sock);
        ctx->handed_heads.clear();
        pthread_cond_broadcast(&ctx->empty_cond);
        pthread_cond_broadcast(&ctx->full_cond);
        const timespec grace = monotonic_deadline(1);
        while (ctx->num_threads > 0 && pthread_cond_timedwait(&ctx->thr_cond, &ctx->thr_mutex, &grace) != ETIMEDOUT)
        {
        }
        for (int fd : ctx->active_socks)
            shutdown(fd, SHUT_RDWR);
        while (ctx->num_threads > 0)
            pthread_cond_wait(&ctx->thr_cond, &ctx->thr_mutex);
    }
    join_ended_workers(ctx);
    for (int i = 0; i < ctx->num_callbacks; i++)
        free(ctx->callbacks[i].uri_regex);
    ctx->num_callbacks = 0;
    free_options(ctx);
    if (ctx->access_log)
        fclose(ctx->access_log);
    ctx->access_log = nullptr;
    if (ctx->error_log && ctx->error_log != stderr)
        fclose(ctx->error_log);
    ctx->error_log = nullptr;
    if (ctx->ssl_ctx)
        SSL_CTX_free(ctx->ssl_ctx);
    ctx->ssl_ctx = nullptr;
}

void* master_thread(void* arg)
{
    mg_context* ctx = static_cast<mg_context*>(arg);
    GlobalLog(10, "PIDLOG mongoose master thread", "", thread_id());
    std::deque<mg_socket> pending;  // in the order of their accept, so the oldest is in front
    std::vector<pollfd> fds;
    DropLog drops;
    // Memory freed by requests stays with the allocator (one arena per busy thread) until it is
    // handed back. That is done once the server has been quiet for a poll period: after start-up,
    // and again after every burst, once its idle workers have ended. A steady trickle of requests
    // (a few user interfaces polling) is never quiet that long, and the freed pages piled up for
    // months: while requests come, it is done every kTrimEveryMs as well.
    const uint64_t kTrimEveryMs = 10000;
    bool trim_due = true;
    bool served = false;
    uint64_t last_trim_ms = KolderClock::Milliseconds();
    std::vector<mg_socket> handed;
    while (ctx->stop_state == 0)
    {
        if (join_ended_workers(ctx) > 0)
            trim_due = true;
        // Connections that workers accepted before their heads had come.
        {
            MgLock lock(&ctx->thr_mutex);
            handed.swap(ctx->handed_heads);
        }
        for (mg_socket& sp : handed)
            add_pending(ctx, std::move(sp), pending, drops);
        handed.clear();
        fds.clear();
        fds.push_back({ctx->wake_pipe[0], POLLIN, 0});
        int num_listeners;
        {
            MgLock lock(&ctx->opt_mutex[OPT_PORTS]);
            num_listeners = ctx->num_listeners;
            for (int i = 0; i < num_listeners; i++)
                fds.push_back({ctx->listeners[i].sock, POLLIN, 0});
        }
        for (const mg_socket& sp : pending)
            fds.push_back({sp.sock, POLLIN, 0});
        // Wake for the oldest head's deadline, at the latest in a second.
        const uint64_t head_ms = (uint64_t)ctx->head_timeout.load() * 1000;
        int timeout = 1000;
        if (!pending.empty())
        {
            uint64_t due = pending.front().accepted_ms + head_ms;
            uint64_t now = KolderClock::Milliseconds();
            timeout = due <= now ? 0 : (int)std::min<uint64_t>(1000, due - now);
        }
        int n = poll(fds.data(), fds.size(), timeout);
        if (ctx->stop_state != 0)
            break;
        served = served || n > 0;
        const uint64_t now_ms = KolderClock::Milliseconds();
        if (pending.empty() && ((n == 0 && trim_due) || (served && now_ms - last_trim_ms >= kTrimEveryMs)))
        {
            malloc_trim(0);
            trim_due = false;
            served = false;
            last_trim_ms = now_ms;
        }
        if (n > 0 && (fds[0].revents & POLLIN))
        {
            // Woken by a worker that handed over a connection (or by the stop).
            char drain[64];
            while (read(ctx->wake_pipe[0], drain, sizeof(drain)) > 0)
            {
            }
        }
        if (n > 0)
        {
            // Pending connections that sent something: read it; complete heads go to the workers.
            const size_t base = 1 + (size_t)num_listeners;
            std::deque<mg_socket> still;
            for (size_t k = 0; k < pending.size(); k++)
            {
                mg_socket& sp = pending[k];
                HeadState state = fds[base + k].revents ? read_head_bytes(sp) : HeadState::kMore;
                if (state == HeadState::kComplete)
                    put_socket(ctx, std::move(sp));
                else if (state == HeadState::kDrop)
                    close(sp.sock);
                else
                    still.push_back(std::move(sp));
            }
            pending.swap(still);
            {
                MgLock lock(&ctx->opt_mutex[OPT_PORTS]);
                for (int i = 0; i < num_listeners; i++)
                {
                    if (!(fds[1 + i].revents & POLLIN))
                        continue;
                    // The listeners may have been replaced since the poll; accept only on a current one.
                    // A burst is taken in one go (the listeners do not block), so clients do not
                    // wait in a full backlog.
                    for (int j = 0; j < ctx->num_listeners; j++)
                        if (ctx->listeners[j].sock == fds[1 + i].fd)
                            for (int k = 0; k < 128 && accept_new_connection(ctx, &ctx->listeners[j], pending, drops); k++)
                            {
                            }
                }
            }
        }
        // A head that has not arrived in time is not waited for any longer: closed without an answer.
        uint64_t now = KolderClock::Milliseconds();
        while (!pending.empty() && now - pending.front().accepted_ms >= head_ms)
        {
            drops.Dropped(pending.front(), true, ctx->head_timeout.load());
            close(pending.front().sock);
            pending.pop_front();
        }
    }
    master_cleanup(ctx, pending);
    ctx->stop_state = 2;
    return nullptr;
}

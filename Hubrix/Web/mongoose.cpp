// The web server core: start and stop, the master thread, the socket queue, the workers and the
// request pipeline. Options live in mongoose_options.cpp, the Digest check in mongoose_auth.cpp.
#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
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
int thread_id()
{
    return (int)syscall(SYS_gettid);
}

// Scoped hold of a plain pthread mutex (the server's own locks, which condition waits use).
class MgLock
{
public:
    explicit MgLock(pthread_mutex_t* m) : m_m(m) { pthread_mutex_lock(m_m); }
    ~MgLock() { pthread_mutex_unlock(m_m); }
    MgLock(const MgLock&) = delete;
    MgLock& operator=(const MgLock&) = delete;

private:
    pthread_mutex_t* m_m;
};

// Absolute CLOCK_MONOTONIC deadline iSeconds from now, for the server's timed condition waits.
timespec monotonic_deadline(int iSeconds)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += iSeconds;
    return ts;
}

void init_cond(pthread_cond_t* c)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(c, &attr);
    pthread_condattr_destroy(&attr);
}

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
}  // namespace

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
static bool find_callback(mg_context* ctx, mg_callback_kind kind, const char* uri, int status, mg_callback_reg* out)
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

// ---------------------------------------------------------------------------------------------
// Reading and writing

int pull(mg_connection* conn, char* buf, int len)
{
    if (conn->ssl)
        return SSL_read(conn->ssl, buf, len);
    int n;
    do
        n = (int)recv(conn->client.sock, buf, (size_t)len, 0);
    while (n < 0 && errno == EINTR);
    return n;
}

namespace
{
// Sends the head, then the body, over the plain socket, each round one sendmsg of what is left;
// the bytes sent (fewer when the peer is gone or the send timed out).
long long SendPieces(mg_connection* conn, const char* head, long long headLen, const char* body, long long bodyLen)
{
    const long long total = headLen + bodyLen;
    long long sent = 0;
    while (sent < total)
    {
        iovec left[2];
        int count = 0;
        if (sent < headLen)
        {
            left[count++] = {const_cast<char*>(head) + sent, (size_t)(headLen - sent)};
            if (bodyLen > 0)
                left[count++] = {const_cast<char*>(body), (size_t)bodyLen};
        }
        else
            left[count++] = {const_cast<char*>(body) + (sent - headLen), (size_t)(total - sent)};
        msghdr msg{};
        msg.msg_iov = left;
        msg.msg_iovlen = (size_t)count;
        ssize_t n;
        do
            n = sendmsg(conn->client.sock, &msg, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            break;
        sent += n;
    }
    return sent;
}
}  // namespace

int mg_write(mg_connection* conn, const void* buf, int len)
{
    const char* p = static_cast<const char*>(buf);
    if (!conn->ssl)
        return len > 0 ? (int)SendPieces(conn, p, len, nullptr, 0) : 0;
    int sent = 0;
    while (sent < len)
    {
        int n = SSL_write(conn->ssl, p + sent, len - sent);
        if (n <= 0)
            break;
        sent += n;
    }
    return sent;
}

int mg_write2(mg_connection* conn, const void* head, int headLen, const void* body, int bodyLen)
{
    if (headLen < 0 || bodyLen < 0)
        return 0;
    if (conn->ssl)
    {
        // Each write is a record of its own there anyway.
        int n = mg_write(conn, head, headLen);
        return n < headLen ? n : n + mg_write(conn, body, bodyLen);
    }
    const long long sent =
        SendPieces(conn, static_cast<const char*>(head), headLen, static_cast<const char*>(body), bodyLen);
    return (int)std::min<long long>(sent, 0x7fffffff);
}

int mg_set_write_timeout(mg_connection* conn, int iSeconds)
{
    if (!conn || iSeconds < 1)
        return -1;
    timeval tv{iSeconds, 0};
    return setsockopt(conn->client.sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) == 0 ? 0 : -1;
}

int mg_printf(mg_connection* conn, const char* fmt, ...)
{
    char buf[MAX_REQUEST_SIZE];
    va_list ap;
    va_start(ap, fmt);
    int len = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (len < 0)
    {
        cry("vsnprintf error");
        return 0;
    }
    if (len >= (int)sizeof(buf))
    {
        cry("truncating vsnprintf buffer: [%.*s]", 200, buf);
        len = (int)sizeof(buf) - 1;
    }
    return mg_write(conn, buf, len);
}

const char* mg_get_header(const mg_connection* conn, const char* name)
{
    const mg_request_info& ri = conn->request_info;
    for (int i = 0; i < ri.header_count; i++)
        if (strcasecmp(name, ri.headers[i].name) == 0)
            return ri.headers[i].value;
    return nullptr;
}

// Finds name=value in a form-encoded text; the value decoded ("+" a blank) into a new allocation.
static char* get_var(const char* name, const char* buf, size_t buf_len)
{
    size_t name_len = strlen(name);
    const char* end = buf + buf_len;
    for (const char* p = buf; p + name_len < end; p++)
    {
        if ((p == buf || p[-1] == '&') && p[name_len] == '=' && strncasecmp(name, p, name_len) == 0)
        {
            p += name_len + 1;
            const char* e = (const char*)memchr(p, '&', (size_t)(end - p));
            if (!e)
                e = end;
            char* val = (char*)malloc((size_t)(e - p) + 1);
            if (!val)
                return nullptr;
            size_t j = 0;
            for (const char* s = p; s < e; s++)
            {
                if (*s == '%' && s + 2 < e && isxdigit((unsigned char)s[1]) && isxdigit((unsigned char)s[2]))
                {
                    char hex[3] = {s[1], s[2], 0};
                    val[j++] = (char)strtol(hex, nullptr, 16);
                    s += 2;
                }
                else
                    val[j++] = *s == '+' ? ' ' : *s;
            }
            val[j] = '\0';
            return val;
        }
    }
    return nullptr;
}

char* mg_get_var(const mg_connection* conn, const char* name)
{
    // What the client put in the address is not overridden by a body.
    const mg_request_info& ri = conn->request_info;
    char* v = ri.query ? get_var(name, ri.query, strlen(ri.query)) : nullptr;
    if (!v && ri.post_data_len > 0)
        v = get_var(name, ri.post_data, (size_t)ri.post_data_len);
    return v;
}

void mg_release_var(char* var)
{
    free(var);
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
// Answers and the access log

void send_error(mg_connection* conn, int status, const char* reason, const char* fmt, ...)
{
    conn->request_info.status = status;
    mg_callback_reg cb;
    if (find_callback(conn->ctx, MG_ERROR_CALLBACK, nullptr, status, &cb))
    {
        cb.func(conn, &conn->request_info, cb.user_data);
        return;
    }
    char body[MG_BUF_LEN];
    int len = 0;
    body[0] = '\0';
    if (status >= 200 && status != 204 && status != 304)
    {
        len = snprintf(body, sizeof(body), "Error %d: %s\n", status, reason);
        cry("%s", body);
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(body + len, sizeof(body) - (size_t)len, fmt, ap);
        va_end(ap);
        if (n > 0)
            len += n;
        if (len >= (int)sizeof(body))
            len = (int)sizeof(body) - 1;
    }
    conn->bytes_sent = (unsigned long long)len;
    mg_printf(conn, "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s",
              status, reason, len, body);
}

static void log_access(mg_connection* conn)
{
    FILE* fp = conn->ctx->access_log;
    if (!fp)
        return;
    const mg_request_info& ri = conn->request_info;
    char date[64];
    char ip[20];
    tm t;
    time_t start = conn->start_time;
    localtime_r(&start, &t);
    strftime(date, sizeof(date), "%d/%b/%Y:%H:%M:%S %z", &t);
    dotted(ip, sizeof(ip), ri.client_ip);
    const char* referer = mg_get_header(conn, "Referer");
    const char* agent = mg_get_header(conn, "User-Agent");
    flockfile(fp);
    fprintf(fp, "%s - %s [%s] \"%s %s HTTP/%d.%d\" %d %llu", ip, ri.auth_user ? ri.auth_user : "-", date,
            ri.method ? ri.method : "-", ri.uri ? ri.uri : "-", ri.version_major, ri.version_minor, ri.status,
            conn->bytes_sent);
    if (referer)
        fprintf(fp, " \"%s\"", referer);
    else
        fputs(" -", fp);
    if (agent)
        fprintf(fp, " \"%s\"", agent);
    else
        fputs(" -", fp);
    fputc('\n', fp);
    fflush(fp);
    funlockfile(fp);
}

// ---------------------------------------------------------------------------------------------
// Request parsing

int get_request_len(const char* buf, int len)
{
    for (int i = 0; i < len; i++)
    {
        if (buf[i] != '\n')
            continue;
        if (i + 1 < len && buf[i + 1] == '\n')
            return i + 2;
        if (i + 2 < len && buf[i + 1] == '\r' && buf[i + 2] == '\n')
            return i + 3;
    }
    for (int i = 0; i < len; i++)
    {
        unsigned char c = (unsigned char)buf[i];
        if (c < 128 && !isprint(c) && c != '\r' && c != '\n')
            return -1;
    }
    return 0;
}

// Returns the word at *buf up to the first delimiter; the run of delimiters after it becomes
// terminators and *buf moves past them.
static char* skip(char** buf, const char* delimiters)
{
    char* begin = *buf;
    char* end = begin + strcspn(begin, delimiters);
    char* after = end + strspn(end, delimiters);
    for (char* p = end; p < after; p++)
        *p = '\0';
    *buf = after;
    return begin;
}

static bool is_known_method(const char* m)
{
    return !strcmp(m, "GET") || !strcmp(m, "POST") || !strcmp(m, "HEAD") || !strcmp(m, "PUT") || !strcmp(m, "DELETE");
}

static bool parse_http_request(char* buf, mg_request_info* ri)
{
    ri->method = skip(&buf, " ");
    ri->uri = skip(&buf, " ");
    char* protocol = skip(&buf, "\r\n");
    int n = 0;
    if (!is_known_method(ri->method) || ri->uri[0] != '/' ||
        sscanf(protocol, "HTTP/%d.%d%n", &ri->version_major, &ri->version_minor, &n) != 2 ||
        protocol[n] != '\0')
        return false;
    for (int i = 0; i < 64; i++)
    {
        char* name = skip(&buf, ": ");
        char* value = skip(&buf, "\r\n");
        if (name[0] == '\0')
            break;
        ri->headers[i].name = name;
        ri->headers[i].value = value;
        ri->header_count = i + 1;
    }
    return true;
}

// "%hh" becomes its byte; "+" stays.
static void url_decode_in_place(char* s)
{
    char* out = s;
    for (char* p = s; *p; p++)
    {
        if (p[0] == '%' && isxdigit((unsigned char)p[1]) && isxdigit((unsigned char)p[2]))
        {
            char hex[3] = {p[1], p[2], 0};
            *out++ = (char)strtol(hex, nullptr, 16);
            p += 2;
        }
        else
            *out++ = *p;
    }
    *out = '\0';
}

// After every slash or backslash: drop the slashes and backslashes that follow, then any ".."
// pairs. So no ".." segment survives to climb out of the root.
static void remove_double_dots_and_double_slashes(char* s)
{
    char* p = s;
    while (*s != '\0')
    {
        *p++ = *s++;
        if (s[-1] == '/' || s[-1] == '\\')
        {
            while (*s == '/' || *s == '\\')
                s++;
            while (s[0] == '.' && s[1] == '.')
                s += 2;
        }
    }
    *p = '\0';
}

std::string map_uri_to_path(mg_context* ctx, const char* uri, std::string* base)
{
    std::string path;
    {
        MgLock lock(&ctx->opt_mutex[OPT_ROOT]);
        path = std::string(ctx->options[OPT_ROOT] ? ctx->options[OPT_ROOT] : ".");
        if (base)
            *base = path;
        path += uri;
    }
    {
        MgLock lock(&ctx->opt_mutex[OPT_ALIASES]);
        for_each_list_item(ctx->options[OPT_ALIASES], [&](const char* item, int len) {
            const char* eq = (const char*)memchr(item, '=', (size_t)len);
            if (!eq)
                return true;
            size_t klen = (size_t)(eq - item);
            if (klen > 0 && strncmp(uri, item, klen) == 0)
            {
                path = std::string(eq + 1, (size_t)(item + len - eq - 1));
                if (base)
                    *base = path;
                path += uri + klen;
                return false;
            }
            return true;
        });
    }
    if (path.size() >= MG_PATH_MAX)
        path.resize(MG_PATH_MAX - 1);
    return path;
}

// Reads the head of a TLS connection (the master thread collects the heads of plain ones); returns
// its length, or <= 0 when it is invalid, incomplete or too large.
static int read_request(mg_connection* conn, int* nread)
{
    int req_len = 0;
    const uint64_t deadline = conn->client.accepted_ms + (uint64_t)conn->ctx->head_timeout.load() * 1000;
    while (*nread < MAX_REQUEST_SIZE && req_len == 0)
    {
        uint64_t now = KolderClock::Milliseconds();
        if (now >= deadline)
            return -1;
        uint64_t left = deadline - now;
        timeval tv{(time_t)(left / 1000), (suseconds_t)((left % 1000) * 1000)};
        setsockopt(conn->client.sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        int n = pull(conn, conn->buf + *nread, MAX_REQUEST_SIZE - *nread);
        if (n <= 0)
            return -1;
        *nread += n;
        req_len = get_request_len(conn->buf, *nread);
    }
    // The head time-out is spent; later reads (the body) get the normal per-read time-out.
    set_timeouts(conn->client.sock, kSocketTimeoutSeconds);
    return req_len;
}

void reset_per_request_attributes(mg_connection* conn)
{
    mg_request_info& ri = conn->request_info;
    free(ri.auth_user);
    if (conn->owns_body)
        free(ri.post_data);
    memset(&ri, 0, sizeof(ri));
    if (conn->body_reserved)
    {
        conn->ctx->body_in_flight -= conn->body_reserved;
        conn->body_reserved = 0;
    }
    conn->bytes_sent = 0;
    conn->owns_body = false;
    conn->authorized = false;
    conn->raw_target.clear();
}

bool handle_request_body(mg_connection* conn, FILE* fp)
{
    mg_request_info& ri = conn->request_info;
    const char* cl = mg_get_header(conn, "Content-Length");
    if (!cl)
    {
        send_error(conn, 411, "Length Required", "%s", "");
        return false;
    }
    // Digits only: a negative or non-numeric length is a bad request, not a zero-length body.
    const char* s = cl;
    while (*s == ' ')
        s++;
    const char* digits = s;
    long long content_len = 0;
    bool too_big = false;
    while (isdigit((unsigned char)*s))
    {
        if (content_len > (1LL << 40))
            too_big = true;
        else
            content_len = content_len * 10 + (*s - '0');
        s++;
    }
    while (*s == ' ')
        s++;
    if (s == digits || *s != '\0')
    {
        send_error(conn, 400, "Bad Request", "%s", "Invalid Content-Length");
        return false;
    }
    if (too_big || content_len > conn->ctx->max_body_size.load())
    {
        send_error(conn, 413, "Request Entity Too Large", "%s", "Request body too large");
        return false;
    }
    // A body that did not arrive with the head is read into memory of its own: it takes its size
    // from the budget all such bodies share, or is refused before any of it is read.
    if (!fp && ri.post_data_len < content_len)
    {
        mg_context* ctx = conn->ctx;
        if (ctx->body_in_flight.fetch_add(content_len) + content_len > ctx->body_budget.load())
        {
            ctx->body_in_flight -= content_len;
            send_error(conn, 503, "Service Unavailable", "%s", "Too many request bodies in flight");
            return false;
        }
        conn->body_reserved = content_len;
    }
    const char* expect = mg_get_header(conn, "Expect");
    if (expect)
    {
        if (strcasecmp(expect, "100-continue") != 0)
        {
            send_error(conn, 417, "Expectation Failed", "%s", "");
            return false;
        }
        mg_printf(conn, "%s", "HTTP/1.1 100 Continue\r\n\r\n");
    }

    bool success = false;
    if (ri.post_data_len < content_len)
    {
        char* body = nullptr;
        bool ok = true;
        if (fp)
            ok = fwrite(ri.post_data, 1, (size_t)ri.post_data_len, fp) == (size_t)ri.post_data_len;
        else
        {
            body = (char*)malloc((size_t)content_len + 1);
            if (!body)
                ok = false;
            else
            {
                memcpy(body, ri.post_data, (size_t)ri.post_data_len);
                ri.post_data = body;
                conn->owns_body = true;
            }
        }
        long long have = ri.post_data_len;
        char chunk[MG_BUF_LEN];
        // The whole body must arrive within body_timeout, however it is spread out in time.
        const uint64_t deadline = KolderClock::Milliseconds() + (uint64_t)conn->ctx->body_timeout.load() * 1000;
        while (ok && have < content_len)
        {
            uint64_t now = KolderClock::Milliseconds();
            if (now >= deadline)
            {
                char ip[20];
                dotted(ip, sizeof(ip), ri.client_ip);
                HX::LoggerWrapper::GetInstance()->Write(2, "mongoose handle_request_body: %s body not complete within %d s",
                                                        ip, conn->ctx->body_timeout.load());
                break;
            }
            uint64_t left = std::min<uint64_t>(deadline - now, (uint64_t)kSocketTimeoutSeconds * 1000);
            timeval tv{(time_t)(left / 1000), (suseconds_t)((left % 1000) * 1000)};
            setsockopt(conn->client.sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            int want = (int)std::min<long long>((long long)sizeof(chunk), content_len - have);
            int n = pull(conn, fp ? chunk : body + have, want);
            if (n <= 0)
                break;
            if (fp && fwrite(chunk, 1, (size_t)n, fp) != (size_t)n)
                break;
            have += n;
            if (!fp)
                ri.post_data_len = (int)have;
        }
        if (body)
            body[have] = '\0';
        success = ok && have == content_len;
    }
    else
    {
        ri.post_data_len = (int)content_len;
        success = !fp || fwrite(ri.post_data, 1, (size_t)content_len, fp) == (size_t)content_len;
    }
    if (!success)
        send_error(conn, 577, "Internal Server Error", "%s", "Error handling body data");
    return success;
}

static const char kPortPrefix[] = "/port_3480/";

void process_new_connection(mg_connection* conn)
{
    mg_context* ctx = conn->ctx;
    mg_request_info& ri = conn->request_info;
    reset_per_request_attributes(conn);

    int nread = 0;
    int req_len;
    if (conn->client.is_ssl)
        req_len = read_request(conn, &nread);
    else
    {
        // The master thread hands over only complete heads (and what came after them).
        nread = (int)std::min(conn->client.head.size(), sizeof(conn->buf));
        memcpy(conn->buf, conn->client.head.data(), (size_t)nread);
        conn->client.head.clear();
        conn->client.head.shrink_to_fit();
        req_len = get_request_len(conn->buf, nread);
    }
    if (req_len <= 0)
        return;  // invalid, incomplete, too large or closed: no answer
    conn->buf[req_len - 1] = '\0';
    if (!parse_http_request(conn->buf, &ri))
    {
        send_error(conn, 400, "Bad Request", "Can not parse request: [%.*s]", nread, conn->buf);
        return;
    }
    ri.client_ip = ntohl(conn->client.rsa.sin_addr.s_addr);
    ri.client_port = ntohs(conn->client.rsa.sin_port);
    if (!(ri.version_major == 1 && (ri.version_minor == 0 || ri.version_minor == 1)))
    {
        send_error(conn, 505, "HTTP version not supported", "%s", "Weird HTTP version");
        log_access(conn);
        return;
    }
    // Only a POST or PUT has a body (its Content-Length says how long): bytes after any other head,
    // such as a pipelined second request, are never read as parameters.
    const bool has_body = !strcmp(ri.method, "POST") || !strcmp(ri.method, "PUT");
    if (has_body)
    {
        ri.post_data = conn->buf + req_len;
        ri.post_data_len = nread - req_len;
    }
    conn->start_time = KolderClock::Now();

    conn->raw_target = ri.uri;
    char* q = strchr(ri.uri, '?');
    if (q)
    {
        *q = '\0';
        ri.query = q + 1;
    }
    url_decode_in_place(ri.uri);
    remove_double_dots_and_double_slashes(ri.uri);
    std::string path = map_uri_to_path(ctx, ri.uri);

    // The engine serves "/port_3480/x" as "/x", so the passwords file of "/x" governs it too;
    // the prefixed path is checked as well, since the built-in handlers map it as it stands.
    bool ok;
    if (strncmp(ri.uri, kPortPrefix, sizeof(kPortPrefix) - 1) == 0)
    {
        const char* stripped = ri.uri + sizeof(kPortPrefix) - 2;
        ok = check_authorization(conn, stripped, map_uri_to_path(ctx, stripped).c_str()) &&
             check_authorization(conn, ri.uri, path.c_str());
    }
    else
        ok = check_authorization(conn, ri.uri, path.c_str());

    mg_callback_reg cb;
    if (!ok)
        send_authorization_request(conn);
    else if (find_callback(ctx, MG_AUTH_CALLBACK, ri.uri, -1, &cb) &&
             (cb.func(conn, &ri, cb.user_data), !conn->authorized))
    {
        // The authorisation handler answered (or not) itself.
    }
    else if (find_callback(ctx, MG_URI_CALLBACK, ri.uri, -1, &cb))
    {
        if (!has_body || handle_request_body(conn, nullptr))
            cb.func(conn, &ri, cb.user_data);
    }
    else
        handle_builtin_request(conn, path.c_str());
    log_access(conn);
}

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

static bool start_thread(void* (*func)(void*), void* arg, pthread_t* out, bool detached)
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

static void master_cleanup(mg_context* ctx, std::deque<mg_socket>& pending)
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

static void* master_thread(void* arg)
{
    mg_context* ctx = static_cast<mg_context*>(arg);
    GlobalLog(10, "PIDLOG mongoose master thread", "", thread_id());
    std::deque<mg_socket> pending;  // in the order of their accept, so the oldest is in front
    std::vector<pollfd> fds;
    DropLog drops;
    // Memory freed by requests stays with the allocator (one arena per busy thread) until it is
    // handed back. That is done once the server has been quiet for a poll period: after start-up,
    // and again after every burst, once its idle workers have ended.
    bool trim_due = true;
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
        if (n == 0 && trim_due && pending.empty())
        {
            malloc_trim(0);
            trim_due = false;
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

// Request parsing: reading from the connection, the request head (its length, the request line
// and the headers), the target's URL decoding and normalisation, its mapping to a path, the body,
// the request's variables and headers for the handlers, and one worker connection's request from
// its head to the handler that answers it.
#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <string>

#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "mongoose_internal.h"

// ---------------------------------------------------------------------------------------------
// Reading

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
char* skip(char** buf, const char* delimiters)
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

// Answers: writing to the connection (plain sockets with one sendmsg for head and body, TLS
// records), formatted writes, counted writes of the built-in handlers, error answers and the
// access log.
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>

#include "mongoose_internal.h"

// ---------------------------------------------------------------------------------------------
// Writing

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
    va_list ap;
    va_start(ap, fmt);
    const int n = mg_vprintf(conn, fmt, ap);
    va_end(ap);
    return n;
}

int mg_vprintf(mg_connection* conn, const char* fmt, va_list ap)
{
    char buf[MAX_REQUEST_SIZE];
    int len = vsnprintf(buf, sizeof(buf), fmt, ap);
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

bool write_counted(mg_connection* conn, const char* buf, int len)
{
    int n = mg_write(conn, buf, len);
    if (n > 0)
        conn->bytes_sent += (unsigned long long)n;
    return n == len;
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

void log_access(mg_connection* conn)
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

// CGI programs and SSI pages of the built-in handlers.
//
// Both run other programs with fork and exec of an argument vector: no text of a page or a request
// ever reaches a shell. A child gets an empty signal mask and the default SIGPIPE action, whatever
// the server's threads block or ignore, so the SIGTERM that ends a CGI program reaches it.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "LoggerWrapper.h"
#include "mongoose_internal.h"

namespace
{
// How long a program may keep the worker waiting for its next output.
constexpr int kChildReadTimeoutMs = kSocketTimeoutSeconds * 1000;
// How long a program gets to end after its SIGTERM before it is killed.
constexpr int kChildTermGraceMs = 2000;

// NAME=value entries back to back in buf; vars points at each, followed by a null.
struct cgi_env_block
{
    char buf[MG_BUF_LEN];
    int len = 0;
    char* vars[63];
    int nvars = 0;
};

// Appends one formatted entry; an entry that does not fit the area or the table is left out.
void addenv(cgi_env_block* block, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void addenv(cgi_env_block* block, const char* fmt, ...)
{
    const size_t space = sizeof(block->buf) - (size_t)block->len;
    char* added = block->buf + block->len;
    va_list ap;
    va_start(ap, fmt);
    int n = space > 0 ? vsnprintf(added, space, fmt, ap) : -1;
    va_end(ap);
    const char* why = nullptr;
    if (n < 0 || (size_t)n + 1 > space)
        why = "no room in the block";
    else if (block->nvars >= (int)(sizeof(block->vars) / sizeof(block->vars[0])) - 1)
        why = "too many entries";
    if (why)
    {
        // Only the name: values may carry credentials.
        const char* eq = n > 0 ? (const char*)memchr(added, '=', strnlen(added, space)) : nullptr;
        int name_len = eq ? (int)(eq - added) : 0;
        HX::LoggerWrapper::GetInstance()->Write(2, "mongoose addenv: %.*s left out of the CGI environment: %s", name_len,
                                                added, why);
        if (space > 0)
            *added = '\0';
        return;
    }
    block->vars[block->nvars++] = added;
    block->len += n + 1;
}

void prepare_cgi_environment(mg_connection* conn, const std::string& prog, cgi_env_block* blk)
{
    mg_context* ctx = conn->ctx;
    const mg_request_info& ri = conn->request_info;
    const std::string root = get_option_copy(ctx, OPT_ROOT);
    addenv(blk, "SERVER_NAME=%s", get_option_copy(ctx, OPT_AUTH_REALM).c_str());
    addenv(blk, "%s", "GATEWAY_INTERFACE=CGI/1.1");
    addenv(blk, "%s", "SERVER_PROTOCOL=HTTP/1.1");
    addenv(blk, "%s", "REDIRECT_STATUS=200");
    addenv(blk, "SERVER_PORT=%d", (int)ntohs(conn->client.lsa.sin_port));
    addenv(blk, "SERVER_ROOT=%s", root.c_str());
    addenv(blk, "DOCUMENT_ROOT=%s", root.c_str());
    addenv(blk, "REQUEST_METHOD=%s", ri.method);
    char ip[20];
    mg_ip_from_conn(ip, &ri);
    addenv(blk, "REMOTE_ADDR=%s", ip);
    addenv(blk, "REMOTE_PORT=%d", ri.client_port);
    addenv(blk, "REQUEST_URI=%s", ri.uri);
    const bool under_root = !root.empty() && prog.compare(0, root.size(), root) == 0;
    addenv(blk, "SCRIPT_NAME=%s", prog.c_str() + (under_root ? root.size() : 0));
    const size_t slash = prog.find_last_of('/');
    addenv(blk, "SCRIPT_FILENAME=%s", prog.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    addenv(blk, "PATH_TRANSLATED=%s", prog.c_str());
    addenv(blk, "HTTPS=%s", conn->ssl ? "on" : "off");
    if (const char* s = mg_get_header(conn, "Content-Type"))
        addenv(blk, "CONTENT_TYPE=%s", s);
    if (ri.query)
        addenv(blk, "QUERY_STRING=%s", ri.query);
    if (const char* s = mg_get_header(conn, "Content-Length"))
        addenv(blk, "CONTENT_LENGTH=%s", s);
    for (const char* name : {"PATH", "LD_LIBRARY_PATH", "PERLLIB"})
        if (const char* s = getenv(name))
            addenv(blk, "%s=%s", name, s);
    if (ri.auth_user)
    {
        addenv(blk, "REMOTE_USER=%s", ri.auth_user);
        addenv(blk, "%s", "AUTH_TYPE=Digest");
    }
    for (int i = 0; i < ri.header_count; i++)
    {
        // A "Proxy" header would become HTTP_PROXY, which many programs take as their proxy for
        // outgoing requests: a client could steer them.
        if (strcasecmp(ri.headers[i].name, "Proxy") == 0)
            continue;
        std::string name = ri.headers[i].name;
        for (char& c : name)
            c = c == '-' ? '_' : (char)toupper((unsigned char)c);
        addenv(blk, "HTTP_%s=%s", name.c_str(), ri.headers[i].value);
    }
    {
        pthread_mutex_lock(&ctx->opt_mutex[OPT_CGI_ENV]);
        for_each_list_item(ctx->options[OPT_CGI_ENV], [&](const char* item, int len) {
            addenv(blk, "%.*s", len, item);
            return true;
        });
        pthread_mutex_unlock(&ctx->opt_mutex[OPT_CGI_ENV]);
    }
    blk->vars[blk->nvars] = nullptr;
}

// In a child after fork: a report to standard error, which is the server's error-log stream.
void child_report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void child_report(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof(buf) - 1, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (n > (int)sizeof(buf) - 2)
        n = (int)sizeof(buf) - 2;
    buf[n++] = '\n';
    ssize_t rc = write(2, buf, (size_t)n);
    (void)rc;
}

void reset_child_signals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
}

// The CGI child: never returns.
[[noreturn]] void spawn_process(const std::string& dir, const std::string& prog, const std::string& interp,
                                int in_fd, int out_fd, int err_fd, char* const* envp)
{
    reset_child_signals();
    if (chdir(dir.c_str()) != 0)
        child_report("%s: chdir(%s): %s", "spawn_process", dir.c_str(), strerror(errno));
    else if (dup2(in_fd, 0) == -1)
        child_report("%s: dup2(stdin, %d): %s", "spawn_process", in_fd, strerror(errno));
    else if (dup2(out_fd, 1) == -1)
        child_report("%s: dup2(stdout, %d): %s", "spawn_process", out_fd, strerror(errno));
    else
    {
        if (err_fd >= 0)
            dup2(err_fd, 2);
        // The pipe ends and every other descriptor of the server are close-on-exec.
        if (!interp.empty())
        {
            execle(interp.c_str(), interp.c_str(), prog.c_str(), (char*)nullptr, envp);
            child_report("%s: execle(%s %s): %s", "spawn_process", interp.c_str(), prog.c_str(), strerror(errno));
        }
        else
        {
            execle(prog.c_str(), prog.c_str(), (char*)nullptr, envp);
            child_report("%s: execle(%s): %s", "spawn_process", prog.c_str(), strerror(errno));
        }
    }
    _exit(1);
}

// Reads what the child wrote; 0 at its end, -1 on failure or when it has been silent too long.
ssize_t read_child(int fd, char* buf, size_t len)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do
        rc = poll(&p, 1, kChildReadTimeoutMs);
    while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return -1;
    ssize_t n;
    do
        n = read(fd, buf, len);
    while (n < 0 && errno == EINTR);
    return n;
}

// Sends SIGTERM (when asked) and reaps the child, killing it when it does not end in time.
void end_child(pid_t pid, bool terminate)
{
    if (terminate)
        kill(pid, SIGTERM);
    for (int waited = 0; waited < kChildTermGraceMs; waited += 10)
    {
        pid_t rc = waitpid(pid, nullptr, WNOHANG);
        if (rc == pid || (rc < 0 && errno != EINTR))
            return;
        poll(nullptr, 0, 10);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Splits a CGI program's header block into name and value pairs (at most 64).
std::vector<std::pair<std::string, std::string>> parse_cgi_headers(const char* buf, int len)
{
    std::vector<std::pair<std::string, std::string>> out;
    int i = 0;
    while (i < len && out.size() < 64)
    {
        int end = i;
        while (end < len && buf[end] != '\n')
            end++;
        int line_end = end > i && buf[end - 1] == '\r' ? end - 1 : end;
        if (line_end == i)
            break;  // the blank line ends the block
        std::string line(buf + i, (size_t)(line_end - i));
        size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::string value;
        if (colon != std::string::npos)
        {
            size_t start = line.find_first_not_of(' ', colon + 1);
            value = start == std::string::npos ? "" : line.substr(start);
        }
        out.emplace_back(name, value);
        i = end + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// SSI

bool is_ssi_page(mg_context* ctx, const std::string& name)
{
    return ends_with_listed_suffix(name.c_str(), get_option_copy(ctx, OPT_SSI_EXTENSIONS));
}

void send_file_data(mg_connection* conn, FILE* fp)
{
    char buf[MG_BUF_LEN];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        if (!write_counted(conn, buf, (int)n))
            break;
}

void do_ssi_include(mg_connection* conn, const std::string& page, const char* tag, int depth, const std::string& base)
{
    mg_context* ctx = conn->ctx;
    std::vector<char> name(strlen(tag) + 1);
    std::string path;
    std::string within;  // the folder an include of a URI or a relative name must stay inside
    if (sscanf(tag, " virtual=\"%[^\"]\"", name.data()) == 1)
    {
        within = get_option_copy(ctx, OPT_ROOT);
        path = within + "/" + name.data();
    }
    else if (sscanf(tag, " file=\"%[^\"]\"", name.data()) == 1)
        path = name.data();
    else if (sscanf(tag, " \"%[^\"]\"", name.data()) == 1)
    {
        within = base;
        size_t slash = page.find_last_of('/');
        path = (slash == std::string::npos ? std::string() : page.substr(0, slash + 1)) + name.data();
    }
    else
    {
        cry("Bad SSI #include: [%s]", tag);
        return;
    }
    if (!within.empty() && !path_inside(within, path))
    {
        cry("Cannot open SSI #include: [%s]: %s is outside %s", tag, path.c_str(), within.c_str());
        return;
    }
    FILE* fp = fopen(path.c_str(), "rbe");
    if (!fp)
    {
        cry("Cannot open SSI #include: [%s]: fopen(%s): %s", tag, path.c_str(), strerror(errno));
        return;
    }
    if (is_ssi_page(ctx, path))
        send_ssi_file(conn, path, fp, depth + 1, base);
    else
        send_file_data(conn, fp);
    fclose(fp);
}

// Runs the command's words as an argument vector (looked up on PATH) and copies its output.
void do_ssi_exec(mg_connection* conn, const char* tag)
{
    std::vector<char> cmd(strlen(tag) + 1);
    if (sscanf(tag, " \"%[^\"]\"", cmd.data()) != 1)
    {
        cry("Bad SSI #exec: [%s]", tag);
        return;
    }
    std::vector<std::string> words;
    for (const char* p = cmd.data(); *p;)
    {
        p += strspn(p, " \t");
        size_t n = strcspn(p, " \t");
        if (n)
            words.emplace_back(p, n);
        p += n;
    }
    if (words.empty())
    {
        cry("Bad SSI #exec: [%s]", tag);
        return;
    }
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
    {
        cry("Cannot SSI #exec: [%s]: %s", cmd.data(), strerror(errno));
        return;
    }
    pid_t pid = fork();
    if (pid < 0)
    {
        cry("Cannot SSI #exec: [%s]: %s", cmd.data(), strerror(errno));
        close(out[0]);
        close(out[1]);
        return;
    }
    if (pid == 0)
    {
        reset_child_signals();
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0)
            dup2(null_fd, 0);
        dup2(out[1], 1);
        execvp(argv[0], argv.data());
        child_report("Cannot SSI #exec: [%s]: %s", cmd.data(), strerror(errno));
        _exit(127);
    }
    close(out[1]);
    char buf[MG_BUF_LEN];
    ssize_t n;
    while ((n = read_child(out[0], buf, sizeof(buf))) > 0)
        if (!write_counted(conn, buf, (int)n))
            break;
    close(out[0]);
    end_child(pid, n != 0);
}

void do_ssi_directive(mg_connection* conn, const std::string& page, const char* tag, int depth, const std::string& base)
{
    if (strncmp(tag, "include", 7) == 0)
        do_ssi_include(conn, page, tag + 7, depth, base);
    else if (strncmp(tag, "exec", 4) == 0)
        do_ssi_exec(conn, tag + 4);
    else
        cry("%s: unknown SSI command: \"%s\"", page.c_str(), tag);
}
}  // namespace

void send_ssi_file(mg_connection* conn, const std::string& path, FILE* fp, int depth, const std::string& base)
{
    if (depth > 10)
    {
        cry("SSI #include level is too deep (%s)", path.c_str());
        return;
    }
    char buf[MG_BUF_LEN];
    int len = 0;
    bool in_tag = false;
    int ch;
    while ((ch = getc(fp)) != EOF)
    {
        if (in_tag && ch == '>')
        {
            buf[len++] = '>';
            if (len < 6 || memcmp(buf, "<!--#", 5) != 0)
                write_counted(conn, buf, len);
            else
            {
                // The directive is the text between "<!--#" and ">".
                buf[len - 1] = '\0';
                do_ssi_directive(conn, path, buf + 5, depth, base);
            }
            len = 0;
            in_tag = false;
        }
        else if (in_tag)
        {
            buf[len++] = (char)ch;
            if (len == 5 && memcmp(buf, "<!--#", 5) != 0)
                in_tag = false;  // not a directive: it goes on as text
            else if (len >= MG_BUF_LEN - 2)
            {
                cry("%s: SSI tag is too large", path.c_str());
                len = 0;
            }
        }
        else if (ch == '<')
        {
            if (len > 0)
                write_counted(conn, buf, len);
            buf[0] = '<';
            len = 1;
            in_tag = true;
        }
        else
        {
            buf[len++] = (char)ch;
            if (len == (int)sizeof(buf))
            {
                write_counted(conn, buf, len);
                len = 0;
            }
        }
    }
    if (len > 0)
        write_counted(conn, buf, len);
}

void send_cgi(mg_connection* conn, const std::string& path)
{
    mg_context* ctx = conn->ctx;
    mg_request_info& ri = conn->request_info;
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prog = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string interp = get_option_copy(ctx, OPT_CGI_INTERPRETER);

    std::unique_ptr<cgi_env_block> blk(new cgi_env_block());
    prepare_cgi_environment(conn, path, blk.get());

    int in[2] = {-1, -1};   // the program's standard input
    int out[2] = {-1, -1};  // its standard output
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
    {
        int err = errno;
        close_fd(in[0]);
        close_fd(in[1]);
        send_error(conn, 500, "Internal Server Error", "Cannot create CGI pipe: %s", strerror(err));
        return;
    }
    int err_fd;
    {
        pthread_mutex_lock(&ctx->opt_mutex[OPT_ERROR_LOG]);
        err_fd = ctx->error_log ? fcntl(fileno(ctx->error_log), F_DUPFD_CLOEXEC, 3) : -1;
        pthread_mutex_unlock(&ctx->opt_mutex[OPT_ERROR_LOG]);
    }
    pid_t pid = fork();
    if (pid == 0)
        spawn_process(dir, prog, interp, in[0], out[1], err_fd, blk->vars);
    const int fork_errno = errno;
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err_fd);
    if (pid < 0)
    {
        close_fd(in[1]);
        close_fd(out[0]);
        send_error(conn, 500, "Internal Server Error", "fork(): %s", strerror(fork_errno));
        return;
    }

    bool answered = false;
    if (!strcmp(ri.method, "POST"))
    {
        FILE* to = fdopen(in[1], "wb");
        if (!to)
        {
            send_error(conn, 500, "Internal Server Error", "fopen: %s", strerror(errno));
            answered = true;
        }
        else
        {
            setvbuf(to, nullptr, _IONBF, 0);
            answered = !handle_request_body(conn, to);
            fclose(to);
            in[1] = -1;
        }
    }
    // The program sees the end of its input once the body (if any) is through.
    close_fd(in[1]);

    if (!answered)
    {
        char buf[MAX_REQUEST_SIZE];
        int nread = 0;
        int head_len = 0;
        while (nread < (int)sizeof(buf))
        {
            ssize_t n = read_child(out[0], buf + nread, sizeof(buf) - (size_t)nread);
            if (n <= 0)
                break;
            nread += (int)n;
            head_len = get_request_len(buf, nread);
            if (head_len != 0)
                break;
        }
        if (head_len <= 0)
            send_error(conn, 500, "Internal Server Error", "CGI program sent malformed HTTP headers: [%.*s]", nread, buf);
        else
        {
            auto headers = parse_cgi_headers(buf, head_len);
            int status = 200;
            for (const auto& h : headers)
                if (strcasecmp(h.first.c_str(), "Status") == 0)
                {
                    status = atoi(h.second.c_str());
                    break;
                }
            std::string head = "HTTP/1.1 " + std::to_string(status) + " OK\r\n";
            for (const auto& h : headers)
                head += h.first + ": " + h.second + "\r\n";
            head += "\r\n";
            ri.status = status;
            bool ok = write_counted(conn, head.data(), (int)head.size()) &&
                      (nread == head_len || write_counted(conn, buf + head_len, nread - head_len));
            char chunk[MAX_REQUEST_SIZE];
            ssize_t n;
            while (ok && (n = read_child(out[0], chunk, sizeof(chunk))) > 0)
                ok = write_counted(conn, chunk, (int)n);
        }
    }
    close_fd(out[0]);
    end_child(pid, true);
}

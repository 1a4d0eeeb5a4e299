// The web server's named options, their setters and the address list check.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mongoose_internal.h"

namespace
{
typedef bool (*setter_t)(mg_context* ctx, const char* value);

struct mg_option
{
    const char* name;
    const char* description;
    const char* default_value;
    setter_t setter;
};

bool is_key_value_list(const char* list)
{
    bool ok = for_each_list_item(list, [](const char* item, int len) {
        const char* eq = (const char*)memchr(item, '=', (size_t)len);
        return eq && eq > item && eq < item + len - 1;
    });
    if (!ok)
        cry("Invalid list specified: [%s], expecting key1=value1,key2=value2,...", list);
    return ok;
}

bool set_kv_list_option(mg_context*, const char* value)
{
    return is_key_value_list(value);
}

void close_one(int& sock)
{
    if (sock >= 0)
        close(sock);
    sock = -1;
}

// Opens one listening socket for "a.b.c.d:port" or "port"; -1 on failure (reported).
int open_listening_port(const std::string& item, mg_socket* out)
{
    int a, b, c, d, port, n = 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (sscanf(item.c_str(), "%d.%d.%d.%d:%d%n", &a, &b, &c, &d, &port, &n) == 5 && n > 0 &&
        (a | b | c | d) >= 0 && a < 256 && b < 256 && c < 256 && d < 256)
        sa.sin_addr.s_addr = htonl(((uint32_t)a << 24) | ((uint32_t)b << 16) | ((uint32_t)c << 8) | (uint32_t)d);
    else if (sscanf(item.c_str(), "%d%n", &port, &n) == 1 && n > 0)
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
    else
        return -1;
    if (port < 0 || port > 65535)
        return -1;
    sa.sin_port = htons((uint16_t)port);

    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(sock, (sockaddr*)&sa, sizeof(sa)) != 0 || listen(sock, 128) != 0)
    {
        cry("%s(%d): %s", "mg_open_listening_port", port, strerror(errno));
        if (sock >= 0)
            close(sock);
        return -1;
    }
    out->sock = sock;
    out->lsa = sa;
    out->lsa_len = sizeof(sa);
    return sock;
}

bool set_ports_option(mg_context* ctx, const char* list)
{
    close_listening_sockets(ctx);
    return for_each_list_item(list, [ctx](const char* p, int len) {
        std::string item(p, (size_t)len);
        bool is_ssl = item.back() == 's';
        mg_socket sp{};
        if (ctx->num_listeners >= MAX_LISTENING_SOCKETS - 1)
        {
            cry("%s", "Too many listeninig sockets");
            return false;
        }
        if (open_listening_port(item, &sp) < 0)
        {
            cry("cannot bind to %.*s", len, p);
            return false;
        }
        if (is_ssl && ctx->ssl_ctx == nullptr)
        {
            close(sp.sock);
            cry("cannot add SSL socket, please specify -ssl_cert option BEFORE -ports option");
            return false;
        }
        sp.is_ssl = is_ssl;
        ctx->listeners[ctx->num_listeners++] = sp;
        return true;
    });
}

bool set_acl_option(mg_context* ctx, const char* value)
{
    sockaddr_in sa{};
    return value == nullptr || check_acl(ctx, value, &sa) != -1;
}

bool set_max_threads_option(mg_context* ctx, const char* value)
{
    // A limit below one would leave every connection queued for ever.
    int n = value ? atoi(value) : 0;
    if (n < 1)
        return false;
    ctx->max_threads = n;
    return true;
}

bool set_max_body_size_option(mg_context* ctx, const char* value)
{
    char* end = nullptr;
    long long n = value ? strtoll(value, &end, 10) : -1;
    if (!value || *end != '\0' || n < 0)
        return false;
    ctx->max_body_size = n;
    return true;
}

// A whole positive number, at most iMax; false for anything else.
bool parse_positive(const char* value, long long iMax, long long* out)
{
    char* end = nullptr;
    long long n = value ? strtoll(value, &end, 10) : -1;
    if (!value || end == value || *end != '\0' || n < 1 || n > iMax)
        return false;
    *out = n;
    return true;
}

bool set_head_timeout_option(mg_context* ctx, const char* value)
{
    long long n;
    if (!parse_positive(value, 3600, &n))
        return false;
    ctx->head_timeout = (int)n;
    return true;
}

bool set_max_pending_heads_option(mg_context* ctx, const char* value)
{
    long long n;
    if (!parse_positive(value, 100000, &n))
        return false;
    ctx->max_pending_heads = (int)n;
    return true;
}

bool set_body_timeout_option(mg_context* ctx, const char* value)
{
    long long n;
    if (!parse_positive(value, 86400, &n))
        return false;
    ctx->body_timeout = (int)n;
    return true;
}

bool set_body_budget_option(mg_context* ctx, const char* value)
{
    long long n;
    if (!parse_positive(value, 1LL << 40, &n))
        return false;
    ctx->body_budget = n;
    return true;
}

bool set_max_parked_option(mg_context* ctx, const char* value)
{
    long long n;
    if (!parse_positive(value, 100000, &n))
        return false;
    ctx->max_parked = (int)n;
    return true;
}

bool set_gpass_option(mg_context*, const char* value)
{
    struct stat st;
    return value == nullptr || stat(value, &st) == 0;
}

bool set_uid_option(mg_context*, const char* uid)
{
    if (!uid)
        return true;
    passwd pwbuf;
    passwd* pw = nullptr;
    char buf[4096];
    if (getpwnam_r(uid, &pwbuf, buf, sizeof(buf), &pw) != 0 || pw == nullptr)
    {
        cry("%s: unknown user [%s]", "set_uid_option", uid);
        return false;
    }
    if (setgid(pw->pw_gid) == -1)
    {
        cry("%s: setgid(%s): %s", "set_uid_option", uid, strerror(errno));
        return false;
    }
    if (setuid(pw->pw_uid) == -1)
    {
        cry("%s: setuid(%s): %s", "set_uid_option", uid, strerror(errno));
        return false;
    }
    return true;
}

bool open_log_file(FILE** fpp, const char* path)
{
    if (*fpp != nullptr && *fpp != stderr)
        fclose(*fpp);
    *fpp = nullptr;
    if (path == nullptr)
        return true;
    *fpp = fopen(path, "ae");
    if (*fpp == nullptr)
    {
        cry("%s(%s): %s", "open_log_file", path, strerror(errno));
        return false;
    }
    return true;
}

bool set_access_log_option(mg_context* ctx, const char* path)
{
    return open_log_file(&ctx->access_log, path);
}

bool set_error_log_option(mg_context* ctx, const char* path)
{
    bool ok = open_log_file(&ctx->error_log, path);
    if (!ctx->error_log)
        ctx->error_log = stderr;  // CGI programs always get a standard error stream
    return ok;
}

int ssl_password_trampoline(char* buf, int size, int rwflag, void* user_data)
{
    mg_spcb_t hook = reinterpret_cast<mg_spcb_t>(user_data);
    return hook ? hook(buf, size, rwflag, nullptr) : 0;
}

// OpenSSL 3 locks for itself, so no locking hooks are installed.
bool set_ssl_option(mg_context* ctx, const char* pem)
{
    if (!pem)
        return true;
    SSL_CTX* sctx = SSL_CTX_new(TLS_server_method());
    if (!sctx)
    {
        cry("SSL_CTX_new error");
        return true;
    }
    SSL_CTX_set_min_proto_version(sctx, TLS1_2_VERSION);
    if (ctx->ssl_password_callback)
    {
        SSL_CTX_set_default_passwd_cb(sctx, ssl_password_trampoline);
        SSL_CTX_set_default_passwd_cb_userdata(sctx, reinterpret_cast<void*>(ctx->ssl_password_callback));
    }
    if (SSL_CTX_use_certificate_file(sctx, pem, SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(sctx, pem, SSL_FILETYPE_PEM) != 1)
    {
        cry("%s: cannot open %s", "set_ssl_option", pem);
        SSL_CTX_free(sctx);
        return false;
    }
    if (ctx->ssl_ctx)
        SSL_CTX_free(ctx->ssl_ctx);  // connections in progress hold their own reference
    ctx->ssl_ctx = sctx;
    return true;
}

bool set_admin_uri_option(mg_context* ctx, const char* uri)
{
    if (uri)
        register_callback(ctx, uri, -1, admin_page, MG_URI_CALLBACK, nullptr);
    return true;
}

const mg_option kOptions[NUM_TABLE_OPTIONS] = {
    {"root", "\tWeb root directory", nullptr, nullptr},
    {"index_files", "Index files", "index.html,index.htm,index.cgi", nullptr},
    {"ssl_cert", "SSL certificate file", nullptr, set_ssl_option},
    {"ports", "Listening ports", nullptr, set_ports_option},
    {"dir_list", "Directory listing", "yes", nullptr},
    {"protect", "URI to htpasswd mapping", nullptr, set_kv_list_option},
    {"cgi_ext", "CGI extensions", ".cgi,.pl,.php", nullptr},
    {"cgi_interp", "CGI interpreter to use with all CGI scripts", nullptr, nullptr},
    {"cgi_env", "Custom CGI enviroment variables", nullptr, set_kv_list_option},
    {"ssi_ext", "SSI extensions", ".shtml,.shtm", nullptr},
    {"auth_realm", "Authentication domain name", "example.com", nullptr},
    {"auth_gpass", "Global passwords file", nullptr, set_gpass_option},
    {"auth_PUT", "PUT,DELETE auth file", nullptr, nullptr},
    {"uid", "\tRun as user", nullptr, set_uid_option},
    {"access_log", "Access log file", nullptr, set_access_log_option},
    {"error_log", "Error log file", nullptr, set_error_log_option},
    {"aliases", "Path=URI mappings", nullptr, set_kv_list_option},
    {"admin_uri", "Administration page URI", nullptr, set_admin_uri_option},
    {"acl", "\tAllow/deny IP addresses/subnets", nullptr, set_acl_option},
    {"max_threads", "Maximum simultaneous threads to spawn", "100", set_max_threads_option},
    {"idle_time", "Time in seconds connection stays idle", "10", nullptr},
    {"mime_types", "Comma separated list of ext=mime_type pairs", nullptr, set_kv_list_option},
    {"max_body_size", "Largest request body in bytes", "8388608", set_max_body_size_option},
    {"head_timeout", "Seconds a request head may take to arrive", "10", set_head_timeout_option},
    {"max_pending_heads", "Connections that may still be sending their head", "500", set_max_pending_heads_option},
    {"body_timeout", "Seconds a request body may take to arrive", "60", set_body_timeout_option},
    {"body_budget", "Bytes of request bodies held in memory at once", "16777216", set_body_budget_option},
    {"max_parked", "Workers that may wait in long polls", "1000", set_max_parked_option},
};

int option_index(const char* name)
{
    for (int i = 0; i < NUM_TABLE_OPTIONS; i++)
        if (strcmp(kOptions[i].name, name) == 0)
            return i;
    return -1;
}
}  // namespace

const char* option_name(int i, const char** description)
{
    if (i < 0 || i >= NUM_TABLE_OPTIONS)
        return nullptr;
    if (description)
        *description = kOptions[i].description;
    return kOptions[i].name;
}

void close_listening_sockets(mg_context* ctx)
{
    for (int i = 0; i < ctx->num_listeners; i++)
        close_one(ctx->listeners[i].sock);
    ctx->num_listeners = 0;
}

bool set_option_defaults(mg_context* ctx)
{
    for (int i = 0; i < NUM_TABLE_OPTIONS; i++)
        if (kOptions[i].default_value)
            ctx->options[i] = strdup(kOptions[i].default_value);
    for (int i = 0; i < NUM_TABLE_OPTIONS; i++)
        if (kOptions[i].default_value && kOptions[i].setter && !kOptions[i].setter(ctx, kOptions[i].default_value))
            return false;
    return true;
}

void free_options(mg_context* ctx)
{
    for (int i = 0; i < NUM_OPTIONS; i++)
    {
        free(ctx->options[i]);
        ctx->options[i] = nullptr;
    }
}

int mg_set_option(mg_context* ctx, const char* name, const char* value)
{
    int i = name ? option_index(name) : -1;
    if (i < 0)
    {
        cry("%s: No such option: [%s]", "mg_set_option", name ? name : "");
        return -1;
    }
    bool ok = true;
    {
        pthread_mutex_lock(&ctx->opt_mutex[i]);
        if (kOptions[i].setter)
            ok = kOptions[i].setter(ctx, value);
        free(ctx->options[i]);
        ctx->options[i] = value ? strdup(value) : nullptr;
        pthread_mutex_unlock(&ctx->opt_mutex[i]);
    }
    if (!ok)
    {
        cry("%s(%s): failure", "mg_set_option", name);
        return 0;
    }
    return 1;
}

const char* mg_get_option(const mg_context* ctx, const char* name)
{
    int i = name ? option_index(name) : -1;
    return i < 0 ? nullptr : ctx->options[i];
}

int check_acl(mg_context*, const char* list, const sockaddr_in* usa)
{
    const uint32_t remote_ip = ntohl(usa->sin_addr.s_addr);
    char allowed = '-';
    bool bad = false;
    for_each_list_item(list, [&](const char* p, int len) {
        std::string item(p, (size_t)len);
        char flag;
        int a, b, c, d, n = 0, mask = 32;
        if (sscanf(item.c_str(), "%c%d.%d.%d.%d%n", &flag, &a, &b, &c, &d, &n) != 5)
        {
            cry("%s: subnet must be [+|-]x.x.x.x[/x]", "check_acl");
            bad = true;
            return false;
        }
        if (flag != '+' && flag != '-')
        {
            cry("%s: flag must be + or -: [%s]", "check_acl", item.c_str());
            bad = true;
            return false;
        }
        if (a < 0 || a > 255 || b < 0 || b > 255 || c < 0 || c > 255 || d < 0 || d > 255)
        {
            cry("%s: bad ip address: [%s]", "check_acl", item.c_str());
            bad = true;
            return false;
        }
        if (sscanf(item.c_str() + n, "/%d", &mask) == 1 && (mask < 0 || mask > 32))
        {
            cry("%s: bad subnet mask: %d [%s]", "check_acl", mask, item.c_str());
            bad = true;
            return false;
        }
        uint32_t acl_subnet = ((uint32_t)a << 24) | ((uint32_t)b << 16) | ((uint32_t)c << 8) | (uint32_t)d;
        uint32_t acl_mask = mask ? 0xffffffffU << (32 - mask) : 0;
        if (acl_subnet == (remote_ip & acl_mask))
            allowed = flag;
        return true;
    });
    if (bad)
        return -1;
    return allowed == '+' ? 1 : 0;
}

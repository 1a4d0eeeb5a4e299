// Digest authorisation against passwords files, the server's nonces, MD5 helpers and the
// passwords-file editor.
#include <ctype.h>
#include <errno.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "KolderClock.h"
#include "Md5.h"
#include "mongoose_internal.h"
#include "StringUtils.h"

namespace
{
const char* const kHex = StringUtils::kHexDigits;

void bin2str(char* to, const unsigned char* p, size_t len)
{
    for (; len--; p++)
    {
        *to++ = kHex[p[0] >> 4];
        *to++ = kHex[p[0] & 0x0f];
    }
    *to = '\0';
}

// The nonce is the issue time in hex, a dot and a MAC of it under the instance's random key, so
// the server can tell its own recent nonces from made-up, foreign or old ones without keeping
// any state.
std::string nonce_mac(const mg_context* ctx, const std::string& stamp)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    HMAC(EVP_sha256(), ctx->nonce_key, sizeof(ctx->nonce_key), (const unsigned char*)stamp.data(), stamp.size(),
         mac, &mac_len);
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    bin2str(hex, mac, 16);
    return hex;
}

std::string make_nonce(const mg_context* ctx)
{
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%lx", (unsigned long)KolderClock::Now());
    return std::string(stamp) + "." + nonce_mac(ctx, stamp);
}

bool is_valid_nonce(const mg_context* ctx, const char* nonce)
{
    const char* dot = strchr(nonce, '.');
    if (!dot || dot == nonce || dot - nonce > 16)
        return false;
    std::string stamp(nonce, (size_t)(dot - nonce));
    std::string expected = nonce_mac(ctx, stamp);
    if (strlen(dot + 1) != expected.size() || CRYPTO_memcmp(dot + 1, expected.data(), expected.size()) != 0)
        return false;
    char* end = nullptr;
    unsigned long issued = strtoul(stamp.c_str(), &end, 16);
    if (*end != '\0')
        return false;
    long long age = (long long)KolderClock::Now() - (long long)issued;
    return age >= 0 && age <= kNonceLifetimeSeconds;
}

struct ah
{
    char* user = nullptr;
    char* uri = nullptr;
    char* cnonce = nullptr;
    char* response = nullptr;
    char* qop = nullptr;
    char* nc = nullptr;
    char* nonce = nullptr;
};

// Splits the "Authorization" header into ah (pointing into buf). False unless it is Digest.
bool parse_auth_header(const mg_connection* conn, char* buf, size_t buf_size, ah* out)
{
    const char* hdr = mg_get_header(conn, "Authorization");
    if (!hdr || strncasecmp(hdr, "Digest ", 7) != 0)
        return false;
    snprintf(buf, buf_size, "%s", hdr + 7);
    char* s = buf;
    while (isspace((unsigned char)*s))
        s++;
    while (true)
    {
        char* name = skip(&s, "=");
        char* value = skip(&s, ", ");
        if (*value == '"')
        {
            value++;
            size_t n = strlen(value);
            if (n > 0)
                value[n - 1] = '\0';
        }
        if (*value == '\0')
            break;
        if (!strcmp(name, "username"))
            out->user = value;
        else if (!strcmp(name, "cnonce"))
            out->cnonce = value;
        else if (!strcmp(name, "response"))
            out->response = value;
        else if (!strcmp(name, "uri"))
            out->uri = value;
        else if (!strcmp(name, "qop"))
            out->qop = value;
        else if (!strcmp(name, "nc"))
            out->nc = value;
        else if (!strcmp(name, "nonce"))
            out->nonce = value;
    }
    return true;
}

bool check_password(const char* method, const char* ha1, const ah& a)
{
    if (strlen(a.response) != 32)
        return false;
    char ha2[33];
    char expected[33];
    mg_md5(ha2, method, ":", a.uri, nullptr);
    mg_md5(expected, ha1, ":", a.nonce, ":", a.nc, ":", a.cnonce, ":", a.qop, ":", ha2, nullptr);
    return strcasecmp(a.response, expected) == 0;
}

// The Digest test of the request against an open passwords file. The user name becomes the
// request's auth_user (and so reaches the access log) only when the test passes.
bool authorize(mg_connection* conn, FILE* fp)
{
    char buf[MAX_REQUEST_SIZE];
    ah a;
    if (!parse_auth_header(conn, buf, sizeof(buf), &a))
        return false;
    if (!a.user || !a.response)
        return false;
    // Only nonces this instance issued recently, and only for the request they came with.
    if (!a.nonce || !is_valid_nonce(conn->ctx, a.nonce))
        return false;
    if (!a.uri || conn->raw_target != a.uri)
        return false;
    const char* realm = conn->ctx->options[OPT_AUTH_REALM];
    char line[256];
    char f_user[256];
    char f_domain[256];
    char ha1[256];
    while (fgets(line, sizeof(line), fp) != nullptr)
    {
        if (sscanf(line, "%255[^:]:%255[^:]:%255s", f_user, f_domain, ha1) != 3)
            continue;
        if (strcmp(a.user, f_user) != 0 || !realm || strcmp(realm, f_domain) != 0)
            continue;
        if (!check_password(conn->request_info.method, ha1, a))
            return false;
        free(conn->request_info.auth_user);
        conn->request_info.auth_user = strdup(a.user);
        return true;
    }
    return false;
}

FILE* open_passwords_file(mg_context* ctx, const char* uri, const char* path)
{
    FILE* fp = nullptr;
    {
        pthread_mutex_lock(&ctx->opt_mutex[OPT_PROTECT]);
        for_each_list_item(ctx->options[OPT_PROTECT], [&](const char* item, int len) {
            const char* eq = (const char*)memchr(item, '=', (size_t)len);
            if (!eq)
                return true;
            size_t klen = (size_t)(eq - item);
            if (strncmp(uri, item, klen) != 0)
                return true;
            std::string file(eq + 1, (size_t)(item + len - eq - 1));
            fp = fopen(file.c_str(), "re");
            if (!fp)
                cry("%s: cannot open %s: %s", "check_authorization", file.c_str(), strerror(errno));
            return false;  // later items are not tried
        });
        pthread_mutex_unlock(&ctx->opt_mutex[OPT_PROTECT]);
    }
    if (fp)
        return fp;
    const char* gpass = ctx->options[OPT_AUTH_GPASSWD];
    if (gpass)
    {
        fp = fopen(gpass, "re");
        if (!fp)
            cry("fopen(%s): %s", gpass, strerror(errno));
        return fp;
    }
    struct stat st;
    std::string name;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        name = std::string(path) + "/.htpasswd";
    else
    {
        const char* slash = strrchr(path, '/');
        name = std::string(path, slash ? (size_t)(slash - path) : 0) + "/.htpasswd";
    }
    if (name.size() >= MG_PATH_MAX)
        return nullptr;
    return fopen(name.c_str(), "re");
}
}  // namespace

void mg_md5(char* buf, ...)
{
    std::string text;
    va_list ap;
    va_start(ap, buf);
    const char* p;
    while ((p = va_arg(ap, const char*)) != nullptr)
        text += p;
    va_end(ap);
    Md5::HexInto(buf, text.data(), text.size());
}

void mg_md5binary(char* buf, const void* data, int len)
{
    Md5::HexInto(buf, data, len > 0 ? (size_t)len : 0);
}

bool check_authorization(mg_connection* conn, const char* uri, const char* path)
{
    FILE* fp = open_passwords_file(conn->ctx, uri, path);
    if (!fp)
        return true;
    bool ok = authorize(conn, fp);
    fclose(fp);
    return ok;
}

bool is_authorized_for_put(mg_connection* conn)
{
    const char* file = conn->ctx->options[OPT_AUTH_PUT];
    if (!file)
        return false;
    FILE* fp = fopen(file, "re");
    if (!fp)
        return false;
    bool ok = authorize(conn, fp);
    fclose(fp);
    return ok;
}

void send_authorization_request(mg_connection* conn)
{
    conn->request_info.status = 401;
    const char* realm = conn->ctx->options[OPT_AUTH_REALM];
    mg_printf(conn,
              "HTTP/1.1 401 Unauthorized\r\n"
              "WWW-Authenticate: Digest qop=\"auth\", realm=\"%s\", nonce=\"%s\"\r\n\r\n",
              realm ? realm : "", make_nonce(conn->ctx).c_str());
}

int mg_edit_password_file(mg_context* ctx, const char* fname, const char* user, const char* pass)
{
    const char* realm = ctx->options[OPT_AUTH_REALM];
    if (!fname || !user || !pass || !realm)
        return 0;
    // A ":" or a line break would make a line that reads back as another user or realm.
    if (strpbrk(user, ":\r\n") || strpbrk(realm, ":\r\n"))
    {
        cry("%s: bad user or realm", "mg_edit_password_file");
        return 0;
    }
    char tmp[MG_PATH_MAX];
    if (snprintf(tmp, sizeof(tmp), "%s.tmp", fname) >= (int)sizeof(tmp))
        return 0;
    FILE* touch = fopen(fname, "ae");
    if (touch)
        fclose(touch);
    FILE* fp = fopen(fname, "re");
    if (!fp)
    {
        cry("Cannot open %s: %s", fname, strerror(errno));
        return 0;
    }
    FILE* fp2 = fopen(tmp, "we");
    if (!fp2)
    {
        cry("Cannot open %s: %s", tmp, strerror(errno));
        fclose(fp);
        return 0;
    }
    bool found = false;
    char line[512];
    char u[512];
    char d[512];
    char ha1[33];
    while (fgets(line, sizeof(line), fp) != nullptr)
    {
        if (sscanf(line, "%511[^:]:%511[^:]:%*s", u, d) != 2)
            continue;
        if (!strcmp(u, user) && !strcmp(d, realm))
        {
            found = true;
            if (pass[0] != '\0')
            {
                mg_md5(ha1, user, ":", realm, ":", pass, nullptr);
                fprintf(fp2, "%s:%s:%s\n", user, realm, ha1);
            }
        }
        else
            fputs(line, fp2);
    }
    if (!found && pass[0] != '\0')
    {
        mg_md5(ha1, user, ":", realm, ":", pass, nullptr);
        fprintf(fp2, "%s:%s:%s\n", user, realm, ha1);
    }
    fclose(fp);
    // The new file is complete on disk before it replaces the old one.
    bool ok = fflush(fp2) == 0 && fsync(fileno(fp2)) == 0;
    ok = (fclose(fp2) == 0) && ok;
    if (!ok || rename(tmp, fname) != 0)
    {
        cry("Cannot open %s: %s", fname, strerror(errno));
        unlink(tmp);
    }
    return 0;
}

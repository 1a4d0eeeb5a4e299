// The built-in handlers for requests that no registered handler takes: files (ranges, entity tags,
// conditional requests), directory redirects, index files and listings, PUT and DELETE, and the
// administration page. CGI programs and SSI pages are in mongoose_cgi.cpp.
//
// Every path served here is the request's normalised path mapped under "root" (or an alias), and
// it must stay there once links are resolved: a link inside the folder that points out of it is
// refused like a "..".
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "Engine/EngineHooks.h"
#include "KolderClock.h"
#include "StringUtils.h"
#include "mongoose_internal.h"

namespace
{
struct builtin_mime_type
{
    const char* extension;
    const char* mime_type;
};

const builtin_mime_type kMimeTypes[] = {
    {".html", "text/html"},
    {".htm", "text/html"},
    {".shtm", "text/html"},
    {".shtml", "text/html"},
    {".css", "text/css"},
    {".js", "application/x-javascript"},
    {".ico", "image/x-icon"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".torrent", "application/x-bittorrent"},
    {".wav", "audio/x-wav"},
    {".mp3", "audio/x-mp3"},
    {".mid", "audio/mid"},
    {".m3u", "audio/x-mpegurl"},
    {".ram", "audio/x-pn-realaudio"},
    {".ra", "audio/x-pn-realaudio"},
    {".doc", "application/msword"},
    {".exe", "application/octet-stream"},
    {".zip", "application/x-zip-compressed"},
    {".xls", "application/excel"},
    {".tgz", "application/x-tar-gz"},
    {".tar", "application/x-tar"},
    {".gz", "application/x-gunzip"},
    {".arj", "application/x-arj-compressed"},
    {".rar", "application/x-arj-compressed"},
    {".rtf", "application/rtf"},
    {".pdf", "application/pdf"},
    {".swf", "application/x-shockwave-flash"},
    {".mpg", "video/mpeg"},
    {".mpeg", "video/mpeg"},
    {".asf", "video/x-ms-asf"},
    {".avi", "video/x-msvideo"},
    {".bmp", "image/bmp"},
};

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool ends_with_nocase(const char* s, size_t s_len, const char* suffix, size_t suffix_len)
{
    return suffix_len > 0 && suffix_len <= s_len && strncasecmp(s + s_len - suffix_len, suffix, suffix_len) == 0;
}

// The "mime_types" item whose key ends the path wins over the built-in table.
std::string get_mime_type(mg_context* ctx, const std::string& path)
{
    std::string found;
    {
        pthread_mutex_lock(&ctx->opt_mutex[OPT_MIME_TYPES]);
        for_each_list_item(ctx->options[OPT_MIME_TYPES], [&](const char* item, int len) {
            const char* eq = (const char*)memchr(item, '=', (size_t)len);
            if (eq && ends_with_nocase(path.c_str(), path.size(), item, (size_t)(eq - item)))
            {
                found.assign(eq + 1, (size_t)(item + len - eq - 1));
                return false;
            }
            return true;
        });
        pthread_mutex_unlock(&ctx->opt_mutex[OPT_MIME_TYPES]);
    }
    if (!found.empty())
        return found;
    for (const builtin_mime_type& m : kMimeTypes)
        if (ends_with_nocase(path.c_str(), path.size(), m.extension, strlen(m.extension)))
            return m.mime_type;
    return "text/plain";
}

// Reads an If-Modified-Since date in one of its four forms as local time. False when none of the
// forms gives six fields with a known month name.
bool parse_date_string(const char* s, time_t* out)
{
    static const char* const kForms[] = {"%d/%3s/%d %d:%d:%d", "%d %3s %d %d:%d:%d", "%*3s, %d %3s %d %d:%d:%d",
                                         "%d-%3s-%d %d:%d:%d"};
    for (const char* form : kForms)
    {
        int day, year, hour, minute, second;
        char month[4];
        if (sscanf(s, form, &day, month, &year, &hour, &minute, &second) != 6)
            continue;
        int mon = -1;
        for (int i = 0; i < 12; i++)
            if (strcmp(month, kMonths[i]) == 0)
                mon = i;
        if (mon < 0)
            return false;
        time_t now = KolderClock::Now();
        tm cur;
        localtime_r(&now, &cur);
        tm t{};
        t.tm_mday = day;
        t.tm_mon = mon;
        t.tm_year = year > 1900 ? year - 1900 : year < 70 ? year + 100 : year;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = cur.tm_isdst;
        *out = mktime(&t);
        return true;
    }
    return false;
}

std::string format_time(const char* fmt, time_t t)
{
    tm lt;
    localtime_r(&t, &lt);
    char buf[64];
    size_t n = strftime(buf, sizeof(buf), fmt, &lt);
    return std::string(buf, n);
}

void send_file(mg_connection* conn, const std::string& path, const struct stat& st)
{
    mg_request_info& ri = conn->request_info;
    const std::string mime = get_mime_type(conn->ctx, path);
    FILE* fp = fopen(path.c_str(), "rbe");
    if (!fp)
    {
        send_error(conn, 500, "Internal Server Error", "fopen(%s): %s", path.c_str(), strerror(errno));
        return;
    }
    const unsigned long long size = (unsigned long long)st.st_size;
    unsigned long long first = 0;
    unsigned long long last = 0;
    unsigned long long length = size;
    int status = 200;
    const char* reason = "OK";
    char range_line[128] = "";
    // Only "bytes=N-" and "bytes=N-M" are read; anything else (a suffix range "bytes=-N" among
    // them) is ignored and the whole file sent.
    const char* range = mg_get_header(conn, "Range");
    int n = 0;
    if (range && strncmp(range, "bytes=", 6) == 0 && isdigit((unsigned char)range[6]))
        n = sscanf(range, "bytes=%llu-%llu", &first, &last);
    if (n > 0)
    {
        // A range that starts at or beyond the end, or ends before it starts, selects nothing.
        if (first >= size || (n == 2 && last < first))
        {
            fclose(fp);
            ri.status = 416;
            mg_printf(conn,
                      "HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */%llu\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n\r\n",
                      size);
            return;
        }
        if (n == 2 && last >= size)
            last = size - 1;
        length = n == 2 ? last - first + 1 : size - first;
        status = 206;
        reason = "Partial Content";
        fseeko(fp, (off_t)first, SEEK_SET);
        snprintf(range_line, sizeof(range_line), "Content-Range: bytes %llu-%llu/%llu\r\n", first,
                 first + length - 1, size);
    }
    const char* kDateForm = "%a, %d %b %Y %H:%M:%S %Z";
    const std::string date = format_time(kDateForm, KolderClock::Now());
    const std::string modified = format_time(kDateForm, st.st_mtime);
    char etag[64];
    snprintf(etag, sizeof(etag), "%lx.%lx", (unsigned long)st.st_mtime, (unsigned long)st.st_size);
    ri.status = status;
    mg_printf(conn,
              "HTTP/1.1 %d %s\r\nDate: %s\r\nLast-Modified: %s\r\nEtag: \"%s\"\r\nContent-Type: %.*s\r\n"
              "Content-Length: %llu\r\nConnection: close\r\nAccept-Ranges: bytes\r\n%s\r\n",
              status, reason, date.c_str(), modified.c_str(), etag, (int)mime.size(), mime.data(), length,
              range_line);
    if (strcmp(ri.method, "HEAD") != 0)
    {
        char buf[MG_BUF_LEN];
        while (length > 0)
        {
            size_t want = (size_t)std::min<unsigned long long>(sizeof(buf), length);
            size_t got = fread(buf, 1, want, fp);
            if (got == 0)
                break;
            int sent = mg_write(conn, buf, (int)got);
            if (sent > 0)
                conn->bytes_sent += (unsigned long long)sent;
            if (sent != (int)got)
                break;
            length -= got;
        }
    }
    fclose(fp);
}

// ---------------------------------------------------------------------------------------------
// Directory listing

struct de
{
    std::string name;
    bool is_dir;
    long long size;
    time_t mtime;
};

// Every byte but letters, digits, "-._~/" becomes "%hh", so a name cannot end the link's quotes
// or be read as a query.
std::string url_encode(const std::string& s)
{
    return StringUtils::URLEncode(s, "-._~/");
}

std::string size_text(const de& e)
{
    char buf[64];
    if (e.is_dir)
        return "[DIRECTORY]";
    if (e.size < 1024)
        snprintf(buf, sizeof(buf), "%lu", (unsigned long)e.size);
    else if (e.size < 1024 * 1024)
        snprintf(buf, sizeof(buf), "%.1fk", (double)e.size / 1024.0);
    else if (e.size < 1024 * 1024 * 1024)
        snprintf(buf, sizeof(buf), "%.1fM", (double)e.size / 1048576.0);
    else
        snprintf(buf, sizeof(buf), "%.1fG", (double)e.size / 1073741824.0);
    return buf;
}

void send_directory(mg_connection* conn, const std::string& dir)
{
    mg_request_info& ri = conn->request_info;
    DIR* dirp = opendir(dir.c_str());
    if (!dirp)
    {
        send_error(conn, 500, "Cannot open directory", "Error: opendir(%s): %s", dir.c_str(), strerror(errno));
        return;
    }
    // The entries are read before the answer starts, so running out of memory can still be
    // answered with an error.
    std::vector<de> entries;
    bool out_of_memory = false;
    try
    {
        while (dirent* dp = readdir(dirp))
        {
            if (!strcmp(dp->d_name, ".") || !strcmp(dp->d_name, "..") || !strcmp(dp->d_name, ".htpasswd"))
                continue;
            std::string full = dir + "/" + dp->d_name;
            struct stat st;
            de e{dp->d_name, false, 0, 0};
            if (stat(full.c_str(), &st) == 0)
            {
                e.is_dir = S_ISDIR(st.st_mode);
                e.size = (long long)st.st_size;
                e.mtime = st.st_mtime;
            }
            entries.push_back(std::move(e));
        }
    }
    catch (const std::bad_alloc&)
    {
        out_of_memory = true;
    }
    closedir(dirp);
    if (out_of_memory)
    {
        entries.clear();
        entries.shrink_to_fit();
        send_error(conn, 500, "Cannot open directory", "%s", "Error: cannot allocate memory");
        g_szNeedReload = "Mongoose cannot allocate memory";
        return;
    }

    const char* query = ri.query && ri.query[0] ? ri.query : "na";
    const char sort_key = query[0];
    const bool descending = query[1] == 'd';
    const char letter = descending ? 'a' : 'd';
    std::sort(entries.begin(), entries.end(), [&](const de& a, const de& b) {
        if (a.is_dir != b.is_dir)
            return a.is_dir;
        const de& x = descending ? b : a;
        const de& y = descending ? a : b;
        if (sort_key == 'n')
            return x.name < y.name;
        if (sort_key == 's')
            return x.size < y.size;
        if (sort_key == 'd')
            return x.mtime < y.mtime;
        return false;
    });

    ri.status = 200;
    write_counted(conn, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n");
    const std::string uri_text = StringUtils::HtmlEscape(ri.uri);
    const std::string uri_link = StringUtils::HtmlEscape(url_encode(ri.uri));
    char sorts[512];
    snprintf(sorts, sizeof(sorts),
             "<pre><table cellpadding=\"0\"><tr><th><a href=\"?n%c\">Name</a></th><th><a href=\"?d%c\">Modified</a></th>"
             "<th><a href=\"?s%c\">Size</a></th></tr><tr><td colspan=\"3\"><hr></td></tr>",
             letter, letter, letter);
    std::string page = "<html><head><title>Index of " + uri_text +
                       "</title><style>th {text-align: left;}</style></head><body><h1>Index of " + uri_text + "</h1>" +
                       sorts;
    page += "<tr><td><a href=\"" + uri_link + "..\">Parent directory</a></td><td>&nbsp;-</td><td>&nbsp;&nbsp;-</td></tr>\n";
    write_counted(conn, page);
    for (const de& e : entries)
    {
        std::string row = "<tr><td><a href=\"" + uri_link + StringUtils::HtmlEscape(url_encode(e.name)) + "\">" +
                          StringUtils::HtmlEscape(e.name) + (e.is_dir ? "/" : "") + "</a></td><td>&nbsp;" +
                          format_time("%d-%b-%Y %H:%M", e.mtime) + "</td><td>&nbsp;&nbsp;" + size_text(e) +
                          "</td></tr>\n";
        write_counted(conn, row);
    }
    write_counted(conn, "</table></body></html>");
}

// ---------------------------------------------------------------------------------------------
// PUT and DELETE

// Creates the directories of path; -1 on failure, 1 when a file name follows the last "/", 0 when
// the path ends with "/".
int put_dir(const char* path)
{
    const size_t len = strlen(path);
    for (size_t i = 2; i < len; i++)
    {
        if (path[i] != '/')
            continue;
        std::string dir(path, std::min<size_t>(i, MG_PATH_MAX - 2));
        struct stat st;
        if (stat(dir.c_str(), &st) == -1 && mkdir(dir.c_str(), 0755) != 0)
            return -1;
    }
    return len > 0 && path[len - 1] == '/' ? 0 : 1;
}

std::atomic<unsigned> g_putCounter{0};

void put_file(mg_connection* conn, const std::string& path)
{
    mg_context* ctx = conn->ctx;
    struct stat st;
    const int status = stat(path.c_str(), &st) == 0 ? 200 : 201;
    if (mg_get_header(conn, "Range"))
    {
        send_error(conn, 501, "Not Implemented", "%s", "Range support for PUT requests is not implemented");
        return;
    }
    // An upload never becomes a program or a page that the server itself runs.
    if (ends_with_listed_suffix(path.c_str(), get_option_copy(ctx, OPT_CGI_EXTENSIONS)) ||
        ends_with_listed_suffix(path.c_str(), get_option_copy(ctx, OPT_SSI_EXTENSIONS)))
    {
        send_error(conn, 403, "Forbidden", "%s", "Access Forbidden");
        return;
    }
    const int rc = put_dir(path.c_str());
    if (rc == -1)
    {
        send_error(conn, 500, "Internal Server Error", "put_dir(%s): %s", path.c_str(), strerror(errno));
        return;
    }
    if (rc == 0)
    {
        conn->request_info.status = status;
        mg_printf(conn, "HTTP/1.1 %d OK\r\n\r\n", status);
        return;
    }
    // The body goes to a new file beside the target that replaces it only once complete and on
    // disk, so a cut-off upload never leaves a half-written file under the target's name.
    char tmp[MG_PATH_MAX];
    int fd = -1;
    if (snprintf(tmp, sizeof(tmp), "%s.put%d.%u", path.c_str(), (int)getpid(), g_putCounter++) < (int)sizeof(tmp))
        fd = open(tmp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    FILE* fp = fd >= 0 ? fdopen(fd, "wb+") : nullptr;
    if (!fp)
    {
        int err = errno;
        if (fd >= 0)
        {
            close(fd);
            unlink(tmp);
        }
        send_error(conn, 500, "Internal Server Error", "fopen(%s): %s", path.c_str(), strerror(err));
        return;
    }
    if (!handle_request_body(conn, fp))
    {
        fclose(fp);
        unlink(tmp);
        return;
    }
    bool ok = fflush(fp) == 0 && fsync(fileno(fp)) == 0;
    ok = fclose(fp) == 0 && ok;
    if (!ok || rename(tmp, path.c_str()) != 0)
    {
        int err = errno;
        unlink(tmp);
        send_error(conn, 500, "Internal Server Error", "fopen(%s): %s", path.c_str(), strerror(err));
        return;
    }
    conn->request_info.status = status;
    mg_printf(conn, "HTTP/1.1 %d OK\r\n\r\n", status);
}

bool is_true_text(const std::string& s)
{
    return !strcasecmp(s.c_str(), "1") || !strcasecmp(s.c_str(), "yes") || !strcasecmp(s.c_str(), "true") ||
           !strcasecmp(s.c_str(), "ja");
}
}  // namespace

std::string get_option_copy(mg_context* ctx, int index)
{
    pthread_mutex_lock(&ctx->opt_mutex[index]);
    std::string s = ctx->options[index] ? ctx->options[index] : "";
    pthread_mutex_unlock(&ctx->opt_mutex[index]);
    return s;
}

bool ends_with_listed_suffix(const char* path, const std::string& list)
{
    const size_t path_len = strlen(path);
    return !for_each_list_item(list.c_str(), [&](const char* item, int len) {
        return !ends_with_nocase(path, path_len, item, (size_t)len);
    });
}

bool path_inside(const std::string& base, const std::string& path)
{
    char real_base[PATH_MAX];
    if (!realpath(base.c_str(), real_base))
        return false;
    std::string probe = path;
    char real[PATH_MAX];
    while (!realpath(probe.c_str(), real))
    {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return false;
        probe.resize(slash);
    }
    const size_t base_len = strlen(real_base);
    if (strncmp(real, real_base, base_len) != 0)
        return false;
    return real[base_len] == '\0' || real[base_len] == '/' || (base_len == 1 && real_base[0] == '/');
}

void handle_builtin_request(mg_connection* conn, const char* mapped)
{
    mg_context* ctx = conn->ctx;
    mg_request_info& ri = conn->request_info;
    std::string path = mapped;
    std::string base;
    map_uri_to_path(ctx, ri.uri, &base);

    if (strstr(path.c_str(), ".htpasswd") || !path_inside(base, path))
    {
        send_error(conn, 403, "Forbidden", "%s", "Access Forbidden");
        return;
    }
    const bool is_put = !strcmp(ri.method, "PUT");
    if (is_put || !strcmp(ri.method, "DELETE"))
    {
        if (!is_authorized_for_put(conn))
        {
            send_authorization_request(conn);
            return;
        }
        if (is_put)
            put_file(conn, path);
        else if (remove(path.c_str()) != 0)
            send_error(conn, 500, "Internal Server Error", "remove(%s): %s", path.c_str(), strerror(errno));
        else
            send_error(conn, 200, "OK", "%s", "");
        return;
    }

    struct stat st;
    if (stat(path.c_str(), &st) != 0)
    {
        send_error(conn, 404, "Not Found", "%s", "File not found");
        return;
    }
    if (S_ISDIR(st.st_mode))
    {
        const size_t uri_len = strlen(ri.uri);
        if (uri_len == 0 || ri.uri[uri_len - 1] != '/')
        {
            ri.status = 301;
            mg_printf(conn, "HTTP/1.1 301 Moved Permanently\r\nLocation: %s/\r\n\r\n", ri.uri);
            return;
        }
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        path += '/';
        std::string index;
        {
            pthread_mutex_lock(&ctx->opt_mutex[OPT_INDEX_FILES]);
            for_each_list_item(ctx->options[OPT_INDEX_FILES], [&](const char* item, int len) {
                if (path.size() + (size_t)len > MG_PATH_MAX - 1)
                    return true;
                std::string candidate = path + std::string(item, (size_t)len);
                struct stat ist;
                if (stat(candidate.c_str(), &ist) == 0)
                {
                    index = candidate;
                    st = ist;
                    return false;
                }
                return true;
            });
            pthread_mutex_unlock(&ctx->opt_mutex[OPT_INDEX_FILES]);
        }
        if (index.empty())
        {
            if (is_true_text(get_option_copy(ctx, OPT_DIR_LIST)))
                send_directory(conn, path.substr(0, path.size() - 1));
            else
                send_error(conn, 403, "Directory Listing Denied", "%s", "Directory listing denied");
            return;
        }
        if (!path_inside(base, index))
        {
            send_error(conn, 403, "Forbidden", "%s", "Access Forbidden");
            return;
        }
        path = index;
    }

    if (ends_with_listed_suffix(path.c_str(), get_option_copy(ctx, OPT_CGI_EXTENSIONS)))
    {
        if (!strcmp(ri.method, "GET") || !strcmp(ri.method, "POST"))
            send_cgi(conn, path);
        else
            send_error(conn, 501, "Not Implemented", "Method %s is not implemented", ri.method);
        return;
    }
    if (ends_with_listed_suffix(path.c_str(), get_option_copy(ctx, OPT_SSI_EXTENSIONS)))
    {
        FILE* fp = fopen(path.c_str(), "rbe");
        if (!fp)
        {
            send_error(conn, 500, "Internal Server Error", "fopen(%s): %s", path.c_str(), strerror(errno));
            return;
        }
        ri.status = 200;
        mg_printf(conn, "%s", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
        send_ssi_file(conn, path, fp, 0, base);
        fclose(fp);
        return;
    }
    const char* ims = mg_get_header(conn, "If-Modified-Since");
    time_t since;
    if (ims && parse_date_string(ims, &since) && since > st.st_mtime)
    {
        send_error(conn, 304, "Not Modified", "%s", "");
        return;
    }
    send_file(conn, path, st);
}

// ---------------------------------------------------------------------------------------------
// Administration page

void admin_page(mg_connection* conn, const mg_request_info* ri, void* user_data)
{
    mg_context* ctx = conn->ctx;
    std::string saved;
    if (!strcmp(ri->method, "POST"))
    {
        // Options decide what the server runs and who may connect: they are saved only for a
        // client that passed the Digest test of a passwords file governing this page.
        if (!ri->auth_user)
        {
            send_error(conn, 403, "Forbidden", "%s", "Access Forbidden");
            return;
        }
        char* name = mg_get_var(conn, "o");
        char* value = mg_get_var(conn, "v");
        int rc = mg_set_option(ctx, name, value);
        if (rc == -1)
            saved = "<p style=\"background: red\">Error setting option \"" + StringUtils::HtmlEscape(name ? name : "(null)") +
                    "\"</p>";
        else
            saved = "<p style=\"color: green\">Saved: " + StringUtils::HtmlEscape(name ? name : "") + "=" +
                    StringUtils::HtmlEscape(value ? value : "NULL") + "</p>";
        mg_release_var(name);
        mg_release_var(value);
    }
    conn->request_info.status = 200;
    std::string page = std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body><h1>Mongoose v. ") +
                       mg_version() + "</h1>" + saved +
                       "<table border=\"1\"<tr><th>Option</th><th>Description</th><th colspan=2>Value</th></tr>";
    const char* description = nullptr;
    for (int i = 0; const char* name = option_name(i, &description); i++)
    {
        page += "<form method=post><tr><td>" + StringUtils::HtmlEscape(name) + "</td><td>" + StringUtils::HtmlEscape(description) +
                "</td><input type=hidden name=o value='" + StringUtils::HtmlEscape(name) +
                "'><td><input type=text name=v value='" + StringUtils::HtmlEscape(get_option_copy(ctx, i)) +
                "'></td><td><input type=submit value=save></td></form></tr>";
    }
    page += "</table></body></html>";
    write_counted(conn, page);
}

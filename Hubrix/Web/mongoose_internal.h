// The web server's own state and the helpers its source files share. Not for other folders.
#ifndef HUBRIX_WEB_MONGOOSE_INTERNAL_H
#define HUBRIX_WEB_MONGOOSE_INTERNAL_H

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "mongoose.h"

#define MAX_CALLBACKS 20
#define MAX_REQUEST_SIZE 8192
#define MAX_LISTENING_SOCKETS 10
#define MAX_QUEUED_SOCKETS 20
#define NUM_OPTIONS 32
#define MG_BUF_LEN 4096
#define MG_PATH_MAX 4096

// Every connection gets these send and receive time-outs once a worker holds it.
constexpr int kSocketTimeoutSeconds = 30;
// The master thread collects every plain connection's request head without blocking; a head must
// be complete within "head_timeout" seconds of the accept, so a client that sends nothing, or a
// byte now and then, never holds a worker, and a worker only ever holds a complete head. At most
// "max_pending_heads" connections may still be sending their head: beyond that the oldest is
// dropped. Each holds at most its head (8192 bytes), so these are bounded in memory too.
constexpr int kDefaultHeadSeconds = 10;
constexpr int kDefaultMaxPendingHeads = 500;
// A body read into memory must be complete within "body_timeout" seconds of its first read, so a
// client that trickles its body cannot keep a worker for ever.
constexpr int kDefaultBodySeconds = 60;
// Default cap on a request body read into memory or a file ("max_body_size").
constexpr long long kDefaultMaxBodySize = 8LL * 1024 * 1024;
// Bodies read into memory at once share this many bytes ("body_budget"): a request whose body
// would exceed it is answered 503 at once, so many large bodies cannot exhaust the memory.
constexpr long long kDefaultBodyBudget = 16LL * 1024 * 1024;
// Workers parked in a long poll (mg_park) do not count against "max_threads"; at most this many
// are parked at once ("max_parked").
constexpr int kDefaultMaxParked = 1000;
// How long a Digest nonce issued by the server stays acceptable.
constexpr time_t kNonceLifetimeSeconds = 300;

// Option indexes, in table order.
enum
{
    OPT_ROOT,
    OPT_INDEX_FILES,
    OPT_SSL_CERTIFICATE,
    OPT_PORTS,
    OPT_DIR_LIST,
    OPT_PROTECT,
    OPT_CGI_EXTENSIONS,
    OPT_CGI_INTERPRETER,
    OPT_CGI_ENV,
    OPT_SSI_EXTENSIONS,
    OPT_AUTH_REALM,
    OPT_AUTH_GPASSWD,
    OPT_AUTH_PUT,
    OPT_UID,
    OPT_ACCESS_LOG,
    OPT_ERROR_LOG,
    OPT_ALIASES,
    OPT_ADMIN_URI,
    OPT_ACL,
    OPT_MAX_THREADS,
    OPT_IDLE_TIME,
    OPT_MIME_TYPES,
    OPT_MAX_BODY_SIZE,
    OPT_HEAD_TIMEOUT,
    OPT_MAX_PENDING_HEADS,
    OPT_BODY_TIMEOUT,
    OPT_BODY_BUDGET,
    OPT_MAX_PARKED,
    NUM_TABLE_OPTIONS
};
static_assert(NUM_TABLE_OPTIONS <= NUM_OPTIONS, "option table too long");

struct mg_socket
{
    int sock;
    struct sockaddr_in lsa;  // local address
    socklen_t lsa_len;
    struct sockaddr_in rsa;  // remote address
    bool is_ssl;
    uint64_t accepted_ms;    // KolderClock milliseconds at the accept; the head deadline counts from it
    std::string head;        // the bytes the master thread read: a complete head (plain sockets)
};

enum mg_callback_kind
{
    MG_URI_CALLBACK,
    MG_AUTH_CALLBACK,
    MG_ERROR_CALLBACK
};

struct mg_callback_reg
{
    char* uri_regex;  // owned; null for error registrations
    mg_callback_t func;
    mg_callback_kind kind;
    int status_code;  // -1 for URI and authorisation registrations
    void* user_data;
};

struct mg_context
{
    std::atomic<int> stop_state;  // 0 running, 1 stop requested, 2 master thread cleaned up
    SSL_CTX* ssl_ctx;
    FILE* access_log;
    FILE* error_log;  // stderr until "error_log" opens a file

    struct mg_socket listeners[MAX_LISTENING_SOCKETS];
    int num_listeners;

    struct mg_callback_reg callbacks[MAX_CALLBACKS];
    int num_callbacks;

    char* options[NUM_OPTIONS];
    pthread_mutex_t opt_mutex[NUM_OPTIONS];

    int max_threads;
    int num_threads;
    int idle_workers;
    int num_parked;             // workers parked in a long poll; not counted against max_threads
    int starting_workers;       // started, not yet waiting for a socket: each takes one soon
    // Workers that have ended and wait to be joined. A worker's thread is joined, not detached, so
    // that what the thread still holds as it ends (the crypto library's per-thread state among it)
    // is given back before the server counts as stopped.
    std::vector<pthread_t> ended_workers;
    pthread_mutex_t thr_mutex;  // the four counts, the queue, active_socks and handed_heads
    pthread_cond_t thr_cond;    // a worker ended
    pthread_mutex_t bind_mutex; // the registrations

    struct mg_socket queue[MAX_QUEUED_SOCKETS];
    int sq_head;
    int sq_tail;
    pthread_cond_t empty_cond;  // a socket was queued
    pthread_cond_t full_cond;   // a socket was taken

    mg_spcb_t ssl_password_callback;
    mg_callback_t log_callback;

    // Not part of the board's layout; what the bounded stop and the Digest nonces need.
    pthread_t master_thread;
    bool master_started;
    int wake_pipe[2];                 // wakes the master thread at a stop
    std::set<int> active_socks;       // sockets workers are serving, shut down at a stop
    std::vector<mg_socket> handed_heads;  // accepted by workers, heads still coming: for the master
    unsigned char nonce_key[32];      // random per instance: nonces of other runs fail
    std::atomic<long long> max_body_size;
    std::atomic<int> head_timeout;        // seconds
    std::atomic<int> max_pending_heads;
    std::atomic<int> body_timeout;        // seconds
    std::atomic<long long> body_budget;   // bytes
    std::atomic<long long> body_in_flight;// bytes of bodies being read into memory
    std::atomic<int> max_parked;
};

// One worker's connection; request_info first, so both share one address.
struct mg_connection
{
    struct mg_request_info request_info;
    struct mg_context* ctx;
    SSL* ssl;
    struct mg_socket client;
    time_t start_time;
    bool owns_body;
    bool authorized;
    unsigned long long bytes_sent;
    long long body_reserved;  // bytes of the body budget this request holds
    bool parked;              // parked in a long poll (mg_park)
    std::string raw_target;  // request target as sent (for the Digest "uri" check)
    char buf[MAX_REQUEST_SIZE];
};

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

// Formats a message (at most 4096 bytes) and hands it to the engine log.
void cry(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Formats a level-10 diagnostic line and hands it to GlobalLog with the thread id; formats nothing
// when level 10 is not written.
void diag(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Sends the error answer (or calls a matching error handler).
void send_error(struct mg_connection* conn, int status, const char* reason, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// True when the whole uri matches the pattern ("*" any run of characters).
bool match_regex(const char* uri, const char* regex);

// The calling thread's kernel thread id (mongoose.cpp).
int thread_id();
// Gives the socket iSeconds as its send and receive time-outs (mongoose.cpp).
void set_timeouts(int sock, int iSeconds);
// Writes the address ip (host byte order) as "a.b.c.d" into buf (mongoose.cpp).
void dotted(char* buf, size_t len, uint32_t ip);

// Calls fn(item, item_len) for every item of a comma-separated list, stopping at the first empty
// item (so an empty list has none); returns false as soon as fn does.
template <typename Fn>
bool for_each_list_item(const char* list, Fn fn)
{
    if (!list)
        return true;
    const char* p = list;
    while (*p && *p != ',')
    {
        const char* end = p + strcspn(p, ",");
        if (!fn(p, (int)(end - p)))
            return false;
        if (!*end)
            break;
        p = end + 1;
    }
    return true;
}

// Options (mongoose_options.cpp).
bool set_option_defaults(struct mg_context* ctx);
void free_options(struct mg_context* ctx);
void close_listening_sockets(struct mg_context* ctx);
// Name and description of the option at table index i; null past the end.
const char* option_name(int i, const char** description);
// 1 allowed, 0 refused, -1 the list does not parse.
int check_acl(struct mg_context* ctx, const char* list, const struct sockaddr_in* usa);

// Authorisation (mongoose_auth.cpp).
// True when the request may go on: no passwords file governs uri/path, or its Digest test passed.
bool check_authorization(struct mg_connection* conn, const char* uri, const char* path);
void send_authorization_request(struct mg_connection* conn);
bool is_authorized_for_put(struct mg_connection* conn);
void mg_md5(char* buf, ...);  // texts ended by a null

// Built-in handlers for requests no handler takes (mongoose_builtin.cpp).
void handle_builtin_request(struct mg_connection* conn, const char* path);
void admin_page(struct mg_connection* conn, const struct mg_request_info* ri, void* user_data);

// Built-in handlers (mongoose_builtin.cpp, mongoose_cgi.cpp).
// A copy of an option's text taken under its lock; empty when unset.
std::string get_option_copy(struct mg_context* ctx, int index);
// True when path ends in one of the comma-separated suffixes of list, ignoring case.
bool ends_with_listed_suffix(const char* path, const std::string& list);
// True when path, with every link resolved, lies inside base; a path that does not exist yet is
// judged by its deepest existing ancestor.
bool path_inside(const std::string& base, const std::string& path);
// Runs the CGI program at path and relays its answer.
void send_cgi(struct mg_connection* conn, const std::string& path);
// Writes the SSI page open in fp (its name path) with its directives carried out; base is the
// directory the request's path was mapped under, which includes stay inside.
void send_ssi_file(struct mg_connection* conn, const std::string& path, FILE* fp, int depth, const std::string& base);

// Reads the request body into memory or, with fp, into that file; sends the error answer and
// returns false on failure.
bool handle_request_body(struct mg_connection* conn, FILE* fp);

// One connection of a worker (mongoose_request.cpp): reads the head from conn->client.sock, parses
// it, checks the authorisation and answers through the handlers; then the request's allocations
// are released and the record cleared. The caller owns the socket. The fuzz target of the request
// head drives the two directly over a socket pair.
void process_new_connection(struct mg_connection* conn);
void reset_per_request_attributes(struct mg_connection* conn);

// Length of a head including its blank line; 0 while incomplete, -1 when invalid
// (mongoose_request.cpp).
int get_request_len(const char* buf, int len);

// Root followed by the uri, or the directory of the first alias whose prefix the uri has; with
// base, also that root or alias directory, which the mapped path must stay inside
// (mongoose_request.cpp).
std::string map_uri_to_path(struct mg_context* ctx, const char* uri, std::string* base = nullptr);

// Registers a callback (mongoose.cpp).
void register_callback(struct mg_context* ctx, const char* uri_regex, int status_code, mg_callback_t func,
                       mg_callback_kind kind, void* user_data);

// First registration of a kind matching the uri (or, for errors, the status), copied out
// (mongoose.cpp).
bool find_callback(struct mg_context* ctx, mg_callback_kind kind, const char* uri, int status,
                   struct mg_callback_reg* out);

// Reads from the connection (TLS or plain); result as read(2).
int pull(struct mg_connection* conn, char* buf, int len);

// Returns the word at *buf up to the first delimiter, which becomes a terminator with the run of
// delimiters after it; *buf moves past them (mongoose_request.cpp; the Digest header's parse too).
char* skip(char** buf, const char* delimiters);

// Answers (mongoose_reply.cpp).
// Writes the request's line to the access log, when one is open.
void log_access(struct mg_connection* conn);
// Writes to the connection and adds what was sent to conn->bytes_sent; true when all of it was.
bool write_counted(struct mg_connection* conn, const char* buf, int len);
inline bool write_counted(struct mg_connection* conn, const std::string& s)
{
    return write_counted(conn, s.data(), (int)s.size());
}

// Threads and connections (mongoose_connections.cpp).
// Starts func(arg) on a thread of its own (detached, or its id in *out); false, with errno, when
// it cannot.
bool start_thread(void* (*func)(void*), void* arg, pthread_t* out, bool detached);
// The master thread: accepts connections, collects their request heads and queues them for the
// workers until a stop; then master_cleanup.
void* master_thread(void* arg);
// Closes the pending connections, the listeners and the queue, ends the workers and releases what
// the instance holds but its locks.
void master_cleanup(struct mg_context* ctx, std::deque<mg_socket>& pending);

#endif

// mongoose: the engine's embedded multi-threaded HTTP/1.x server.
//
// One instance (mg_context) listens on the ports of its "ports" option; a master thread accepts,
// applies the "acl" address list and queues each connection; workers, started on demand up to
// "max_threads" and ended when idle, read one request per connection, apply the Digest check
// against passwords files and hand the request to the first registered handler whose pattern
// matches. A handler writes the whole HTTP answer itself (status line included) with mg_write and
// mg_printf. The connection is closed after every answer: there is no keep-alive.
//
// What a client can hold is bounded: the master thread collects each head without blocking, so a
// worker only ever gets a complete head; the head must fit 8192 bytes and arrive within
// "head_timeout" seconds, and at most "max_pending_heads" connections may still be sending theirs.
// A body larger than "max_body_size" is refused (413); bodies read into memory share
// "body_budget" bytes (beyond it 503) and must arrive within "body_timeout" seconds. Only POST and
// PUT have a body. Workers parked in a long poll (mg_park) do not count against "max_threads".
#ifndef HUBRIX_WEB_MONGOOSE_H
#define HUBRIX_WEB_MONGOOSE_H

#include <stdarg.h>
#include <stdint.h>

struct mg_context;
struct mg_connection;

// One parsed request. Every text except auth_user and a server-owned body points into the
// worker's request buffer and is valid only until the handler returns.
struct mg_request_info
{
    char* method;        // "GET", "POST", "HEAD", "PUT" or "DELETE"
    char* uri;           // path, URL-decoded and normalised, without the query
    char* query;         // text after the first "?", not decoded; null without "?"
    char* post_data;     // body bytes received so far, or the whole body once read; not terminated
    char* auth_user;     // user of an accepted Digest header, or null
    uint32_t client_ip;  // client IPv4 address, host order
    int client_port;
    int post_data_len;
    int version_major;
    int version_minor;
    int status;          // status of the answer when the server set one, else 0
    int header_count;    // 0..64
    struct mg_header
    {
        char* name;
        char* value;
    } headers[64];
};

// Handler: (connection, its request record, the user data given at registration).
typedef void (*mg_callback_t)(struct mg_connection*, const struct mg_request_info*, void* user_data);

// TLS key pass-phrase hook, called by the TLS library when a certificate's key is loaded.
typedef int (*mg_spcb_t)(char* buf, int size, int rwflag, void* user_data);

// Starts a running instance with every option at its default and no listening port. Returns null
// when it cannot be allocated. The caller releases it with mg_stop.
struct mg_context* mg_start();

// Stops the instance: closes its ports, ends its master thread and waits for every worker it
// started (a worker inside a handler is waited for until the handler returns), then releases it.
void mg_stop(struct mg_context* ctx);

// Sets a named option (exact name). Returns 1 when set, 0 when the option's setter failed (the
// text is stored all the same), -1 for an unknown name.
int mg_set_option(struct mg_context* ctx, const char* name, const char* value);

// The stored text of a named option, or null (unset or unknown name). Valid until it is set again.
const char* mg_get_option(const struct mg_context* ctx, const char* name);

// Registers a URI handler for a pattern ("*" matches any run of characters); a null handler
// removes the first URI registration of that pattern. At most 19 registrations in all.
void mg_set_uri_callback(struct mg_context* ctx, const char* uri_regex, mg_callback_t func, void* user_data);

// Registers a handler for error answers of one status (0: every status).
void mg_set_error_callback(struct mg_context* ctx, int error_code, mg_callback_t func, void* user_data);

// Registers an authorisation handler for a pattern; the request goes on only when the handler
// calls mg_set_authorized. A null handler removes the first such registration of the pattern.
void mg_set_auth_callback(struct mg_context* ctx, const char* uri_regex, mg_callback_t func, void* user_data);

// Stores a log hook (null: the built-in one). No path of the server calls it.
void mg_set_log_callback(struct mg_context* ctx, mg_callback_t func);

// Stores the TLS key pass-phrase hook used when "ssl_cert" is set afterwards.
void mg_set_key_password_hook(struct mg_context* ctx, mg_spcb_t func);

// Marks the connection authorised (for authorisation handlers).
void mg_set_authorized(struct mg_connection* conn);

// Writes all len bytes; returns the number written, fewer when the peer failed.
int mg_write(struct mg_connection* conn, const void* buf, int len);

// Writes the head's headLen bytes, then the body's bodyLen bytes, as one write where the
// connection allows (a separate small first write would wait for the client's acknowledgement),
// without joining them into one buffer first. Returns the number of bytes written of the two
// together; fewer when the peer failed.
int mg_write2(struct mg_connection* conn, const void* head, int headLen, const void* body, int bodyLen);

// Formats into an 8192-byte buffer (longer output is cut and reported) and writes it with
// mg_write. Returns the number of bytes written; 0 on a format error.
int mg_printf(struct mg_connection* conn, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// mg_printf with its arguments already taken.
int mg_vprintf(struct mg_connection* conn, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

// Limits how long one write to the connection may block without progress to iSeconds (1 or more),
// for handlers that write for a long time (a live stream) and must notice a client that stopped
// reading. Returns 0 when set, -1 otherwise.
int mg_set_write_timeout(struct mg_connection* conn, int iSeconds);

// The value of the first header whose name matches ignoring case, or null.
const char* mg_get_header(const struct mg_connection* conn, const char* name);

// The decoded value of a form variable from the query or the body (the query wins), newly
// allocated, or null. Release it with mg_release_var.
char* mg_get_var(const struct mg_connection* conn, const char* name);
void mg_release_var(char* var);

// A handler about to wait a long time for something other than its client (a long poll) calls
// mg_park(1) on its worker thread before the wait and mg_park(0) after it. A parked worker does not
// count against "max_threads", so long polls cannot keep other requests waiting; at most
// "max_parked" workers are parked at once, and a wait beyond that counts as ordinary work.
// Returns 1 when the calling worker's state changed, 0 otherwise (other threads, the cap, a
// worker already in that state). The server unparks a worker whose handler returned parked.
int mg_park(int parked);

// Writes the MD5 of len bytes as 32 lower-case hexadecimal characters and a terminator into buf
// (at least 33 characters).
void mg_md5binary(char* buf, const void* data, int len);

// Adds or replaces the user's line for the instance's "auth_realm" in a passwords file, or with an
// empty password removes it. Returns 0 in every case; failures are logged.
int mg_edit_password_file(struct mg_context* ctx, const char* fname, const char* user, const char* pass);

// "2.8".
const char* mg_version();

// Writes the client address of the request as "a.b.c.d" into buf (at least 16 characters) and
// returns the number of characters written.
int mg_ip_from_conn(char* buf, const struct mg_request_info* ri);

#endif

// The web server's request head and the engine's request entry on arbitrary bytes.
//
// Each input is what a client sends on one connection. The master thread collects a plain
// connection's head before a worker sees it: as it would with all of the input waiting, its first
// head buffer (MAX_REQUEST_SIZE bytes) becomes the connection's head when it holds a complete head,
// and the rest waits on one end of a socket pair (write side closed) for the body reads. A worker's
// own steps (process_new_connection, then the release of the request) serve the connection, with
// the engine's one handler ("*" -> mg_callback -> hxvd_get_info) registered as on port 3480. No
// engine exists, so "/data_request" parses the query and the body into its parameter list and
// stops before the dispatch; other targets are looked up in the two web folders of the temporary
// root. A passwords file protects "/protected" and a ".htpasswd" the folder "/www/secure", so the
// Digest header parser is reached too.
//
// Reaches: parse_http_request check_authorization
#include <arpa/inet.h>
#include <netinet/in.h>
#include <errno.h>
#include <sanitizer/common_interface_defs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "KolderClock.h"
#include "KolderRoot.h"
#include "Web/MongooseBinding.h"
#include "Web/mongoose_internal.h"
#include "fuzz_root.h"

namespace
{
mg_context* g_pServer = nullptr;

// Longer inputs are skipped: the head must fit 8192 bytes, and the socket buffer must hold the
// whole input, since nothing reads the server's end while it is written.
constexpr size_t kMaxInput = 64 * 1024;

const char kPasswords[] = "admin:example.com:5ebe2294ecd0e0f08eab7690d2a6ee69\n";

// Reported through the sanitizers' channel: scripts/fuzz.sh closes the standard error stream
// (the code under test writes there) and keeps only that channel.
[[noreturn]] void Fail(const char* sWhat)
{
    __sanitizer_report_error_summary((std::string("fuzz_request: ") + sWhat + ": " + strerror(errno)).c_str());
    abort();
}

void StopServer()
{
    mg_stop(g_pServer);
    g_pServer = nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzRoot::Make("request");
    for (const char* sDir : {"/www/secure", "/etc/vesk-hxdl", "/etc/vesk-hx/sub"})
        std::filesystem::create_directories(KolderRoot::Path(sDir));
    FuzzRoot::PutFile("/etc/vesk-hx/index.html", "<html></html>\n", 14);
    FuzzRoot::PutFile("/etc/vesk-hx/sub/data.json", "{}\n", 3);
    FuzzRoot::PutFile("/etc/vesk-hxdl/page.js", "var a = 1;\n", 11);
    FuzzRoot::PutFile("/etc/vesk/passwd", kPasswords, sizeof(kPasswords) - 1);
    FuzzRoot::PutFile("/www/secure/.htpasswd", kPasswords, sizeof(kPasswords) - 1);

    g_pServer = mg_start();
    if (!g_pServer)
        Fail("mg_start");
    atexit(StopServer);
    mg_set_option(g_pServer, "root", KolderRoot::Path("/www").c_str());
    mg_set_option(g_pServer, "protect", ("/protected=" + KolderRoot::Path("/etc/vesk/passwd")).c_str());
    mg_set_uri_callback(g_pServer, "*", mg_callback, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > kMaxInput)
        return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        Fail("socketpair");
    int iBuffer = 4 * int(kMaxInput);
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &iBuffer, sizeof(iBuffer));
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof(iBuffer));
    // The master's share: one head buffer, handed over only with a complete head in it.
    const size_t iHead = std::min(iSize, size_t(MAX_REQUEST_SIZE));
    if (get_request_len(reinterpret_cast<const char*>(pData), int(iHead)) <= 0)
    {
        close(sv[0]);
        close(sv[1]);
        return 0;
    }
    size_t iSent = iHead;
    while (iSent < iSize)
    {
        ssize_t n = write(sv[0], pData + iSent, iSize - iSent);
        if (n <= 0)
            Fail("write");
        iSent += size_t(n);
    }
    shutdown(sv[0], SHUT_WR);

    // As a worker holds it after get_socket: a client on 127.0.0.1 accepted just now.
    std::unique_ptr<mg_connection> conn(new mg_connection());
    conn->ctx = g_pServer;
    conn->client.sock = sv[1];
    conn->client.head.assign(reinterpret_cast<const char*>(pData), iHead);
    conn->client.rsa.sin_family = AF_INET;
    conn->client.rsa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    conn->client.rsa.sin_port = htons(40000);
    conn->client.accepted_ms = KolderClock::Milliseconds();
    conn->start_time = KolderClock::Now();
    process_new_connection(conn.get());
    reset_per_request_attributes(conn.get());
    close(sv[1]);
    close(sv[0]);
    return 0;
}

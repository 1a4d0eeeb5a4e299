// HX::ClientConnection: the client's connection as a request handler outside the web server sees
// it while its request runs: it writes the whole answer itself (status line included), reads a
// request header or the query, and bounds how long a write may stall. The web server makes one
// for the request and it lives no longer than the request; the handler never keeps it.
#ifndef HUBRIX_ENGINE_CLIENTCONNECTION_H
#define HUBRIX_ENGINE_CLIENTCONNECTION_H

#include <stdarg.h>

namespace HX
{
class ClientConnection
{
public:
    ClientConnection() = default;
    virtual ~ClientConnection() = default;

    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // Writes all iLength bytes; the number written, fewer when the peer failed.
    virtual int Write(const void* pData, int iLength) = 0;
    // Formats into an 8192-byte buffer (longer output is cut and reported) and writes it; the
    // number written, 0 on a format error.
    virtual int VPrintf(const char* sFormat, va_list args) __attribute__((format(printf, 2, 0))) = 0;
    int Printf(const char* sFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, sFormat);
        const int n = VPrintf(sFormat, args);
        va_end(args);
        return n;
    }
    // A write that stalls for iSeconds fails from now on; 0, or -1 when it cannot be set.
    virtual int SetWriteTimeout(int iSeconds) = 0;
    // The value of the request header sName, or null.
    virtual const char* Header(const char* sName) const = 0;
    // The request's query (what follows "?"), or null.
    virtual const char* Query() const = 0;
};
}  // namespace HX

#endif

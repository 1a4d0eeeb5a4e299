// HX::MongooseConnection: a request's client connection on the web server, as the request
// handlers outside it see it (HX::ClientConnection). Made on the stack for one request.
#ifndef HUBRIX_WEB_MONGOOSECONNECTION_H
#define HUBRIX_WEB_MONGOOSECONNECTION_H

#include "Engine/ClientConnection.h"

struct mg_connection;
struct mg_request_info;

namespace HX
{
class MongooseConnection : public ClientConnection
{
public:
    // Neither is owned; pRequest may be null (no query then).
    MongooseConnection(mg_connection* pConnection, const mg_request_info* pRequest);

    int Write(const void* pData, int iLength) override;
    int VPrintf(const char* sFormat, va_list args) override __attribute__((format(printf, 2, 0)));
    int SetWriteTimeout(int iSeconds) override;
    const char* Header(const char* sName) const override;
    const char* Query() const override;

private:
    mg_connection* m_pConnection;
    const mg_request_info* m_pRequest;
};
}  // namespace HX

#endif

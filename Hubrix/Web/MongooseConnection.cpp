#include "Web/MongooseConnection.h"

#include "Web/mongoose.h"

namespace HX
{
MongooseConnection::MongooseConnection(mg_connection* pConnection, const mg_request_info* pRequest)
    : m_pConnection(pConnection), m_pRequest(pRequest)
{
}

int MongooseConnection::Write(const void* pData, int iLength)
{
    return mg_write(m_pConnection, pData, iLength);
}

int MongooseConnection::VPrintf(const char* sFormat, va_list args)
{
    return mg_vprintf(m_pConnection, sFormat, args);
}

int MongooseConnection::SetWriteTimeout(int iSeconds)
{
    return mg_set_write_timeout(m_pConnection, iSeconds);
}

const char* MongooseConnection::Header(const char* sName) const
{
    return mg_get_header(m_pConnection, sName);
}

const char* MongooseConnection::Query() const
{
    return m_pRequest ? m_pRequest->query : nullptr;
}
}  // namespace HX

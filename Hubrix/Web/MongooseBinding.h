// The engine's side of its web server on port 3480: the one URI handler, and the write hook that
// relays a download to a client.
#ifndef HUBRIX_WEB_MONGOOSEBINDING_H
#define HUBRIX_WEB_MONGOOSEBINDING_H

#include <stddef.h>
#include <stdint.h>

struct mg_connection;
struct mg_request_info;

// The handler of every request ("*"): removes a leading "/port_3480" (keeping the "/" after it)
// and hands the target, with its query, to hxvd_get_info. Runs on web-server workers.
void mg_callback(mg_connection* pConnection, const mg_request_info* pRequest, void* pUserData);

// A download relayed to a client; owned by the request that relays it.
struct DownloadRelay
{
    mg_connection* m_pConnection = nullptr;  // the client
    int64_t m_iBytesWritten = 0;             // bytes the client took
    int64_t m_iBytesReceived = 0;            // bytes the server sent
};

// libcurl write hook: writes iSize * iCount bytes to the relay's client and returns the number
// written; fewer than offered ends the transfer, so a client that went away stops the download.
size_t write_data_connection(void* pData, size_t iSize, size_t iCount, void* pRelay);

#endif

// HX::Stream: relays a camera's live MJPEG stream from its ring buffer to one web client.
//
// Made by RingBuffer::StartStream when a client asks for a stream; the client then fetches the
// stream's URL, and the web-server worker of that request runs ServeStream, which writes the ring
// buffer's stream header and then frame after frame from the ring buffer's buffers, without
// copying, until the stream ends. A stream is served once.
#ifndef GENERIC_IP_CAMERA_MANAGER_STREAM_H
#define GENERIC_IP_CAMERA_MANAGER_STREAM_H

#include <time.h>

#include <atomic>
#include <string>


namespace nsJobHandler
{
class Job;
}

namespace HX
{
class ClientConnection;
class NetworkHost;
class RingBuffer;

enum eStreamState : int
{
    ST_Created = 1,
    ST_Serving = 2,
    ST_Done = 3
};

class Stream
{
public:
    // A client that has not taken a frame for this long is dropped, so that its pin cannot make
    // the ring buffer grow to the global cap and stop every camera.
    static constexpr int kStalledClientSeconds = 10;

    // A stream of pRingBuffer (which owns it) lasting sDuration seconds (null, "0" or not a
    // number: no limit); the other texts are only logged by the caller. Registers a listed job
    // "stream" with the central job handler: the caller holds that handler's mutex (and may hold
    // "Variable" after it).
    Stream(RingBuffer* pRingBuffer, const char* sHost, const char* sURL, const char* sDuration,
           const char* sFormat, const char* sConnection, const char* sStream, const char* sTransport,
           std::string& sError);
    // Clears its slot in the ring buffer's stream list; a job still set ends Successful. Called
    // under the central job handler's mutex and then "Variable".
    ~Stream();

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Sets sJson to { "url": "<m_sURL>" } (newly allocated with malloc, zero-terminated; the
    // caller frees it) and iLength to its length.
    void ToJson(char*& sJson, int& iLength);
    // Writes the stream on the client's connection until it ends; 0 in every case.
    int ServeStream(ClientConnection* pConnection);
    // Marks a stream not served yet as being served, for the ServeStream that follows; false when
    // it was served already (that ServeStream then refuses). The caller holds "Variable", which
    // keeps the stream from being closed meanwhile: once claimed it is never closed under its
    // server.
    bool Claim();

    std::atomic<int> m_iFrameNumber{0};  // the pinned frame (0: none)
    int m_iSlot = -1;                    // index in the ring buffer's stream list
    int m_iID;                           // unique in the process
    int m_iDuration = 0;                 // seconds to serve; 0: no limit
    std::atomic<eStreamState> m_eStreamState{ST_Created};
    std::atomic<bool> m_bClaimed{false};  // Claim made it Serving; ServeStream takes it over
    RingBuffer* m_pRingBuffer;
    std::string m_sURL;                  // "/data_request?id=serve_stream&cam=<dev>&stream=<id>"
    time_t m_tCreated;
    nsJobHandler::Job* m_pJob = nullptr;  // owned by the central job handler
    int m_iJobID = 0;                     // m_pJob's id: the job is reached only while the handler has it

    static std::atomic<int> m_iID_Next;

private:
    // Sets the job's status when a job is still set and the handler still has it; with bDrop
    // forgets it.
    void JobStatus(int iStatus, bool bDrop);
    NetworkHost* Engine();
    // The relay must end now: the camera was deleted (its ring buffer closes) or the engine stops.
    bool Ending();
};

// Live streams of the process.
extern std::atomic<int> g_iNumStreams;
}  // namespace HX

#endif

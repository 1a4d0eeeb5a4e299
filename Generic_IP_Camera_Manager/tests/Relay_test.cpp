// The reader and the live relay against real peers: an ffmpeg MJPEG camera, a silent camera, the
// engine's web server, curl as web clients and ffprobe as the reader of what they got.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "Generic_IP_Camera_Manager/Stream.h"
#include "Generic_IP_Camera_Manager/tests/CameraFixture.h"
#include "KolderClock.h"
#include "Web/MongooseConnection.h"
#include "Web/mongoose.h"

namespace
{
// Something listens on the port (read from /proc: ffmpeg's one-client server would take a
// probing connection for its client).
bool Listening(int iPort)
{
    std::ifstream in("/proc/net/tcp");
    std::string sLine;
    char sWant[16];
    snprintf(sWant, sizeof sWant, ":%04X", iPort);
    while (std::getline(in, sLine))
    {
        std::istringstream ss(sLine);
        std::string sSlot, sLocal, sRemote, sState;
        ss >> sSlot >> sLocal >> sRemote >> sState;
        if (sLocal.size() > 5 && sLocal.compare(sLocal.size() - 5, 5, sWant) == 0 && sState == "0A")
            return true;
    }
    return false;
}

// A child process (no shell), output to /dev/null; killed and reaped by Stop.
struct Child
{
    pid_t pid = -1;
    explicit Child(const std::vector<std::string>& args) : pid(hxtest::SpawnQuiet(args, true)) {}
    int Wait()
    {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid)
        {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }
    void Stop()
    {
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            Wait();
        }
    }
    ~Child() { Stop(); }
};

int FramesDecoded(const std::string& sFile)
{
    const std::string sOut = sFile + ".count";
    const std::string sCommand = std::string(kFfprobe) + " -v error -f mpjpeg -count_frames -select_streams v:0 " +
                                 "-show_entries stream=nb_read_frames -of csv=p=0 " + sFile + " > " + sOut;
    if (system(sCommand.c_str()) != 0)
        return -1;
    std::ifstream in(sOut);
    int n = -1;
    in >> n;
    return n;
}

class RelayTest : public CameraTest
{
protected:
    // The test web server's handler: serves the stream named by the query's "stream".
    static void Serve(mg_connection* pConnection, const mg_request_info* pRequest, void* pUser)
    {
        auto* pRB = static_cast<HX::RingBuffer*>(pUser);
        const char* sStream = pRequest->query ? strstr(pRequest->query, "stream=") : nullptr;
        HX::Stream* pStream = nullptr;
        if (sStream)
        {
            KolderLock lock(pRB->MutexVariable(), __FILE__, __LINE__);
            pStream = static_cast<HX::Stream*>(pRB->m_hxc_Stream.GetInt(atoi(sStream + 7)));
        }
        if (pStream)
        {
            HX::MongooseConnection client(pConnection, pRequest);
            pStream->ServeStream(&client);
        }
        else
            mg_printf(pConnection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
};

TEST_F(RelayTest, AbortEndsAReaderBlockedOnASilentCamera)
{
    hxtest::LocalHttpServer camera;
    ASSERT_TRUE(camera.StartScript(kScripts + "/camera_server.py", {"--jpeg", "/dev/null"}, m_sDir + "/camera.log"));
    m_pDevice->m_sIP = "127.0.0.1:" + std::to_string(camera.Port());
    HX::RingBuffer* pRB = NewRingBuffer(0, 5, 0, "/silent");
    pRB->StartReading();
    Sleep(500);
    ASSERT_TRUE(pRB->m_bReading);
    const uint64_t iStart = KolderClock::Milliseconds();
    pRB->m_bAbortRead = true;
    while (pRB->m_bReading && KolderClock::Milliseconds() - iStart < 5000)
        Sleep(10);
    EXPECT_FALSE(pRB->m_bReading);
    EXPECT_EQ(pRB->m_eRingBufferState, HX::RB_Ended);
}

TEST_F(RelayTest, ClientsWatchOneCameraAndAStalledOneIsDropped)
{
    const int iCamPort = hxtest::FreePort();
    Child camera({kFfmpeg, "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc=s=1280x720:r=10",
                  "-t", "60", "-f", "mpjpeg", "-listen", "1",
                  "http://127.0.0.1:" + std::to_string(iCamPort) + "/cam.mjpg"});
    for (int i = 0; i < 400 && !Listening(iCamPort); ++i)
        Sleep(50);
    ASSERT_TRUE(Listening(iCamPort));
    m_pDevice->m_sIP = "127.0.0.1:" + std::to_string(iCamPort);
    // A live stream's ring buffer: no deadline, keep 0 s, purge every 5 frames.
    HX::RingBuffer* pRB = NewRingBuffer(0, 5, 0, "/cam.mjpg");
    pRB->StartReading();

    mg_context* pWeb = mg_start();
    ASSERT_NE(pWeb, nullptr);
    mg_set_uri_callback(pWeb, "*", &RelayTest::Serve, pRB);
    const int iWebPort = hxtest::FreePort();
    ASSERT_EQ(mg_set_option(pWeb, "ports", ("127.0.0.1:" + std::to_string(iWebPort)).c_str()), 1);
    const std::string sBase = "http://127.0.0.1:" + std::to_string(iWebPort);

    HX::Stream* pA = NewStream(pRB);
    HX::Stream* pB = NewStream(pRB);
    HX::Stream* pC = NewStream(pRB);
    char* sJson = nullptr;
    int iJson = 0;
    pA->ToJson(sJson, iJson);
    EXPECT_EQ(std::string(sJson, size_t(iJson)),
              "{ \"url\": \"/data_request?id=serve_stream&cam=12&stream=" + std::to_string(pA->m_iID) + "\" }");
    free(sJson);

    // A client that sends its request and then reads nothing.
    int iStalled = socket(AF_INET, SOCK_STREAM, 0);
    int iSmall = 4096;
    setsockopt(iStalled, SOL_SOCKET, SO_RCVBUF, &iSmall, sizeof iSmall);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(iWebPort));
    ASSERT_EQ(connect(iStalled, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string sGet = "GET " + pC->m_sURL + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(iStalled, sGet.data(), sGet.size(), 0), ssize_t(sGet.size()));
    const uint64_t iStalledSince = KolderClock::Milliseconds();
    // The stalled client pins its frame, so the ring buffer grows, until it is dropped: once the
    // socket buffers are full (some seconds at this camera's rate, more on a busy machine) a
    // write waits 10 s in vain. Its size is watched from the stall on, beside the other clients
    // (which may take as long as the drop on a busy machine).
    int iPeak = 0;
    std::thread watch([&] {
        while (pC->m_eStreamState != HX::ST_Done && KolderClock::Milliseconds() - iStalledSince < 60000)
        {
            {
                KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
                iPeak = std::max(iPeak, pRB->m_iSize);
            }
            Sleep(200);
        }
    });

    // Two clients watch at once for 10 s: 25 frames are 2.5 s of the camera, which leaves a busy
    // machine room.
    const std::string sFileA = m_sDir + "/a.mjpg", sFileB = m_sDir + "/b.mjpg";
    Child clientA({"/usr/bin/curl", "-s", "--max-time", "10", "-o", sFileA, sBase + pA->m_sURL});
    Child clientB({"/usr/bin/curl", "-s", "--max-time", "10", "-o", sFileB, sBase + pB->m_sURL});
    clientA.Wait();
    clientB.Wait();
    EXPECT_GE(FramesDecoded(sFileA), 25);
    EXPECT_GE(FramesDecoded(sFileB), 25);

    // A used stream is not served again.
    const std::string sAgain = m_sDir + "/again.mjpg";
    Child again({"/usr/bin/curl", "-s", "--max-time", "5", "-o", sAgain, sBase + pA->m_sURL});
    again.Wait();
    std::ifstream in(sAgain, std::ios::binary | std::ios::ate);
    EXPECT_LE(in.is_open() ? int(in.tellg()) : 0, 0);

    watch.join();
    EXPECT_EQ(pC->m_eStreamState, HX::ST_Done);
    printf("stalled client dropped after %llu ms, peak %d bytes\n",
           (unsigned long long)(KolderClock::Milliseconds() - iStalledSince), iPeak);
    const uint64_t iHeld = KolderClock::Milliseconds() - iStalledSince;
    EXPECT_GE(iHeld, 9000u);
    EXPECT_LT(iHeld, 55000u);
    Sleep(1500);
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        EXPECT_LT(pRB->m_iSize * 4, iPeak) << "peak " << iPeak;
    }
    // The camera is still being read.
    EXPECT_TRUE(pRB->m_bReading);
    EXPECT_FALSE(pRB->m_bAbortRead);
    close(iStalled);

    pRB->m_bAbortRead = true;
    for (int i = 0; i < 500 && pRB->m_bReading; ++i)
        Sleep(10);
    mg_stop(pWeb);
    EXPECT_TRUE(pRB->CloseStreams(false));
}
}  // namespace

// rb_probe URL SECONDS [--loop]: reads a camera through a ring buffer for SECONDS seconds and
// writes the frames the ring buffer then holds to standard output as one multipart stream (each
// part: its header, with the boundary line and X-TimeStamp, and its JPEG), which a multipart
// JPEG reader such as ffprobe's mpjpeg demuxer reads. For reviewers and tests.
//
// The camera is a stand-in device whose address is the URL's host and port; credentials written
// in the URL ("http://user:pass@host:port/path") become the device's user and password and are
// taken out of the URL. --loop reads the URL as a snapshot camera (one JPEG per request).
// The log goes to a file /tmp/rb_probe_*.log, and standard error gets one line: the frames
// written, or why none were, and where the log is. A temporary root holds whatever the engine
// object writes.
// Exit status 0 with frames written, 1 when no frame came, 2 on usage; --help prints the usage.
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "ToolUsage.h"

namespace
{
const char kUsage[] =
    "usage: rb_probe URL SECONDS [--loop]\n"
    "  reads the camera at URL (http[s]://[user:password@]host[:port]/path, an MJPEG stream, or with\n"
    "  --loop one picture per request) for SECONDS seconds and writes the frames kept as one\n"
    "  multipart stream to standard output";

int Usage(const char*)
{
    return ToolUsage::Wrong(kUsage);
}

bool WriteAll(const unsigned char* p, unsigned n)
{
    return n == 0 || fwrite(p, 1, n, stdout) == n;
}
}  // namespace

int main(int argc, char** argv)
{
    if (ToolUsage::AsksHelp(argc, argv))
        return ToolUsage::Help(kUsage);
    if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "--loop") != 0))
        return Usage(argv[0]);
    std::string sURL = argv[1];
    const int iSeconds = StringUtils::BoundedInt(argv[2], 0, 86400);
    const bool bLoop = argc > 3 && strcmp(argv[3], "--loop") == 0;
    const size_t iScheme = sURL.find("://");
    if (iScheme == std::string::npos || (sURL.compare(0, iScheme, "http") != 0 && sURL.compare(0, iScheme, "https") != 0) ||
        iSeconds <= 0)
        return Usage(argv[0]);
    // host[:port] and the path; user and password from an authority "user:pass@".
    const size_t iHost = iScheme + 3;
    size_t iPath = sURL.find('/', iHost);
    if (iPath == std::string::npos)
        iPath = sURL.size();
    std::string sAuthority = sURL.substr(iHost, iPath - iHost);
    std::string sUser, sPassword;
    const size_t iAt = sAuthority.rfind('@');
    if (iAt != std::string::npos)
    {
        const std::string sCredentials = sAuthority.substr(0, iAt);
        sAuthority.erase(0, iAt + 1);
        const size_t iColon = sCredentials.find(':');
        sUser = StringUtils::URLDecode(sCredentials.substr(0, iColon));
        if (iColon != std::string::npos)
            sPassword = StringUtils::URLDecode(sCredentials.substr(iColon + 1));
    }
    const std::string sPath = iPath < sURL.size() ? sURL.substr(iPath) : "/";

    // The log goes to a file of its own, so that standard error carries the one result line.
    char sLog[] = "/tmp/rb_probe_XXXXXX.log";
    const int fdLog = mkstemps(sLog, 4);
    if (fdLog < 0)
    {
        fprintf(stderr, "rb_probe: cannot make a log file in /tmp\n");
        return 1;
    }
    close(fdLog);
    HX::LoggerWrapper::m_pLogger = new HX::Logger(sLog);
    char sRoot[] = "/tmp/rb_probe_XXXXXX";
    if (!mkdtemp(sRoot))
    {
        fprintf(stderr, "rb_probe: cannot make a folder in /tmp (log: %s)\n", sLog);
        return 1;
    }
    KolderRoot::Set(sRoot);
    // The engine object's destructor must not start the shutdown watchdog in a tool.
    g_WatchDogFlag = true;
    curl_global_init(CURL_GLOBAL_ALL);

    int iStatus = 0;
    {
        HX::JobHandler_Hubrix engine(false);
        HX::Generic_IP_Camera_Manager manager(&engine);
        json_object* pJson = json_object_new_object();
        HX::Device_Basic device(&engine, 1, pJson);
        json_object_put(pJson);
        device.m_sIP = sAuthority;
        device.m_sUsername = sUser;
        device.m_sPassword = sPassword;
        HX::IPCamera* pCamera;
        {
            KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
            pCamera = new HX::IPCamera(&manager, &device);
        }
        // Every frame is kept for the whole run: nothing is older than the run.
        auto* pRingBuffer = new HX::RingBuffer(pCamera, iSeconds, 1, iSeconds + 60, 2, sPath);
        pRingBuffer->m_bLoopRequest = bLoop;
        pRingBuffer->StartReading();
        const uint64_t iEnd = KolderClock::Milliseconds() + uint64_t(iSeconds) * 1000;
        while (KolderClock::Milliseconds() < iEnd && pRingBuffer->m_bReading)
            Sleep(50);
        pRingBuffer->m_bAbortRead = true;
        while (pRingBuffer->m_bReading)
            Sleep(20);
        {
            KolderLock lock(&engine.m_mutexVariable, __FILE__, __LINE__);
            int iFrames = 0;
            for (HX::VideoFrame* pFrame = pRingBuffer->m_pVideoFrame_First; pFrame; pFrame = pFrame->m_pVideoFrame_Next)
            {
                if (!WriteAll(pFrame->m_pHeader->m_pData, pFrame->m_pHeader->m_iSize) ||
                    !WriteAll(pFrame->m_pData->m_pData, pFrame->m_pData->m_iSize))
                    iStatus = 1;
                ++iFrames;
            }
            fflush(stdout);
            HX::LoggerWrapper::GetInstance()->Write(1, "rb_probe: %d frames, state %d", iFrames,
                                                    int(pRingBuffer->m_eRingBufferState.load()));
            if (iFrames == 0)
                iStatus = 1;
            if (iFrames == 0)
                fprintf(stderr, "rb_probe: no frame came from the camera in %d s (log: %s)\n", iSeconds, sLog);
            else if (iStatus != 0)
                fprintf(stderr, "rb_probe: %d frames, but standard output took them not all (log: %s)\n", iFrames,
                        sLog);
            else
                fprintf(stderr, "rb_probe: %d frames written (log: %s)\n", iFrames, sLog);
        }
        engine.m_pAlarmManager->Stop();
        delete pRingBuffer;
        delete pCamera;
        manager.m_mapIPCamera.clear();
    }
    curl_global_cleanup();
    KolderRoot::Set("");
    std::filesystem::remove_all(sRoot);
    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
    return iStatus;
}

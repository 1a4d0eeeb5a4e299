// The camera tests' fixture: an engine object (its alarms held, not delivered) in a temporary root, a camera
// manager and camera 12 on a stand-in device, and helpers that feed a ring buffer by hand.
#ifndef GENERIC_IP_CAMERA_MANAGER_TESTS_CAMERAFIXTURE_H
#define GENERIC_IP_CAMERA_MANAGER_TESTS_CAMERAFIXTURE_H

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "Generic_IP_Camera_Manager/Stream.h"
#include "Job.h"
#include "KolderLock.h"
#include "KolderUtils/tests/LocalHttpServer.h"
#include "KolderUtils/tests/TempLog.h"
#include "TimeUtils.h"
#include "UserData/tests/EngineOnUserData.h"

namespace
{
// A test process is not shutting down: no engine destructor may start the shutdown watchdog.
[[maybe_unused]] const bool g_bCameraNoWatchDog = (g_WatchDogFlag = true);

// The project's tests/ folder, found from this folder's data path by text (the data folder itself
// need not exist, so no ".." may walk through it).
const std::string kScripts = [] {
    const std::string s = HX_TEST_DATA_DIR;
    return s.substr(0, s.rfind("/Generic_IP_Camera_Manager/tests/data")) + "/tests";
}();

const char kFfmpeg[] = "/usr/bin/ffmpeg";
const char kFfprobe[] = "/usr/bin/ffprobe";

class CameraTest : public TempLogTest
{
protected:
    void SetUp() override
    {
        TempLogTest::SetUp();
        FileUtils::MakeDir("/etc/vesk");
        m_pEngine.reset(new HX::JobHandler_Hubrix(false));
        m_pEngine->m_pAlarmManager->m_bRunning = false;
        m_pManager.reset(new HX::Generic_IP_Camera_Manager(m_pEngine.get()));
        json_object* pJson = json_object_new_object();
        m_pDevice.reset(new HX::Device_Basic(m_pEngine.get(), 12, pJson));
        json_object_put(pJson);
        m_pDevice->m_sIP = "127.0.0.1";
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        m_pCamera.reset(new HX::IPCamera(m_pManager.get(), m_pDevice.get()));
    }

    void TearDown() override
    {
        for (HX::RingBuffer* pRB : m_listRingBuffers)
        {
            pRB->m_bAbortRead = true;
            for (int i = 0; i < 500 && pRB->m_bReading; ++i)
                Sleep(10);
            delete pRB;
        }
        m_listRingBuffers.clear();
        EXPECT_EQ(m_pManager->m_iTotalSize, 0);
        m_pCamera.reset();
        // The engine's jobs name the device: the device outlives them.
        hxtest::EndEngine(m_pEngine);
        m_pDevice.reset();
        m_pManager.reset();
        TempLogTest::TearDown();
    }

    // A ring buffer of the camera, deleted by the fixture (after its reader has ended).
    HX::RingBuffer* NewRingBuffer(int iTimeout, int iPurgeFrames, int iKeepSeconds, const std::string& sURL = "/")
    {
        auto* pRB = new HX::RingBuffer(m_pCamera.get(), iTimeout, iPurgeFrames, iKeepSeconds, 2, sURL);
        m_listRingBuffers.push_back(pRB);
        return pRB;
    }

    // A live relay on the ring buffer, made as a stream request makes it.
    HX::Stream* NewStream(HX::RingBuffer* pRB, const char* sDuration = "0")
    {
        KolderLock central(&m_pEngine->m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        std::string sError;
        return pRB->StartStream("127.0.0.1", "", sDuration, "2", "", "", "", sError);
    }

    // Makes the ring buffer take data as a started reader would, without a thread.
    static void StartParser(HX::RingBuffer* pRB, bool bLoop)
    {
        pRB->m_bLoopRequest = bLoop;
        pRB->m_bIncludeHeaders = true;
        pRB->m_eRingBufferState = HX::RB_Starting;
    }

    // Feeds sData in chunks of iChunk bytes; true when every chunk was taken.
    static bool Feed(HX::RingBuffer* pRB, const std::string& sData, size_t iChunk)
    {
        for (size_t i = 0; i < sData.size(); i += iChunk)
        {
            const size_t n = std::min(iChunk, sData.size() - i);
            if (pRB->Inbound(sData.data() + i, n) != n)
                return false;
        }
        return true;
    }

    // Completes the frame being received with iBytes of data, as the parser does.
    void AddFrame(HX::RingBuffer* pRB, unsigned iBytes)
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        if (!pRB->m_pVideoFrame_Current)
            pRB->m_pVideoFrame_Current = new HX::VideoFrame(pRB->m_iFrameNumber_Next++);
        std::string sData(iBytes, 'j');
        pRB->m_pVideoFrame_Current->m_pData->Append(sData.data(), iBytes);
        ASSERT_EQ(pRB->ProcessNewMJPEGFrame(), 1);
    }

    // The numbers of the listed frames, oldest first.
    std::vector<int> FrameNumbers(HX::RingBuffer* pRB)
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        std::vector<int> out;
        for (HX::VideoFrame* p = pRB->m_pVideoFrame_First; p; p = p->m_pVideoFrame_Next)
            out.push_back(p->m_iFrameNumber);
        return out;
    }

    // The ring buffer's bytes counted anew: listed frames plus a completed stream header.
    int CountedSize(HX::RingBuffer* pRB)
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        int n = 0;
        for (HX::VideoFrame* p = pRB->m_pVideoFrame_First; p; p = p->m_pVideoFrame_Next)
            n += int(p->Held());
        const HX::eRingBufferState e = pRB->m_eRingBufferState;
        if (pRB->m_pStreamHeader && e != HX::RB_StreamHeader && e != HX::RB_Starting)
            n += int(pRB->m_pStreamHeader->Capacity());
        return n;
    }

    // The stream header and every listed frame's header and data, in order.
    std::string Reassembled(HX::RingBuffer* pRB, bool bWithCurrent)
    {
        KolderLock lock(&m_pEngine->m_mutexVariable, __FILE__, __LINE__);
        auto text = [](const MemoryBuffer* p) {
            return p && p->m_pData ? std::string(reinterpret_cast<const char*>(p->m_pData), p->m_iSize) : std::string();
        };
        std::string s = text(pRB->m_pStreamHeader.get());
        for (HX::VideoFrame* p = pRB->m_pVideoFrame_First; p; p = p->m_pVideoFrame_Next)
            s += text(p->m_pHeader) + text(p->m_pData);
        if (bWithCurrent && pRB->m_pVideoFrame_Current)
            s += text(pRB->m_pVideoFrame_Current->m_pHeader) + text(pRB->m_pVideoFrame_Current->m_pData);
        return s;
    }

    // Runs ffmpeg with these arguments (output to /dev/null); true when it succeeded.
    static bool Ffmpeg(std::vector<std::string> args)
    {
        args.insert(args.begin(), {kFfmpeg, "-hide_banner", "-loglevel", "error", "-y"});
        return hxtest::RunProgram(args) == 0;
    }

    std::unique_ptr<HX::JobHandler_Hubrix> m_pEngine;
    std::unique_ptr<HX::Generic_IP_Camera_Manager> m_pManager;
    std::unique_ptr<HX::Device_Basic> m_pDevice;
    std::unique_ptr<HX::IPCamera> m_pCamera;
    std::vector<HX::RingBuffer*> m_listRingBuffers;
};
}  // namespace

#endif

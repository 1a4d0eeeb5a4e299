// The camera MJPEG parser on arbitrary camera bytes.
//
// The first byte of an input picks the mode (bit 0: snapshot loop) and the chunk size (the rest,
// times 37, plus 1), as libcurl might cut a stream; the other bytes are what the camera sends,
// HTTP response headers included. Each input is fed to a new ring buffer of the one camera of
// this process, whose stored bytes must then add up to what it counts; the ring buffer is
// deleted and the manager's total must be back at 0.
//
// Reaches: HX::RingBuffer::InboundMJPEG_Header HX::RingBuffer::InboundMJPEG_Frame HX::RingBuffer::ProcessNewMJPEGFrame
#include <stdint.h>
#include <stdlib.h>

#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Generic_IP_Camera_Manager/Generic_IP_Camera_Manager.h"
#include "Generic_IP_Camera_Manager/IPCamera.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "KolderLock.h"
#include "fuzz_root.h"

namespace
{
HX::JobHandler_Hubrix* g_pEngine = nullptr;
HX::Generic_IP_Camera_Manager* g_pManager = nullptr;
HX::Device_Basic* g_pDevice = nullptr;
HX::IPCamera* g_pCamera = nullptr;

void Stop()
{
    delete g_pCamera;
    delete g_pEngine;
    delete g_pDevice;
    delete g_pManager;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzRoot::Make("mjpeg");
    g_WatchDogFlag = true;
    g_pEngine = new HX::JobHandler_Hubrix(false);
    g_pEngine->m_pAlarmManager->m_bRunning = false;
    g_pEngine->m_pAlarmManager2->m_bRunning = false;
    g_pManager = new HX::Generic_IP_Camera_Manager(g_pEngine);
    json_object* pJson = json_object_new_object();
    g_pDevice = new HX::Device_Basic(g_pEngine, 12, pJson);
    json_object_put(pJson);
    g_pDevice->m_sIP = "127.0.0.1";
    {
        KolderLock lock(&g_pEngine->m_mutexVariable, __FILE__, __LINE__);
        g_pCamera = new HX::IPCamera(g_pManager, g_pDevice);
    }
    atexit(Stop);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1)
        return -1;
    const bool bLoop = pData[0] & 1;
    const size_t iChunk = size_t(pData[0] >> 1) * 37 + 1;
    auto* pRB = new HX::RingBuffer(g_pCamera, 0, 3, 0, 2, "/");
    pRB->m_bLoopRequest = bLoop;
    pRB->m_bIncludeHeaders = true;
    pRB->m_eRingBufferState = HX::RB_Starting;
    for (size_t i = 1; i < iSize; i += iChunk)
    {
        const size_t n = std::min(iChunk, iSize - i);
        if (pRB->Inbound(reinterpret_cast<const char*>(pData) + i, n) != n)
            break;
    }
    {
        KolderLock lock(&g_pEngine->m_mutexVariable, __FILE__, __LINE__);
        long iCounted = 0;
        for (HX::VideoFrame* p = pRB->m_pVideoFrame_First; p; p = p->m_pVideoFrame_Next)
            iCounted += long(p->Size());
        if (iCounted > pRB->m_iSize || pRB->m_iSize != g_pManager->m_iTotalSize)
            abort();
    }
    delete pRB;
    if (g_pManager->m_iTotalSize != 0)
        abort();
    return 0;
}

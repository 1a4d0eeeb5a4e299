#include "ZWave/ZWaveSerial.h"

#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"

namespace HX
{
ZWaveSerial::ZWaveSerial(ZWaveJobHandler* pZWaveJobHandler)
    : m_SendMutex("SendMutex", false),
      m_SendReceiveMutex("SendReceiveMutex", false),
      m_pZWaveJobHandler(pZWaveJobHandler)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_cond_init(&m_Cond, nullptr);
    m_SendMutex.Init(&attr, nullptr);
    m_SendReceiveMutex.Init(&attr, &m_Cond);
    pthread_mutexattr_destroy(&attr);
    m_pReceiveBuffer = new uint8_t[kReceiveBufferSize];
    m_pReadPosition = m_pReceiveBuffer;
    LoggerWrapper::GetInstance()->Write(24, "ZWaveSerial::ZWaveSerial %p", static_cast<void*>(this));
}

ZWaveSerial::~ZWaveSerial()
{
    m_bQuit = true;
    delete[] m_pReceiveBuffer;
    m_pReceiveBuffer = nullptr;
    m_pReadPosition = nullptr;
    pthread_cond_destroy(&m_Cond);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveSerial::~ZWaveSerial %p", static_cast<void*>(this));
}

void ZWaveSerial::BroadcastCond()
{
    // Under the mutex, so that a sender between its test and its wait cannot miss the wake-up.
    KolderLock lock(&m_SendReceiveMutex, __FILE__, __LINE__);
    pthread_cond_broadcast(&m_Cond);
}

int ZWaveSerial::Send(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWaveSerial::Send");
    return sr_NotSent;
}

void ZWaveSerial::SendAck()
{
    HX_NOT_BUILT("ZWaveSerial::SendAck");
}

void ZWaveSerial::SendNak()
{
    HX_NOT_BUILT("ZWaveSerial::SendNak");
}

void ZWaveSerial::ReceiveData()
{
    HX_NOT_BUILT("ZWaveSerial::ReceiveData");
}

void ZWaveSerial::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWaveSerial::ReceivedFrame");
}

void ZWaveSerial::DoSendFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWaveSerial::DoSendFrame");
}

uint8_t ZWaveSerial::CheckSum(const uint8_t* pData, unsigned int iLength)
{
    HX_NOT_BUILT("ZWaveSerial::CheckSum");
    return 0xFF;
}

void ZWaveSerial::m_pZWaveFrame_Sending_set(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWaveSerial::m_pZWaveFrame_Sending_set");
}

void ZWaveSerial::ResetFerrox()
{
    HX_NOT_BUILT("ZWaveSerial::ResetFerrox");
}

const char* ZWaveSerial::ResultAsText(int iResult)
{
    HX_NOT_BUILT("ZWaveSerial::ResultAsText");
    return "";
}

void ZWaveSerial::InterceptFrame(GetFramePending* pGetFramePending)
{
    HX_NOT_BUILT("ZWaveSerial::InterceptFrame");
}

ZWaveFrame* ZWaveSerial::GetFrame(GetFramePending* pGetFramePending, int iTimeoutMs)
{
    HX_NOT_BUILT("ZWaveSerial::GetFrame");
    return nullptr;
}

void ZWaveSerial::CancelInterceptFrame(GetFramePending* pGetFramePending)
{
    HX_NOT_BUILT("ZWaveSerial::CancelInterceptFrame");
}

bool ZWaveSerial::GetFrameMatches(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWaveSerial::GetFrameMatches");
    return false;
}
}  // namespace HX

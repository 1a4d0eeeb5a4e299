#include "ZWave/ZWaveFrame.h"

#include <stdlib.h>
#include <string.h>

namespace HX
{
std::atomic<int> ZWaveFrame::g_FrameID{0};

ZWaveFrame::ZWaveFrame(ZWaveJobHandler* pZWaveJobHandler, const char* sName, uint8_t cType, const uint8_t* pData,
                       unsigned int iDataLen, uint8_t cFunctionID)
    : m_iFrameID(g_FrameID++),
      m_sName(strdup(sName ? sName : "")),
      m_pData(nullptr),
      m_iDataLen(0),
      m_cFunctionID(cFunctionID),
      m_cType(cType),
      m_pRes(nullptr),
      m_pReq(nullptr),
      m_bValid(false),
      m_bDone(false),
      m_bGotAck(false),
      m_bAbort(false),
      m_cFailure(0),
      m_bPoll(false),
      m_bDeleteAfterDispatch(true),
      m_bSecure(false),
      m_pZWaveJobHandler(pZWaveJobHandler),
      m_pZWaveNode(nullptr),
      m_iRetries(0)
{
    if (pData)
        SetData(pData, iDataLen);
}

ZWaveFrame::~ZWaveFrame()
{
    free(m_sName);
    delete[] m_pData;
    delete m_pRes;
    delete m_pReq;
}

void ZWaveFrame::SetData(const uint8_t* pData, unsigned int iDataLen)
{
    delete[] m_pData;
    m_pData = nullptr;
    m_iDataLen = 0;
    if (!pData || iDataLen == 0)
        return;
    m_pData = new uint8_t[iDataLen];
    memcpy(m_pData, pData, iDataLen);
    m_iDataLen = iDataLen;
}

bool ZWaveFrame::MatchesResponse(ZWaveFrame* pFrame)
{
    if (!pFrame || pFrame->m_cType != 1 || pFrame->GetFunctionID() != GetFunctionID())
        return false;
    return pFrame->m_bValid;
}

bool ZWaveFrame::MatchesRequest(ZWaveFrame* pFrame)
{
    if (!pFrame || pFrame->m_cType != 0 || pFrame->GetFunctionID() != GetFunctionID())
        return false;
    return pFrame->m_bValid;
}

uint8_t ZWaveFrame::NextCallbackID(std::atomic<uint8_t>& cCounter)
{
    // Compare-and-swap, so that two threads taking ids at once get different ones and the counter
    // never holds 0.
    uint8_t cSeen = cCounter.load();
    for (;;)
    {
        const uint8_t cTake = cSeen ? cSeen : 1;
        const uint8_t cNext = cTake == 255 ? 1 : uint8_t(cTake + 1);
        if (cCounter.compare_exchange_weak(cSeen, cNext))
            return cTake;
    }
}
}  // namespace HX

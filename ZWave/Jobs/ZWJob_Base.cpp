#include "ZWave/Jobs/ZWJob_Base.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "AlarmManager.h"
#include "Devices/Device_Basic.h"
#include "Devices/System_Message.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveFrame.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/Link/ZW_Transport.h"

namespace HX
{
namespace
{
// How long a frame being aborted may still wait for its ACK: the module must not get a second
// frame while it has not acknowledged the first.
const uint64_t kAckWaitMs = 2000;
const int kPollMs = 10;
}  // namespace

ZWJob_Base::ZWJob_Base(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, const std::string& sKey,
                       Device_Basic* pDevice)
    : nsJobHandler::Job(pZWaveJobHandler, sName, sKey, pDevice),
      m_pZWaveJobHandler(pZWaveJobHandler),
      m_pHost(EngineOf(pZWaveJobHandler))
{
}

ZWJob_Base::~ZWJob_Base() {}

bool ZWJob_Base::ReceivedFrame(ZWaveFrame* pFrame)
{
    return false;
}

void ZWJob_Base::AbortSending(ZWaveFrame* pFrame)
{
    if (!pFrame)
        return;
    pFrame->m_bAbort = true;
    ZWaveSerial* pLink = m_pZWaveJobHandler ? m_pZWaveJobHandler->m_pZWaveSerial : nullptr;
    if (!pLink)
        return;
    bool bWaited = false;
    uint64_t tDeadline = 0;
    for (;;)
    {
        KolderLock lock(&pLink->m_SendReceiveMutex, __FILE__, __LINE__);
        if (pLink->m_pZWaveFrame_Sending != pFrame)
            return;
        if (pFrame->m_bGotAck || (bWaited && KolderClock::Milliseconds() >= tDeadline))
        {
            if (bWaited)
                LoggerWrapper::GetInstance()->Write(24, "ZWJob_Base::AbortSending job %s got ACK=%d", ToString().c_str(),
                                                    int(pFrame->m_bGotAck));
            pLink->m_pZWaveFrame_Sending_set(nullptr);
            pLink->BroadcastCond();
            return;
        }
        if (!bWaited)
        {
            LoggerWrapper::GetInstance()->Write(24, "ZWJob_Base::AbortSending job %s waiting for ACK", ToString().c_str());
            tDeadline = KolderClock::Milliseconds() + kAckWaitMs;
            bWaited = true;
        }
        // The receive thread records the ACK under this mutex, between two passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

bool ZWJob_Base::Forget(ZWaveNode*& pHeld, ZWaveNode* pNode)
{
    if (!pNode || pHeld != pNode)
        return false;
    pHeld = nullptr;
    return true;
}

int ZWJob_Base::RefusalPause(int iRefusals)
{
    // A module that is merely busy empties its queue within one transmission, or within a route
    // search when a node does not answer (about 20 s at worst); checking back at most every 4 s
    // keeps the line from falling silent for long once it is free again. Refusals going on for
    // longer than 30 s of pauses are a module that will not send, and the attempt counts as failed.
    int iTotal = 0;
    for (int i = 1; i <= iRefusals; ++i)
    {
        const int iPause = std::min(1 << std::min(i - 1, 4), kMaxRefusalPauseSeconds);
        if (iTotal >= kRefusalBudgetSeconds)
            return -1;
        if (i == iRefusals)
            return iPause;
        iTotal += iPause;
    }
    return -1;
}

bool ZWJob_Base::ModuleRefused(ZWaveFrame* pFrame)
{
    auto* pSendData = dynamic_cast<ZW_Send_Data*>(pFrame);
    return pSendData && (pSendData->Refused() || pSendData->m_bNonceRefused);
}

std::string ZWJob_Base::NodeXMLAttributes(ZWaveNode* pNode)
{
    Device_Basic* pDevice = pNode && pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    const std::string sDescription = pDevice ? pDevice->m_sDescription : std::string();
    return " Node=\"" + std::to_string(pNode ? pNode->m_cNodeID : 0) + "\" NodeType=\"" +
           (pNode ? pNode->GetClassName() : "") + "\" NodeDescription=\"" + StringUtils::HtmlEscape(sDescription) +
           "\"";
}

std::unique_ptr<KolderLock> ZWJob_Base::LockManager(ZWaveJobHandler* pZWaveJobHandler, const char* sFile, int iLine)
{
    if (!pZWaveJobHandler)
        return nullptr;
    return std::make_unique<KolderLock>(&pZWaveJobHandler->m_ThreadMutex, sFile, iLine);
}

NetworkHost* ZWJob_Base::EngineOf(ZWaveJobHandler* pZWaveJobHandler)
{
    return pZWaveJobHandler && pZWaveJobHandler->m_pZWave ? pZWaveJobHandler->m_pZWave->m_pJobHandler : nullptr;
}

Device_Basic* ZWJob_Base::NetworkDeviceOf(ZWaveJobHandler* pZWaveJobHandler)
{
    return pZWaveJobHandler ? pZWaveJobHandler->NetworkDevice() : nullptr;
}

void ZWJob_Base::PostNotes(const std::string& sText, JobStatus eStatus, const char* sTag)
{
    m_sNotes_set(sText);
    if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
        pEngine->AddMessage(new System_Message(int(eStatus), sText.c_str(), 60, sTag), sTag);
}

void ZWJob_Base::ReloadEngine(long iSeconds, const char* sReason)
{
    NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler);
    if (pEngine && pEngine->m_pAlarmManager_get())
        pEngine->ReloadLater(int(iSeconds), sReason);
}
}  // namespace HX

#include "Insteon/INJob_Base.h"

#include <chrono>
#include <thread>

#include "Engine/NetworkHost.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonNode.h"
#include "Insteon/InsteonSerial.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"

namespace HX
{
namespace
{
const uint64_t kEchoGraceMs = 2000;

Device_Basic* DeviceOrNetwork(InsteonJobHandler* pHandler, Device_Basic* pDevice)
{
    return pDevice ? pDevice : (pHandler ? pHandler->NetworkDevice() : nullptr);
}
}  // namespace

std::string InsteonNodeText(InsteonNode* pNode)
{
    return pNode ? StringUtils::itoh(pNode->m_iNodeID) : std::string();
}

INJob_Base::INJob_Base(InsteonJobHandler* pHandler, const std::string& sName, const std::string& sKey,
                       Device_Basic* pDevice)
    : nsJobHandler::Job(pHandler, sName, sKey, DeviceOrNetwork(pHandler, pDevice)),
      m_pInsteonJobHandler(pHandler),
      m_pHost(pHandler ? pHandler->Host() : nullptr)
{
}

void INJob_Base::AbortSending(InsteonFrame* pFrame)
{
    InsteonSerial* pLink = m_pInsteonJobHandler ? m_pInsteonJobHandler->m_pInsteonSerial : nullptr;
    if (!pFrame || !pLink)
        return;
    uint64_t tDeadline = 0;
    for (;;)
    {
        {
            KolderLock lock(&pLink->m_SendReceiveMutex, __FILE__, __LINE__);
            if (pLink->m_pInsteonFrame_Sending != pFrame)
                return;
            if (pFrame->m_pRes || (tDeadline && KolderClock::Milliseconds() >= tDeadline))
            {
                pLink->m_pInsteonFrame_Sending = nullptr;
                pLink->BroadcastCond();
                return;
            }
            if (!tDeadline)
            {
                LoggerWrapper::GetInstance()->Write(26, "INJob_Base::AbortSending job %s waiting for ACK", ToString().c_str());
                tDeadline = KolderClock::Milliseconds() + kEchoGraceMs;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
}  // namespace HX

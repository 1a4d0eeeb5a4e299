#include "Zigbee/Jobs/ZBJob_Base.h"

#include "Devices/System_Message.h"
#include "Engine/NetworkHost.h"
#include "LoggerWrapper.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/ZigbeeJobHandler.h"

namespace HX
{
ZBJob_Base::ZBJob_Base(ZigbeeJobHandler* pHandler, std::string sName, std::string sKey, Device_Basic* pDevice)
    : nsJobHandler::Job(pHandler, sName, sKey, pDevice),
      m_pZigbeeJobHandler(pHandler),
      m_cFrameFlags(0),
      m_pZigbee(pHandler ? pHandler->m_pZigbee : nullptr),
      m_eMessageStatus(-1)
{
}

bool ZBJob_Base::Abort(bool bRequeue)
{
    LoggerWrapper::GetInstance()->Write(27, "ZBJob_Base::Abort %s requeue %d", ToString().c_str(), int(bRequeue));
    return nsJobHandler::Job::Abort(bRequeue);
}

void ZBJob_Base::JobFailed()
{
    m_eJobStatus_set(JOBSTATUS_FAILED);
    LoggerWrapper::GetInstance()->Write(27, "ZBJob_Base::JobFailed %s", ToString().c_str());
}

void ZBJob_Base::JobDone()
{
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    LoggerWrapper::GetInstance()->Write(27, "ZBJob_Base::JobDone %s", ToString().c_str());
}

void ZBJob_Base::SetNotesAndMessage(const std::string& sText, int iSeconds, int iStatus)
{
    if (m_eMessageStatus == JOBSTATUS_FAILED || m_eMessageStatus == JOBSTATUS_SUCCESSFUL)
        return;
    m_eMessageStatus = iStatus;
    if (iSeconds == 0 && (iStatus == JOBSTATUS_FAILED || iStatus == JOBSTATUS_SUCCESSFUL))
        iSeconds = 60;
    m_sNotes_set(sText);
    NetworkHost* pEngine = m_pZigbee ? m_pZigbee->m_pHost : nullptr;
    if (!pEngine)
        return;
    // The message outlives the job (up to its expiry, or for good): its tag is kept apart.
    const char* sTag = System_Message::InternTag(MessageTag());
    pEngine->AddMessage(new System_Message(iStatus, m_sNotes_get().c_str(), iSeconds, sTag), sTag);
}
}  // namespace HX

#include "Devices/System_Message.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"

namespace HX
{
hxc* JobHandler_Hubrix::m_hxc_StartupTasks_getincr()
{
    HX_NOT_BUILT("JobHandler_Hubrix::m_hxc_StartupTasks_getincr");
    return &m_hxc_StartupTasks;
}

void JobHandler_Hubrix::ParseLogCodes(json_object* pCodes)
{
    HX_NOT_BUILT("JobHandler_Hubrix::ParseLogCodes");
}

void JobHandler_Hubrix::SetSpecialIcons()
{
    HX_NOT_BUILT("JobHandler_Hubrix::SetSpecialIcons");
}

void JobHandler_Hubrix::AddMessage(hxc* pList, System_Message* pMessage, const char* sTag)
{
    if (!pList || !pMessage)
    {
        delete pMessage;
        return;
    }
    const long tNow = long(KolderClock::Now());
    LoggerWrapper::GetInstance()->Write(10, "XXX-ADDMESSAGE-1 %s / %s = %d timeout %d/%d", sTag ? sTag : "",
                                        pMessage->m_szText ? pMessage->m_szText : "", pMessage->m_iJobStatus,
                                        int(pMessage->m_tExpiry), pMessage->m_tExpiry ? int(pMessage->m_tExpiry - tNow) : 0);
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    if (sTag)
    {
        // Tags are compared by address: two kinds of message may share a wording.
        for (int i = 0; i < pList->m_iCount; ++i)
        {
            auto* pOld = static_cast<System_Message*>(pList->m_pPointers[i]);
            if (pOld && pOld->m_szTag == sTag)
                delete static_cast<System_Message*>(pList->RemoveSlot(i));
        }
    }
    if (pList->Assign(pMessage, -1, nullptr, false, -1) < 0)
        delete pMessage;
    UpdateSystemMessagesTasks();
}

void JobHandler_Hubrix::UpdateSystemMessagesTasks()
{
    HX_NOT_BUILT("JobHandler_Hubrix::UpdateSystemMessagesTasks");
}
}  // namespace HX

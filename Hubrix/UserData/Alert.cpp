#include "UserData/Alert.h"

#include <stdlib.h>

#include <utility>

#include "AlarmManager.h"
#include "Engine/IOPort.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "UserData/RAServerSync.h"
#include "UserData/UserData.h"

namespace HX
{
Alert::Alert(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice, int iEventType, int iSourceType,
             int iArgument, int iFormat, std::string sCode, int iSeverity, std::string sNewValue,
             std::string sDescription, std::string sUsers, std::string sIcon, bool bCopy, bool bQueueCopy)
    : m_pDevice(pDevice),
      m_tLocalTimestamp(int64_t(KolderClock::Now())),
      m_iEventType(iEventType),
      m_iSourceType(iSourceType),
      m_iArgument(iArgument),
      m_iFormat(iFormat),
      m_iSeverity(iSeverity),
      m_sCode(std::move(sCode)),
      m_sNewValue(std::move(sNewValue)),
      m_sDescription(std::move(sDescription)),
      m_sUsers(std::move(sUsers)),
      m_sIcon(std::move(sIcon)),
      m_bCopy(bCopy)
{
    RAServerSync* pSync = pJobHandler_Hubrix ? pJobHandler_Hubrix->m_pRAServerSync : nullptr;
    UserData* pUserData = pJobHandler_Hubrix ? pJobHandler_Hubrix->m_pUserData : nullptr;
    if (!bCopy && bQueueCopy && pSync && !pSync->m_sAltEventServer.empty() && pUserData &&
        pJobHandler_Hubrix->m_pAlarmManager)
    {
        // The copy is made with bCopy set, so it never makes a copy of its own.
        auto* pCopy = new Alert(pJobHandler_Hubrix, m_pDevice, m_iEventType, m_iSourceType, m_iArgument, m_iFormat,
                                m_sCode, m_iSeverity, m_sNewValue, m_sDescription, m_sUsers, m_sIcon, true, true);
        Post(pJobHandler_Hubrix->m_pAlarmManager, pUserData, pCopy);
    }
    LoggerWrapper::GetInstance()->Write(22, "Alert::Alert %p", static_cast<void*>(this));
}

bool Alert::Post(AlarmManager* pManager, UserData* pUserData, Alert* pAlert, long iDelay)
{
    if (!pAlert)
        return false;
    if (pManager && pUserData &&
        pManager->AddRelativeAlarm(iDelay, pUserData, UserData::ALARM_SEND_ALERT, pAlert, false, false) > 0)
        return true;
    LoggerWrapper::GetInstance()->Write(2, "Alert::Post alert \"%s\" event %d not deliverable (%s): dropped",
                                        pAlert->m_sCode.c_str(), pAlert->m_iEventType,
                                        pManager && pUserData ? "the alarm manager has stopped" : "no engine");
    delete pAlert;
    return false;
}

Alert::~Alert()
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "Alert::~Alert %p block %p->%p", static_cast<void*>(this), static_cast<void*>(m_pDataBlock),
                static_cast<void*>(m_pDataBlock ? m_pDataBlock->m_pData : nullptr));
    if (m_pDataBlock)
    {
        free(m_pDataBlock->m_pData);
        delete m_pDataBlock;
        m_pDataBlock = nullptr;
    }
    pLog->Write(22, "Alert::~Alert %p done", static_cast<void*>(this));
}
}  // namespace HX

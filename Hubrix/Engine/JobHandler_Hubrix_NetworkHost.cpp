// The members of the networks' face (NetworkHost) that arm the engine's own alarms.
#include "Engine/JobHandler_Hubrix.h"

namespace HX
{
NetworkHost* NetworkHost::Of(JobHandler_Hubrix* pEngine)
{
    return pEngine;
}

void JobHandler_Hubrix::ReloadLater(int iSeconds, const char* sReason)
{
    // The alarm does not own its text: the reason is a literal of the caller.
    if (m_pAlarmManager)
        m_pAlarmManager->AddRelativeAlarm(iSeconds, this, ALARM_DELAYED_RELOAD, const_cast<char*>(sReason), false,
                                          false);
}

void JobHandler_Hubrix::CheckKitsLater()
{
    if (m_pAlarmManager)
        m_pAlarmManager->AddRelativeAlarm(0, this, ALARM_CHECK_KITS, nullptr, false, false);
}

void JobHandler_Hubrix::ResetTripLater(int iSeconds, Device_Basic* pDevice)
{
    // Unique: a sensor tripped again before the untrip keeps one pending untrip.
    if (m_pAlarmManager)
        m_pAlarmManager->AddRelativeAlarm(iSeconds, this, ALARM_RESET_TRIP, pDevice, false, true);
}

nsJobHandler::JobHandler* JobHandler_Hubrix::Jobs()
{
    return this;
}
}  // namespace HX

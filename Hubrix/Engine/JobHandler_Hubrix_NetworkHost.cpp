// The members of the networks' face (NetworkHost) that the engine does not define in its header.
#include "Engine/JobHandler_Hubrix.h"

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/VariableHold.h"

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

Device_Hubrix* JobHandler_Hubrix::m_hxc_Device_Hubrix_AddBare(Device_Basic* pDevice)
{
    if (!pDevice || pDevice->m_pDevice_Hubrix)
        return pDevice ? pDevice->m_pDevice_Hubrix : nullptr;
    VariableHold hold(this);
    // Again under "Variable": two threads that found none make one between them.
    if (pDevice->m_pDevice_Hubrix)
        return pDevice->m_pDevice_Hubrix;
    auto* pDevice_Hubrix = new Device_Hubrix(pDevice);  // it binds itself to pDevice
    if (m_hxc_Device_Hubrix.Assign(pDevice_Hubrix, pDevice->m_iDevice_Num, nullptr, false, -1) < 0)
    {
        pDevice->m_pDevice_Hubrix = nullptr;
        delete pDevice_Hubrix;
    }
    return pDevice->m_pDevice_Hubrix;
}

nsJobHandler::JobHandler* JobHandler_Hubrix::Jobs()
{
    return this;
}
}  // namespace HX

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include "Devices/System_Message.h"
#include "Devices/ServiceIds.h"
#include "Devices/UPnPService.h"
#include "Devices/UPnPVariable.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
// The class a status code falls into for the shown line: 0 pending, 1 error, 2 done, -1 not shown.
// Done counts for system messages only; a finished start-up task has nothing left to say.
int StatusClass(int iStatus, bool bStartupTask)
{
    switch (iStatus)
    {
    case 0:
    case 1:
    case 5:
    case 6:
        return 0;
    case 2:
    case 3:
        return 1;
    case 4:
        return bStartupTask ? -1 : 2;
    default:
        return -1;
    }
}

// The shown state of each class, in the order the classes are tried.
const int kClassState[3] = {1, 2, 4};

// The line of one candidate: its tag, ": " and its text.
std::string LineOf(const char* sTag, const char* sText)
{
    return std::string(sTag ? sTag : "") + ": " + (sText ? sText : "");
}
}  // namespace

hxc* JobHandler_Hubrix::m_hxc_StartupTasks_getincr()
{
    // Every change of a task goes through here, so the shown line is chosen again soon after on
    // the alarm thread; the caller may still hold "Variable" while it updates its slot.
    if (m_pUserData)
        m_pUserData->m_iDataVersion_Variables_incr("startup");
    if (m_pAlarmManager)
        m_pAlarmManager->AddRelativeAlarm(0, this, ALARM_SYSTEM_MESSAGES, nullptr, false, false);
    return &m_hxc_StartupTasks;
}

int JobHandler_Hubrix::AddStartupTask(const char* sText, int iStatus, const char* sTag)
{
    // The change is announced before it is made: holding "Variable" across both keeps the line
    // chosen again on the alarm thread from missing it.
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    char* sTask = strdup(sText);
    const int iSlot = m_hxc_StartupTasks_getincr()->Assign(sTask, iStatus, sTag, false, 0);
    if (iSlot < 0)
        free(sTask);
    return iSlot;
}

void JobHandler_Hubrix::AddMessage(System_Message* pMessage, const char* sTag)
{
    if (!pMessage)
        return;
    const time_t tExpiry = pMessage->m_tExpiry;
    AddMessage(&m_hxc_System_Message, pMessage, sTag);
    if (!m_pUserData)
        return;
    m_pUserData->m_iDataVersion_Variables_incr("AddMessage_Sys");
    // The user data raises the version once more when the message runs out, so polling clients
    // see the line change without waiting for anything else.
    if (tExpiry && m_pUserData->GetAlarmManager())
        m_pUserData->GetAlarmManager()->AddAbsoluteAlarm(long(tExpiry), m_pUserData, UserData::ALARM_MESSAGE_EXPIRED,
                                                         nullptr, false, false);
}

void JobHandler_Hubrix::ParseLogCodes(json_object* pCodes)
{
    if (!pCodes || !json_object_is_type(pCodes, json_type_array))
        return;
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const size_t iLength = json_object_array_length(pCodes);
    for (size_t i = 0; i < iLength; ++i)
    {
        json_object* pEntry = json_object_array_get_idx(pCodes, i);
        json_object* pService = nullptr;
        json_object* pVariable = nullptr;
        json_object* pLogCode = nullptr;
        const bool bObject = pEntry && json_object_is_type(pEntry, json_type_object);
        if (bObject)
        {
            json_object_object_get_ex(pEntry, "service", &pService);
            json_object_object_get_ex(pEntry, "variable", &pVariable);
            json_object_object_get_ex(pEntry, "logcode", &pLogCode);
        }
        const char* sService = pService ? json_object_get_string(pService) : nullptr;
        const char* sVariable = pVariable ? json_object_get_string(pVariable) : nullptr;
        UPnPVariable* pFound = (sService && sVariable && pLogCode) ? UPnPVariable_Find(sService, sVariable) : nullptr;
        if (!pFound)
        {
            LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::ParseLogCodes bad entry #%d %s/%s", int(i),
                                                sService ? sService : "NULL", sVariable ? sVariable : "NULL");
            continue;
        }
        const char* sLogCode = json_object_get_string(pLogCode);
        pFound->m_sLogCode = sLogCode ? sLogCode : "";
    }
}

void JobHandler_Hubrix::SetSpecialIcons()
{
    const char* sUnit = (m_pUserData && m_pUserData->m_bFahrenheit) ? "F" : "C";
    static const char* const kVariables[][2] = {
        {kSetpoint, "CurrentSetpoint"},
        {kTemperatureSensor, "CurrentTemperature"},
    };
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    for (const auto& variable : kVariables)
    {
        if (UPnPVariable* pVariable = UPnPVariable_Find(variable[0], variable[1]))
            pVariable->m_sLogIcon = sUnit;
    }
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
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    const time_t tNow = KolderClock::Now();
    time_t tEarliest = 0;
    // Per class (pending, error, done) the tag and text of the candidate; the last one in slot
    // order wins, and a start-up task wins over any message of its class.
    const char* aTag[3] = {nullptr, nullptr, nullptr};
    const char* aText[3] = {nullptr, nullptr, nullptr};
    bool aFound[3] = {false, false, false};

    for (int i = 0; i < m_hxc_System_Message.m_iCount; ++i)
    {
        auto* pMessage = static_cast<System_Message*>(m_hxc_System_Message.m_pPointers[i]);
        if (!pMessage)
            continue;
        if (pMessage->Expired(tNow))
        {
            delete static_cast<System_Message*>(m_hxc_System_Message.RemoveSlot(i));
            continue;
        }
        if (pMessage->m_tExpiry && (!tEarliest || pMessage->m_tExpiry < tEarliest))
            tEarliest = pMessage->m_tExpiry;
        const int iClass = StatusClass(pMessage->m_iJobStatus, false);
        if (iClass < 0)
            continue;
        aTag[iClass] = pMessage->m_szTag;
        aText[iClass] = pMessage->m_szText;
        aFound[iClass] = true;
    }

    for (int i = 0; i < m_hxc_StartupTasks.m_iCount; ++i)
    {
        const int iStatus = m_hxc_StartupTasks.m_piKeys[i];
        const char* sText = static_cast<const char*>(m_hxc_StartupTasks.m_pPointers[i]);
        const char* sTag = m_hxc_StartupTasks.m_pszNames[i];
        const int iClass = sText ? StatusClass(iStatus, true) : -1;
        if (iClass == 0 || iClass == 1)
        {
            aTag[iClass] = sTag;
            aText[iClass] = sText;
            aFound[iClass] = true;
            continue;
        }
        LoggerWrapper::GetInstance()->Write(10, "XXX-UpdateSystemMessagesTasks StartupTask #%d = %d %s / %s", i, iStatus,
                                            sText ? sText : "", sTag ? sTag : "");
    }

    m_iStatusState = -1;
    m_szStatusText.clear();
    for (int iClass = 0; iClass < 3; ++iClass)
    {
        if (!aFound[iClass])
            continue;
        m_iStatusState = kClassState[iClass];
        m_szStatusText = LineOf(aTag[iClass], aText[iClass]);
        break;
    }

    auto Candidate = [&](int iClass) { return (aFound[iClass] && aText[iClass]) ? aText[iClass] : ""; };
    LoggerWrapper::GetInstance()->Write(10,
                                        "XXX-UpdateSystemMessagesTasks now %d=%s timeout %d (%d) count: %d "
                                        "pend:%s/err:%s/done:%s",
                                        m_iStatusState, m_szStatusText.c_str(), int(tEarliest),
                                        tEarliest ? int(tEarliest - tNow) : 0, m_hxc_StartupTasks.m_iCount,
                                        Candidate(0), Candidate(1), Candidate(2));

    if (m_pUserData)
    {
        const int iVersion = m_pUserData->m_iDataVersion_Variables_incr("short sys message");
        m_pUserData->m_iDataVersion_Variables_Short_set(iVersion, "system messages");
        m_iStatusDataVersion = iVersion;
    }
    // Choose again when the first message runs out, even if nothing else happens by then.
    if (tEarliest && m_pAlarmManager)
        m_pAlarmManager->AddAbsoluteAlarm(long(tEarliest), this, ALARM_SYSTEM_MESSAGES, nullptr, true, false);
}
}  // namespace HX

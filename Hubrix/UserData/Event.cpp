#include "UserData/Event.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <optional>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "Lua/LuaInterface.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Event_Entry.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
JobHandler_Hubrix* Engine(Scene* pScene)
{
    return pScene ? pScene->m_pJobHandler_Hubrix : nullptr;
}

// Holds "Variable" when the trigger belongs to an engine (a bare trigger has nothing to guard).
class VariableLock
{
public:
    explicit VariableLock(Scene* pScene)
    {
        if (JobHandler_Hubrix* pEngine = Engine(pScene))
            m_lock.emplace(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    }

private:
    std::optional<KolderLock> m_lock;
};

// A "low|high" range; false when the text is not one.
bool InRange(const char* sRange, double fCurrent)
{
    const char* sBar = strchr(sRange, '|');
    if (!sBar)
        return false;
    return atof(sRange) <= fCurrent && fCurrent <= atof(sBar + 1);
}
}  // namespace

int32_t Event::m_iEvent_Num_next = 1;

Event::Event(Scene* pScene, Device_Basic* pDevice, json_object* pJson)
    : m_pScene(pScene),
      m_pDevice_Basic(pDevice),
      m_iEvent_Num(m_iEvent_Num_next++),
      m_hxc_Event_Entry(Engine(pScene) ? &Engine(pScene)->m_mutexVariable : nullptr, false, 5)
{
    Device_Basic::HoldJson(m_pJson, pJson);
}

Event::~Event()
{
    for (int i = 0; i < m_hxc_Event_Entry.m_iCount; ++i)
        delete static_cast<Event_Entry*>(m_hxc_Event_Entry.m_pPointers[i]);
    m_hxc_Event_Entry.Free(false);
    Device_Basic::HoldJson(m_pJson, nullptr);
}

void Event::DeleteAll(hxc& list)
{
    for (int i = 0; i < list.m_iCount; ++i)
        delete static_cast<Event*>(list.m_pPointers[i]);
    list.Free(false);
}

bool Event::AddCriteria(const char* sVariable, const char* sValue, const char* sComparison, const char* sTag,
                        int iHouseMode)
{
    Device_Variable* pVariable =
        m_pDevice_Basic && sVariable ? m_pDevice_Basic->GetDevice_Variable(m_sServiceId.c_str(), sVariable, true)
                                     : nullptr;
    if (!pVariable)
        return false;
    char cOperator = sComparison ? sComparison[0] : 0;
    // "<" and ">" cannot stand in every place a template is written: "&g" is ">", "&" and anything
    // else "<".
    if (cOperator == '&')
        cOperator = (sComparison[1] == 'g' || sComparison[1] == 'G') ? '>' : '<';

    hxc& hooks = pVariable->m_hxc_Hooks;
    bool bHooked = false;
    for (int i = 0; i < hooks.m_iCount && !bHooked; ++i)
        bHooked = hooks.m_pPointers[i] == this && hooks.m_piKeys[i] == VVTYPE_EVENT;
    if (!bHooked)
        hooks.Assign(this, VVTYPE_EVENT, nullptr, false, 0);

    auto* pEntry = new Event_Entry;
    pEntry->m_pDevice_Variable = pVariable;
    pEntry->m_sValue = sValue ? sValue : "";
    if (sTag)
        pEntry->m_sTag = sTag;
    pEntry->m_cOperator = cOperator;
    pEntry->m_pEvent = this;
    pEntry->m_iHouseMode = iHouseMode;
    m_hxc_Event_Entry.Assign(pEntry, 0, nullptr, false, 0);
    return true;
}

bool Event::IsEqual(Event_Entry* pEntry, Device_Variable* pChanged, const char* sValue)
{
    std::string sCurrent;
    if (pEntry->m_pDevice_Variable != pChanged)
    {
        const char* sOwn = pEntry->m_pDevice_Variable->m_szValue_get();
        if (!sOwn)
        {
            LoggerWrapper::GetInstance()->Write(10, "Event::IsEqual Event %s Variable %s is unassigned", m_sName.c_str(),
                                                pEntry->m_pDevice_Variable->m_sName.c_str());
            return false;
        }
        sCurrent = sOwn;
    }
    else
        sCurrent = sValue ? sValue : "";
    if (pEntry->m_sTag)
    {
        sCurrent = StringUtils::GetTag(sCurrent, *pEntry->m_sTag);
        if (sCurrent.empty())
            return false;
    }
    const std::string& sWanted = pEntry->m_sValue;
    switch (pEntry->m_cOperator)
    {
    case '=': return sWanted == "*" || sCurrent == sWanted;
    case '~': return sCurrent != sWanted;
    case '>': return atoi(sCurrent.c_str()) > atoi(sWanted.c_str());
    case '<': return atoi(sCurrent.c_str()) < atoi(sWanted.c_str());
    case '@': return InRange(sWanted.c_str(), atof(sCurrent.c_str()));
    default: return true;
    }
}

bool Event::IsTimeFrameValid()
{
    if (!m_sDays)
        return true;
    const time_t tNow = KolderClock::Now();
    struct tm now = {};
    localtime_r(&tNow, &now);
    const int iToday = now.tm_wday == 0 ? 7 : now.tm_wday;
    const int iYesterday = iToday == 1 ? 7 : iToday - 1;
    struct tm midnight = now;
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    midnight.tm_isdst = -1;
    const long tMidnight = long(mktime(&midnight));
    const bool bToday = strchr(m_sDays->c_str(), '0' + iToday) != nullptr;
    const bool bYesterday = strchr(m_sDays->c_str(), '0' + iYesterday) != nullptr;
    const long tStart = tMidnight + m_iStartTime * 60L, tStop = tMidnight + m_iStopTime * 60L;
    const long t = long(tNow);
    const bool bSpan = m_iStartTime >= m_iStopTime;
    bool bResult;
    if (!bSpan)
        bResult = bToday && tStart <= t && t <= tStop;
    else
        bResult = (bToday && t >= tStart) || (bYesterday && t <= tStop);
    LoggerWrapper::GetInstance()->Write(
        35, "Event::IsTimeFrameValid dow:%s/%d/%d span:%d now:%d prior:%d from:%d to:%d result:%d", m_sDays->c_str(),
        int(bToday), int(bYesterday), int(bSpan), int(t), int(tMidnight), m_iStartTime, m_iStopTime, int(bResult));
    return bResult;
}

void Event::m_cLastEval_set(signed char cValue)
{
    LoggerWrapper::GetInstance()->Write(35, "Event::m_cLastEval_set %p, eval = %d", static_cast<void*>(this),
                                        int(cValue));
    m_cLastEval = cValue;
    VariableLock lock(m_pScene);
    if (m_pJson)
        json_object_object_add(m_pJson, "last_eval", json_object_new_int(cValue));
    JobHandler_Hubrix* pEngine = Engine(m_pScene);
    if (pEngine && pEngine->m_pUserData)
        pEngine->m_pUserData->DataIsDirty("EventLastEval", false);
}

bool Event::Evaluate(Device_Variable* pChanged, const char* sValue)
{
    auto* pLog = LoggerWrapper::GetInstance();
    JobHandler_Hubrix* pEngine = Engine(m_pScene);
    if (!m_pScene)
        return false;
    const char* sScene = m_pScene->m_sName.c_str();
    int iHouseMode = 0;
    bool bTrue = false;
    if (!m_pScene->IsHouseModeValid())
        pLog->Write(7, "Event::Evaluate %d %s scene %s wrong house mode %d repeat %d/%d", m_iEvent_Num,
                    m_sName.c_str(), sScene, pEngine && pEngine->m_pUserData ? int(pEngine->m_pUserData->m_cHouseMode) : 0,
                    int(m_bNoRepeat), int(m_cLastEval));
    else if (!IsTimeFrameValid())
        pLog->Write(7, "Event::Evaluate %d %s scene %s out of time frame", m_iEvent_Num, m_sName.c_str(), sScene);
    else
    {
        bTrue = true;
        {
            VariableLock lock(m_pScene);
            for (int i = 0; i < m_hxc_Event_Entry.m_iCount && bTrue; ++i)
            {
                auto* pEntry = static_cast<Event_Entry*>(m_hxc_Event_Entry.m_pPointers[i]);
                if (!pEntry)
                    continue;
                if (!IsEqual(pEntry, pChanged, sValue))
                {
                    pLog->Write(7, "Event::Evaluate %d %s scene %s is false repeat %d/%d", m_iEvent_Num,
                                m_sName.c_str(), sScene, int(m_bNoRepeat), int(m_cLastEval));
                    bTrue = false;
                }
                else if (iHouseMode == 0)
                    iHouseMode = pEntry->m_iHouseMode;
            }
        }
        if (bTrue && m_bContainsLua && pEngine && pEngine->m_pLuaInterface_Global &&
            !pEngine->m_pLuaInterface_Global->CallFunction_Event(this, sValue))
        {
            pLog->Write(7, "Event::Evaluate %d %s scene %s lua returned false repeat %d/%d", m_iEvent_Num,
                        m_sName.c_str(), sScene, int(m_bNoRepeat), int(m_cLastEval));
            bTrue = false;
        }
    }
    if (!bTrue)
    {
        if (m_cLastEval != 0)
            m_cLastEval_set(0);
        return false;
    }

    if (m_bNoRepeat && m_cLastEval == 1)
    {
        pLog->Write(7, "Event::Evaluate %d %s scene %s skipping repeat", m_iEvent_Num, m_sName.c_str(), sScene);
        return false;
    }
    if (m_cLastEval != 1)
        m_cLastEval_set(1);
    if (m_pScene->m_bAndOperator && !m_pScene->m_hxc_Timer.IsEmpty())
    {
        // In such a scene the triggers are conditions and the timers start it.
        pLog->Write(7, "Event::Evaluate %d %s scene %s is AND with a timer", m_iEvent_Num, m_sName.c_str(), sScene);
        return false;
    }
    if (!m_pScene->CheckAndOperator(this))
        return false;

    {
        VariableLock lock(m_pScene);
        if (m_pJson)
            json_object_object_add(m_pJson, "last_run", json_object_new_int64(int64_t(KolderClock::Now())));
    }
    m_pScene->RunScene(false, this, pChanged, sValue);
    if (iHouseMode != 0 && pEngine)
    {
        hxc arguments(nullptr, false, 1);
        arguments.Assign(strdup(std::to_string(iHouseMode).c_str()), 0, "Mode", false, 0);
        pEngine->RunActionAndRelease(nullptr, kGateway, "SetHouseMode", &arguments);
        arguments.Free(true);
    }
    return true;
}
}  // namespace HX

// HX::ZWave outside of actions: the engine's reload, the unit's Z-Wave button, the nightly upkeep of
// the nodes and the daily heal schedule.
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "AlarmManager.h"
#include "Engine/VariableHold.h"
#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/EngineGlobals.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_AddRemoveNodes.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kAddRemoveType[] = "ZWJob_AddRemoveNodes";
// An inclusion or exclusion started by the button runs this long.
const int kButtonTimeoutSeconds = 300;
// The nightly neighbour and route work is spaced this far apart.
const int kNightlySpacingSeconds = 60;

// The next local time hh:00:00 after tNow: today while the hour is still ahead, else tomorrow.
time_t NextLocalHour(time_t tNow, int iHour)
{
    struct tm tmNow;
    localtime_r(&tNow, &tmNow);
    struct tm tmNext = tmNow;
    if (tmNow.tm_hour >= iHour)
        ++tmNext.tm_mday;
    tmNext.tm_hour = iHour;
    tmNext.tm_min = 0;
    tmNext.tm_sec = 0;
    tmNext.tm_isdst = -1;
    return mktime(&tmNext);
}
}  // namespace

void ZWave::Reload()
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h)
        return;
    if (h->m_eZWaveStatus != ZWaveJobHandler::ZWaveStatus_NoHardware)
        h->m_eZWaveStatus_set(ZWaveJobHandler::ZWaveStatus_Resetting);
    LoggerWrapper::GetInstance()->Write(24, "ZWave::Reload %p jh %p", static_cast<void*>(this), static_cast<void*>(h));
    {
        // The module must leave inclusion or exclusion mode before the manager goes.
        KolderLock lockJobs(&h->m_ThreadMutex, __FILE__, __LINE__);
        std::unique_ptr<KolderLock> pLockVariable = HX::LockVariable(m_pJobHandler, __FILE__, __LINE__);
        for (nsJobHandler::Job* pJob : h->m_listJob)
        {
            if (pJob->GetType() != kAddRemoveType)
                continue;
            const nsJobHandler::Job::JobStatus eStatus = pJob->m_eJobStatus;
            if (eStatus != nsJobHandler::Job::JOBSTATUS_FAILED && eStatus != nsJobHandler::Job::JOBSTATUS_ABORTED &&
                eStatus != nsJobHandler::Job::JOBSTATUS_SUCCESSFUL)
                pJob->Abort(false);
        }
    }
    h->StopThread(-1);
}

void ZWave::ZWaveButtonPressed(bool bAdd, int iSeconds)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (m_bDongleTest)
    {
        pLog->Write(2, "ZWave::ZWaveButtonPressed %d **TEST** for %d seconds", int(bAdd), iSeconds);
        return;
    }
    pLog->Write(24, "ZWave::ZWaveButtonPressed %d for %d seconds", int(bAdd), iSeconds);
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h)
        return;

    if (bAdd && iSeconds > 2)
    {
        pLog->Write(24, "ZWave::ZWaveButtonPressed reload batt: %d because button held", int(g_bRunningOnBatteries));
        if (m_pJobHandler && m_pJobHandler->m_pUserData_get())
            m_pJobHandler->m_pUserData_get()->CommitToDatabase(false, true);
        if (g_bRunningOnBatteries)
        {
            // The unit powers down; the runner never halts a machine under a test root.
            h->SetBlinking(0, 0);
            CommandRunner::RunProgram({"halt"}, true, 60000);
        }
        else
            h->QuitAfterThisJob(true, false, "ZWaveButtonPressed");
        return;
    }

    KolderLock lock(&h->m_ThreadMutex, __FILE__, __LINE__);
    std::vector<nsJobHandler::Job*> vectRunning;
    for (nsJobHandler::Job* pJob : h->m_listJob)
        if (pJob->GetType() == kAddRemoveType)
            vectRunning.push_back(pJob);
    for (nsJobHandler::Job* pJob : vectRunning)
        pJob->Abort(false);
    h->AddJob(new ZWJob_AddRemoveNodes(h, 1, bAdd, true, true, false, kButtonTimeoutSeconds, bAdd ? "addn" : "remn",
                                       false, ""));
}

void ZWave::NightlyMaintenance()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(2, "ZWave::NightlyMaintenance");
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h)
        return;

    // An inclusion may change the map meanwhile: the passes walk a copy taken under both locks.
    std::vector<ZWaveNode*> vectNodes;
    {
        KolderLock lockJobs(&h->m_ThreadMutex, __FILE__, __LINE__);
        std::unique_ptr<KolderLock> pLockVariable = HX::LockVariable(m_pJobHandler, __FILE__, __LINE__);
        for (auto& entry : h->m_mapZWaveNode_ByID)
            if (entry.second && entry.second->m_pDevice_Hubrix && entry.first != h->m_cNodeID)
                vectNodes.push_back(entry.second);
    }

    int iDelay = 0;
    for (ZWaveNode* pNode : vectNodes)
    {
        pNode->UpgradeFirmware(false);
        if (!pNode->m_bNotListening)
        {
            iDelay += kNightlySpacingSeconds;
            pNode->CheckARR_NNU(iDelay);
        }
        Device_Basic* pDevice = pNode->m_pDevice_Hubrix->m_pDevice_Basic;
        Device_Variable* pTamper = pDevice ? pDevice->GetDevice_Variable(kHaDevice, "sl_TamperAlarm", false) : nullptr;
        const char* sTamper = pTamper ? pTamper->m_szValue_get() : nullptr;
        if (sTamper && atoi(sTamper) != 0)
            pTamper->m_szValue_silent_set("0");
    }
    // Each call queues at most one piece of work; the second pass mostly queues the return routes
    // for the neighbour updates the first one queued.
    for (ZWaveNode* pNode : vectNodes)
        if (!pNode->m_bNotListening)
        {
            iDelay += kNightlySpacingSeconds;
            pNode->CheckARR_NNU(iDelay);
        }
}

void ZWave::CheckAutoHeal()
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!h)
        return;
    const char* sAutoHeal = h->GetVariable(kZWaveNetwork, "AutoHeal", false);
    if (!sAutoHeal || !*sAutoHeal)
        return;
    const int iHour = atoi(sAutoHeal);
    if (iHour < 0 || iHour > 23)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWave::CheckAutoHeal ignoring the hour %s", sAutoHeal);
        return;
    }
    if (iHour == 0)
    {
        h->PostAlarm(0, ZWAVE_ALARM_SCHEDULED_HEAL, nullptr, false);
        return;
    }
    if (AlarmManager* pAlarms = h->m_pAlarmManager_get())
        pAlarms->AddAbsoluteAlarm(NextLocalHour(KolderClock::Now(), iHour), h, ZWAVE_ALARM_SCHEDULED_HEAL, nullptr,
                                  false, false);
}

void ZWave::HandleActionRequest_ScheduleHeal(UPnPActionWrapper* pWrapper)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!pWrapper || !h)
        return;
    const int iHour = pWrapper->m_Variable_int_Find("Hour", 2);
    if (iHour < 0 || iHour > 23)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWave::HandleActionRequest_ScheduleHeal bad hour %d", iHour);
        return;
    }
    h->SetVariable(kZWaveNetwork, "AutoHeal", std::to_string(iHour).c_str());
    CheckAutoHeal();
}
}  // namespace HX

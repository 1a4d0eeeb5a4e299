// HX::ZWaveJobHandler: the clocks and the location of the nodes that keep them (thermostats with
// schedules, locks with time-restricted codes), set from the controller every 4 hours.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const int kRunEverySeconds = 4 * 3600;
const int kOneDay = 86400;

// One coordinate as the location command carries it: whole degrees, and the minutes with the
// sign in bit 7.
struct Coordinate
{
    int iDegrees;
    double dFraction;
    int iMinutes;
    int iSign;  // 0 or 128
};

Coordinate Split(double d)
{
    Coordinate c;
    const double dAbs = fabs(d);
    c.iDegrees = int(dAbs);
    c.dFraction = dAbs - c.iDegrees;
    c.iMinutes = int(c.dFraction * 60);
    c.iSign = d < 0 ? 128 : 0;
    return c;
}
}  // namespace

void ZWaveJobHandler::UpdateDeviceTimes()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(24, "ZWaveJobHandler::UpdateDeviceTimes");
    NetworkHost* pEngine = m_pZWave ? m_pZWave->m_pJobHandler : nullptr;
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    // Without a set clock at the engine's start the nodes would be given a wrong time: no runs.
    if (!pUserData || !KolderClock::IsValidTime(pUserData->m_tLoadTime))
        return;

    const time_t tNow = KolderClock::Now();
    struct tm tmLocal, tmUTC;
    localtime_r(&tNow, &tmLocal);
    gmtime_r(&tNow, &tmUTC);
    const int iPrevious = GetVariable_int(kHaDevice, "LastTimeOffset", 0);
    // On the first of January the day numbers cannot be compared: the previous offset stays.
    int iOffset = iPrevious;
    if (tmLocal.tm_yday != 0 && tmUTC.tm_yday != 0)
        iOffset = (tmLocal.tm_yday * 24 + tmLocal.tm_hour) - (tmUTC.tm_yday * 24 + tmUTC.tm_hour);
    if (iOffset != iPrevious)
        SetVariable(kHaDevice, "LastTimeOffset", std::to_string(iOffset).c_str());

    const int iYear = tmUTC.tm_year + 1900;
    const uint8_t acTime[7] = {uint8_t(iYear >> 8),     uint8_t(iYear & 0xFF),   uint8_t(tmUTC.tm_mon + 1),
                               uint8_t(tmUTC.tm_mday),  uint8_t(tmUTC.tm_hour),  uint8_t(tmUTC.tm_min),
                               uint8_t(tmUTC.tm_sec)};
    const int iWeekday = tmLocal.tm_wday == 0 ? 7 : tmLocal.tm_wday;
    const uint8_t acClock[2] = {uint8_t((iWeekday << 5) | tmLocal.tm_hour), uint8_t(tmLocal.tm_min)};
    const uint8_t acOffset[3] = {uint8_t(abs(iOffset) | (iOffset < 0 ? 0x80 : 0)), 0, 0};

    const double dLatitude = pUserData->m_fLatitude, dLongitude = pUserData->m_fLongitude;
    char sLocation[64];
    snprintf(sLocation, sizeof(sLocation), "%lf %lf", dLatitude, dLongitude);
    const Coordinate lon = Split(dLongitude), lat = Split(dLatitude);
    const uint8_t acGeo[4] = {uint8_t(lon.iDegrees), uint8_t(lon.iSign | lon.iMinutes), uint8_t(lat.iDegrees),
                              uint8_t(lat.iSign | lat.iMinutes)};

    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    KolderLock lockVariable(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
    auto Job = [&](ZWaveNode* pNode, uint8_t cClass, uint8_t cCommand, const uint8_t* pData, uint8_t iLength,
                   const char* sName) {
        auto* pCommand = new ZWaveCommand(cClass, cCommand, "", pData, iLength, ZWaveCommand::ppc_None, false);
        auto* pJob = new ZWJob_SendData(pNode, pCommand, this, sName + std::to_string(pNode->m_cNodeID), "",
                                        ZWJob_SendData::sm_Ack, 0, 0, nullptr);
        pJob->m_iMaxRetries = 0;
        return pJob;
    };
    for (auto& entry : m_mapZWaveNode_ByID)
    {
        ZWaveNode* pNode = entry.second;
        Device_Basic* pDevice =
            pNode && pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
        if (!pDevice || pDevice->m_eConfigured != Device_Basic::CONFIGURED_YES || pNode->m_bAutoConfigure == 0 ||
            pNode->m_bNotListening)
            continue;
        const int iDevice = pDevice->m_iDevice_Num;

        if (pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_GEOGRAPHIC_LOCATION))
        {
            if (dLatitude == 0 && dLongitude == 0)
                pLog->Write(35, "ZWaveJobHandler::UpdateDeviceTimes dev %d no long/lat", iDevice);
            else if (std::string(pNode->GetVariable(kHaDevice, "GeoLocationSet", true)) == sLocation)
                pLog->Write(35, "ZWaveJobHandler::UpdateDeviceTimes dev %d long/lat unchanged %s", iDevice, sLocation);
            else
            {
                pLog->Write(35,
                            "ZWaveJobHandler::UpdateDeviceTimes dev %d long/lat %s deg %d/%d min %lf/%lf %d/%d "
                            "sign:%d/%d value:%d %d %d %d",
                            iDevice, sLocation, lon.iDegrees, lat.iDegrees, lon.dFraction, lat.dFraction,
                            lon.iMinutes, lat.iMinutes, lon.iSign, lat.iSign, acGeo[0], acGeo[1], acGeo[2], acGeo[3]);
                ZWJob_SendData* pJob =
                    Job(pNode, COMMAND_CLASS_GEOGRAPHIC_LOCATION, GEOGRAPHIC_LOCATION_SET, acGeo, 4, "geo_set ");
                pJob->m_pZWaveCommand->m_pZWaveNode_JobCallBack_set(new ZWaveNode_JobCallBack(
                    ZWaveNode_JobCallBack::cbt_UpdateVariableState, 0, 0, kHaDevice, "GeoLocationSet", sLocation));
                AddJob(pJob);
            }
        }

        const bool bTimeParameters = pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_TIME_PARAMETERS) != 0;
        const bool bClock = pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_CLOCK) != 0;
        const bool bTimeOffset = pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_SCHEDULE_ENTRY_LOCK) != 0;
        if (!bTimeParameters && !bClock && !bTimeOffset)
            continue;
        const long iLastCheck = pNode->GetVariable_int(kHaDevice, "LastTimeCheck", 0);
        if (long(tNow) - iLastCheck < kOneDay && pNode->GetVariable_int(kHaDevice, "LastTimeOffset", 0) == iOffset)
            continue;
        // Each job records the time only once its companion also succeeded: the offset command is
        // paired with the time command sent with it (see the node's end-of-job handling).
        ZWJob_SendData* pTime =
            bTimeParameters ? Job(pNode, COMMAND_CLASS_TIME_PARAMETERS, TIME_PARAMETERS_SET, acTime, 7, "timeparm_set ")
                            : nullptr;
        ZWJob_SendData* pClock =
            bClock ? Job(pNode, COMMAND_CLASS_CLOCK, CLOCK_SET, acClock, 2, "clock_set ") : nullptr;
        ZWJob_SendData* pOffset = bTimeOffset
                                      ? Job(pNode, COMMAND_CLASS_SCHEDULE_ENTRY_LOCK,
                                            SCHEDULE_ENTRY_LOCK_TIME_OFFSET_SET, acOffset, 3, "sch_timeparm_set ")
                                      : nullptr;
        auto Record = [&](ZWJob_SendData* pJob, ZWJob_SendData* pCompanion) {
            pJob->m_pZWaveCommand->m_pZWaveNode_JobCallBack_set(new ZWaveNode_JobCallBack(
                ZWaveNode_JobCallBack::cbt_TimeParm, pCompanion ? pCompanion->m_iJobID : 0, iOffset, "", "", ""));
        };
        if (pTime)
            Record(pTime, pOffset);
        if (pClock)
            Record(pClock, pOffset);
        if (pOffset && (pTime || pClock))
            Record(pOffset, pTime ? pTime : pClock);
        for (ZWJob_SendData* pJob : {pTime, pClock, pOffset})
            if (pJob)
                AddJob(pJob);
    }
    PostAlarm(kRunEverySeconds, ZWAVE_ALARM_DEVICE_TIMES, nullptr, false);
}
}  // namespace HX

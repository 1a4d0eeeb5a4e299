// Sensor trips, arming and breach.
//
// A security sensor's network reports "Tripped" as often as it likes: repeats are dropped, and after
// each accepted change further changes are held back for "IgnoreTripTime" seconds, so a bouncing
// contact shows as one change. An armed trip while a house mode with breach settings is active
// alerts the users and the monitoring service and runs the breach pass (cameras record, sirens
// sound), for intrusion sensors after the installation's breach delay.
//
// The filter and breach members are atomic: they are set by whichever thread sets "Tripped" and by
// the alarm thread that ends a filter time or a breach delay.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Variable.h"
#include "Devices/HouseModeText.h"
#include "Devices/UPnPVariable.h"
#include "Devices/VariableCopy.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/Alert.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// A copy of a user-data member, taken under "Variable" (the text is valid only while it is held).
std::string Tag(JobHandler_Hubrix* pEngine, const char* sName, bool* pbPresent = nullptr)
{
    if (pbPresent)
        *pbPresent = false;
    if (!pEngine || !pEngine->m_pUserData)
        return "";
    KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
    const char* s = pEngine->m_pUserData->GetTag(sName);
    if (pbPresent)
        *pbPresent = s != nullptr;
    return s ? s : "";
}

// Posts an alert on the user data (alarm 155), iSeconds from now; the alarm owns it.
void QueueAlert(JobHandler_Hubrix* pEngine, Alert* pAlert, long iSeconds)
{
    Alert::Post(pEngine ? pEngine->m_pAlarmManager : nullptr, pEngine ? pEngine->m_pUserData : nullptr, pAlert,
                iSeconds);
}
}  // namespace

bool Device_Basic::ProcessTripAlarm(bool bTripped, bool bSilent)
{
    auto* pLog = LoggerWrapper::GetInstance();
    JobHandler_Hubrix* pEngine = m_pJobHandler_Hubrix;
    // Sets a variable of the sensor service, created when missing; false when it cannot be made.
    auto set = [&](const char* sName, const char* sValue) {
        Device_Variable* pVariable = GetDevice_Variable(kSecuritySensor, sName, true);
        if (!pVariable)
        {
            pLog->Write(1, "Device_Basic::ProcessTripAlarm device %d, variable %s, %s NOT created", m_iDevice_Num,
                        kSecuritySensor, sName);
            return false;
        }
        if (bSilent)
            pVariable->m_szValue_silent_set(sValue);
        else
            pVariable->m_szValue_set(sValue, false, false);
        return true;
    };

    // 1. What the sensor shows now; a filter time of 2 s unless it has one.
    const int iTripped = GetVariable_int(kSecuritySensor, "Tripped", 0);
    const int iLastTrip = GetVariable_int(kSecuritySensor, "LastTrip", -99999);
    int iIgnoreTripTime = GetVariable_int(kSecuritySensor, "IgnoreTripTime", -99999);
    const int iAutoUntrip = GetVariable_int(kSecuritySensor, "AutoUntrip", -99999);
    if (iIgnoreTripTime == -99999)
    {
        iIgnoreTripTime = 2;
        if (Device_Variable* pIgnore = GetDevice_Variable(kSecuritySensor, "IgnoreTripTime", true))
            pIgnore->m_szValue_silent_set("2");
        else
            pLog->Write(1, "Device_Basic::ProcessTripAlarm device %d, variable %s, %s NOT created", m_iDevice_Num,
                        kSecuritySensor, "IgnoreTripTime");
    }

    // 2. A sensor without "Armed" counts as armed here.
    const bool bArmed = GetVariable_int(kSecuritySensor, "Armed", 1) == 1;
    const bool bPrior = iTripped != 0;
    const bool bArmedTripped = GetVariable_int(kSecuritySensor, "ArmedTripped", 0) != 0;

    // 3.
    pLog->Write(35,
                "Device_Basic::ProcessTripAlarm device %d now is %d was %d last time in this state %d, now %d, ingore "
                "time %d filtering %d, Silent %d",
                m_iDevice_Num, int(bTripped), int(bPrior), iLastTrip, int(KolderClock::Now()), iIgnoreTripTime,
                int(m_bTripFiltering.load()), int(bSilent));

    // 4. A repeat of what is shown and held: dropped.
    if (bTripped == bPrior && bArmed && bArmedTripped == bTripped &&
        (!m_bHiddenTripValid || m_cHiddenTrip == bTripped))
    {
        pLog->Write(35,
                    "Device_Basic::ProcessTripAlarm device %d duplicate value %d, hidden %d/u%d, prior %d, armed %d "
                    "armedTripped %d",
                    m_iDevice_Num, int(bTripped), int(m_cHiddenTrip.load()), int(m_bHiddenTripValid.load()),
                    int(bPrior), int(bArmed), int(bArmedTripped));
        m_cHiddenTrip = bTripped;
        m_bHiddenTripValid = true;
        return false;
    }

    // 5. The latest report is always held, so that the end of a filter time publishes it.
    m_cHiddenTrip = bTripped;
    m_bHiddenTripValid = true;
    pLog->Write(35, "Device_Basic::ProcessTripAlarm device %d Filtering %d, Silent %d armed %d, Trip %d", m_iDevice_Num,
                int(m_bTripFiltering.load()), int(bSilent), int(bArmed), int(bTripped));

    // 6. Held back while a filter time runs.
    if (m_bTripFiltering)
        return false;

    // 7. Tripped while armed.
    if (bArmed)
        set("ArmedTripped", bTripped ? "1" : "0");
    else if (!bTripped && bArmedTripped)
        set("ArmedTripped", "0");

    AlarmManager* pAlarms = pEngine ? pEngine->m_pAlarmManager : nullptr;
    // 8. The automatic untrip.
    if (bTripped && iAutoUntrip > 0 && pAlarms)
        pAlarms->AddRelativeAlarm(iAutoUntrip, pEngine, JobHandler_Hubrix::ALARM_RESET_TRIP, this, false, true);

    // 9-10. A new filter time, except for the change that ended the last one.
    if (iIgnoreTripTime > 0 && !m_bTripFilterExpired && pAlarms)
    {
        pAlarms->AddRelativeAlarm(iIgnoreTripTime, pEngine, JobHandler_Hubrix::ALARM_TRIP_FILTER_END, this, false,
                                  true);
        m_bTripFiltering = true;
    }
    m_bTripFilterExpired = false;

    // 11.
    if (!set("LastTrip", std::to_string(long(KolderClock::Now())).c_str()))
        return false;
    return !bSilent;
}

bool Device_Basic::ProcessSensorTrip(Device_Variable* pVariable, bool bFromDelay)
{
    auto* pLog = LoggerWrapper::GetInstance();
    JobHandler_Hubrix* pEngine = m_pJobHandler_Hubrix;
    UserData* pUserData = pEngine ? pEngine->m_pUserData : nullptr;
    if (!pUserData || !pVariable)
        return false;

    // 1. Armed, with a house mode whose global setting is switched on.
    bool bArmedPresent = false;
    const std::string sArmed = VariableCopy(this, kSecuritySensor, "Armed", &bArmedPresent);
    const std::string sGlobal = Tag(pEngine, "ModeSetting");
    const uint8_t cMode = pUserData->m_cHouseMode;
    if (cMode == 0 || sArmed[0] != '1' || sGlobal.empty() || sGlobal.find('!') != std::string::npos)
    {
        if (bFromDelay)
            m_cBreachState = 3;
        pLog->Write(35, "Device_Basic::ProcessSensorTrip device: %d ignore %s/%d armed:%s", m_iDevice_Num,
                    sGlobal.c_str(), int(cMode), bArmedPresent ? sArmed.c_str() : "(null)");
        return false;
    }

    // 2. The global part of the mode says what a breach does.
    std::string sPart;
    JobHandler_Hubrix::GetHouseModeSetting(cMode, sGlobal.c_str(), sPart);
    if (sPart.empty())
    {
        pLog->Write(35, "Device_Basic::ProcessSensorTrip device: %d nothing to do %s/%d mode:%s", m_iDevice_Num,
                    sGlobal.c_str(), int(cMode), sPart.c_str());
        return false;
    }

    // 3.
    bool bDelayPresent = false;
    const std::string sDelay = Tag(pEngine, "breach_delay", &bDelayPresent);
    pLog->Write(35, "Device_Basic::ProcessSensorTrip device: %d mode: %s/%d mode:%s subcat: %d delay: %s", m_iDevice_Num,
                sGlobal.c_str(), int(cMode), sPart.c_str(), m_iSubCategory_Num,
                bDelayPresent ? sDelay.c_str() : "(null)");

    // 4. Intrusion sensors (doors, windows, motion) give the user time to switch the mode off.
    // Held to the range of an int, so that no text can overflow the alarm's due time.
    const long iDelay = bDelayPresent ? HouseModeText::Number(sDelay.c_str()) : 0;
    if (!bFromDelay && (m_iSubCategory_Num == 1 || m_iSubCategory_Num == 3) && iDelay != 0 &&
        pEngine->m_pAlarmManager)
    {
        pLog->Write(2, "Device_Basic::ProcessSensorTrip device: %d delay: %d breach:%d", m_iDevice_Num, int(iDelay),
                    int(m_cBreachState.load()));
        m_cBreachState = 1;
        pEngine->m_pAlarmManager->AddRelativeAlarm(iDelay, pEngine, JobHandler_Hubrix::ALARM_SENSOR_TRIP, pVariable,
                                                   false, true);
        return true;
    }

    // 5. The monitoring service; smoke sensors report a fire.
    bool bSent = false;
    const bool bFire = m_iSubCategory_Num == 4;
    if (sPart.find('C') != std::string::npos && m_iSubCategory_Num != 2)
    {
        auto* pAlert = new Alert(pEngine, this, bFire ? 13 : 12, 3, 0, 0, "", 0, "1", "", "",
                                 bFire ? "fire.png" : "burglar.png", false, true);
        pLog->Write(35, "Device_Basic::ProcessSensorTrip device: %d sending alert cms %p", m_iDevice_Num,
                    static_cast<void*>(pAlert));
        QueueAlert(pEngine, pAlert, 0);
        bSent = true;
    }

    // 6. The users of the mode.
    std::string sUsers;
    if (sPart.find('*') != std::string::npos)
    {
        KolderLock lock(&pEngine->m_mutexVariable, __FILE__, __LINE__);
        sUsers = pUserData->m_sUserIds;
    }
    else if (size_t iComma = sPart.find(','); iComma != std::string::npos)
        sUsers = sPart.substr(iComma + 1);
    if (!sUsers.empty() && pVariable->m_pUPnPVariable)
    {
        const UPnPVariable* pDescription = pVariable->m_pUPnPVariable;
        const std::string sCode = !pDescription->m_sLogCode.empty() ? pDescription->m_sLogCode : pVariable->m_sName;
        auto makeAlert = [&](const char* sValue) {
            return new Alert(pEngine, this, 3, 3, 0, 0, sCode, pDescription->m_cLogSeverity, sValue, "", sUsers,
                             pDescription->m_sLogIcon, false, true);
        };
        Alert* pAlert = makeAlert("1");
        pLog->Write(35, "Device_Basic::ProcessSensorTrip device: %d sending alert trigger %p breach %d", m_iDevice_Num,
                    static_cast<void*>(pAlert), int(m_cBreachState.load()));
        QueueAlert(pEngine, pAlert, 0);
        bSent = true;
        // The sensor closed again during the delay: the users learn that too, a little later.
        if (m_cBreachState == 2)
        {
            Alert* pUntrip = makeAlert("0");
            pLog->Write(35, "Device_Basic::ProcessSensorTrip device: %d sending untrip alert %p", m_iDevice_Num,
                        static_cast<void*>(pUntrip));
            QueueAlert(pEngine, pUntrip, 5);
        }
    }

    // 7. The breach pass.
    m_cBreachState = 0;
    pEngine->SetHouseMode_Breach(nullptr, bFire ? 13 : 12);
    return bSent;
}

void Device_Basic::Breach(int iBreachKind, const char* sSetting, bool bDefault)
{
    LoggerWrapper::GetInstance()->Write(35, "Device_Basic::Breach device %d setting:%s default:%d", m_iDevice_Num,
                                        sSetting ? sSetting : "(null)", int(bDefault));
    if (VariableCopy(this, kSecuritySensor, "Armed")[0] != '1' || !m_pJobHandler_Hubrix)
        return;
    if (m_iCategory_Num == CATEGORY_CAMERA)
        m_pJobHandler_Hubrix->RunActionAndRelease(this, kCamera, "ArchiveVideo", nullptr);
    else if (m_iCategory_Num == CATEGORY_SIREN)
    {
        hxc arguments(nullptr, false, 1);
        arguments.Assign(const_cast<char*>("1"), 0, "newTargetValue", false, 0);
        m_pJobHandler_Hubrix->RunActionAndRelease(this, kSwitchPower, "SetTarget", &arguments);
    }
}
}  // namespace HX

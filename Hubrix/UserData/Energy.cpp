#include "UserData/Energy.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <list>
#include <set>

#include <json-c/json.h>

#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Service.h"
#include "Devices/Device_Variable.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/PendingAlarms.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "SessionKey.h"
#include "StringUtils.h"
#include "UserData/CloudUpload.h"
#include "UserData/LiveDevices.h"
#include "UserData/UserData.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const char kDevicesTag[] = "energy_dev_log";

// The leading number of a text as atoi reads it, held to the range of an int; 0 for none.
int EnergyNumber(const char* s)
{
    return s ? StringUtils::BoundedInt(s) : 0;
}

long long Clamp(long long i)
{
    return std::min<long long>(std::max<long long>(i, INT_MIN), INT_MAX);
}

// The value of a variable copied out (the text may be freed by the next change); "" when the
// variable or its value is missing. The caller holds "Variable".
std::string Value(Device_Basic* pDevice, const char* sService, const char* sVariable)
{
    const char* s = pDevice->GetVariable(sService, sVariable, true);
    return s ? s : "";
}
}  // namespace

Energy::Energy(JobHandler_Hubrix* pJobHandler) : m_pJobHandler(pJobHandler) {}

Energy::~Energy()
{
    if (!m_pJobHandler)
        return;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, __FILE__, __LINE__);
        for (Device_Variable* pVariable : m_vectWatched)
            pVariable->RemoveHooks(this, VVTYPE_ENERGY);
    }
    // What is still pending was posted by this object: its data would otherwise be lost.
    AlarmManager* pManager = m_pJobHandler->m_pAlarmManager;
    TakePendingAlarms(pManager, JobHandler_Hubrix::ALARM_ENERGY_TEXT, m_pJobHandler, [](void* p) { free(p); });
    TakePendingAlarms(pManager, JobHandler_Hubrix::ALARM_ENERGY_DOCUMENT, m_pJobHandler,
                      [](void* p) { json_object_put(static_cast<json_object*>(p)); });
}

bool Energy::Start()
{
    auto* pLog = LoggerWrapper::GetInstance();
    std::vector<Device_Basic*> vectDevices = LiveDevices(m_pJobHandler);
    pLog->Write(22, "Energy::Start %d", int(vectDevices.size()));
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, __FILE__, __LINE__);
        auto Watch = [this](Device_Basic* pDevice, const char* sService, const char* sVariable) {
            Device_Variable* pVariable = pDevice->GetDevice_Variable(sService, sVariable, true);
            if (!pVariable)
                return;
            pVariable->m_hxc_Hooks.Assign(this, VVTYPE_ENERGY, nullptr, false, 0);
            m_vectWatched.push_back(pVariable);
        };
        for (Device_Basic* pDevice : vectDevices)
        {
            const int iWatts = pDevice->GetVariable_int(kEnergyMetering, "UserSuppliedWattage", 0);
            if (iWatts == 0 || pDevice->GetDevice_Variable(kEnergyMetering, "ActualUsage", false))
                continue;
            const int iDevice = pDevice->m_iDevice_Num;
            if (pDevice->m_iCategory_Num == CATEGORY_DIMMABLE_SWITCH || pDevice->m_iCategory_Num == CATEGORY_SWITCH)
            {
                pLog->Write(22, "Energy::Start %d reg power at %d", iDevice, iWatts);
                Watch(pDevice, kSwitchPower, "Status");
                if (pDevice->m_iCategory_Num == CATEGORY_DIMMABLE_SWITCH)
                    Watch(pDevice, kDimming, "LoadLevelStatus");
            }
            else if (pDevice->m_iCategory_Num == CATEGORY_THERMOSTAT)
            {
                pLog->Write(22, "Energy::Start %d reg hvac at %d", iDevice, iWatts);
                if (pDevice->GetVariable_int(kOperatingState, "ModeStateForEnergy", 0) != 0)
                    Watch(pDevice, kOperatingState, "ModeState");
                else
                {
                    Watch(pDevice, kFanMode, "Mode");
                    Watch(pDevice, kHvacUserMode, "ModeStatus");
                    Watch(pDevice, kSetpoint, "CurrentSetpoint");
                    Watch(pDevice, kTemperatureSensor, "CurrentTemperature");
                }
            }
        }
    }
    SetNextEnergyLogAlarm();
    return true;
}

void Energy::Reload() {}

int Energy::GetWatts(const char* sText, int iKind)
{
    if (!sText)
        return 0;
    if (iKind <= 1)
        return EnergyNumber(sText);
    if (iKind > 3)
        return 0;
    const char* p = sText;
    for (int i = 1; i < iKind; ++i)
    {
        p = strchr(p, ',');
        if (!p)
            return 0;
        ++p;
    }
    return EnergyNumber(p);
}

void Energy::StateChanged(Device_Variable* pVariable, const char* sOldValue, const char* sNewValue)
{
    auto* pLog = LoggerWrapper::GetInstance();
    Device_Basic* pDevice = pVariable ? pVariable->GetDevice() : nullptr;
    if (!pDevice)
    {
        pLog->Write(1, "Energy::StateChanged device basic not exist");
        return;
    }
    const std::string& sName = pVariable->m_sName;
    const std::string sService = pVariable->m_pDevice_Service ? pVariable->m_pDevice_Service->m_sServiceId : "";
    std::string sUserWatts;
    bool bHasResult = false;
    long long iResult = 0;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, __FILE__, __LINE__);
        Device_Variable* pUser = pDevice->GetDevice_Variable(kEnergyMetering, "UserSuppliedWattage", true);
        sUserWatts = pUser && pUser->m_szValue_get() ? pUser->m_szValue_get() : "";
        const long long iUser = GetWatts(sUserWatts.c_str(), 1);
        auto Level = [](int iLevel) { return iLevel >= 99 ? 100 : iLevel; };

        if (sName == "Status")
        {
            bHasResult = true;
            if (EnergyNumber(sNewValue) != 0)
                iResult = Level(pDevice->GetVariable_int(kDimming, "LoadLevelStatus", 100)) * iUser / 100;
        }
        else if (sName == "LoadLevelStatus")
        {
            const char* sStatus = pDevice->GetVariable(kSwitchPower, "Status", false);
            if (sStatus && *sStatus && EnergyNumber(sStatus) == 0)
            {
                lock.Release();
                SetWatts(pDevice, 0);
                return;
            }
            bHasResult = true;
            iResult = Level(EnergyNumber(sNewValue)) * iUser / 100;
        }
        else if (sName == "ModeState")
        {
            bHasResult = true;
            const std::string sState = sNewValue ? sNewValue : "";
            const int iKind = sState == "Heating" ? 1 : sState == "Cooling" ? 2 : sState == "FanOnly" ? 3 : 0;
            iResult = iKind ? GetWatts(sUserWatts.c_str(), iKind) : 0;
        }
        else if (sService == kFanMode || sService == kHvacUserMode || sService == kSetpoint || sService == kTemperatureSensor)
        {
            bHasResult = true;
            const std::string sMode = Value(pDevice, kHvacUserMode, "ModeStatus");
            const std::string sFan = Value(pDevice, kFanMode, "Mode");
            const std::string sSetpoint = Value(pDevice, kSetpoint, "CurrentSetpoint");
            const std::string sTemperature = Value(pDevice, kTemperatureSensor, "CurrentTemperature");
            const bool bKnown = !sSetpoint.empty() && !sTemperature.empty();
            // Texts that are not numbers read as 0, as strtod gives them.
            const double fSetpoint = strtod(sSetpoint.c_str(), nullptr);
            const double fTemperature = strtod(sTemperature.c_str(), nullptr);
            if (sMode == "CoolOn")
                iResult = bKnown && fTemperature > fSetpoint ? GetWatts(sUserWatts.c_str(), 2) : 0;
            else if (sMode == "HeatOn" || sMode == "AutoChangeOver")
                iResult = bKnown && fTemperature < fSetpoint ? GetWatts(sUserWatts.c_str(), 1) : 0;
            else
                iResult = sFan == "ContinuousOn" ? GetWatts(sUserWatts.c_str(), 3) : 0;
        }
    }
    const std::string sResult = bHasResult ? std::to_string(iResult) : "none";
    pLog->Write(22, "Energy::StateChanged device %d %s was %s now %s user watt %s newenergy %s",
                pDevice->m_iDevice_Num, sName.c_str(), sOldValue ? sOldValue : "", sNewValue ? sNewValue : "",
                sUserWatts.c_str(), sResult.c_str());
    if (bHasResult)
        SetWatts(pDevice, iResult);
}

void Energy::SetWatts(Device_Basic* pDevice, long long iWatts)
{
    pDevice->SetVariable(kEnergyMetering, "Watts", std::to_string(iWatts).c_str());
}

void Energy::WattsChanged(Device_Variable* pVariable, const char* sOldValue, const char* sNewValue)
{
    Device_Basic* pDevice = pVariable ? pVariable->GetDevice() : nullptr;
    if (pDevice)
        UpdateEnergyLog(pDevice, EnergyNumber(sNewValue));
}

bool Energy::GetCurrentEnergyReadings(Device_Basic* pDevice, int& iCurrent, int& iMean, int& iPeak, time_t& tLast,
                                      int& iSeconds)
{
    std::string sLog;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, __FILE__, __LINE__);
        sLog = Value(pDevice, kEnergyMetering, "Log");
    }
    if (sLog.empty())
        return false;
    // A field that is missing or not a number reads as 0 (strtoll gives 0 for such a text).
    long long aiField[5] = {0, 0, 0, 0, 0};
    unsigned int iPos = 0;
    for (long long& iField : aiField)
    {
        if (iPos >= sLog.size())
            break;
        iField = strtoll(StringUtils::Tokenize(sLog, ",", iPos, false).c_str(), nullptr, 10);
    }
    iCurrent = int(Clamp(aiField[0]));
    iMean = int(Clamp(aiField[1]));
    iPeak = int(Clamp(aiField[2]));
    tLast = time_t(aiField[3]);
    iSeconds = int(Clamp(aiField[4]));
    LoggerWrapper::GetInstance()->Write(
        22, "Energy::GetCurrentEnergyReadings device %d s %s curr %d avg %d peak %d last %lld seconds %d",
        pDevice->m_iDevice_Num, sLog.c_str(), iCurrent, iMean, iPeak, (long long)tLast, iSeconds);
    return true;
}

void Energy::SaveCurrentEnergyReadings(Device_Basic* pDevice, int iCurrent, int iMean, int iPeak, time_t tLast,
                                       int iSeconds)
{
    const std::string sLog = std::to_string(iCurrent) + "," + std::to_string(iMean) + "," + std::to_string(iPeak) +
                             "," + std::to_string(tLast) + "," + std::to_string(iSeconds);
    LoggerWrapper::GetInstance()->Write(22, "Energy::SaveCurrentEnergyReadings device %d s %s", pDevice->m_iDevice_Num,
                                        sLog.c_str());
    pDevice->SetVariable(kEnergyMetering, "Log", sLog.c_str());
}

int Energy::UpdateEnergyLog(Device_Basic* pDevice, int iWatts)
{
    auto* pLog = LoggerWrapper::GetInstance();
    int iCurrent = 0, iMean = 0, iPeak = 0, iSeconds = 0;
    time_t tLast = 0;
    GetCurrentEnergyReadings(pDevice, iCurrent, iMean, iPeak, tLast, iSeconds);
    const time_t tNow = KolderClock::Now();
    const long long iElapsed = (long long)tNow - (long long)tLast;
    const long long iTotal = (long long)iSeconds + iElapsed;
    if (tLast != 0 && iSeconds != 0 && iElapsed > 0 && iTotal > 0 && iTotal <= INT_MAX)
    {
        // A weighted mean of the old mean and the old current power: it lies between the two, so
        // it fits an int whatever the weights.
        const int iNewMean = int(((long long)iSeconds * iMean + iElapsed * iCurrent) / iTotal);
        pLog->Write(22,
                    "Energy::UpdateEnergyLog device %d time %d Consumption %d was Average %d Seconds %d Current %d "
                    "Passed %d now Average %d Seconds %d",
                    pDevice->m_iDevice_Num, int(tNow), iWatts, iMean, iSeconds, iCurrent, int(iElapsed), iNewMean,
                    int(iTotal));
        iMean = iNewMean;
        iSeconds = int(iTotal);
    }
    else
    {
        iMean = iWatts;
        iSeconds = 1;
        pLog->Write(22, "Energy::UpdateEnergyLog device %d time %d starting Average %d Seconds %d",
                    pDevice->m_iDevice_Num, int(tNow), iMean, iSeconds);
    }
    iCurrent = iWatts;
    iPeak = std::max(iPeak, iWatts);
    SaveCurrentEnergyReadings(pDevice, iCurrent, iMean, iPeak, tNow, iSeconds);
    return iMean;
}

void Energy::SetNextEnergyLogAlarm()
{
    const time_t tNow = KolderClock::Now();
    tm local{};
    localtime_r(&tNow, &local);
    if (local.tm_min >= 30)
        ++local.tm_hour;  // mktime carries hour 24 into the next day
    local.tm_min = 30;
    local.tm_sec = 0;
    // The offset of the mark's own moment, not of now: across a change of daylight-saving time
    // the alarm still comes at hh:30:00 local time.
    local.tm_isdst = -1;
    const time_t tNext = mktime(&local);
    LoggerWrapper::GetInstance()->Write(10, "Energy::SetNextEnergyLogAlarm next call in %d seconds",
                                        int(tNext - tNow));
    if (!m_pJobHandler || !m_pJobHandler->m_pAlarmManager)
        return;
    char* sWhen = strdup(StringUtils::SQLDateTime(long(tNext)).c_str());
    if (m_pJobHandler->m_pAlarmManager->AddAbsoluteAlarm(long(tNext), m_pJobHandler,
                                                         JobHandler_Hubrix::ALARM_ENERGY_TEXT, sWhen, false, false) < 0)
        free(sWhen);  // refused by a stopped manager: still ours
}

void Energy::LogEnergyUsageOnServer(char* sText)
{
    auto* pLog = LoggerWrapper::GetInstance();
    pLog->Write(22, "Energy::LogEnergyUsageOnServer");
    pLog->Write(22, "Energy::LogEnergyUsageOnServer %s", sText ? sText : "");

    json_object* pBody = json_object_new_object();
    json_object* pData = json_object_new_array();
    json_object_object_add(pBody, "Data", pData);
    json_object_object_add(pBody, "Date", json_object_new_string(sText ? sText : ""));
    auto AddEntry = [pData](int iDevice, int iMean, int iPeak) {
        json_object* pEntry = json_object_new_object();
        json_object_object_add(pEntry, "DeviceID", json_object_new_int(iDevice));
        json_object_object_add(pEntry, "Avg", json_object_new_int(iMean));
        json_object_object_add(pEntry, "Peak", json_object_new_int(iPeak));
        json_object_array_add(pData, pEntry);
    };

    std::string sNew;
    std::set<int> setReported;
    for (Device_Basic* pDevice : LiveDevices(m_pJobHandler))
    {
        int iCurrent = 0, iMean = 0, iPeak = 0, iSeconds = 0;
        time_t tLast = 0;
        if (!GetCurrentEnergyReadings(pDevice, iCurrent, iMean, iPeak, tLast, iSeconds))
            continue;
        // The current power counted up to now closes the period.
        iMean = UpdateEnergyLog(pDevice, iCurrent);
        iPeak = std::max(iPeak, iCurrent);  // as the update has just stored it
        AddEntry(pDevice->m_iDevice_Num, iMean, iPeak);
        setReported.insert(pDevice->m_iDevice_Num);
        sNew += std::to_string(pDevice->m_iDevice_Num) + ",";
        SaveCurrentEnergyReadings(pDevice, iCurrent, iCurrent, iCurrent, KolderClock::Now(), 1);
    }

    std::string sPrior;
    {
        KolderLock lock(&m_pJobHandler->m_mutexVariable, __FILE__, __LINE__);
        const char* s = m_pJobHandler->m_pUserData ? m_pJobHandler->m_pUserData->GetTag(kDevicesTag) : nullptr;
        sPrior = s ? s : "";
    }
    unsigned int iPos = 0;
    while (iPos < sPrior.size())
    {
        const std::string sNumber = StringUtils::Tokenize(sPrior, ",", iPos, false);
        if (sNumber.empty())
            continue;
        const int iDevice = EnergyNumber(sNumber.c_str());
        if (setReported.count(iDevice))
            continue;
        // Reported once with nothing drawn, so the server closes its record of the device.
        pLog->Write(1, "Energy::LogEnergyUsageOnServer device %d removed", iDevice);
        AddEntry(iDevice, 0, 0);
        setReported.insert(iDevice);
    }

    const int iEntries = int(json_object_array_length(pData));
    pLog->Write(22, "xx-Energy::LogEnergyUsageOnServer sDevicesLogged_Prior %s sDevicesLogged_New %s num:%d",
                sPrior.c_str(), sNew.c_str(), iEntries);
    // A stopped alarm manager refuses the document: it is freed here, and the devices are not
    // marked as told.
    if (iEntries > 0 && m_pJobHandler->m_pAlarmManager &&
        m_pJobHandler->m_pAlarmManager->AddRelativeAlarm(m_pJobHandler->m_iPK_AccessPoint % 2700, m_pJobHandler,
                                                         JobHandler_Hubrix::ALARM_ENERGY_DOCUMENT, pBody, false,
                                                         false) > 0)
    {
        if (m_pJobHandler->m_pUserData && m_pJobHandler->m_pUserData->SetTag(kDevicesTag, sNew.c_str(), false))
            m_pJobHandler->m_pUserData->DataIsDirty(kDevicesTag, false);
    }
    else
        json_object_put(pBody);
    SetNextEnergyLogAlarm();
}

int Energy::Upload(const std::string& sServer, const std::string& sBody, std::string& sUrl)
{
    std::string sSession, sHost;
    const GSKerr error = m_pJobHandler->GetDeviceSessionKey(sServer, false, sSession, sHost);
    sUrl = "https://" + (sHost.empty() ? sServer : sHost) + "/energy/energy/device/" +
           std::to_string(m_pJobHandler->m_iPK_AccessPoint) + "/";
    if (error != 0 || sSession.empty() || sHost.empty())
        return 0;
    bool bAnswer = false;
    return CloudUpload::PostJson(sUrl, sBody, sSession, bAnswer);
}

bool Energy::LogEnergyUsageOnServer(json_object* pDocument)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const std::string sPrimary = SessionKey::GetSetting("SERVER_ENERGY_PRIMARY");
    const std::string sAlternate = SessionKey::GetSetting("SERVER_ENERGY_ALT");
    if (sPrimary.empty() && sAlternate.empty())
    {
        pLog->Write(1, "Energy::LogEnergyUsageOnServer no servers");
        json_object_put(pDocument);
        return false;
    }
    const std::string sBody =
        pDocument ? json_object_to_json_string_ext(pDocument, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE)
                  : "";
    json_object_put(pDocument);
    pLog->Write(22, "Energy::LogEnergyUsageOnServer starting with %s", sBody.c_str());

    std::string sUrl;
    int iCode = 0;
    bool bBackup = false;
    if (!sPrimary.empty())
    {
        iCode = Upload(sPrimary, sBody, sUrl);
        if (iCode != 201)
        {
            bBackup = true;
            iCode = Upload(sPrimary, sBody, sUrl);
        }
        pLog->Write(iCode == 200 ? 10 : 2, "Energy::LogEnergyUsageOnServer backup: %d response %d url %s with %d bytes",
                    int(bBackup), iCode, sUrl.c_str(), 0);
    }
    if (!sAlternate.empty())
    {
        std::string sAltUrl;
        const int iAltCode = Upload(sAlternate, sBody, sAltUrl);
        pLog->Write(iAltCode == 200 ? 10 : 2, "Energy::LogEnergyUsageOnServer alt response %d url %s with %d bytes",
                    iAltCode, sAltUrl.c_str(), 0);
    }
    return iCode == 201;
}
}  // namespace HX

// House modes: the gateway's "SetHouseMode" with its exit delay, the pass over the devices that
// applies a mode (or reacts to a breach), the devices' default settings and the start-up check.
//
// The global setting (user-data member "ModeSetting") decides per mode whether devices use their
// defaults ("D"), whether breaches reach the monitoring service ("C") and which users are alerted
// ("*" or a comma list); a "!" anywhere switches the whole device pass off. A pending delayed change
// lives in the user data ("mode_change_time", "mode_change_mode"), so that it survives a restart:
// engine alarm 47 is posted again one second after every start.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Devices/HouseModeText.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/ActionError.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/Alert.h"
#include "UserData/LiveDevices.h"
#include "UserData/UserData.h"
#include "UserData/UserDataShape.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const char kSwitchedOff[] = "!1:DC*;2:DC*;3:DC*;4:DC*";

using HouseModeText::AfterComma;
using HouseModeText::Number;
}  // namespace

// ---- Settings texts ----

bool JobHandler_Hubrix::GetHouseModeSetting(uint8_t cMode, const char* sSetting, std::string& sPart)
{
    sPart.clear();
    if (!sSetting || cMode > 9)
        return false;
    const char acKey[3] = {char('0' + cMode), ':', 0};
    const char* p = strstr(sSetting, acKey);
    if (!p)
        return false;
    p += 2;
    const size_t n = strcspn(p, ";");
    sPart.assign(p, n < 9 ? n : 9);
    return true;
}

void JobHandler_Hubrix::UpdateHouseModeSetting(Device_Basic* pDevice, const char* sSetting, uint8_t cMode,
                                               const char* sPart)
{
    if (!pDevice || !sSetting || cMode > 9)
        return;
    const std::string sOld = sSetting;
    const char acKey[3] = {char('0' + cMode), ':', 0};
    const size_t iKey = sOld.find(acKey);
    if (iKey == std::string::npos)
        return;
    const size_t iPart = iKey + 2;
    std::string sNew = sOld.substr(0, iPart);
    if (sPart)
        sNew += std::string(sPart).substr(0, 9);
    const size_t iNext = sOld.find(';', iPart);
    if (iNext != std::string::npos)
        sNew += sOld.substr(iNext);
    pDevice->SetVariable(kHaDevice, "ModeSetting", sNew.c_str());
}

bool JobHandler_Hubrix::GetDefaultMode(Device_Basic* pDevice, std::string& sDefault)
{
    sDefault.clear();
    if (!pDevice)
    {
        LoggerWrapper::GetInstance()->Write(1, "JobHandler_Hubrix::GetDefaultMode device basic null");
        return false;
    }
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        const char* sCustom = pDevice->GetVariable(kHaDevice, "CustomDefaultMode", false);
        if (sCustom && sCustom[0])
            sDefault = sCustom;
    }
    if (!sDefault.empty())
    {
        LoggerWrapper::GetInstance()->Write(2, "JobHandler_Hubrix::GetDefaultMode using custom default mode %s",
                                            sDefault.c_str());
        return true;
    }
    switch (pDevice->m_iCategory_Num)
    {
    case 2:
    case 3:
    case 5:
    case 7:
    case 8:
        sDefault = "1:;2:;3:;4:";
        return true;
    case 6:
    case 24:
        sDefault = "1:A;2:A;3:A;4:A";
        return true;
    case 4:
        switch (pDevice->m_iSubCategory_Num)
        {
        case 1:  // door and window sensors stay quiet while someone is home
            sDefault = "1:;2:A;3:A;4:A";
            return true;
        case 2:
        case 4:
        case 5:
        case 6:  // leak, smoke, gas and similar sensors watch in every mode
            sDefault = "1:A;2:A;3:A;4:A";
            return true;
        default:
            sDefault = "1:;2:A;3:;4:A";
            return true;
        }
    default:
        return false;
    }
}

void JobHandler_Hubrix::SetToDefaultMode(Device_Basic* pDevice, uint8_t cMode)
{
    std::string sDefault;
    if (!GetDefaultMode(pDevice, sDefault))
        return;
    bool bHasVariable = false;
    std::string sSetting;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        if (Device_Variable* pVariable = pDevice->GetDevice_Variable(kHaDevice, "ModeSetting", false))
        {
            bHasVariable = true;
            const char* s = pVariable->m_szValue_get();
            sSetting = s ? s : "";
        }
    }
    if (!bHasVariable)
    {
        pDevice->SetVariable(kHaDevice, "ModeSetting", sDefault.c_str());
        return;
    }
    std::string sPart, sDefaultPart;
    GetHouseModeSetting(cMode, sSetting.c_str(), sPart);
    GetHouseModeSetting(cMode, sDefault.c_str(), sDefaultPart);
    if (sPart != sDefaultPart)
        UpdateHouseModeSetting(pDevice, sSetting.c_str(), cMode, sDefaultPart.c_str());
}

void JobHandler_Hubrix::UpdatedModeSettings(const char* sValue)
{
    if (!sValue || !sValue[0] || strchr(sValue, '!'))
    {
        LoggerWrapper::GetInstance()->Write(35, "JobHandler_Hubrix::UpdatedModeSettings ignore %s/%d",
                                            sValue ? sValue : "(null)", m_pUserData ? int(m_pUserData->m_cHouseMode) : 0);
        return;
    }
    const std::string sSetting = sValue;
    for (uint8_t cMode = 1; cMode <= 4; ++cMode)
    {
        std::string sPart;
        GetHouseModeSetting(cMode, sSetting.c_str(), sPart);
        if (sPart.find('D') == std::string::npos)
            continue;
        for (Device_Basic* pDevice : LiveDevices(this))
            SetToDefaultMode(pDevice, cMode);
    }
}

// ---- The mode change and the breach pass ----

void JobHandler_Hubrix::SetHouseMode_Breach(UPnPActionWrapper* pWrapper, int iBreachKind)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_pUserData)
        return;

    if (pWrapper)
    {
        // The same rule as for the stored "Mode" however it is written (a merge, a tag): any
        // mode from 1 to 255, of which 1 to 4 have settings. 0 (no mode) and a text that is no mode
        // are refused rather than read as 0 or cut to 8 bits, which would answer OK and store
        // nothing, or another mode.
        const char* sMode = pWrapper->m_Variable_Find("Mode", true);
        if (!sMode || !UserDataShape::CheckTag("Mode", sMode).empty())
        {
            pLog->Write(1, "JobHandler_Hubrix::SetHouseMode unknown mode %s", sMode ? sMode : "(null)");
            SetError(pWrapper, ACTION_BAD_REQUEST, UserData::kRefusedHouseMode);
            return;
        }
        // 1.
        const uint8_t cMode = uint8_t(Number(sMode));
        // 2. Whoever changes the mode answers a pending breach.
        if (m_pAlarmManager)
            m_pAlarmManager->CancelAlarmByType(ALARM_SENSOR_TRIP);
        // 3. The exit delay: every mode but "home" may wait.
        if (cMode != 1)
        {
            long iDelay = 0;
            if (const char* sDelay = pWrapper->m_Variable_Find("Delay", false))
                iDelay = Number(sDelay);
            else
            {
                KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
                iDelay = Number(m_pUserData->GetTag("mode_change_delay"));
            }
            if (iDelay > 0)
            {
                const long tWhen = long(KolderClock::Now()) + iDelay;
                {
                    // Written at once: a change still pending at a stop is made after the restart.
                    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
                    m_pUserData->SetTag("mode_change_time", std::to_string(tWhen).c_str(), false);
                    m_pUserData->SetTag("mode_change_mode", std::to_string(int(cMode)).c_str(), false);
                    m_pUserData->DataIsDirty("mode_change", false);
                }
                if (m_pAlarmManager)
                    m_pAlarmManager->AddAbsoluteAlarm(tWhen, this, ALARM_DELAY_ARM, nullptr, false, true);
                pLog->Write(2, "JobHandler_Hubrix::SetHouseMode delay mode %d %d seconds", int(cMode), int(iDelay));
                return;
            }
        }
        // 4.
        m_pUserData->m_cHouseMode_set(cMode);
    }

    // The device pass, for the mode now current.
    std::string sGlobal;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        const char* s = m_pUserData->GetTag("ModeSetting");
        sGlobal = s ? s : "";
    }
    const uint8_t cMode = m_pUserData->m_cHouseMode;
    if (sGlobal.empty() || sGlobal.find('!') != std::string::npos)
    {
        pLog->Write(35, "JobHandler_Hubrix::SetHouseMode_Breach ignore %s/%d", sGlobal.c_str(), int(cMode));
        return;
    }
    std::string sGlobalPart;
    GetHouseModeSetting(cMode, sGlobal.c_str(), sGlobalPart);
    const bool bDefault = sGlobalPart.find('D') != std::string::npos;

    int iArmedTripped = 0;
    Device_Basic* pLastArmedTripped = nullptr;
    for (Device_Basic* pDevice : LiveDevices(this))
    {
        std::string sSetting;
        bool bHasSetting = false;
        if (bDefault)
            bHasSetting = GetDefaultMode(pDevice, sSetting);
        else
        {
            KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
            if (const char* s = pDevice->GetVariable(kHaDevice, "ModeSetting", false))
            {
                bHasSetting = true;
                sSetting = s;
            }
        }
        std::string sPart;
        if (!bHasSetting || !GetHouseModeSetting(cMode, sSetting.c_str(), sPart))
            continue;
        if (pWrapper)
        {
            if (pDevice->SetHouseMode(cMode, sPart.c_str(), bDefault))
            {
                ++iArmedTripped;
                pLastArmedTripped = pDevice;
            }
        }
        else
            pDevice->Breach(iBreachKind, sPart.c_str(), bDefault);
    }

    // A sensor armed while it is open: the users should know before they leave.
    if (pWrapper && iArmedTripped > 0)
    {
        std::string sUsers;
        if (sGlobalPart.find('*') != std::string::npos)
        {
            KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
            sUsers = m_pUserData->m_sUserIds;
        }
        else
            sUsers = AfterComma(sGlobalPart);
        auto* pAlert = new Alert(this, pLastArmedTripped, 3, 3, 0, 0, "DL_ARMEDTRIPPED", 1, "1",
                                 pLastArmedTripped->m_sDescription, sUsers, "", false, true);
        pLog->Write(10, "JobHandler_Hubrix::SetHouseMode_Breach sending alert");
        Alert::Post(m_pAlarmManager, m_pUserData, pAlert);
    }
}

// ---- Alarms ----

void JobHandler_Hubrix::CallBackDelayArm()
{
    if (!m_pUserData)
        return;
    long tWhen = 0;
    long iMode = 0;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        tWhen = Number(m_pUserData->GetTag("mode_change_time"));
        iMode = Number(m_pUserData->GetTag("mode_change_mode"));
    }
    if (tWhen == 0 && iMode == 0)
        return;
    if (tWhen != 0 && tWhen > long(KolderClock::Now()))
    {
        if (m_pAlarmManager)
            m_pAlarmManager->AddAbsoluteAlarm(tWhen, this, ALARM_DELAY_ARM, nullptr, false, true);
        return;
    }
    if (iMode != 0)
    {
        const std::string sMode = std::to_string(iMode);
        hxc arguments(nullptr, false, 2);
        arguments.Assign(const_cast<char*>(sMode.c_str()), 0, "Mode", false, 0);
        arguments.Assign(const_cast<char*>("0"), 0, "Delay", false, 0);
        RunActionAndRelease(nullptr, kGateway, "SetHouseMode", &arguments);
    }
    KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
    m_pUserData->SetTag("mode_change_time", "", false);
    m_pUserData->SetTag("mode_change_mode", "", false);
    m_pUserData->DataIsDirty("mode_change", false);
}

void JobHandler_Hubrix::CheckHouseModes()
{
    if (!m_pUserData)
        return;
    uint8_t cMode = 0;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        const char* sGlobal = m_pUserData->GetTag("ModeSetting");
        if (!sGlobal || !sGlobal[0])
            m_pUserData->SetTag("ModeSetting", kSwitchedOff, false);
        cMode = m_pUserData->m_cHouseMode;
    }
    if (cMode == 0)
    {
        hxc arguments(nullptr, false, 1);
        arguments.Assign(const_cast<char*>("1"), 0, "Mode", false, 0);
        RunActionAndRelease(nullptr, kGateway, "SetHouseMode", &arguments);
    }
    for (Device_Basic* pDevice : LiveDevices(this))
        CheckHouseModes(pDevice);
}

void JobHandler_Hubrix::CheckHouseModes(Device_Basic* pDevice)
{
    if (!pDevice || !m_pUserData)
        return;
    {
        KolderLock lock(&m_mutexVariable, __FILE__, __LINE__);
        const char* sSetting = pDevice->GetVariable(kHaDevice, "ModeSetting", false);
        if (sSetting && sSetting[0])
            return;
    }
    std::string sDefault;
    if (!GetDefaultMode(pDevice, sDefault))
        return;
    pDevice->SetVariable(kHaDevice, "ModeSetting", sDefault.c_str());
    // Once the devices are ready, the change path has applied the new setting's part of a mode 1
    // to 4 itself; applying it again would send every action twice.
    const uint8_t cMode = m_pUserData->m_cHouseMode;
    std::string sPart;
    if (cMode != 0 && !(m_bUserDataReady && cMode <= 4) && GetHouseModeSetting(cMode, sDefault.c_str(), sPart))
        pDevice->SetHouseMode(cMode, sPart.c_str(), true);
}
}  // namespace HX

// A device's house-mode setting: what its part of a mode ("A", "N,60", "H,21", ...) makes it do.
//
// A device's own table of mode actions ("CustomModeConfiguration") comes first; otherwise the rules
// of its category apply. Every action goes through the action router, so that the global action
// rules and the device's own handling are the same as for a user's action.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Devices/HouseModeText.h"
#include "Devices/VariableCopy.h"
#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
using HouseModeText::AfterComma;
using HouseModeText::Number;

using Arguments = std::vector<std::pair<std::string, std::string>>;

// s split at every cDelimiter, empty texts kept ("" gives one empty text).
std::vector<std::string> SplitAt(const std::string& s, char cDelimiter)
{
    std::vector<std::string> vect;
    size_t iStart = 0;
    for (;;)
    {
        size_t iEnd = s.find(cDelimiter, iStart);
        vect.push_back(s.substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart));
        if (iEnd == std::string::npos)
            return vect;
        iStart = iEnd + 1;
    }
}

bool Has(const std::string& s, char c)
{
    return s.find(c) != std::string::npos;
}

// One action on the device through the action router; its answer is not needed.
void Run(Device_Basic* pDevice, const char* sService, const char* sAction, const Arguments& arguments)
{
    if (!pDevice->m_pJobHandler_Hubrix)
        return;
    hxc list(nullptr, false, int(arguments.size()) + 1);
    for (const auto& argument : arguments)
        list.Assign(const_cast<char*>(argument.second.c_str()), 0, argument.first.c_str(), false, 0);
    pDevice->m_pJobHandler_Hubrix->RunActionAndRelease(pDevice, sService, sAction, &list);
}

// One usable entry of a custom mode configuration.
struct CustomEntry
{
    std::string sName;
    std::string sAction;   // the whole action text, for the log
    std::string sService;
    std::string sActionName;
    std::string sArguments;
};

// The first entry of sConfiguration whose prefix begins sPart; entries that cannot be run are
// skipped with a warning. False when none fits.
bool ChooseCustomEntry(int iDevice, const std::string& sConfiguration, const std::string& sPart, CustomEntry& entry)
{
    for (const std::string& sEntry : SplitAt(sConfiguration, '|'))
    {
        std::vector<std::string> vectFields = SplitAt(sEntry, ';');
        if (vectFields.size() < 3)
        {
            LoggerWrapper::GetInstance()->Write(2, "Device_Basic::SetHouseMode device %d skipping mode action %s",
                                                iDevice, sEntry.c_str());
            continue;
        }
        if (sPart.compare(0, vectFields[0].size(), vectFields[0]) != 0)
            continue;
        std::vector<std::string> vectAction = SplitAt(vectFields[2], '/');
        if (vectAction.size() < 2 || vectAction[0].empty() || vectAction[1].empty())
        {
            LoggerWrapper::GetInstance()->Write(2, "Device_Basic::SetHouseMode device %d skipping mode action %s",
                                                iDevice, sEntry.c_str());
            continue;
        }
        entry.sName = vectFields[1];
        entry.sAction = vectFields[2];
        entry.sService = vectAction[0];
        entry.sActionName = vectAction[1];
        // A "/" inside the arguments belongs to them.
        size_t iArguments = vectAction[0].size() + 1 + vectAction[1].size() + 1;
        entry.sArguments = iArguments <= vectFields[2].size() ? vectFields[2].substr(iArguments) : "";
        return true;
    }
    return false;
}
}  // namespace

bool Device_Basic::SetHouseMode(uint8_t cMode, const char* sSetting, bool bDefault)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iMode = cMode;
    const char* sShown = sSetting ? sSetting : "(null)";
    pLog->Write(35, "Device_Basic::SetHouseMode device %d mode %d setting:%s default:%d", m_iDevice_Num, iMode, sShown,
                int(bDefault));
    const std::string sPart = sSetting ? sSetting : "";

    // The device's own mode actions.
    const std::string sCustom = VariableCopy(this, kHaDevice, "CustomModeConfiguration");
    CustomEntry entry;
    if (!sCustom.empty() && sSetting && ChooseCustomEntry(m_iDevice_Num, sCustom, sPart, entry))
    {
        const char* sName = entry.sName.c_str();
        pLog->Write(35, "Device_Basic::SetHouseMode device %d mode %d setting:%s name %s, serviceAction:%s",
                    m_iDevice_Num, iMode, sShown, sName, entry.sAction.c_str());
        bool bWildcards = false;
        std::vector<std::string> vectWildcards;
        std::string sValues = AfterComma(sPart, &bWildcards);
        if (bWildcards)
            vectWildcards = SplitAt(sValues, ',');
        for (const std::string& s : vectWildcards)
            pLog->Write(35, "Device_Basic::SetHouseMode device %d mode %d setting:%s name %s, serviceAction:%s, wildcard: %s",
                        m_iDevice_Num, iMode, sShown, sName, entry.sAction.c_str(), s.c_str());

        Arguments arguments;
        size_t iWildcard = 0;
        const char* sActionName = entry.sActionName.c_str();
        for (const std::string& sPair : SplitAt(entry.sArguments, '&'))
        {
            if (sPair.empty())
                continue;
            size_t iEquals = sPair.find('=');
            const std::string sArgument = sPair.substr(0, iEquals);
            const std::string sValue = iEquals == std::string::npos ? "" : sPair.substr(iEquals + 1);
            pLog->Write(35, "Device_Basic::SetHouseMode device %d mode %d setting:%s name %s, action:%s, param: %s value: %s",
                        m_iDevice_Num, iMode, sShown, sName, sActionName, sArgument.c_str(), sValue.c_str());
            if (sValue != "?")
            {
                pLog->Write(35,
                            "Device_Basic::SetHouseMode device %d mode %d setting:%s name %s, action:%s, param: %s not "
                            "wildcard value: %s ",
                            m_iDevice_Num, iMode, sShown, sName, sActionName, sArgument.c_str(), sValue.c_str());
                arguments.emplace_back(sArgument, StringUtils::URLDecode(sValue));
                continue;
            }
            const size_t iIndex = iWildcard++;
            pLog->Write(35,
                        "Device_Basic::SetHouseMode device %d mode %d setting:%s name %s, action:%s, param: %s is "
                        "wildcard value: %d",
                        m_iDevice_Num, iMode, sShown, sName, sActionName, sArgument.c_str(), int(iIndex));
            if (iIndex < vectWildcards.size())
            {
                pLog->Write(35,
                            "Device_Basic::SetHouseMode device %d mode %d setting:%s name %s, action:%s, param: %s is "
                            "wildcard value: %d = %s ",
                            m_iDevice_Num, iMode, sShown, sName, sActionName, sArgument.c_str(), int(iIndex),
                            vectWildcards[iIndex].c_str());
                arguments.emplace_back(sArgument, StringUtils::URLDecode(vectWildcards[iIndex]));
            }
        }
        Run(this, entry.sService.c_str(), sActionName, arguments);
        return false;
    }

    // The rules of the category.
    switch (m_iCategory_Num)
    {
    case 2:  // Dimmable Switch
    case 3:  // On/Off Switch
    case 8:  // Window covering
    {
        if (!sSetting)
            return false;
        const char* sState = Has(sPart, 'N') ? "1" : Has(sPart, 'F') ? "0" : nullptr;
        if (!sState)
            return false;
        bool bLevel = false;
        const long iLevel = Number(AfterComma(sPart, &bLevel).c_str());
        if (!bLevel || GetVariable_int(kDimming, "TurnOnBeforeDim", 1) == 1)
            Run(this, kSwitchPower, "SetTarget", {{"newTargetValue", sState}});
        if (sState[0] == '1' && bLevel && (iLevel != 0 || GetVariable_int(kDimming, "AllowZeroLevel", 0) == 1))
            Run(this, kDimming, "SetLoadLevelTarget", {{"newLoadlevelTarget", std::to_string(iLevel)}});
        return false;
    }
    case 4:  // Sensor
    {
        bool bResult = false;
        if (Has(sPart, 'A'))
        {
            if (VariableCopy(this, kSecuritySensor, "Armed")[0] != '1')
            {
                SetVariable(kSecuritySensor, "Armed", "1");
                bResult = VariableCopy(this, kSecuritySensor, "Tripped")[0] == '1';
            }
        }
        else
            SetVariable(kSecuritySensor, "Armed", "0");
        // ArmedTripped follows the new arming at once, without a change of its own: the trip was
        // already reported when it happened.
        if (VariableCopy(this, kSecuritySensor, "Armed")[0] == '1' &&
            VariableCopy(this, kSecuritySensor, "Tripped")[0] == '1')
        {
            if (Device_Variable* pArmedTripped = GetDevice_Variable(kSecuritySensor, "ArmedTripped", true))
                pArmedTripped->m_szValue_silent_set("1");
        }
        else if (Device_Variable* pArmedTripped = GetDevice_Variable(kSecuritySensor, "ArmedTripped", false))
            pArmedTripped->m_szValue_silent_set("0");
        return bResult;
    }
    case 5:  // Thermostat
    {
        if (!sSetting)
            return false;
        static const struct
        {
            char cLetter;
            const char* sMode;
            const char* sSetpoint;
        } s_aModes[] = {{'O', "Off", nullptr},
                        {'H', "HeatOn", kSetpointHeat},
                        {'C', "CoolOn", kSetpointCool},
                        {'A', "AutoChangeOver", kSetpoint},
                        {'E', "EconomyHeatOn", kSetpoint}};
        for (const auto& mode : s_aModes)
        {
            if (!Has(sPart, mode.cLetter))
                continue;
            Run(this, kHvacUserMode, "SetModeTarget", {{"NewModeTarget", mode.sMode}});
            const long iSetpoint = Number(AfterComma(sPart).c_str());
            if (mode.sSetpoint && iSetpoint != 0)
                Run(this, mode.sSetpoint, "SetCurrentSetpoint", {{"NewCurrentSetpoint", std::to_string(iSetpoint)}});
            break;
        }
        return false;
    }
    case 6:   // Camera
    case 29:  // Mouse Trap
        SetVariable(kSecuritySensor, "Armed", Has(sPart, 'A') ? "1" : "0");
        return false;
    case 7:  // Doorlock
    {
        if (!sSetting)
            return false;
        const char* sTarget = Has(sPart, 'L') ? "1" : Has(sPart, 'U') ? "0" : nullptr;
        if (sTarget)
            Run(this, kDoorLock, "SetTarget", {{"newTargetValue", sTarget}});
        return false;
    }
    case 23:  // Alarm area
    {
        if (!sSetting)
            return false;
        static const std::pair<char, const char*> s_aStates[] = {{'A', "Disarmed"},   {'B', "Armed"},
                                                                 {'C', "ArmedInstant"}, {'D', "Stay"},
                                                                 {'E', "StayInstant"}, {'H', "Force"}};
        for (const auto& state : s_aStates)
        {
            if (Has(sPart, state.first))
            {
                Run(this, kAlarmPartition, "RequestArmMode", {{"State", state.second}});
                break;
            }
        }
        return false;
    }
    case 24:  // Siren
        if (Has(sPart, 'A'))
            SetVariable(kSecuritySensor, "Armed", "1");
        else
        {
            SetVariable(kSecuritySensor, "Armed", "0");
            if (GetVariable_int(kSwitchPower, "Status", 0) == 1)
            {
                pLog->Write(35, "Device_Basic::SetHouseMode device %d turning off siren", m_iDevice_Num);
                Run(this, kSwitchPower, "SetTarget", {{"newTargetValue", "0"}});
            }
        }
        return false;
    default:
        return false;
    }
}
}  // namespace HX

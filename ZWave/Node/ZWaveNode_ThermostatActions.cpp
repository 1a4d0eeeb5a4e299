// Thermostat actions and the mode, operating-state, fan, supported set-point and schedule-override
// reports: set points in the user's and the device's unit, modes by table, and the set points
// every mode change shows.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Devices/ActionRequest.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
struct Mode
{
    const char* sText;
    int iByte;
};
// The Thermostat Mode Set byte of each mode text.
const Mode kModesSent[] = {{"Off", 0},       {"HeatOn", 1},          {"CoolOn", 2},          {"AutoChangeOver", 3},
                           {"Auxiliary", 4}, {"Resume", 5},          {"FanOnly", 6},         {"Furnace", 7},
                           {"DryAir", 8},    {"MoistAir", 9},        {"Auto2", 10},          {"EconomyHeatOn", 11},
                           {"EnergySaveHeat", 11}, {"EnergySaveCool", 12}, {"Away", 13}};

// The mode text a Thermostat Mode report byte shows; null for the bytes that change nothing.
const char* ModeRead(int iByte)
{
    switch (iByte)
    {
    case 0: return "Off";
    case 1: return "HeatOn";
    case 2: return "CoolOn";
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: return "AutoChangeOver";
    case 11: return "EconomyHeatOn";
    default: return nullptr;
    }
}

const char* const kStates[] = {"Idle", "Heating", "Cooling", "FanOnly", "PendingHeat", "PendingCool", "Vent"};

struct Setpoints
{
    double dHeat = 0, dCool = 0, dAuto = 0;
};

Setpoints ReadSetpoints(ZWaveNode* pNode)
{
    Setpoints s;
    const std::vector<std::string> vect = StringUtils::Split(pNode->GetVariable(kSetpoint, "AllSetpoints", true), ",");
    s.dHeat = vect.size() > 0 ? atof(vect[0].c_str()) : 0;
    s.dCool = vect.size() > 1 ? atof(vect[1].c_str()) : 0;
    s.dAuto = vect.size() > 2 ? atof(vect[2].c_str()) : 0;
    return s;
}

double ToUnit(double dValue, bool bFromFahrenheit, bool bToFahrenheit)
{
    if (bFromFahrenheit == bToFahrenheit)
        return dValue;
    return bToFahrenheit ? dValue * 9.0 / 5.0 + 32.0 : (dValue - 32.0) * 5.0 / 9.0;
}

ZWaveNode_JobCallBack* VariableRecord(const char* sService, const char* sVariable, const std::string& sValue)
{
    return new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UpdateVariableState, 0, 0, sService, sVariable, sValue);
}

void Refuse(UPnPActionWrapper* pAction, const char* sText)
{
    if (pAction && pAction->m_pUpnp_Action_Request)
        ActionRequest::SetError(pAction->m_pUpnp_Action_Request, ACTION_REFUSED, sText);
}

std::string Fixed2(double d)
{
    char ac[64];
    snprintf(ac, sizeof(ac), "%.2f", d);
    return ac;
}
}  // namespace

bool ZWaveNode::ThermostatGetScale(int& iPrecision, int& iScale, int& iSize)
{
    const std::string s = GetVariable(kZWaveDevice, "TemperatureScale", true);
    if (s.empty())
        return false;
    const std::vector<std::string> vect = StringUtils::Split(s, ",");
    iPrecision = vect.size() > 0 ? atoi(vect[0].c_str()) : 0;
    iScale = vect.size() > 1 ? atoi(vect[1].c_str()) : 0;
    iSize = vect.size() > 2 ? atoi(vect[2].c_str()) : 0;
    LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ThermostatGetScale node %d using custom setting %d/%d/%d", m_cNodeID,
                                        iPrecision, iScale, iSize);
    return true;
}

bool ZWaveNode::ReceivedMessage_SetHvacSetPoint(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sArgument = pAction ? pAction->m_Variable_Find("NewCurrentSetpoint", false) : nullptr;
    if (!sArgument)
        return false;
    const std::string sText = sArgument;
    const double dValue = atof(sText.c_str());
    int iPrecision = 255, iScale = 255, iSize = 255;
    ThermostatGetScale(iPrecision, iScale, iSize);

    const bool bUserF = IsFahrenheit();
    const bool bInputF = sText.find_first_of("Cc") != std::string::npos   ? false
                         : sText.find_first_of("Ff") != std::string::npos ? true
                                                                          : bUserF;
    const bool bDeviceF = iScale == 0 ? false : iScale == 1 ? true : bUserF;
    double dTransmit = ToUnit(dValue, bInputF, bDeviceF);
    const double dUser = ToUnit(dValue, bInputF, bUserF);
    const int iMultiplier = (iPrecision != 0 && iPrecision != 255 && iPrecision > 0 && iPrecision <= 7)
                                ? int(std::pow(10, iPrecision))
                                : 1;
    dTransmit *= iMultiplier;

    const std::string sService = ZWaveActionArgs::Service(pAction);
    int iType = 0;
    const std::string sModeStatus = GetVariable(kHvacUserMode, "ModeStatus", true);
    if (sService == kSetpointHeat)
        iType = 1;
    else if (sService == kSetpointCool)
        iType = 2;
    else if (sModeStatus == "HeatOn" || sModeStatus == "EconomyHeatOn")
        iType = 1;
    else if (sModeStatus == "CoolOn")
        iType = 2;
    else if (sModeStatus == "AutoChangeOver")
        iType = 3;
    const std::string sAutoMode = GetVariable(kSetpoint, "AutoMode", true);
    const bool bOffset = iType == 3 && !sAutoMode.empty();
    const double dOffset = bOffset ? atof(sAutoMode.c_str()) : 0.0;
    const double dScaledOffset = dOffset * iMultiplier;

    if (iSize == 1 && iPrecision == 1)
        iSize = 2;
    if (iSize < 2 || iSize == 255)
        iSize = 1;
    if (iSize > 4)
        iSize = 4;  // the command's value field has at most four bytes

    const double dHeatValue = std::round(bOffset ? dTransmit - dScaledOffset : dTransmit);
    const double dCoolValue = std::round(bOffset ? dTransmit + dScaledOffset : dTransmit);
    const double dLimit = std::ldexp(1.0, 8 * iSize - 1);
    for (double d : {dHeatValue, dCoolValue})
        if (!std::isfinite(d) || d < -dLimit || d > dLimit - 1)
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_SetHvacSetPoint node %d device %d value %s does not fit %d bytes",
                                                m_cNodeID, m_iDevice_Num_get(), sText.c_str(), iSize);
            Refuse(pAction, "ERROR: Level is out of range");
            return false;
        }
    auto valueBytes = [iSize](double d) {
        const uint32_t iValue = uint32_t(int32_t(int64_t(d)));
        std::vector<uint8_t> vect;
        for (int i = iSize - 1; i >= 0; --i)
            vect.push_back(uint8_t(iValue >> (8 * i)));
        return vect;
    };
    const int iLevel = ((iPrecision == 255 ? 0 : iPrecision) & 7) * 32 + ((iScale == 255 ? (bDeviceF ? 1 : 0) : iScale) & 3) * 8 +
                       iSize;

    const std::string sUser = Fixed2(dUser);
    ZWaveNode_JobCallBack* pRecord = VariableRecord(kSetpoint, "CurrentSetpoint", sUser);
    ZWaveNode_JobCallBack* pLast = pRecord;
    SetVariable(kSetpoint, "SetpointTarget", sUser.c_str());
    ActionJobText() = "ThermSP " + sText;

    Setpoints all = ReadSetpoints(this);
    LoggerWrapper::GetInstance()->Write(
        2,
        "ZWaveNode::ReceivedMessage_SetHvacSetPoint node:%d device:%d simulate %d=%lf/%lf automode:%s mode:%s iMode:%d "
        "multipl:%d transmit_temp:%lf user_data:%lf usef sys:%d passedin:%d trans:%d pss:%d/%d/%d temp:%d.%d.%d.%d "
        "cool:%d.%d.%d.%d hca:%lf/%lf/%lf all:%s",
        m_cNodeID, m_iDevice_Num_get(), iType, dValue, dOffset, sAutoMode.c_str(), sModeStatus.c_str(), iType, iMultiplier,
        dTransmit, dUser, int(bUserF), int(bInputF), int(bDeviceF), iPrecision, iScale, iSize, 0, 0, 0, 0, 0, 0, 0, 0,
        all.dHeat, all.dCool, all.dAuto, GetVariable(kSetpoint, "AllSetpoints", true));

    // The first command is the action's own and carries the records; the dispatcher puts it after
    // the ones the operation appended itself.
    ZWaveCommand* pFirst = nullptr;
    auto build = [&](uint8_t cType, double dBytes, const char* sLog) {
        std::vector<uint8_t> vect = {cType, uint8_t(iLevel)};
        const std::vector<uint8_t> vectValue = valueBytes(dBytes);
        vect.insert(vect.end(), vectValue.begin(), vectValue.end());
        auto* pCommand = new ZWaveCommand(COMMAND_CLASS_THERMOSTAT_SETPOINT, THERMOSTAT_SETPOINT_SET, "LEVEL",
                                          vect.data(), uint8_t(vect.size()), ZWaveCommand::ppc_None, true);
        LoggerWrapper::GetInstance()->Write(2, sLog, m_cNodeID, m_iDevice_Num_get(), int(vect[0]), int(vect[1]),
                                            int(vect.size() > 2 ? vect[2] : 0), int(vect.size() > 3 ? vect[3] : 0),
                                            int(vect.size() > 4 ? vect[4] : 0), int(vect.size() > 5 ? vect[5] : 0));
        if (!pFirst)
            pFirst = pCommand;
        else
            ZWaveActionArgs::Queue(listNodeCommand, this, pCommand);
    };
    if (iType == 0 || iType == 1 || bOffset)
    {
        build(SETPOINT_TYPE_HEATING, dHeatValue, "ZWaveNode::ReceivedMessage_SetHvacSetPoint node:%d device:%d heat %d.%d.%d.%d.%d.%d");
        all.dHeat = dUser - (bOffset ? dOffset : 0);
        pLast = pLast->m_pNext = VariableRecord(kSetpointHeat, "CurrentSetpoint", Fixed2(all.dHeat));
    }
    if (iType == 0 || iType == 2 || bOffset)
    {
        build(SETPOINT_TYPE_COOLING, dCoolValue, "ZWaveNode::ReceivedMessage_SetHvacSetPoint node:%d device:%d cool %d.%d.%d.%d.%d.%d");
        all.dCool = dUser + (bOffset ? dOffset : 0);
        pLast = pLast->m_pNext = VariableRecord(kSetpointCool, "CurrentSetpoint", Fixed2(all.dCool));
    }
    if (iType == 0 || (iType == 3 && !bOffset))
        build(SETPOINT_TYPE_AUTO_CHANGEOVER, dHeatValue, "ZWaveNode::ReceivedMessage_SetHvacSetPoint node:%d device:%d auto %d.%d.%d.%d.%d.%d");
    if (iType == 0 || iType == 3)
        all.dAuto = dUser;
    ZWaveActionArgs::Queue(listNodeCommand, this, pFirst, pRecord);

    SetVariable(kSetpoint, "AllSetpoints", (Fixed2(all.dHeat) + "," + Fixed2(all.dCool) + "," + Fixed2(all.dAuto)).c_str());
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (iType != 3 && pDevice)
        pDevice->FixAutoSetPoint();
    return true;
}

void ZWaveNode::ThermostatSPChange(int iType, double dValue, int iPrecision)
{
    Setpoints all = ReadSetpoints(this);
    std::string sModeStatus = GetVariable(kHvacUserMode, "ModeStatus", true);
    if (!GetVariable(kHvacUserMode, "ModeStatus", false) && m_iManufacturer == MAKER_DANFOSS)
        sModeStatus = "HeatOn";
    if (iPrecision == -1)
    {
        iPrecision = 0;
        int iScale = 0, iSize = 0;
        ThermostatGetScale(iPrecision, iScale, iSize);
    }
    const std::string sValue = StringUtils::ftos(dValue, iPrecision);
    if (iType == 1)
    {
        SetVariable(kSetpointHeat, "CurrentSetpoint", sValue.c_str());
        if (sModeStatus == "HeatOn" || sModeStatus == "EconomyHeatOn")
            SetVariable(kSetpoint, "CurrentSetpoint", sValue.c_str());
        all.dHeat = dValue;
    }
    else if (iType == 2)
    {
        SetVariable(kSetpointCool, "CurrentSetpoint", sValue.c_str());
        if (sModeStatus == "CoolOn")
            SetVariable(kSetpoint, "CurrentSetpoint", sValue.c_str());
        all.dCool = dValue;
    }
    else if (iType == 3)
    {
        if (sModeStatus == "AutoChangeOver")
            SetVariable(kSetpoint, "CurrentSetpoint", sValue.c_str());
        all.dAuto = dValue;
    }
    else
        return;
    char ac[128];
    snprintf(ac, sizeof(ac), "%f,%f,%f", all.dHeat, all.dCool, all.dAuto);
    SetVariable(kSetpoint, "AllSetpoints", ac);
    LoggerWrapper::GetInstance()->Write(10, "ZWaveNode::ThermostatSPChange %d %s %d %f", m_cNodeID, sModeStatus.c_str(), iType,
                                        dValue);
}

void ZWaveNode::ThermostatModeChange(const char* sMode, int iPrecision)
{
    const std::string sText = sMode ? sMode : "";
    const Setpoints all = ReadSetpoints(this);
    if (iPrecision == -1)
    {
        iPrecision = 0;
        int iScale = 0, iSize = 0;
        ThermostatGetScale(iPrecision, iScale, iSize);
    }
    double dSetpoint = 0;
    uint8_t cType = 0;
    if (sText == "HeatOn" || sText == "EconomyHeatOn")
        dSetpoint = all.dHeat, cType = SETPOINT_TYPE_HEATING;
    else if (sText == "CoolOn")
        dSetpoint = all.dCool, cType = SETPOINT_TYPE_COOLING;
    else if (sText == "AutoChangeOver")
        dSetpoint = all.dAuto, cType = SETPOINT_TYPE_AUTO_CHANGEOVER;
    if (cType)
    {
        if (dSetpoint != 0)
            SetVariable(kSetpoint, "CurrentSetpoint", StringUtils::ftos(dSetpoint, iPrecision).c_str());
        if (m_pZWaveJobHandler)
        {
            auto* pJob = new ZWJob_SendData(this,
                                            new ZWaveCommand(COMMAND_CLASS_THERMOSTAT_SETPOINT, THERMOSTAT_SETPOINT_GET,
                                                             "", &cType, 1, ZWaveCommand::ppc_SameCommand, false),
                                            m_pZWaveJobHandler, "autopoll mode " + std::to_string(int(m_cNodeID)), "",
                                            ZWJob_SendData::sm_Ack, 0, 0, nullptr);
            m_pZWaveJobHandler->AddJob(pJob, false, false);
        }
    }
    LoggerWrapper::GetInstance()->Write(10, "ZWaveNode::ThermostatModeChange %d %s %f,%f,%f", m_cNodeID, sText.c_str(),
                                        all.dHeat, all.dCool, all.dAuto);
}

bool ZWaveNode::ReceivedMessage_SetHvacMode(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sArgument = pAction ? pAction->m_Variable_Find("NewModeTarget", false) : nullptr;
    if (!sArgument)
        return false;
    const std::string sMode = sArgument;
    const char* sService = ZWaveActionArgs::Service(pAction);
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_THERMOSTAT_MODE))
    {
        int iByte = -1;
        for (const Mode& m : kModesSent)
            if (sMode == m.sText)
                iByte = m.iByte;
        if (sMode == "AutoChangeOver" && GetVariable(kHvacUserMode, "AutoMode", true)[0] == '0')
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWaveThermostat::ReceivedMessage no auto %d/%d", m_cNodeID, m_iDevice_Num_get());
            Refuse(pAction, "GET_LANG(thermostat_no_auto,ERROR Thermostat does not support auto)");
            return false;
        }
        if (iByte < 0)
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_SetHvacMode unsupported %s", sMode.c_str());
            Refuse(pAction, "ERROR: Thermostat does not support this mode");
            return false;
        }
        SetVariable(sService, "ModeTarget", sMode.c_str());
        ActionJobText() = sMode;
        const uint8_t cByte = uint8_t(iByte);
        ZWaveActionArgs::Queue(
            listNodeCommand, this,
            new ZWaveCommand(COMMAND_CLASS_THERMOSTAT_MODE, THERMOSTAT_MODE_SET, iByte == 0 ? "OFF" : "ON", &cByte, 1,
                             ZWaveCommand::ppc_SameCommand, false),
            VariableRecord(sService, "ModeStatus", sMode));
        ThermostatModeChange(sMode.c_str(), -1);
        return true;
    }
    if (m_iManufacturer_get() == MAKER_DANFOSS && pDevice && pDevice->m_iCategory_Num == CATEGORY_THERMOSTAT)
    {
        SetVariable(sService, "ModeTarget", sMode.c_str());
        ActionJobText() = sMode;
        const uint8_t acData[2] = {1, uint8_t(sMode == "Off" ? 0x7A : 0x00)};
        ZWaveActionArgs::Queue(
            listNodeCommand, this,
            new ZWaveCommand(COMMAND_CLASS_CLIMATE_CONTROL_SCHEDULE, CLIMATE_CONTROL_SCHEDULE_OVERRIDE_SET,
                             sMode.c_str(), acData, 2, ZWaveCommand::ppc_SameCommand, true),
            VariableRecord(sService, "ModeStatus", sMode));
        return true;
    }
    LoggerWrapper::GetInstance()->Write(2, "ZWaveThermostat::ReceivedMessage no COMMAND_CLASS_THERMOSTAT_MODE %d/%d", m_cNodeID,
                                        m_iDevice_Num_get());
    Refuse(pAction, "ERROR: Thermostat is not configured. Please setup thermostat and try again.");
    return false;
}

bool ZWaveNode::ReceivedMessage_SetHvacFanMode(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const std::string sMode = pAction ? pAction->m_Variable_Find("NewMode", true) : "";
    uint8_t cByte = 0;
    const char* sShown = "Auto";
    if (sMode == "ContinuousOn")
        cByte = 1, sShown = "ContinuousOn";
    else if (sMode == "PeriodicOn")
        cByte = 6, sShown = "PeriodicOn";
    ActionJobText() = "FAN_MODE";
    ZWaveActionArgs::Queue(listNodeCommand, this,
                           new ZWaveCommand(COMMAND_CLASS_THERMOSTAT_FAN_MODE, THERMOSTAT_FAN_MODE_SET, "FAN_MODE",
                                            &cByte, 1, ZWaveCommand::ppc_SameCommand, false),
                           VariableRecord(kFanMode, "Mode", sShown));
    return true;
}

bool ZWaveNode::ReceivedMessage_SetHvacEnergyMode(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sArgument = pAction ? pAction->m_Variable_Find("NewModeTarget", false) : nullptr;
    if (!sArgument)
        return false;
    const std::string sMode = sArgument;
    const int iMaker = m_iManufacturer_get();
    const bool bMaker = iMaker == MAKER_INTERMATIC || iMaker == MAKER_RCS || iMaker == MAKER_HONEYWELL ||
                        iMaker == MAKER_TRANE || iMaker == MAKER_THERMOSTAT_0239;
    int iByte = -1;
    if (bMaker && sMode == "Normal")
        iByte = 255;
    else if (bMaker && sMode == "EnergySavingsMode")
        iByte = 0;
    if (iByte < 0)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_SetHvacEnergyMode unsupported %s", sMode.c_str());
        Refuse(pAction, "ERROR: Thermostat does not support this mode");
        return false;
    }
    const char* sService = ZWaveActionArgs::Service(pAction);
    SetVariable(sService, "EnergyModeTarget", sMode.c_str());
    ActionJobText() = sMode;
    const uint8_t cByte = uint8_t(iByte);
    ZWaveActionArgs::Queue(
        listNodeCommand, this,
        new ZWaveCommand(COMMAND_CLASS_BASIC, BASIC_SET, "NORMAL", &cByte, 1, ZWaveCommand::ppc_SameCommand, false),
        VariableRecord(sService, "EnergyModeStatus", sMode));
    return true;
}

bool ZWaveNode::HandlePollUpdate_ThermostatModeReport(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 1, "ZWaveNode::HandlePollUpdate_ThermostatModeReport"))
        return false;
    const char* sMode = ModeRead(pCommand->m_pParams[0]);
    const std::string sOld = GetVariable(kHvacUserMode, "ModeStatus", true);
    if (sMode && sOld != sMode)
    {
        SetVariable(kHvacUserMode, "ModeStatus", sMode);
        ThermostatModeChange(sMode, -1);
    }
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_ThermostatModeReport node %d device %d mode is %s was %s",
                                        m_cNodeID, m_iDevice_Num_get(), sMode ? sMode : "(none)", sOld.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_ThermostatStateReport(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 1, "ZWaveNode::HandlePollUpdate_ThermostatStateReport"))
        return false;
    const int iState = pCommand->m_pParams[0];
    const char* sState = iState < 7 ? kStates[iState] : nullptr;
    const std::string sOld = GetVariable(kOperatingState, "ModeState", true);
    if (sState && sOld != sState)
        SetVariable(kOperatingState, "ModeState", sState);
    if (m_pDevice_Hubrix && !GetVariable(kOperatingState, "ModeStateForEnergy", false))
        SetVariable(kOperatingState, "ModeStateForEnergy", "1");
    LoggerWrapper::GetInstance()->Write(24, "ZWaveThermostat::HandlePollUpdate_ThermostatStateReport node %d device %d state is %s was %s",
                                        m_cNodeID, m_iDevice_Num_get(), sState ? sState : "(none)", sOld.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_ThermostatSetpointSupportedReport(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 1, "ZWaveNode::HandlePollUpdate_ThermostatSetpointSupportedReport"))
        return false;
    const uint8_t* p = pCommand->m_pParams;
    std::string sInfo;
    if (p[0] & 0x02)
        sInfo += "H1,";
    if (p[0] & 0x04)
        sInfo += "C1,";
    if (p[0] & 0x80)
        sInfo += "F1,";
    if (pCommand->m_cParamsLen >= 2)
    {
        static const char* const kTags[] = {"D1,", "MA,", "AC,", "H2,", "C2,", "AH,"};
        for (int i = 0; i < 6; ++i)
            if (p[1] & (1 << i))
                sInfo += kTags[i];
    }
    SetVariable(kZWaveDevice, "SetPointInfo", sInfo.c_str());
    LoggerWrapper::GetInstance()->Write(24, "ZWaveThermostat::HandlePollUpdate_ThermostatSetpointSupportedReport node %d device %d len: %d = %s",
                                        m_cNodeID, m_iDevice_Num_get(), int(pCommand->m_cParamsLen), sInfo.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_ThermostatFanReport(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 1, "ZWaveNode::HandlePollUpdate_ThermostatFanReport"))
        return false;
    const int iMode = pCommand->m_pParams[0];
    const char* sMode = iMode == 0 ? "Auto" : iMode == 1 ? "ContinuousOn" : iMode == 6 ? "PeriodicOn" : nullptr;
    if (sMode)
        SetVariable(kFanMode, "Mode", sMode);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveThermostat::HandlePollUpdate_ThermostatFanReport node %d device %d mode %d",
                                        m_cNodeID, m_iDevice_Num_get(), iMode);
    return true;
}

bool ZWaveNode::HandlePollUpdate_ClimateScheduleOverride(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 2, "ZWaveNode::HandlePollUpdate_ClimateScheduleOverride"))
        return false;
    const int iType = pCommand->m_pParams[0];
    const int iState = pCommand->m_pParams[1];
    LoggerWrapper::GetInstance()->Write(24, "ZWaveMultiLevelSensor::HandlePollUpdate_ClimateScheduleOverride node %d type %d state %d",
                                        m_cNodeID, iType, iState);
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (m_iManufacturer != MAKER_DANFOSS || !pDevice || pDevice->m_iCategory_Num != CATEGORY_THERMOSTAT)
        return true;
    const bool bOn = (iState != 0x7A) != m_bReverseOnOff;
    const char* sStatus = bOn ? "1" : "0";
    if (std::string(GetVariable(kSwitchPower, "Status", true)) != sStatus)
        SetVariable(kSwitchPower, "Status", sStatus);
    return true;
}

int ZWaveMultiLevelSensor::config_SetSpecialConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                                   std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    const int iResult = ZWaveNode::config_SetSpecialConfig(pZWJob_ConfigureNode, listJobs, iStep, bFailed);
    if (iResult != 1)
        return iResult;
    LoggerWrapper::GetInstance()->Write(24, "ZWaveMultiLevelSensor::config_SetSpecialConfig node %d device %d embedded %d",
                                        m_cNodeID, m_pDevice_Hubrix ? m_iDevice_Num_get() : -1, int(m_cEndpoint));
    return 1;
}

int ZWaveBinarySensor::config_SetSpecialConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                               std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    const int iResult = ZWaveNode::config_SetSpecialConfig(pZWJob_ConfigureNode, listJobs, iStep, bFailed);
    if (iResult != 1)
        return iResult;
    if (m_iManufacturer == MAKER_ACT && m_iProductType == 0x4952 && (m_iProduct == 0x3030 || m_iProduct == 0x3130))
        return config_SetModelParameters(pZWJob_ConfigureNode, listJobs, iStep, bFailed);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveBinarySensor::config_SetSpecialConfig node %d device %d embedded %d", m_cNodeID,
                                        m_pDevice_Hubrix ? m_iDevice_Num_get() : -1, int(m_cEndpoint));
    return 1;
}
}  // namespace HX

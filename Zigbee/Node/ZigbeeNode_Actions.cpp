// HX::ZigbeeNode's device actions: an action on the node's device becomes ZCL commands, each
// carrying the end-of-job updates that set the status variables once the device has taken it.
// Target variables change at once; nothing is built or written before the whole action has been
// checked, so a refused action sends nothing and leaves every variable as it was.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <upnp/upnp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Devices/HandledActions.h"
#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/NetworkHost.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "Zigbee/Jobs/ZBJob_PollNode.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Node/ZigbeeNode_JobCallBack.h"
#include "Zigbee/Clusters/ZigbeeDataType.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
// Every action a node carries out (some only when it has the cluster); ReceivedMessage turns away
// the rest before looking.
const HandledAction kZigbeeNodeActions[] = {
    {kHaDevice, "Remove"},           {kHaDevice, "Poll"},         {kHaDevice, "Reconfigure"},
    {kHaDevice, "ToggleState"},      {kHaDevice, "StressTest"},   {kHaDevice, "SetPollFrequency"},
    {kHaDevice, "AllowPairing"},     {kSecuritySensor, "SetArmed"},     {kSwitchPower, "SetTarget"},
    {kDimming, "SetLoadLevelTarget"},    {kHvacUserMode, "SetModeTarget"},    {kHvacUserMode, "SetEnergyModeTarget"},
    {kFanMode, "SetMode"},               {kSetpoint, "SetCurrentSetpoint"},
    {kSetpointHeat, "SetCurrentSetpoint"}, {kSetpointCool, "SetCurrentSetpoint"},
};

void SetZigbeeNodeError(UPnPActionWrapper* pWrapper, int iCode, const char* sText)
{
    if (!pWrapper || !pWrapper->m_pUpnp_Action_Request)
        return;
    UpnpActionRequest_set_ErrCode(pWrapper->m_pUpnp_Action_Request, iCode);
    UpnpActionRequest_strcpy_ErrStr(pWrapper->m_pUpnp_Action_Request, sText);
}

std::string ZbServiceOf(UPnPActionWrapper* p)
{
    const char* s = p && p->m_pUpnp_Action_Request ? UpnpActionRequest_get_ServiceID_cstr(p->m_pUpnp_Action_Request)
                                                   : nullptr;
    return s ? s : "";
}

std::string ZbActionOf(UPnPActionWrapper* p)
{
    const char* s = p && p->m_pUpnp_Action_Request ? UpnpActionRequest_get_ActionName_cstr(p->m_pUpnp_Action_Request)
                                                   : nullptr;
    return s ? s : "";
}

// An end-of-job update: the variable is set once the command has succeeded.
ZigbeeNode_JobCallBack* Update(const char* sService, const char* sVariable, const std::string& sValue, int iHoldOff = 0)
{
    return new ZigbeeNode_JobCallBack(ZigbeeNode_JobCallBack::cbt_UpdateVariableState, iHoldOff, 0, sService,
                                      sVariable, sValue);
}

// A ZCL command to the node, named, with its chain of updates (in order).
ZigbeeCommand* Command(ZigbeeNode* pNode, uint16_t iCluster, uint8_t cFrameControl, uint8_t cCommand,
                       std::vector<uint8_t> payload, const char* sName,
                       std::initializer_list<ZigbeeNode_JobCallBack*> chain)
{
    ZigbeeCommand* pCommand = new ZigbeeCommand(pNode, iCluster, cFrameControl, cCommand,
                                                payload.empty() ? nullptr : payload.data(), (uint16_t)payload.size());
    pCommand->m_sName_set(sName);
    ZigbeeNode_JobCallBack* pHead = nullptr;
    ZigbeeNode_JobCallBack** ppNext = &pHead;
    for (ZigbeeNode_JobCallBack* p : chain)
    {
        *ppNext = p;
        ppNext = &p->m_pNext;
    }
    pCommand->m_pZigbeeNode_JobCallBack_set(pHead);
    return pCommand;
}

// A Write Attributes of one attribute, profile-wide with default response disabled.
std::vector<uint8_t> WriteRecord(uint16_t iAttribute, uint8_t cType, std::initializer_list<uint8_t> value)
{
    // Made at its full length at once: the attribute id, its type, then the value.
    std::vector<uint8_t> v(3 + value.size());
    v[0] = uint8_t(iAttribute & 0xFF);
    v[1] = uint8_t(iAttribute >> 8);
    v[2] = cType;
    std::copy(value.begin(), value.end(), v.begin() + 3);
    return v;
}

// A Write Attributes of one thermostat setpoint, in hundredths of a degree truncated toward zero,
// updating the current setpoint and the heat or cool setpoint once it has succeeded.
ZigbeeCommand* SetpointCommand(ZigbeeNode* pNode, uint16_t iAttribute, double fCelsius, const char* sName,
                               const std::string& sTarget, const char* sSetpointService, const std::string& sValue)
{
    const int16_t i = (int16_t)(long)(fCelsius * 100);
    return Command(pNode, ZCL_CLUSTER_THERMOSTAT, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_WRITE_ATTRIBUTES,
                   WriteRecord(iAttribute, ZCL_TYPE_INT16, {uint8_t(i & 0xFF), uint8_t((uint16_t)i >> 8)}), sName,
                   {Update(kSetpoint, "CurrentSetpoint", sTarget),
                    Update(sSetpointService, "CurrentSetpoint", sValue)});
}

std::string Format(const char* sFormat, double f)
{
    char s[64];
    snprintf(s, sizeof(s), sFormat, f);
    return s;
}
}  // namespace

const HandledActionTable g_ZigbeeNodeActions = {"ZigbeeNode", kZigbeeNodeActions,
                                                sizeof(kZigbeeNodeActions) / sizeof(kZigbeeNodeActions[0])};

bool ZigbeeNode::ReceivedMessage(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                 std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry)
{
    if (!pWrapper)
        return false;
    bool bHandled = false, bInvalid = false;
    if (!IsHandledAction(g_ZigbeeNodeActions, pWrapper))
    {
        // Not one of the node's actions: an unknown action of one of its services is invalid (but
        // for Dimming1, whose other actions are merely unhandled), anything else unhandled.
        bInvalid = IsHandledService(g_ZigbeeNodeActions, pWrapper) && !pWrapper->ServiceEquals(kDimming);
    }
    else if (pWrapper->ServiceEquals(kHaDevice))
    {
        if (pWrapper->ActionEquals("Remove"))
            bHandled = RemoveFromNetwork();
        else if (pWrapper->ActionEquals("Poll"))
            bHandled = ReceivedMessage_Poll(pWrapper);
        else if (!pWrapper->ActionEquals("Reconfigure") && !pWrapper->ActionEquals("ToggleState") &&
                 !pWrapper->ActionEquals("StressTest") && !pWrapper->ActionEquals("SetPollFrequency") &&
                 !pWrapper->ActionEquals("AllowPairing"))
            bInvalid = true;
    }
    else if (pWrapper->ServiceEquals(kSecuritySensor))
    {
        if (pWrapper->ActionEquals("SetArmed"))
            bHandled = ReceivedMessage_SetArmed(pWrapper, commands, sJobName);
        else
            bInvalid = true;
    }
    else if (pWrapper->ServiceEquals(kSwitchPower))
    {
        if (pWrapper->ActionEquals("SetTarget"))
            bHandled = IsClusterSupported(ZCL_CLUSTER_LEVEL_CONTROL)
                           ? ReceivedMessage_SetDimLevel(pWrapper, commands, sJobName)
                           : ReceivedMessage_SetSwitchTarget(pWrapper, commands, sJobName);
        else
            bInvalid = true;
    }
    else if (pWrapper->ServiceEquals(kDimming))
    {
        if (pWrapper->ActionEquals("SetLoadLevelTarget"))
            bHandled = ReceivedMessage_SetDimLevel(pWrapper, commands, sJobName);
    }
    else if (pWrapper->ServiceEquals(kHvacUserMode))
    {
        if (pWrapper->ActionEquals("SetModeTarget") && IsClusterSupported(ZCL_CLUSTER_THERMOSTAT))
            bHandled = ReceivedMessage_SetHVACOperatingMode(pWrapper, commands, sJobName);
        else if (pWrapper->ActionEquals("SetEnergyModeTarget") && IsClusterSupported(ZCL_CLUSTER_THERMOSTAT))
            bHandled = ReceivedMessage_SetHVACEnergyMode(pWrapper, commands, sJobName);
        else
            bInvalid = true;
    }
    else if (pWrapper->ServiceEquals(kFanMode))
    {
        if (pWrapper->ActionEquals("SetMode") && IsClusterSupported(ZCL_CLUSTER_FAN_CONTROL))
            bHandled = ReceivedMessage_SetHVACFanMode(pWrapper, commands, sJobName);
        else
            bInvalid = true;
    }
    else if (pWrapper->ServiceEquals(kSetpoint) || pWrapper->ServiceEquals(kSetpointHeat) ||
             pWrapper->ServiceEquals(kSetpointCool))
    {
        if (pWrapper->ActionEquals("SetCurrentSetpoint"))
            bHandled = ReceivedMessage_SetHVACSetpoint(pWrapper, commands, sJobName);
        else
            bInvalid = true;
    }
    if (bInvalid)
    {
        InvalidAction(pWrapper);
        return false;
    }
    if (!bHandled)
    {
        UpnpActionRequest* pRequest = pWrapper->m_pUpnp_Action_Request;
        if (pRequest)
        {
            if (UpnpActionRequest_get_ErrCode(pRequest) == ACTION_OK)
                UpnpActionRequest_set_ErrCode(pRequest, ACTION_NOT_HANDLED);
            const char* sError = UpnpActionRequest_get_ErrStr_cstr(pRequest);
            if (!sError || !*sError)
                UpnpActionRequest_strcpy_ErrStr(pRequest, "Device does not handle service/action");
        }
        Log()->Write(2, "ZigbeeNode::ReceivedMessage 0x%04x (%d) unhandled %s / %s", m_iShortAddr, m_iDeviceNum_get(),
                     ZbServiceOf(pWrapper).c_str(), ZbActionOf(pWrapper).c_str());
    }
    return bHandled;
}

void ZigbeeNode::InvalidAction(UPnPActionWrapper* pWrapper)
{
    SetZigbeeNodeError(pWrapper, ACTION_NOT_HANDLED, "Unknown Zigbee Action");
    Log()->Write(1, "Zigbee::HandleActionRequest_Node 0x%04x (%d) unknown action: %s / %s", m_iShortAddr,
                 m_iDeviceNum_get(), ZbServiceOf(pWrapper).c_str(), ZbActionOf(pWrapper).c_str());
}

bool ZigbeeNode::ReceivedMessage_Poll(UPnPActionWrapper* pWrapper)
{
    if (!m_pZigbeeJobHandler)
        return false;
    m_pZigbeeJobHandler->AddJob(new ZBJob_PollNode(m_pZigbeeJobHandler, "poll device", "", this), false, false);
    return true;
}

bool ZigbeeNode::ReceivedMessage_SetArmed(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                          std::string& sJobName)
{
    const char* sValue = pWrapper->m_Variable_Find("newArmedValue", false);
    if (!sValue)
        return false;
    SetVariable(kSecuritySensor, "Armed", atoi(sValue) != 0 ? "1" : "0");
    return true;
}

bool ZigbeeNode::ReceivedMessage_SetSwitchTarget(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                                 std::string& sJobName)
{
    const int iNum = m_iDeviceNum_get();
    const char* sValue = pWrapper->m_Variable_Find("newTargetValue", false);
    if (!sValue)
    {
        Log()->Write(1, "ZigbeeNode::ReceivedMessage_SetSwitchTarget 0x%04x (%d) newTargetValue missing", m_iShortAddr,
                     iNum);
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "GET_LANG(invalid_target,ERROR Invalid Target)");
        return false;
    }
    const std::string sTarget = sValue;
    if (sTarget != "0" && sTarget != "1")
    {
        Log()->Write(1, "ZigbeeNode::ReceivedMessage_SetSwitchTarget 0x%04x (%d) unknown target %s", m_iShortAddr,
                     iNum, sTarget.c_str());
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "GET_LANG(unknown_target,ERROR Unknown Target)");
        return false;
    }
    const bool bOn = sTarget == "1";
    sJobName = "SetON_OFF";
    commands.push_back(Command(this, ZCL_CLUSTER_ON_OFF, ZCL_FC_CLUSTER_SPECIFIC | ZCL_FC_NO_DEFAULT_RESPONSE,
                               bOn ? ZCL_ON_OFF_ON : ZCL_ON_OFF_OFF, {}, bOn ? "ON" : "OFF",
                               {Update(kSwitchPower, "Status", sTarget)}));
    return true;
}

bool ZigbeeNode::ReceivedMessage_SetDimLevel(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                             std::string& sJobName)
{
    const int iNum = m_iDeviceNum_get();
    std::string sLevel;
    if (const char* s = pWrapper->m_Variable_Find("newLoadlevelTarget", false))
        sLevel = s;
    else
    {
        // A switch's own SetTarget never carries a level: that is the ordinary way a light with
        // Level Control is switched, not a fault worth an error line.
        const bool bSwitch = pWrapper->ServiceEquals(kSwitchPower);
        Log()->Write(bSwitch ? 10 : 1, "ZigbeeNode::ReceivedMessage_SetDimLevel 0x%04x (%d) no newLoadlevelTarget",
                     m_iShortAddr, iNum);
        const char* sTarget = pWrapper->m_Variable_Find("newTargetValue", false);
        if (!sTarget || atoi(sTarget) == 0)
            sLevel = "0";
        else
        {
            const char* sDefault = GetVariable(kDimming, "DefaultLoadLevel", false);
            sLevel = sDefault && *sDefault ? sDefault : "100";
        }
    }
    const int v = atoi(sLevel.c_str());
    if (!((v >= 0 && v <= 100) || v == 255))
    {
        Log()->Write(1, "ZigbeeNode::ReceivedMessage_SetDimLevel 0x%04x (%d) level %s out of range", m_iShortAddr, iNum,
                     sLevel.c_str());
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "ERROR: Level is out of range");
        return false;
    }
    const int iLevel = v >= 100 ? 254 : (int)lround(v * 254 / 100.0);
    const char* sOn = v != 0 ? "1" : "0";
    SetVariable(kDimming, "LoadLevelTarget", sLevel.c_str());
    SetVariable(kSwitchPower, "Target", sOn);
    sJobName = "Level " + std::to_string(iLevel);
    // Move to Level with On/Off, a tenth of a second; the level's report may lag, so the node
    // ignores what comes in the next 2 s.
    commands.push_back(Command(this, ZCL_CLUSTER_LEVEL_CONTROL, ZCL_FC_CLUSTER_SPECIFIC | ZCL_FC_NO_DEFAULT_RESPONSE,
                               ZCL_LEVEL_MOVE_TO_LEVEL_WITH_ON_OFF, {uint8_t(iLevel), 0x01, 0x00}, "DIM",
                               {Update(kSwitchPower, "Status", sOn), Update(kDimming, "LoadLevelStatus", sLevel, 2)}));
    return true;
}

bool ZigbeeNode::IsStelproThermostat()
{
    Device_Basic* pDevice = DeviceBasic();
    return pDevice && pDevice->m_sManufacturer == "Stelpro" && pDevice->m_sModel == "3157100";
}

bool ZigbeeNode::TemperatureInFahrenheit()
{
    NetworkHost* pEngine = m_pZigbee ? m_pZigbee->m_pHost : nullptr;
    return pEngine && pEngine->m_pUserData_get() && pEngine->m_pUserData_get()->m_bFahrenheit;
}

void ZigbeeNode::ReadAllSetpoints(const char* sAll, double out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (!sAll)
        return;
    const std::string s = sAll;
    unsigned pos = 0;
    for (int i = 0; i < 3 && pos < s.size(); i++)
        out[i] = strtod(StringUtils::Tokenize(s, ",", pos).c_str(), nullptr);
}

bool ZigbeeNode::SetStelproEcoMode(const std::string& sMode, std::list<ZigbeeCommand*>& commands,
                                   UPnPActionWrapper* pWrapper)
{
    uint8_t cValue;
    if (sMode == "EnergySavingsMode")
        cValue = 5;
    else if (sMode == "Normal")
        cValue = 0;
    else
    {
        Log()->Write(2, "ZigbeeNode::SetStelproEcoMode 0x%04x (%d) unknown energy mode %s", m_iShortAddr,
                     m_iDeviceNum_get(), sMode.c_str());
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "GET_LANG(unknown_tstat_ergy_mode,ERROR Unknown Set Energy Mode)");
        return false;
    }
    SetVariable(kHvacUserMode, "EnergyModeTarget", sMode.c_str());
    // The thermostat's own economy attribute, written without a manufacturer code as it expects.
    commands.push_back(Command(this, ZCL_CLUSTER_THERMOSTAT, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_WRITE_ATTRIBUTES,
                               WriteRecord(ZCL_ATTR_THERMOSTAT_ECO_MODE, ZCL_TYPE_ENUM8, {cValue}), "set_eco_mode",
                               {Update(kHvacUserMode, "EnergyModeStatus", sMode)}));
    return true;
}

bool ZigbeeNode::ReceivedMessage_SetHVACOperatingMode(UPnPActionWrapper* pWrapper,
                                                      std::list<ZigbeeCommand*>& commands, std::string& sJobName)
{
    const int iNum = m_iDeviceNum_get();
    const char* sValue = pWrapper->m_Variable_Find("NewModeTarget", false);
    if (!sValue)
    {
        Log()->Write(1, "ZigbeeNode::ReceivedMessage_SetHVACOperatingMode 0x%04x (%d) NewModeTarget missing",
                     m_iShortAddr, iNum);
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "GET_LANG(invalid_tstat_mode,ERROR Invalid Set Mode)");
        return false;
    }
    const std::string sMode = sValue;
    std::string asSetpoints[3];  // heat, cool, automatic, in the installation's unit
    if (const char* sAll = GetVariable(kSetpoint, "AllSetpoints", false))
    {
        double af[3];
        ReadAllSetpoints(sAll, af);
        const bool bFahrenheit = TemperatureInFahrenheit();
        const std::string s = sAll;
        unsigned pos = 0;
        for (int i = 0; i < 3; i++)
        {
            const std::string sField = pos < s.size() ? StringUtils::Tokenize(s, ",", pos) : std::string();
            asSetpoints[i] = bFahrenheit ? StringUtils::ftos(af[i] * 9 / 5 + 32, -1) : sField;
        }
    }
    const bool bStelpro = IsStelproThermostat();
    uint8_t cValue;
    const char* sCommand;
    std::string sSetpoint;
    if (sMode == "CoolOn")
        cValue = ZCL_SYSTEM_MODE_COOL, sCommand = "HVAC_COOL_ON", sSetpoint = asSetpoints[1];
    else if (sMode == "HeatOn")
        cValue = ZCL_SYSTEM_MODE_HEAT, sCommand = "HVAC_HEAT_ON", sSetpoint = asSetpoints[0];
    else if (sMode == "Off")
        cValue = ZCL_SYSTEM_MODE_OFF, sCommand = "HVAC_OFF", sSetpoint = asSetpoints[2];
    else if (sMode == "AutoChangeOver")
        cValue = ZCL_SYSTEM_MODE_AUTO, sCommand = "HVAC_AUTO", sSetpoint = asSetpoints[2];
    else if (sMode == "EconomyHeatOn" && bStelpro)
        cValue = ZCL_SYSTEM_MODE_HEAT, sCommand = "HVAC_ECONOMY_HEAT_ON", sSetpoint = asSetpoints[0];
    else
    {
        Log()->Write(2, "ZigbeeNode::ReceivedMessage_SetHVACOperatingMode 0x%04x (%d) unknown mode %s", m_iShortAddr,
                     iNum, sMode.c_str());
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "GET_LANG(unknown_tstat_mode,ERROR Unknown Set Mode)");
        return false;
    }
    sJobName = sMode;
    SetVariable(kHvacUserMode, "ModeTarget", sMode.c_str());
    commands.push_back(
        Command(this, ZCL_CLUSTER_THERMOSTAT, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_WRITE_ATTRIBUTES,
                WriteRecord(ZCL_ATTR_THERMOSTAT_SYSTEM_MODE, ZCL_TYPE_ENUM8, {cValue}), sCommand,
                {Update(kHvacUserMode, "ModeStatus", sMode), Update(kSetpoint, "CurrentSetpoint", sSetpoint)}));
    if (bStelpro && sMode == "HeatOn")
        SetStelproEcoMode("Normal", commands, nullptr);
    else if (bStelpro && sMode == "EconomyHeatOn")
        SetStelproEcoMode("EnergySavingsMode", commands, nullptr);
    return true;
}

bool ZigbeeNode::ReceivedMessage_SetHVACEnergyMode(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                                   std::string& sJobName)
{
    const int iNum = m_iDeviceNum_get();
    const char* sValue = pWrapper->m_Variable_Find("NewModeTarget", false);
    if (!sValue)
    {
        Log()->Write(1, "ZigbeeNode::ReceivedMessage_SetHVACEnergyMode 0x%04x (%d) NewModeTarget missing", m_iShortAddr,
                     iNum);
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "GET_LANG(invalid_energy_mode,ERROR Invalid Energy Mode)");
        return false;
    }
    Log()->Write(2, "ZigbeeNode::ReceivedMessage_SetHVACEnergyMode 0x%04x (%d) mode %s", m_iShortAddr, iNum, sValue);
    if (!IsStelproThermostat())
    {
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "GET_LANG(invalid_fan_mode,ERROR Energy Mode not supported)");
        return false;
    }
    const std::string sMode = sValue;
    if (!SetStelproEcoMode(sMode, commands, pWrapper))
        return false;
    sJobName = sMode;
    return true;
}

bool ZigbeeNode::ReceivedMessage_SetHVACFanMode(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                                std::string& sJobName)
{
    const char* sValue = pWrapper->m_Variable_Find("NewMode", false);
    if (!sValue)
    {
        Log()->Write(1, "ZigbeeNode::ReceivedMessage_SetHVACFanMode 0x%04x (%d) NewMode missing", m_iShortAddr,
                     m_iDeviceNum_get());
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "GET_LANG(ivalid_fan_mode,ERROR Invalid Fan Mode)");
        return false;
    }
    Log()->Write(10, "ZigbeeNode::ReceivedMessage_SetHVACFanMode 0x%04x (%d) mode %s", m_iShortAddr, m_iDeviceNum_get(),
                 sValue);
    std::string sMode = sValue;
    uint8_t cValue;
    const char* sCommand;
    if (sMode == "PeriodicOn")
        cValue = 2, sCommand = "FAN_PON";
    else if (sMode == "ContinuousOn")
        cValue = 4, sCommand = "FAN_CON";
    else if (sMode == "Off")
        cValue = 0, sCommand = "FAN_OFF";
    else
        cValue = 5, sCommand = "FAN_AUTO", sMode = "Auto";
    sJobName = "FAN_MODE";
    commands.push_back(Command(this, ZCL_CLUSTER_FAN_CONTROL, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_WRITE_ATTRIBUTES,
                               WriteRecord(ZCL_ATTR_FAN_MODE, ZCL_TYPE_ENUM8, {cValue}), sCommand,
                               {Update(kFanMode, "Mode", sMode)}));
    return true;
}

bool ZigbeeNode::ReceivedMessage_SetHVACSetpoint(UPnPActionWrapper* pWrapper, std::list<ZigbeeCommand*>& commands,
                                                 std::string& sJobName)
{
    const int iNum = m_iDeviceNum_get();
    const char* sValue = pWrapper->m_Variable_Find("NewCurrentSetpoint", false);
    if (!sValue)
    {
        Log()->Write(1, "ZigbeeNode::ReceivedMessage_SetHVACSetpoint 0x%04x (%d) NewCurrentSetpoint missing",
                     m_iShortAddr, iNum);
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "GET_LANG(ivalid_set_point,ERROR Invalid Temp)");
        return false;
    }
    const std::string s = sValue;
    Log()->Write(10, "ZigbeeNode::ReceivedMessage_SetHVACSetpoint 0x%04x (%d) setpoint %s", m_iShortAddr, iNum,
                 s.c_str());
    const bool bInstallationF = TemperatureInFahrenheit();
    bool bFahrenheit = bInstallationF;
    if (s.find_first_of("Cc") != std::string::npos)
        bFahrenheit = false;
    else if (s.find_first_of("Ff") != std::string::npos)
        bFahrenheit = true;
    const double fNumber = strtod(s.c_str(), nullptr);
    const double fC = bFahrenheit ? (fNumber - 32) * 5 / 9 : fNumber;

    int iMode = 0;
    ThermostatMode_get(iMode, true);
    if (pWrapper->ServiceEquals(kSetpointHeat))
        iMode = 1;
    else if (pWrapper->ServiceEquals(kSetpointCool))
        iMode = 2;
    const char* sAutoMode = GetVariable(kSetpoint, "AutoMode", false);
    const bool bSimulated = iMode == 3 && sAutoMode && *sAutoMode;
    const double fOffset = bSimulated ? atof(sAutoMode) : 0;

    // Every write is checked before anything is built or written.
    const bool bHeat = iMode == 0 || iMode == 1 || bSimulated;
    const bool bCool = iMode == 0 || iMode == 2 || bSimulated;
    const double fHeat = bSimulated ? fC - fOffset : fC, fCool = bSimulated ? fC + fOffset : fC;
    if ((bHeat && !GetHVACTemp(fHeat * 100, 10000, 0, kSetpointHeat, "MaxHeatSetPointLimit", "MinHeatSetPointLimit")) ||
        (bCool && !GetHVACTemp(fCool * 100, 10000, 0, kSetpointCool, "MaxCoolSetPointLimit", "MinCoolSetPointLimit")))
    {
        SetZigbeeNodeError(pWrapper, ACTION_REFUSED, "ERROR: Temperature is out of range");
        return false;
    }

    const std::string sTarget = StringUtils::ftos(bInstallationF ? fC * 9 / 5 + 32 : fC, -1);
    SetVariable(kSetpoint, "SetpointTarget", sTarget.c_str());
    double af[3];
    ReadAllSetpoints(GetVariable(kSetpoint, "AllSetpoints", false), af);
    sJobName = "ThermSP " + s;
    if (bHeat)
    {
        af[0] = fHeat;
        commands.push_back(SetpointCommand(this, ZCL_ATTR_THERMOSTAT_HEATING_SETPOINT, fHeat, "HVAC_SP_HEAT", sTarget,
                                           kSetpointHeat, s));
    }
    if (bCool)
    {
        af[1] = fCool;
        commands.push_back(SetpointCommand(this, ZCL_ATTR_THERMOSTAT_COOLING_SETPOINT, fCool, "HVAC_SP_COOL", sTarget,
                                           kSetpointCool, s));
    }
    if (iMode == 0 || iMode == 3)
    {
        af[2] = fC;
        if (!bSimulated)
            commands.push_back(
                Command(this, ZCL_CLUSTER_THERMOSTAT, ZCL_FC_NO_DEFAULT_RESPONSE, ZCL_CMD_WRITE_ATTRIBUTES,
                        WriteRecord(ZCL_ATTR_THERMOSTAT_SYSTEM_MODE, ZCL_TYPE_ENUM8, {ZCL_SYSTEM_MODE_AUTO}),
                        "HVAC_SP_AUTO", {}));
    }
    SetVariable(kSetpoint, "AllSetpoints",
                (Format("%f", af[0]) + "," + Format("%f", af[1]) + "," + Format("%f", af[2])).c_str());
    return true;
}

bool ZigbeeNode::GetHVACTemp(double fValue, double fDefaultMax, double fDefaultMin, const char* sService,
                             const char* sMax, const char* sMin)
{
    double fMax = fDefaultMax, fMin = fDefaultMin;
    const char* s = GetVariable(sService, sMax, false);
    if (s && *s)
        fMax = atof(s);
    else
        Log()->Write(2, "No max limit, using default (T*100 in C): %f", fDefaultMax);
    s = GetVariable(sService, sMin, false);
    if (s && *s)
        fMin = atof(s);
    else
        Log()->Write(2, "No min limit, using default (T*100 in C): %f", fDefaultMin);
    if (fValue < fMin || fValue > fMax)
    {
        Log()->Write(1, "ZigbeeNode::GetHVACTemp 0x%04x (%d) %f outside %f..%f", m_iShortAddr, m_iDeviceNum_get(),
                     fValue, fMin, fMax);
        return false;
    }
    return true;
}

const char* ZigbeeNode::ThermostatMode_get(int& iMode, bool bPreferTarget)
{
    const char* sStatus = GetVariable(kHvacUserMode, "ModeStatus", false);
    const char* sTarget = GetVariable(kHvacUserMode, "ModeTarget", false);
    const char* sMode = sStatus;
    if (bPreferTarget)
    {
        if (!sStatus)
            sMode = nullptr;
        else if (sTarget && strcmp(sTarget, sStatus) != 0)
            sMode = sTarget;
    }
    if (!sMode)
    {
        Log()->Write(1, "ZigbeeNode::ThermostatMode_get 0x%04x (%d) no mode, taking Off", m_iShortAddr,
                     m_iDeviceNum_get());
        sMode = "Off";
    }
    iMode = iHVACMode_get(sMode);
    return sStatus;
}

int ZigbeeNode::iHVACMode_get(const char* sMode)
{
    if (!sMode)
        return 0;
    if (!strcmp(sMode, "HeatOn") || !strcmp(sMode, "EconomyHeatOn"))
        return 1;
    if (!strcmp(sMode, "CoolOn"))
        return 2;
    if (!strcmp(sMode, "AutoChangeOver"))
        return 3;
    return 0;
}

void ZigbeeNode::FanMode_set(uint8_t cFanMode)
{
    static const char* const kModes[] = {"Off", "PeriodicOn", "PeriodicOn", "ContinuousOn", "ContinuousOn", "Auto"};
    if (cFanMode < 6)
        SetVariable(kFanMode, "Mode", kModes[cFanMode]);
}
}  // namespace HX

// Thermostat mode and set-point reports of a node.
#include <cstdint>
#include <cstring>
#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "ZWave/ZWaveServiceIds.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const char* const kModeLabels[14] = {"OF", "H1", "C1", "AU", "EM", "RS", "FO",
                                     "F1", "D1", "M1", "AC", "H2", "C2", "AH"};
// The maker's plug-and-play number of a thermostat that reports its off set point as 3276.7.
const int kPnpOffSetPoint = 4711;
}  // namespace

bool ZWaveNode::HandlePollUpdate_ThermostatSupportedReport(ZW_ApplicationCommandHandler* pCommand)
{
    std::string sModes;
    bool bAuto = false, bAutoChangeOver = false;
    for (int i = 0; i < pCommand->m_cParamsLen && pCommand->m_pParams; ++i)
        for (int j = 0; j < 8; ++j)
        {
            const int iMode = 8 * i + j;
            if (iMode >= 14 || !(pCommand->m_pParams[i] & (1 << j)))
                continue;
            sModes += std::string(sModes.empty() ? "" : ",") + kModeLabels[iMode];
            bAuto |= iMode == 3;
            bAutoChangeOver |= iMode == 10;
        }
    const char* sSetPointInfo = GetVariable(kZWaveDevice, "SetPointInfo", true);
    const bool bSetPointAC = sSetPointInfo && strstr(sSetPointInfo, "AC");
    const char* sAutoMode = GetVariable(kHvacUserMode, "AutoMode", true);
    const bool bAutoModeUnset = !sAutoMode || !*sAutoMode;
    if (bAuto)
    {
        if (bAutoChangeOver)
            LoggerWrapper::GetInstance()->Write(
                2, "ZWaveNode::HandlePollUpdate_ThermostatSupportedReport node %d device %d, Auto and AutoChangeOver Supported, wrong by Specs",
                m_cNodeID, m_iDevice_Num_get());
        if (bAutoModeUnset)
            SetVariable(kHvacUserMode, "AutoMode", "2", false);
    }
    else if (bAutoChangeOver && !bSetPointAC && bAutoModeUnset)
        SetVariable(kHvacUserMode, "AutoMode", "2", false);
    SetVariable(kHvacUserMode, "SupportedType", sModes.c_str(), false);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_ThermostatSupportedReport node %d device %d mode is %s",
                                        m_cNodeID, m_iDevice_Num_get(), sModes.c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_ThermostatSetpointReport(ZW_ApplicationCommandHandler* pCommand)
{
    const int iLen = pCommand->m_pParams ? pCommand->m_cParamsLen : 0;
    const uint8_t* p = pCommand->m_pParams;
    const uint8_t cSize = iLen >= 2 ? (p[1] & 7) : 0;
    // Sizes other than 1-4 read one byte, which the report must still carry.
    const int iValueBytes = (cSize >= 1 && cSize <= 4) ? cSize : 1;
    if (iLen < 2 + iValueBytes)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveThermostat::HandlePollUpdate_ThermostatSetpointReport node %d device %d short report: %d bytes",
                                            m_cNodeID, m_iDevice_Num_get(), iLen);
        return true;
    }
    const int iType = p[0] & 0x0F;
    const int iPrecision = (p[1] >> 5) & 7;
    const int iScale = (p[1] >> 3) & 3;
    double dValue = ConvertPtrToDouble(p + 2, cSize, iPrecision, true);
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (dValue > 327.0 && pDevice && pDevice->m_iPnpID == kPnpOffSetPoint)
    {
        LoggerWrapper::GetInstance()->Write(24, "ZWaveThermostat::HandlePollUpdate_ThermostatSetpointReport stelpro off setpoint, ignoring it");
        return true;
    }
    const std::string sScale =
        StringUtils::itos(iPrecision) + "," + StringUtils::itos(iScale) + "," + StringUtils::itos(cSize);
    SetVariable(kZWaveDevice, "TemperatureScale", sScale.c_str(), false);
    dValue = ConvertTemperature(dValue, iScale, IsFahrenheit());
    const double dAmbient = LastAirTemperature();

    const char* sReportMode = GetVariable(kSetpoint, "ReportMode", true);
    const char* sModeStatus = GetVariable(kHvacUserMode, "ModeStatus", true);
    if (sReportMode && sReportMode[0] == 'S' && sModeStatus && strcmp(sModeStatus, "AutoChangeOver") == 0)
    {
        ThermostatSPChange(3, dValue, 2);
        LoggerWrapper::GetInstance()->Write(
            24, "ZWaveThermostat::HandlePollUpdate_ThermostatSetpointReport auto node %d device %d type %d temp %lf ambient %lf reportMode %s",
            m_cNodeID, m_iDevice_Num_get(), iType, dValue, dAmbient, sReportMode);
    }
    if ((iType == SETPOINT_TYPE_HEATING || iType == SETPOINT_TYPE_COOLING) && pDevice)
    {
        ThermostatSPChange(iType, dValue, 2);
        pDevice->FixAutoSetPoint();
        LoggerWrapper::GetInstance()->Write(
            24, iType == SETPOINT_TYPE_HEATING ? "ZWaveThermostat::HandlePollUpdate_ThermostatSetpointReport heating node %d device %d type %d temp %lf ambient %lf"
                           : "ZWaveThermostat::HandlePollUpdate_ThermostatSetpointReport cooling node %d device %d type %d temp %lf ambient %lf",
            m_cNodeID, m_iDevice_Num_get(), iType, dValue, dAmbient);
    }
    else
        LoggerWrapper::GetInstance()->Write(
            24, "ZWaveThermostat::HandlePollUpdate_ThermostatSetpointReport unknown node %d device %d type %d temp %lf ambient %lf",
            m_cNodeID, m_iDevice_Num_get(), iType, dValue, dAmbient);
    return true;
}
}  // namespace HX

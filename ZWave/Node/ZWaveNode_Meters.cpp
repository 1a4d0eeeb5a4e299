// The meter's supported, pulse and table-monitor reports, and the reset of a node's meter.
#include <cstdint>
#include <string>

#include "Devices/UPnPActionWrapper.h"
#include "Devices/DeviceNumbers.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Devices/ActionRequest.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Node/ZWaveNode_JobCallBack.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// A report shorter than its minimum is logged and dropped; one of a node without device is
// dropped quietly (taken).
bool Refused(ZWaveNode* pNode, ZW_ApplicationCommandHandler* pCommand, unsigned iNeeded, const char* sHandler, bool& bResult)
{
    if (pNode->ReportTooShort(pCommand, iNeeded, sHandler))
    {
        bResult = false;
        return true;
    }
    bResult = true;
    return !pNode->m_pDevice_Hubrix;
}
}  // namespace

bool ZWaveNode::HandlePollUpdate_MeterSupportedReport(ZW_ApplicationCommandHandler* pCommand)
{
    bool bResult;
    if (Refused(this, pCommand, 2, "ZWaveMultiLevelSensor::HandlePollUpdate_MeterSupportedReport", bResult))
        return bResult;
    const int iType = pCommand->m_pParams[0] & 0x1F;
    const int iScale = pCommand->m_pParams[1] & 0x0F;
    SetVariable(kZWaveDevice, "MeterType", std::to_string(iType).c_str());
    SetVariable(kZWaveDevice, "MeterScale", std::to_string(iScale).c_str());
    LoggerWrapper::GetInstance()->Write(24, "ZWaveMultiLevelSensor::HandlePollUpdate_MeterSupportedReport node %d device %d type %d scale %d",
                                        m_cNodeID, m_iDevice_Num_get(), iType, iScale);
    return true;
}

bool ZWaveNode::HandlePollUpdate_MeterPulseReport(ZW_ApplicationCommandHandler* pCommand)
{
    bool bResult;
    if (Refused(this, pCommand, 4, "ZWaveMultiLevelSensor::HandlePollUpdate_MeterPulseReport", bResult))
        return bResult;
    const int iPulses = ConvertPtrToSize(pCommand->m_pParams, 4, false);
    SetVariable(kEnergyMetering, "Pulse", std::to_string(iPulses).c_str());
    LoggerWrapper::GetInstance()->Write(24, "ZWaveMultiLevelSensor::HandlePollUpdate_MeterPulseReport node %d device %d is %d",
                                        m_cNodeID, m_iDevice_Num_get(), iPulses);
    return true;
}

bool ZWaveNode::HandlePollUpdate_MeterTblMonitorReport(ZW_ApplicationCommandHandler* pCommand)
{
    bool bResult;
    if (Refused(this, pCommand, 17, "ZWaveMultiLevelSensor::HandlePollUpdate_MeterTblMonitorReport", bResult))
        return bResult;
    auto* pLog = LoggerWrapper::GetInstance();
    const uint8_t* p = pCommand->m_pParams;
    const int iLen = pCommand->m_cParamsLen;
    for (int i = 0; i < iLen; ++i)
        pLog->Write(22, "ZZZ - pos %d = 0x%x %d len %d", i, p[i], p[i], iLen);
    const int iRateType = p[1] & 3;
    const int iYear = p[5] << 8 | p[6];
    for (int i = 12; i + 5 <= iLen; i += 5)
    {
        const int iPrecision = p[i] >> 5;
        const int iScale = p[i] & 0x1F;
        const double dValue = ConvertPtrToDouble(p + i + 1, 4, iPrecision, false);
        pLog->Write(24,
                    "ZWaveMultiLevelSensor::HandlePollUpdate_MeterTblMonitorReport node %d device %d RateType: %d dataset "
                    "%02x.%02x.%02x %02d/%02d/%02d %02d:%02d:%02d prec: %d scale: %d value %lf",
                    m_cNodeID, m_iDevice_Num_get(), iRateType, p[2], p[3], p[4], iYear, p[7], p[8], p[9], p[10], p[11],
                    iPrecision, iScale, dValue);
        if (iRateType != 1)
            continue;
        const std::string sValue = StringUtils::ftos(dValue, iPrecision);
        switch (iScale)
        {
        case 0:
            SetVariable(kEnergyMetering, "KWH", sValue.c_str());
            SetVariable(kEnergyMetering, "KWHReading", std::to_string(KolderClock::Now()).c_str());
            break;
        case 1: SetVariable(kEnergyMetering, "kVARh", sValue.c_str()); break;
        case 3: SetVariable(kEnergyMetering, "Pulse", sValue.c_str()); break;
        case 4: SetVariable(kEnergyMetering, "kVAR", sValue.c_str()); break;
        case 7:
            SetVariable(kEnergyMetering, "Watts", StringUtils::ftos(dValue * 1000, iPrecision).c_str());
            SetVariable(kEnergyMetering, "ActualUsage", "1");
            break;
        default: break;
        }
    }
    return true;
}

bool ZWaveNode::ReceivedMessage_ResetKwh(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    if (ClassVersion(COMMAND_CLASS_METER, -1) < 2)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::ReceivedMessage_ResetKwh not supported");
        if (pAction && pAction->m_pUpnp_Action_Request)
            ActionRequest::SetError(pAction->m_pUpnp_Action_Request, ACTION_REFUSED, "ERROR: meter2 not supported");
        return false;
    }
    const uint8_t cScale = 0x00;
    auto* pGet =
        new ZWaveCommand(COMMAND_CLASS_METER, METER_GET, "RESETKWH", &cScale, 1, ZWaveCommand::ppc_None, false);
    ActionJobText() = "ResetKwh";
    ZWaveActionArgs::Queue(
        listNodeCommand, this,
        new ZWaveCommand(COMMAND_CLASS_METER, METER_RESET, "", nullptr, 0, ZWaveCommand::ppc_None, false));
    ZWaveActionArgs::Queue(listNodeCommand, this, pGet,
                           new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_ResetKwh, 0, 0, "", "", ""));
    return true;
}
}  // namespace HX

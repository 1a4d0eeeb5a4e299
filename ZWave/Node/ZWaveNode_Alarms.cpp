// Security sensors, alarms, notifications and batteries: trips and arming, Sensor Alarm reports,
// Alarm/Notification reports through the device's rule lists or the built-in rules per type
// (smoke test, tamper windows, door-lock access control), alarm children and Battery reports.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/System_Message.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "AlarmManager.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Node/UserCodeInfo.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kLockMessage[] = "Lock Message";

bool Matches(int iValue, const std::string& sList)
{
    return sList == "XX" || StringUtils::IsValueContained<int>(iValue, sList, 'h');
}

void AddLockMessage(ZWaveNode* pNode, int iStatus, const std::string& sText)
{
    if (Device_Basic* pDevice = ZWaveNode::DeviceOf(pNode))
        pDevice->AddMessage(new System_Message(iStatus, sText.c_str(), 60, kLockMessage), kLockMessage);
}

}  // namespace

ZWaveNode* ZWaveNode::GetAlarmChild(int iType)
{
    auto it = m_mapChildren.find("a" + std::to_string(iType));
    return it != m_mapChildren.end() && it->second ? it->second : this;
}

bool ZWaveNode::GetCodeAndTripValue(const std::string& sTypes, int iType, int iLevel, std::string& sCode, bool& bTrip,
                                    bool& bIgnore, bool& bUpdate)
{
    auto* pLog = LoggerWrapper::GetInstance();
    bIgnore = false;
    bUpdate = true;
    if (sTypes.empty())
    {
        bTrip = iLevel == 0xFF;
        pLog->Write(10, "ZWaveNode::GetCodeAndTripValue na node %d dev %d trip %d alarm %d", m_cNodeID, m_iDevice_Num_get(),
                    int(bTrip), iType);
        return false;
    }
    const std::vector<std::string> vectEntries = StringUtils::Split(sTypes, ";", true);
    for (size_t i = 0; i < vectEntries.size(); ++i)
    {
        const std::vector<std::string> f = StringUtils::Split(vectEntries[i], ":");
        if (f.size() < 4 || !Matches(iType, f[0]))
            continue;
        bTrip = Matches(iLevel, f[1]);
        sCode = f[2];
        const int iUpdate = atoi(f[3].c_str());
        if (iUpdate == 2)
            bIgnore = true, bUpdate = false;
        else if (iUpdate == 0)
            bUpdate = false;
        pLog->Write(10, "ZWaveNode::GetCodeAndTripValue ret true node %d dev %d ignore %d i=%d size=%d types1: %s alarms:%s trip %d code %s types:%s",
                    m_cNodeID, m_iDevice_Num_get(), int(bIgnore), int(i), int(vectEntries.size()), f[0].c_str(),
                    f[1].c_str(), int(bTrip), sCode.c_str(), sTypes.c_str());
        return true;
    }
    pLog->Write(10, "ZWaveNode::GetCodeAndTripValue ret false node %d dev %d size=%d types:%s", m_cNodeID, m_iDevice_Num_get(),
                int(vectEntries.size()), sTypes.c_str());
    return false;
}

bool ZWaveNode::GetCodeAndTripValueV2(const std::string& sTypes, const uint8_t* pParams, int iCount, std::string& sCode,
                                      bool& bTrip, bool& bIgnore, bool& bUpdate)
{
    auto* pLog = LoggerWrapper::GetInstance();
    bIgnore = false;
    bUpdate = true;
    const std::vector<std::string> vectEntries = StringUtils::Split(sTypes, ";", true);
    if (!pParams || iCount < 6 || vectEntries.empty())
    {
        pLog->Write(10, "ZWaveNode::GetCodeAndTripValueV2 na node %d dev %d size=%d types:%s", m_cNodeID, m_iDevice_Num_get(),
                    int(vectEntries.size()), sTypes.c_str());
        return false;
    }
    const int iV1Type = pParams[0], iV1Level = pParams[1], iStatus = pParams[3], iType = pParams[4], iEvent = pParams[5];
    for (size_t i = 0; i < vectEntries.size(); ++i)
    {
        std::vector<std::string> f = StringUtils::Split(vectEntries[i], ":");
        if (f.size() < 6)
            continue;
        f.resize(7);
        if (!Matches(iV1Type, f[0]) || !Matches(iType, f[3]) || !Matches(iV1Level, f[1]) || !Matches(iStatus, f[2]) ||
            !Matches(iEvent, f[4]))
            continue;
        sCode = f[5];
        std::string sTrip = f[6];
        if (sTrip.size() > 1)
        {
            pLog->Write(2, "ZWaveNode::GetCodeAndTripValueV2 TripValue bigger than 1 character %s, using only the first char %c",
                        sTrip.c_str(), sTrip[0]);
            sTrip = sTrip.substr(0, 1);
        }
        if (sTrip.empty())
        {
            pLog->Write(1, "ZWaveNode::GetCodeAndTripValueV2 TripValue empty");
            continue;
        }
        switch (sTrip[0])
        {
        case '0': bTrip = false; break;
        case '1': bTrip = true; break;
        case 'X': bIgnore = true, bUpdate = false; break;
        case 'C': bUpdate = false; break;
        default: pLog->Write(1, "ZWaveNode::GetCodeAndTripValueV2 TripValue unkown value %c", sTrip[0]); continue;
        }
        pLog->Write(10, "ZWaveNode::GetCodeAndTripValueV2 ret true node %d dev %d i=%d size=%d tv1:%s lv1:%s st:%s type:%s ev:%s lv1:%d ms:%d me:%d types:%s",
                    m_cNodeID, m_iDevice_Num_get(), int(i), int(vectEntries.size()), f[0].c_str(), f[1].c_str(),
                    f[2].c_str(), f[3].c_str(), f[4].c_str(), iV1Level, iType, iEvent, sTypes.c_str());
        return true;
    }
    pLog->Write(10, "ZWaveNode::GetCodeAndTripValueV2 false node %d dev %d size=%d types:%s", m_cNodeID, m_iDevice_Num_get(),
                int(vectEntries.size()), sTypes.c_str());
    return false;
}

bool ZWaveNode::ReceivedMessage_SetArmed(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const char* sArmed = pAction ? pAction->m_Variable_Find("newArmedValue", false) : nullptr;
    if (!sArmed)
        return false;
    const char* sValue = atoi(sArmed) == 0 ? "0" : "1";
    SetVariable(kSecuritySensor, "Armed", sValue);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::ReceivedMessage_SetArmed node %d armed %s", m_cNodeID, sValue);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Sensor_Alarm_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 5, "ZWaveNode::HandlePollUpdate_Sensor_Alarm_Report"))
        return false;
    const uint8_t* p = pCommand->m_pParams;
    const int iType = p[1], iState = p[2], iSeconds = p[3] << 8 | p[4];
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Sensor_Alarm_Report node %d device %d type %d state %d seconds %d poll %d",
                                        m_cNodeID, m_iDevice_Num_get(), iType, iState, iSeconds, int(pCommand->m_bPollReply));
    if (pCommand->m_bPollReply)
        return true;
    const time_t tNow = KolderClock::Now();
    if (m_iManufacturer_get() == MAKER_FIBAR && iType == 0)
    {
        if (GetVariable_int(kHaDevice, "sl_TamperAlarm", 0) == 0 && iState == 0)
            return true;
        if (tNow - GetVariable_int(kSecuritySensor, "LastTamper", 0) < 16)
            return true;
        SetVariable(kHaDevice, "sl_TamperAlarm", iState ? "1" : "0");
        SetVariable(kSecuritySensor, "LastTamper", std::to_string(tNow).c_str());
        return true;
    }
    const char* sTripType = GetVariable(kSecuritySensor, "TripType", false);
    if (sTripType && *sTripType && atoi(sTripType) != iType)
        return true;
    SetTripped(iState != 0);
    SetVariable(kSecuritySensor, "LastTripType", std::to_string(iType).c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_Alarm(ZW_ApplicationCommandHandler* pCommand)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iUsingClass = GetVariable_int(kHaDevice, "UsingClass", 0);
    if (iUsingClass && iUsingClass != COMMAND_CLASS_NOTIFICATION)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Alarm node %d device %d not class %d", m_cNodeID, m_iDevice_Num_get(),
                    iUsingClass);
        return false;
    }
    if (!pCommand ||
        (pCommand->m_cCommand != NOTIFICATION_REPORT && pCommand->m_cCommand != NOTIFICATION_SUPPORTED_REPORT))
        return false;
    const uint8_t* p = pCommand->m_pParams;
    const int iLen = p ? pCommand->m_cParamsLen : 0;
    if (iLen < 2)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Alarm node %d device %d report too short: %d bytes", m_cNodeID,
                    m_iDevice_Num_get(), iLen);
        return false;
    }

    if (pCommand->m_cCommand == NOTIFICATION_SUPPORTED_REPORT)
    {
        std::string sTypes;
        const int iMasks = p[0] & 0x7F;
        for (int i = 0; i < iMasks && 1 + i < iLen; ++i)
            for (int j = 0; j < 8; ++j)
                if (p[1 + i] & (1 << j))
                {
                    char ac[16];
                    snprintf(ac, sizeof(ac), "0x%x,", 8 * i + j);
                    sTypes += ac;
                }
        const std::string sVersion = std::string((p[0] & 0x80) ? "1" : "0") + "," + std::to_string(iMasks);
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Alarm_supported node %d device %d = %d/%d-%s", m_cNodeID, m_iDevice_Num_get(),
                    int(p[0] >> 7), iMasks, sTypes.c_str());
        SetVariable(kZWaveDevice, "AlarmType", sTypes.c_str());
        SetVariable(kZWaveDevice, "AlarmVersion", sVersion.c_str());
        return true;
    }

    const std::string sTypes = GetVariable(kHaDevice, "AlarmTypes", true);
    const CommandClassInfo* pInfo = m_mapCommandClasses_Find(COMMAND_CLASS_NOTIFICATION);
    const int iVersion = pInfo ? pInfo->m_cVersion : 255;
    pLog->Write(999, "HandlePollUpdate_Alarm version %d", iVersion);
    std::string sCode;
    bool bTrip = true, bIgnore = false, bUpdate = true;

    if (iLen < 7)
    {
        const int iType = p[0], iLevel = p[1];
        const bool bMatched = GetCodeAndTripValue(sTypes, iType, iLevel, sCode, bTrip, bIgnore, bUpdate);
        if (bMatched && bIgnore)
        {
            pLog->Write(2, "ZWaveNode::HandlePollUpdate_Alarm node %d device %d Ignoring alarm code %d/%s level %d update %d",
                        m_cNodeID, m_iDevice_Num_get(), iType, sCode.c_str(), iLevel, int(bUpdate));
            return true;
        }
        // No rule of a non-empty list: read as the empty list would be, so an all-clear never trips.
        if (!bMatched && !sTypes.empty())
            bTrip = iLevel == 0xFF;
        ZWaveNode* pChild = GetAlarmChild(iType);
        if (pChild != this)
            pLog->Write(24, "ZWaveNode::HandlePollUpdate_Alarm node %d device %d delegating alarm v1 type %d to child %d", m_cNodeID,
                        m_iDevice_Num_get(), iType, pChild->m_iDevice_Num_get());
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Alarm node %d device %d match: %d alarm code %d/%s level %d update %d", m_cNodeID,
                    m_iDevice_Num_get(), int(bMatched), iType, sCode.c_str(), iLevel, int(bUpdate));
        if (bUpdate)
            pChild->SetTripped(bTrip);
        if (!sCode.empty())
            pChild->SetVariable(kHaDevice, "sl_Alarm", sCode.c_str());
        return true;
    }

    const int iV1Type = p[0], iV1Level = p[1], iSource = p[2], iStatus = p[3], iType = p[4], iEvent = p[5], iParams = p[6];
    const std::string sTypesV2 = GetVariable(kZWaveDevice, "AlarmTypesV2", true);
    ZWaveNode* pChild = GetAlarmChild(iType);
    if (pChild != this)
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_Alarm node %d device %d delegating alarm type %d to child %d", m_cNodeID,
                    m_iDevice_Num_get(), iType, pChild->m_iDevice_Num_get());
    const bool bFound = GetCodeAndTripValueV2(sTypesV2, p, iLen, sCode, bTrip, bIgnore, bUpdate);
    pLog->Write(999, "HandlePollUpdate_Alarm FOUND %d tripvalue %d", int(bFound), int(bTrip));
    if (bFound)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Alarm node %d device %d version %d v1type: %d v1level: %d source: %d status: %d type: %d event: %d parms: %d",
                    m_cNodeID, m_iDevice_Num_get(), iVersion, iV1Type, iV1Level, iSource, iStatus, iType, iEvent, iParams);
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Alarm node %d device %d version >= 2, overriding behavior with alarm code %s ignore %d update %d trip value %d",
                    m_cNodeID, m_iDevice_Num_get(), sCode.c_str(), int(bIgnore), int(bUpdate), int(bTrip));
        if (!bIgnore)
        {
            if (bUpdate)
                pChild->SetTripped(bTrip);
            if (!sCode.empty())
                pChild->SetVariable(kHaDevice, "sl_Alarm", sCode.c_str());
        }
        return true;
    }

    const char* sRuleCode = nullptr;
    const time_t tNow = KolderClock::Now();
    switch (iType)
    {
    case NOTIFICATION_TYPE_SMOKE:
        sRuleCode = "SMOKE";
        if (iEvent == NOTIFICATION_EVENT_SMOKE_TEST)
        {
            if (bTrip && DeviceOf(pChild))
            {
                const int iAutoUntrip = pChild->GetVariable_int(kSecuritySensor, "AutoUntrip", 0);
                pLog->Write(10, "ZWaveNode::HandlePollUpdate_Alarm node %d device %d TEST SMOKE ALARM, it will Auto Untrip in %d s",
                            m_cNodeID, m_iDevice_Num_get(), iAutoUntrip > 0 ? iAutoUntrip : 5);
                NetworkHost* pEngine = Engine();
                if (iAutoUntrip <= 0 && pEngine && pEngine->m_pAlarmManager_get())
                    pEngine->ResetTripLater(5, DeviceOf(pChild));
            }
            pChild->SetTripped(true);
        }
        else
            pChild->SetTripped(iEvent != 0);
        break;
    case NOTIFICATION_TYPE_CO:
    case NOTIFICATION_TYPE_CO2:
        sRuleCode = iType == NOTIFICATION_TYPE_CO ? "CO" : "CO2";
        pChild->SetTripped(iEvent == NOTIFICATION_EVENT_CO_DETECTED_AT || iEvent == NOTIFICATION_EVENT_CO_DETECTED);
        break;
    case NOTIFICATION_TYPE_HEAT:
        sRuleCode = "HEAT";
        pChild->SetTripped(iEvent != 0);
        break;
    case NOTIFICATION_TYPE_WATER:
        if (iEvent != NOTIFICATION_EVENT_WATER_REPLACE_FILTER)
        {
            sRuleCode = "WATER_LEAK";
            pChild->SetTripped(iEvent != 0);
        }
        break;
    case NOTIFICATION_TYPE_ACCESS_CONTROL:
        AccessControlNotification(pChild, p, iLen);
        break;
    case NOTIFICATION_TYPE_HOME_SECURITY:
        if (iEvent == NOTIFICATION_EVENT_TAMPER_COVER_REMOVED || iEvent == NOTIFICATION_EVENT_TAMPER_INVALID_CODE)
        {
            const char* sLast = pChild->GetVariable(kSecuritySensor, "LastTamper", false);
            if (!sLast || !*sLast || tNow - atol(sLast) > 15)
            {
                pChild->SetVariable(kHaDevice, "sl_TamperAlarm", "1");
                pChild->SetVariable(kSecuritySensor, "LastTamper", std::to_string(tNow).c_str());
                sRuleCode = "TAMPER_ALARM";
            }
        }
        else if ((iVersion < 3 && iV1Level == 0xFF) || (iVersion >= 3 && iEvent != 0))
            pChild->SetTripped(true);
        else
            pChild->SetTripped(false);
        break;
    default: break;
    }
    pLog->Write(sRuleCode ? 2 : 1,
                "ZWaveNode::HandlePollUpdate_Alarm node %d device %d v1type: %d v1level: %d source: %d status: %d type: %d event: %d parms: %d code: %s",
                m_cNodeID, m_iDevice_Num_get(), iV1Type, iV1Level, iSource, iStatus, iType, iEvent, iParams,
                sRuleCode ? sRuleCode : "");
    if (sRuleCode)
        pChild->SetVariable(kHaDevice, "sl_Alarm", sRuleCode);
    return false;
}

void ZWaveNode::AccessControlNotification(ZWaveNode* pChild, const uint8_t* p, int iLen)
{
    auto* pLog = LoggerWrapper::GetInstance();
    const int iV1Level = p[1], iEvent = p[5], iParams = p[6];
    const bool bWintop = m_iManufacturer == MAKER_WINTOP || m_iManufacturer == MAKER_WINTOP_KEYPAD;
    if (iEvent == 22 || iEvent == 23)
    {
        pChild->SetTripped(iEvent == 22);
        return;
    }
    if (iEvent == 6 && !bWintop)
    {
        if (iLen >= 10 && p[7] == COMMAND_CLASS_USER_CODE && p[8] == USER_CODE_REPORT)
        {
            const int iUser = p[9];
            UserCodeInfo* pCode = m_mapUserCodeInfo_Find(uint8_t(iUser));
            SetVariable(kDoorLock, "sl_UserCode", UserCodeText(iUser, pCode ? pCode->m_sName : std::string()).c_str());
            SetVariable(kDoorLock, "Status", "0");
        }
        return;
    }
    if (iEvent == 14)
    {
        const uint8_t cUser = uint8_t(iV1Level);
        if (m_pZWaveJobHandler)
        {
            auto* pJob = new ZWJob_SendData(
                this,
                new ZWaveCommand(COMMAND_CLASS_USER_CODE, USER_CODE_GET, "", &cUser, 1, ZWaveCommand::ppc_None, false),
                m_pZWaveJobHandler,
                "users_code_not " + std::to_string(int(cUser)) + "." + std::to_string(int(m_cNodeID)), "",
                ZWJob_SendData::sm_Ack, COMMAND_CLASS_USER_CODE, USER_CODE_REPORT, nullptr);
            const std::string sJob = pJob->ToString();
            m_pZWaveJobHandler->AddJob(pJob, false, true);
            pLog->Write(24, "ZWaveNode::HandlePollUpdate_Alarm node %d added USER_CODE_GET %d %s", m_cNodeID, int(cUser),
                        sJob.c_str());
        }
        return;
    }
    if (iEvent == 11)
    {
        AddLockMessage(this, 2, "Warning: The lock's bolt is not fully extended.");
        SetVariable(kDoorLock, "sl_LockFailure", "1");
        return;
    }
    if (iEvent == 16 || iEvent == 19 || iEvent == 20 || iEvent == 21)
    {
        AddLockMessage(this, 2, "Incorrect PIN code entered. Access denied.");
        SetVariable(kDoorLock, "sl_PinFailed", "1");
        return;
    }
    const int iLocked = (iEvent == 1 || iEvent == 3 || iEvent == 5) ? 1 : (iEvent == 2 || iEvent == 4 || iEvent == 6) ? 0 : -1;
    if (iLocked >= 0 && pChild->GetVariable_int(kDoorLock, "Status", -99999) != iLocked)
        pChild->SetVariable(kDoorLock, "Status", iLocked ? "1" : "0");
    if (iEvent == 1 || iEvent == 5)
        pChild->SetVariable(kDoorLock, "sl_LockButton", "1");
    // The lock names the slot the code was entered from; the sequence number is ours alone.
    UserCodeInfo* pCode = iLen >= 8 && iParams ? pChild->m_mapUserCodeInfo_Find(p[7]) : nullptr;
    if (pCode)
    {
        pCode->m_sLastUsed = StringUtils::SQLDateTime(long(KolderClock::Now()));
        const std::string sText = UserCodeText(pCode->m_cUserID, pCode->m_sName);
        AddLockMessage(pChild, -1, "User " + pCode->m_sName + " entered");
        if (bWintop)
        {
            pLog->Write(2, "ZWaveNode::HandlePollUpdate_Alarm WINTOP node %d device %d char 0x%x door_lock bLocked %d Locked %d",
                        m_cNodeID, m_iDevice_Num_get(), int(p[7]), iLocked, iLocked);
            // Only a code present in the lock may change the house mode.
            const bool bPresent = pCode->m_eCodeActive == UserCodeInfo::CodeActive_InLock ||
                                  pCode->m_eCodeActive == UserCodeInfo::CodeActive_PlacedByWindow;
            NetworkHost* pEngine = Engine();
            if (!bPresent)
                pLog->Write(2, "ZWaveNode::HandlePollUpdate_Alarm WINTOP node %d code %d state %d: house mode unchanged", m_cNodeID,
                            pCode->m_cUserID, int(pCode->m_eCodeActive));
            else if (pEngine)
            {
                hxc arguments(nullptr, false, 2);
                arguments.Assign(strdup(iLocked == 0 ? "1" : "2"), -1, "Mode", false, -1);
                pEngine->RunActionAndRelease(nullptr, kGateway, "SetHouseMode", &arguments);
                arguments.Free(true);
            }
            pChild->SetVariable(kDoorLock, "sl_UserCode", sText.c_str());
        }
        else
            pChild->SetVariable(kDoorLock, iLocked == 1 ? "sl_UserCodeLocked" : "sl_UserCode", sText.c_str());
    }
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_Alarm hx node %d device %d char 0x%x door_lock bLocked %d Locked %d", m_cNodeID,
                m_iDevice_Num_get(), iLen >= 8 ? int(p[7]) : 0, iLocked, iLocked);
}

bool ZWaveNode::HandlePollUpdate_BatteryReport(ZW_ApplicationCommandHandler* pCommand)
{
    auto* pLog = LoggerWrapper::GetInstance();
    if (!m_mapCommandClasses_Supported(COMMAND_CLASS_BATTERY))
    {
        pLog->Write(1, "ZWaveNode::HandlePollUpdate_BatteryReport stray node %d device %d", m_cNodeID, m_iDevice_Num_get());
        return true;
    }
    if (ReportTooShort(pCommand, 1, "ZWaveNode::HandlePollUpdate_BatteryReport"))
        return false;
    const time_t tNow = KolderClock::Now();
    m_tLastBatteryReport = tNow;
    const int iLevel = pCommand->m_pParams[0] == 0xFF ? 1 : pCommand->m_pParams[0];
    pLog->Write(24, "ZWaveNode::HandlePollUpdate_BatteryReport node %d device %d battery %d", m_cNodeID, m_iDevice_Num_get(), iLevel);
    SetVariable(kHaDevice, "BatteryDate", std::to_string(tNow).c_str());
    SetVariable(kHaDevice, "BatteryLevel", std::to_string(iLevel).c_str());
    const int iAlarm = GetVariable_int(kHaDevice, "sl_BatteryAlarm", 0);
    if (iLevel <= 10)
    {
        if (iAlarm != 10)
            SetVariable(kHaDevice, "sl_BatteryAlarm", "10");
    }
    else if (iLevel <= 25)
    {
        if (iAlarm == 0)
            SetVariable(kHaDevice, "sl_BatteryAlarm", "25");
    }
    else if (iLevel > 40 && iAlarm != 0)
        SetVariable(kHaDevice, "sl_BatteryAlarm", "0", true);
    return true;
}
}  // namespace HX

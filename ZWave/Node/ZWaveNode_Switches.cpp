// Switches, dimmers and Basic: the SetTarget, SetLoadLevelTarget and ToggleState actions, the
// reports of a load's state (Basic, Binary Switch, Multilevel Switch, Barrier Operator), the Basic
// Sets other devices send to the controller, and the Multilevel Switch Supported report.
//
// Actions write their target variable at once; the state variables follow when the device
// acknowledged the command (the end-of-job records built here) or when a report arrives.
#include <stdlib.h>

#include <memory>
#include <string>

#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Jobs/ZWJob_PollNode.h"
#include "ZWave/Link/ZW_Transport.h"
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
const char* ServiceOf(UPnPActionWrapper* pAction)
{
    const char* s = pAction && pAction->m_pUpnp_Action_Request
                        ? UpnpActionRequest_get_ServiceID_cstr(pAction->m_pUpnp_Action_Request)
                        : nullptr;
    return s ? s : "";
}

ZWaveNode_JobCallBack* UpdateRecord(const char* sService, const char* sVariable, const std::string& sValue)
{
    return new ZWaveNode_JobCallBack(ZWaveNode_JobCallBack::cbt_UpdateVariableState, 0, 0, sService, sVariable,
                                     sValue);
}

// Set is 0x01 in Basic and in both switch classes.
ZWaveCommand* OneByteSet(uint8_t cClass, const std::string& sName, uint8_t cValue)
{
    return new ZWaveCommand(cClass, BASIC_SET, sName.c_str(), &cValue, 1, ZWaveCommand::ppc_SameCommand, false);
}

int Category(ZWaveNode* pNode)
{
    return pNode->m_pDevice_Hubrix && pNode->m_pDevice_Hubrix->m_pDevice_Basic
               ? pNode->m_pDevice_Hubrix->m_pDevice_Basic->m_iCategory_Num
               : 0;
}

// The action element of the request's argument document, or null.
IXML_Element* SwitchActionElement(UpnpActionRequest* pRequest)
{
    IXML_Document* pDocument = pRequest ? UpnpActionRequest_get_ActionRequest(pRequest) : nullptr;
    IXML_Node* pNode = pDocument ? ixmlNode_getFirstChild(&pDocument->n) : nullptr;
    return pNode && ixmlNode_getNodeType(pNode) == eELEMENT_NODE ? reinterpret_cast<IXML_Element*>(pNode) : nullptr;
}
}  // namespace

bool ZWaveNode::ReceivedMessage_SetTarget(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    const bool bOn = pAction && pAction->VariableEquals("newTargetValue", "1");
    const std::string sService = ServiceOf(pAction);
    const char* sOnOff = bOn ? "1" : "0";
    SetVariable(sService.c_str(), "Target", sOnOff, false);
    ZWaveNode_JobCallBack* pRecord = UpdateRecord(sService.c_str(), "Status", sOnOff);
    const std::string sJobText = bOn ? "ON" : "OFF";
    ActionJobText() = sJobText;

    // A thermostat of maker 0x0002 is switched through its schedule override: on follows the
    // schedule, off saves energy.
    if (m_iManufacturer == MAKER_DANFOSS && Category(this) == CATEGORY_THERMOSTAT)
    {
        const uint8_t data[2] = {0x01, uint8_t(bOn ? 0x00 : 0x7A)};
        AddActionCommand(listNodeCommand,
                         new ZWaveCommand(COMMAND_CLASS_CLIMATE_CONTROL_SCHEDULE, CLIMATE_CONTROL_SCHEDULE_OVERRIDE_SET,
                                          sJobText.c_str(), data, 2, ZWaveCommand::ppc_SameCommand, true),
                         pRecord);
        return true;
    }

    int iForced = 0;
    if (const char* sForced = GetVariable(kZWaveDevice, "SetTargetCommandClass", false))
    {
        const uint8_t cClass = uint8_t(atoi(sForced) & 0xFF);
        if ((cClass == COMMAND_CLASS_SWITCH_BINARY || cClass == COMMAND_CLASS_SWITCH_MULTILEVEL ||
             cClass == m_cBasicClass) &&
            m_mapCommandClasses_Supported(cClass))
        {
            LoggerWrapper::GetInstance()->Write(10, "ZWaveNode::ReceivedMessage_SetTarget node %d dev %d forcing use of 0x%02x Command Class",
                                                m_cNodeID, m_iDevice_Num_get(), cClass);
            iForced = cClass;
        }
    }
    const bool bLevel = bOn != m_bReverseOnOff;
    ZWaveCommand* pCommand;
    if (m_mapCommandClasses_Supported(COMMAND_CLASS_SWITCH_MULTILEVEL) &&
        (!iForced || iForced == COMMAND_CLASS_SWITCH_MULTILEVEL))
        pCommand = OneByteSet(COMMAND_CLASS_SWITCH_MULTILEVEL, sJobText, bLevel ? 99 : 0);
    else if (!m_mapCommandClasses_Supported(COMMAND_CLASS_SWITCH_BINARY) ||
             (iForced && iForced != COMMAND_CLASS_SWITCH_BINARY))
        pCommand = OneByteSet(m_cBasicClass, sJobText, bLevel ? 0xFF : 0x00);
    else
    {
        const bool bFullOn = m_iManufacturer == MAKER_WINTOP_KEYPAD || m_iManufacturer == MAKER_WINTOP ||
                             m_iManufacturer == MAKER_GOAP ||
                             (m_iManufacturer == MAKER_INTERMATIC && m_iProductType == 5 && m_iProduct == 3);
        pCommand = OneByteSet(COMMAND_CLASS_SWITCH_BINARY, sJobText, bLevel ? (bFullOn ? 0xFF : 99) : 0);
    }
    AddActionCommand(listNodeCommand, pCommand, pRecord);
    return true;
}

bool ZWaveNode::ReceivedMessage_SetLoadLevelTarget(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    std::string sLevel;
    if (const char* s = pAction ? pAction->m_Variable_Find("newLoadlevelTarget", false) : nullptr)
        sLevel = s;
    else
    {
        const char* sTarget = pAction ? pAction->m_Variable_Find("newTargetValue", false) : nullptr;
        if (sTarget && atoi(sTarget) != 0)
        {
            const char* sDefault = GetVariable(kDimming, "DefaultLoadLevel", false);
            sLevel = sDefault && *sDefault ? sDefault : "100";
        }
        else
            sLevel = "0";
    }
    const int iLevel = atoi(sLevel.c_str());
    if ((iLevel < 0 || iLevel > 100) && iLevel != 255)
    {
        SetActionError(pAction, ACTION_REFUSED, "ERROR: Level is out of range");
        return false;
    }
    SetVariable(kDimming, "LoadLevelTarget", sLevel.c_str(), false);
    ZWaveNode_JobCallBack* pRecord = UpdateRecord(kDimming, "LoadLevelStatus", sLevel);
    pRecord->m_pNext = UpdateRecord(kSwitchPower, "Status", iLevel == 0 ? "0" : "1");
    const uint8_t cByte = uint8_t(iLevel == 100 ? 99 : iLevel);
    ActionJobText() = "Level " + std::to_string(cByte);
    AddActionCommand(listNodeCommand, OneByteSet(COMMAND_CLASS_SWITCH_MULTILEVEL, "LEVEL", cByte), pRecord);
    return true;
}

bool ZWaveNode::ReceivedMessage_ToggleState(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    Device_Basic* pDevice = m_pDevice_Hubrix ? m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pDevice)
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveNode::ReceivedMessage_ToggleState node %d device %d can't toggle",
                                            m_cNodeID, m_iDevice_Num_get());
        SetActionError(pAction, ACTION_REFUSED, "Device cannot be toggled");
        return false;
    }
    if (pDevice->m_iCategory_Num == CATEGORY_SENSOR)
    {
        const char* sArmed = pDevice->GetVariable(kSecuritySensor, "Armed", false);
        pDevice->SetVariable(kSecuritySensor, "Armed", sArmed && atoi(sArmed) ? "0" : "1");
        return true;
    }
    if (!pAction || !pAction->m_pUpnp_Action_Request)
        return false;
    const char* sStatus = pDevice->GetVariable(kSwitchPower, "Status", false);
    const char* sTarget = !sStatus || !*sStatus || atoi(sStatus) == 0 ? "1" : "0";

    UpnpActionRequest* pRequest = pAction->m_pUpnp_Action_Request;
    const std::string sService = std::string(ServiceOf(pAction)).substr(0, 256);
    const char* sName = UpnpActionRequest_get_ActionName_cstr(pRequest);
    const std::string sAction = std::string(sName ? sName : "").substr(0, 256);
    UpnpActionRequest_strcpy_ServiceID(pRequest, kSwitchPower);
    UpnpActionRequest_strcpy_ActionName(pRequest, "SetTarget");
    // A request without an argument document gets one for the call; the caller's stays its own.
    IXML_Document* pOwn = nullptr;
    IXML_Document* pCallers = UpnpActionRequest_get_ActionRequest(pRequest);
    IXML_Element* pElement = SwitchActionElement(pRequest);
    if (!pElement)
    {
        if (ixmlParseBufferEx("<u:SetTarget xmlns:u=\"urn:schemas-upnp-org:service:SwitchPower:1\"/>", &pOwn) ==
            IXML_SUCCESS)
        {
            UpnpActionRequest_set_ActionRequest(pRequest, pOwn);
            pElement = SwitchActionElement(pRequest);
        }
    }
    NetworkHost::SetChildNode(pElement, "newTargetValue", sTarget);
    const bool bResult = strcmp(GetClassName(), "ZWaveDimmableLight") == 0
                             ? ReceivedMessage_SetLoadLevelTarget(pAction, listNodeCommand)
                             : ReceivedMessage_SetTarget(pAction, listNodeCommand);
    UpnpActionRequest_strcpy_ServiceID(pRequest, sService.c_str());
    UpnpActionRequest_strcpy_ActionName(pRequest, sAction.c_str());
    if (pOwn)
    {
        UpnpActionRequest_set_ActionRequest(pRequest, pCallers);
        ixmlDocument_free(pOwn);
    }
    return bResult;
}

bool ZWaveNode::HandlePollUpdate_Basic_Report(ZW_ApplicationCommandHandler* pCommand)
{
    if (pCommand->m_cParamsLen < 1 || !pCommand->m_pParams)
        return false;
    int iValue = pCommand->m_pParams[0];
    const int iStatus = GetVariable_int(kSwitchPower, "Status", -99999);
    const int iLevelNow = GetVariable_int(kDimming, "LoadLevelStatus", -99999);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_Basic_Report node %d device %d now is %d was %d/%d",
                                        m_cNodeID, m_iDevice_Num_get(), iValue, iStatus, iLevelNow);
    if (iValue > 98)
        iValue = 100;
    int iLevel = iValue;
    if (!m_bReverseOnOff)
    {
        if (iValue && iStatus != 1)
            SetVariable(kSwitchPower, "Status", "1", false);
        else if (!iValue && iStatus != 0)
            SetVariable(kSwitchPower, "Status", "0", false);
    }
    else if (iValue == 100)
    {
        if (iStatus != 0)
            SetVariable(kSwitchPower, "Status", "0", false);
        iLevel = 0;
    }
    else
    {
        if (iStatus != 1)
            SetVariable(kSwitchPower, "Status", "1", false);
        if (iValue == 0)
            iLevel = 100;
    }
    if (m_cGeneric == GENERIC_TYPE_SWITCH_MULTILEVEL && iLevelNow != iLevel)
        SetVariable(kDimming, "LoadLevelStatus", std::to_string(iLevel).c_str(), false);
    return true;
}

bool ZWaveNode::HandlePollUpdate_Basic_Set(ZW_ApplicationCommandHandler* pCommand)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const int iDevice = m_iDevice_Num_get();
    if (pCommand->m_cParamsLen < 1 || !pCommand->m_pParams)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d class 0x%x without value: dropped",
                    m_cNodeID, iDevice, pCommand->m_cCommandClass);
        return false;
    }
    const int iValue = pCommand->m_pParams[0];

    const char* sCapabilities = GetVariable(kZWaveDevice, "BasicSetCapabilities", false);
    if (sCapabilities && *sCapabilities)
    {
        pLog->Write(10, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d has Basic Set capabilities %s", m_cNodeID,
                    iDevice, sCapabilities);
        for (const std::string& sEntry : StringUtils::Split(sCapabilities, ","))
        {
            const size_t iEquals = sEntry.find('=');
            // An entry without "=" or without an action letter is skipped.
            if (iEquals == std::string::npos || iEquals + 1 >= sEntry.size())
                continue;
            const std::string sValuePart = sEntry.substr(0, iEquals);
            const std::string sActionPart = sEntry.substr(iEquals + 1);
            int iEntryValue = 0;
            if (sValuePart == "XX")
                pLog->Write(10, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d has Basic Set capabilities for any value, action: %s",
                            m_cNodeID, iDevice, sActionPart.c_str());
            else
            {
                iEntryValue = int(strtol(sValuePart.c_str(), nullptr, 16) & 0xFF);
                pLog->Write(10, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d has Basic Set capabilities for specific value 0x%2x, action: %s",
                            m_cNodeID, iDevice, iEntryValue, sActionPart.c_str());
                if (iEntryValue != iValue)
                    continue;
            }
            pLog->Write(10, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d has Basic Set capabilities acting for value 0x%2x, action: %s",
                        m_cNodeID, iDevice, iEntryValue, sActionPart.c_str());
            const char cLetter = sActionPart[0];
            const std::string sEndpoint = sActionPart.substr(1);
            ZWaveNode* pTarget = nullptr;
            if ((cLetter == 'I' && sEndpoint.empty()) || sEndpoint == "0")
            {
                pLog->Write(10, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d has Basic Set capabilities endpoint is the parent node",
                            m_cNodeID, iDevice);
                pTarget = this;
            }
            else if (sEndpoint.empty())
            {
                pLog->Write(1, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d has endpoint not specified",
                            m_cNodeID, iDevice);
                return false;
            }
            else
            {
                auto it = m_mapChildren.find(sEndpoint);
                if (it == m_mapChildren.end() || !it->second)
                {
                    pLog->Write(1, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d endpoint %s doesn't exist",
                                m_cNodeID, iDevice, sEndpoint.c_str());
                    return false;
                }
                pTarget = it->second;
                pLog->Write(10, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d has Basic Set capabilities endpoint is device: %d",
                            m_cNodeID, iDevice, pTarget->m_iDevice_Num_get());
            }
            const int iTarget = pTarget->m_iDevice_Num_get();
            const char* sPrefix = "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d has Basic Set capabilities endpoint device: %d, ";
            switch (cLetter)
            {
            case 'D':
            {
                pLog->Write(10, (std::string(sPrefix) + "Dimming %d").c_str(), m_cNodeID, iDevice, iTarget, iEntryValue);
                const int iStatus = pTarget->GetVariable_int(kSwitchPower, "Status", -99999);
                if (iEntryValue && iStatus != 1)
                    pTarget->SetVariable(kSwitchPower, "Status", "1", false);
                else if (!iEntryValue && iStatus != 0)
                    pTarget->SetVariable(kSwitchPower, "Status", "0", false);
                if (pTarget->m_cGeneric == GENERIC_TYPE_SWITCH_MULTILEVEL &&
                    pTarget->GetVariable_int(kDimming, "LoadLevelStatus", -99999) != iEntryValue)
                    pTarget->SetVariable(kDimming, "LoadLevelStatus", std::to_string(iEntryValue).c_str(), false);
                return true;
            }
            case 'F':
            case 'O':
                pLog->Write(10, (std::string(sPrefix) + (cLetter == 'O' ? "Switch ON" : "Switch OFF")).c_str(), m_cNodeID,
                            iDevice, iTarget);
                pTarget->SetVariable(kSwitchPower, "Status", cLetter == 'O' ? "1" : "0", false);
                return true;
            case 'I':
                pLog->Write(10, (std::string(sPrefix) + "Ignoring").c_str(), m_cNodeID, iDevice, iTarget);
                return true;
            case 'T':
            case 'U':
                pLog->Write(10, (std::string(sPrefix) + (cLetter == 'T' ? "Tripping" : "UnTripping")).c_str(), m_cNodeID,
                            iDevice, iTarget);
                pTarget->SetTripped(cLetter == 'T');
                return true;
            default:
                pLog->Write(2, (std::string(sPrefix) + "Unrecognized Action %s").c_str(), m_cNodeID, iDevice, iTarget,
                            sActionPart.c_str());
                break;
            }
        }
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d has Basic Set capabilities did nothing",
                    m_cNodeID, iDevice);
    }

    const int iUsingClass = GetVariable_int(kHaDevice, "UsingClass", 0);
    if (iUsingClass && iUsingClass != COMMAND_CLASS_BASIC)
    {
        pLog->Write(2, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d not class %d", m_cNodeID, iDevice,
                    iUsingClass);
        return false;
    }

    if ((m_cGeneric == GENERIC_TYPE_SENSOR_NOTIFICATION || m_cGeneric == GENERIC_TYPE_SENSOR_BINARY ||
         m_cGeneric == GENERIC_TYPE_SENSOR_MULTILEVEL || m_cGeneric == GENERIC_TYPE_SENSOR_ALARM) &&
        m_cEndpoint == 0)
    {
        if (pCommand->m_bPollReply)
            pLog->Write(2, "ZWaveNode::HandlePollUpdate_Basic_Set sensor node %d device %d ignoring poll", m_cNodeID,
                        iDevice);
        else
        {
            pLog->Write(24, "ZWaveNode::HandlePollUpdate_Basic_Set basic_set node %d device %d value %d", m_cNodeID,
                        iDevice, iValue);
            SetTripped(iValue != 0);
        }
        return true;
    }

    if (m_cGeneric == GENERIC_TYPE_GENERIC_CONTROLLER || m_cGeneric == GENERIC_TYPE_STATIC_CONTROLLER ||
        m_cGeneric == GENERIC_TYPE_SWITCH_REMOTE)
    {
        const char* sProprietary = GetVariable("Leviton", "ProprietaryScenes", false);
        if (m_iManufacturer == MAKER_LEVITON && sProprietary && sProprietary[0] == '1')
        {
            pLog->Write(24, "ZWaveNode::HandlePollUpdate_Basic_Set basic_set node %d device %d scene %d skipping LEVITON proprietary",
                        m_cNodeID, iDevice, iValue);
            return true;
        }
        if (GetVariable_int(kSceneController, "ActivationMethod", 0) == 2)
        {
            pLog->Write(24, "ZWaveNode::HandlePollUpdate_Basic_Set basic_set node %d device %d button %d skipping",
                        m_cNodeID, iDevice, iValue);
            return true;
        }
        const time_t tNow = KolderClock::Now();
        if (iValue == GetVariable_int(kSceneController, "sl_SceneActivated", -99999) &&
            tNow - GetVariable_int(kSceneController, "LastSceneTime", -99999) <= 2)
        {
            pLog->Write(2, "ZWaveController::HandlePollUpdate_Basic_Set node %d device %d button %d is a dup", m_cNodeID,
                        iDevice, iValue);
            return true;
        }
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_Basic_Set basic_set node %d device %d button %d", m_cNodeID, iDevice,
                    iValue);
        SetVariable(kSceneController, "sl_SceneActivated", std::to_string(iValue).c_str(), false);
        SetVariable(kSceneController, "LastSceneTime", std::to_string(tNow).c_str(), false);
        return true;
    }

    if (m_iManufacturer == MAKER_COOPER)
    {
        // These switches tell of a local change only by a Basic Set: the poll reads the new state.
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d got basic set", m_cNodeID, iDevice);
        if (m_pZWaveJobHandler)
        {
            auto* pPoll = new ZWJob_PollNode(this, m_pZWaveJobHandler, "pollnode" + std::to_string(m_cNodeID), true);
            pPoll->m_cPriority = ZWAVE_PRIORITY_POLL_TRIGGERED;
            m_pZWaveJobHandler->AddJob(pPoll, false, false);
        }
        return true;
    }
    pLog->Write(2, "ZWaveNode::HandlePollUpdate_Basic_Set node %d device %d unhandled", m_cNodeID, iDevice);
    return false;
}

bool ZWaveNode::HandlePollUpdate_SwitchMlSupportedReport(ZW_ApplicationCommandHandler* pCommand)
{
    std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
    if (!m_mapCommandClasses_Supported(COMMAND_CLASS_SWITCH_MULTILEVEL))
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::HandlePollUpdate_SwitchMlSupportedReport node %d device %d don't support COMMAND_CLASS_SWITCH_MULTILEVEL",
                                            m_cNodeID, m_iDevice_Num_get());
        return false;
    }
    if (pCommand->m_cParamsLen < 2 || !pCommand->m_pParams)
        return false;
    const int iPrimary = pCommand->m_pParams[0], iSecondary = pCommand->m_pParams[1];
    SetVariable(kZWaveDevice, "SwitchMlSettings", (std::to_string(iPrimary) + "," + std::to_string(iSecondary)).c_str(),
                false);
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::HandlePollUpdate_SwitchMlSupportedReport node %d device %d mode is %d/%d",
                                        m_cNodeID, m_iDevice_Num_get(), iPrimary, iSecondary);
    return true;
}
}  // namespace HX

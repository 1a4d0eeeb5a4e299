// HX::InsteonNode: device actions into commands, incoming messages and poll replies into
// variables, and the X10 devices of the network.
#include "Insteon/InsteonNode.h"

#include <stdlib.h>
#include <string.h>
#include <upnp/upnp.h>

#include <memory>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/HandledActions.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/ActionError.h"
#include "Engine/Device_Hubrix.h"
#include "Insteon/INJob_ConfigureNode.h"
#include "Insteon/INJob_GenericSendFrame.h"
#include "Insteon/INJob_PollNode.h"
#include "Insteon/InsteonFrame.h"
#include "Insteon/InsteonJobHandler.h"
#include "Insteon/InsteonSerial.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "Devices/ServiceIds.h"
#include "Insteon/InsteonServiceIds.h"
#include "Insteon/InsteonNumbers.h"

namespace HX
{

namespace
{
// A category change reloads the engine at most once in this time per node.
const time_t kProductReloadSeconds = 600;

std::string InsteonServiceOf(UPnPActionWrapper* pAction)
{
    const char* s = pAction && pAction->m_pUpnp_Action_Request
                        ? UpnpActionRequest_get_ServiceID_cstr(pAction->m_pUpnp_Action_Request)
                        : nullptr;
    return s ? s : "";
}

std::string InsteonActionOf(UPnPActionWrapper* pAction)
{
    const char* s = pAction && pAction->m_pUpnp_Action_Request
                        ? UpnpActionRequest_get_ActionName_cstr(pAction->m_pUpnp_Action_Request)
                        : nullptr;
    return s ? s : "";
}

InsteonNode_JobCallBack* SetOnSuccess(const char* sService, const char* sVariable, const std::string& sValue,
                                      InsteonNode_JobCallBack* pNext = nullptr)
{
    auto* p = new InsteonNode_JobCallBack(InsteonNode_JobCallBack::cbt_SetVariable, 0, 0, sService, sVariable, sValue);
    p->m_pNext = pNext;
    return p;
}

// A whole decimal integer, sign allowed; false for anything else.
bool ParseInt(const char* s, int* piValue)
{
    if (!s || !*s)
        return false;
    char* pEnd = nullptr;
    long l = strtol(s, &pEnd, 10);
    if (*pEnd || l < -100000 || l > 100000)
        return false;
    *piValue = int(l);
    return true;
}

bool HasArgument(UPnPActionWrapper* pAction, const char* sName)
{
    return pAction->m_Variable_Find(sName, false) != nullptr;
}
}  // namespace

namespace
{
// One action a node carries out and its handler: one that builds a command, or a simple one.
struct InsteonNodeActionRow
{
    typedef int (InsteonNode::*Handler)(UPnPActionWrapper*, InsteonNodeCommandList&, std::string&, InsteonCommand*&,
                                         InsteonNode_JobCallBack*&);
    typedef int (InsteonNode::*SimpleHandler)(UPnPActionWrapper*);

    const char* sService;
    const char* sAction;
    Handler pHandler;
    SimpleHandler pSimple;
};

// Every action a node carries out. ReceivedMessage turns away the rest and runs every row whose
// service and action match, in this order.
constexpr InsteonNodeActionRow kInsteonNodeActions[] = {
    {kSwitchPower, "SetTarget", &InsteonNode::ReceivedMessage_SetTarget, nullptr},
    {kDimming, "SetLoadLevelTarget", &InsteonNode::ReceivedMessage_SetLoadLevelTarget, nullptr},
    {kFanMode, "SetMode", &InsteonNode::ReceivedMessage_SetHvacFanMode, nullptr},
    {kHvacUserMode, "SetModeTarget", &InsteonNode::ReceivedMessage_SetHvacMode, nullptr},
    {kSetpoint, "SetCurrentSetpoint", &InsteonNode::ReceivedMessage_SetHvacSetPoint, nullptr},
    {kSecuritySensor, "SetArmed", &InsteonNode::ReceivedMessage_SetArmed, nullptr},
    {kHaDevice, "Remove", nullptr, &InsteonNode::ReceivedMessage_Remove},
    {kHaDevice, "Reconfigure", nullptr, &InsteonNode::ReceivedMessage_Reconfigure},
    {kHaDevice, "Poll", nullptr, &InsteonNode::ReceivedMessage_Poll},
    {kHaDevice, "ToggleState", &InsteonNode::ReceivedMessage_ToggleState, nullptr},
};

// The pairs alone, in the shape every network's list of handled actions has.
constexpr auto kInsteonNodePairs = HandledPairsOf(kInsteonNodeActions);
}  // namespace

const HandledActionTable g_InsteonNodeActions = {"InsteonNode", kInsteonNodePairs.data(), kInsteonNodePairs.size()};

bool InsteonNode::ReceivedMessage(UPnPActionWrapper* pAction, InsteonNodeCommandList& listCommand,
                                  std::string& sDescription)
{
    if (!pAction)
        return false;
    bool bHandled = false;
    const bool bListed = IsHandledAction(g_InsteonNodeActions, pAction);
    for (const InsteonNodeActionRow& row : kInsteonNodeActions)
    {
        if (!bListed || !pAction->ServiceEquals(row.sService) || !pAction->ActionEquals(row.sAction))
            continue;
        if (row.pSimple)
        {
            if ((this->*row.pSimple)(pAction))
                bHandled = true;
            continue;
        }
        InsteonCommand* pCommand = nullptr;
        InsteonNode_JobCallBack* pCallBack = nullptr;
        if ((this->*row.pHandler)(pAction, listCommand, sDescription, pCommand, pCallBack))
            bHandled = true;
        if (pCommand)
        {
            pCommand->m_pInsteonNode_JobCallBack_set(pCallBack);
            listCommand.emplace_back(this, pCommand);
        }
        else
            delete pCallBack;
    }
    if (!bHandled)
    {
        UpnpActionRequest* pRequest = pAction->m_pUpnp_Action_Request;
        if (pRequest)
        {
            int iCode = UpnpActionRequest_get_ErrCode(pRequest);
            const char* sErr = UpnpActionRequest_get_ErrStr_cstr(pRequest);
            if (!iCode)
                SetError(pAction, ACTION_NOT_HANDLED, sErr && *sErr ? sErr : "Device does not handle service/action");
            else if (!sErr || !*sErr)
                SetError(pAction, iCode, "Device does not handle service/action");
        }
        LoggerWrapper::GetInstance()->Write(2, "InsteonNode::ReceivedMessage serv %s action %s unhandled",
                                            InsteonServiceOf(pAction).c_str(), InsteonActionOf(pAction).c_str());
    }
    return bHandled;
}

int InsteonNode::SetTargetValue(const char* sService, bool bOn, std::string& sDescription, InsteonCommand*& pCommand,
                                InsteonNode_JobCallBack*& pCallBack)
{
    const char* sValue = bOn ? "1" : "0";
    sDescription = bOn ? "ON" : "OFF";
    pCommand = new InsteonCommand(IN_CMD_ON, bOn ? 0xFF : 0x00, sDescription, nullptr, InsteonCommand::ppc_Purge, false);
    SetVariable(sService, "Target", sValue);
    pCallBack = SetOnSuccess(sService, "Status", sValue);
    return 1;
}

int InsteonNode::ReceivedMessage_SetTarget(UPnPActionWrapper* pAction, InsteonNodeCommandList&, std::string& sDescription,
                                           InsteonCommand*& pCommand, InsteonNode_JobCallBack*& pCallBack)
{
    // Exactly "1" is on; anything else, "true" included, is off.
    return SetTargetValue(InsteonServiceOf(pAction).c_str(), pAction->VariableEquals("newTargetValue", "1"), sDescription,
                          pCommand, pCallBack);
}

int InsteonNode::ReceivedMessage_SetLoadLevelTarget(UPnPActionWrapper* pAction, InsteonNodeCommandList&,
                                                    std::string& sDescription, InsteonCommand*& pCommand,
                                                    InsteonNode_JobCallBack*& pCallBack)
{
    int iLevel = 0;
    if (const char* sLevel = pAction->m_Variable_Find("newLoadlevelTarget", false))
    {
        if (!ParseInt(sLevel, &iLevel))
            iLevel = -1;
    }
    else if (HasArgument(pAction, "newTargetValue"))
        iLevel = pAction->m_Variable_int_Find("newTargetValue", 0) ? 100 : 0;
    else
    {
        LoggerWrapper::GetInstance()->Write(1, "InsteonNode::ReceivedMessage_SetLoadLevelTarget no value");
        return 0;
    }
    if (iLevel < 0 || iLevel > 100)
    {
        SetError(pAction, ACTION_REFUSED, "ERROR Level out of range");
        return 0;
    }
    int iByte = iLevel * 255 / 100;
    std::string sLevel = std::to_string(iLevel);
    sDescription = "Level " + std::to_string(iByte);
    pCommand = new InsteonCommand(IN_CMD_ON, static_cast<unsigned char>(iByte), "LEVEL", nullptr,
                                  InsteonCommand::ppc_Purge, false);
    SetVariable(kDimming, "LoadLevelTarget", sLevel);
    pCallBack = SetOnSuccess(kDimming, "LoadLevelStatus", sLevel, SetOnSuccess(kSwitchPower, "Status", iLevel ? "1" : "0"));
    return 1;
}

int InsteonNode::ReceivedMessage_ToggleState(UPnPActionWrapper* pAction, InsteonNodeCommandList&,
                                             std::string& sDescription, InsteonCommand*& pCommand,
                                             InsteonNode_JobCallBack*& pCallBack)
{
    if (!DeviceBasic())
    {
        LoggerWrapper::GetInstance()->Write(1, "InsteonNode::ReceivedMessage_ToggleState can't toggle");
        SetError(pAction, ACTION_REFUSED, "Device cannot be toggled");
        return 0;
    }
    // A missing Status counts as off.
    bool bOn = atoi(GetVariable(kSwitchPower, "Status").c_str()) != 0;
    return SetTargetValue(kSwitchPower, !bOn, sDescription, pCommand, pCallBack);
}

int InsteonNode::ReceivedMessage_SetHvacFanMode(UPnPActionWrapper* pAction, InsteonNodeCommandList&,
                                                std::string& sDescription, InsteonCommand*& pCommand,
                                                InsteonNode_JobCallBack*& pCallBack)
{
    bool bAuto = pAction->VariableEquals("NewMode", "Auto");
    std::string sMode = bAuto ? "Auto" : "ContinuousOn";
    sDescription = sMode;
    pCommand = new InsteonCommand(IN_CMD_THERMOSTAT_CONTROL, bAuto ? IN_THERMOSTAT_FAN_AUTO : IN_THERMOSTAT_FAN_ON, "LEVEL", nullptr, InsteonCommand::ppc_Purge, false);
    SetVariable(InsteonServiceOf(pAction).c_str(), "Mode", sMode);
    pCallBack = SetOnSuccess(kFanMode, "Mode", sMode);
    return 1;
}

int InsteonNode::ReceivedMessage_SetHvacMode(UPnPActionWrapper* pAction, InsteonNodeCommandList&,
                                             std::string& sDescription, InsteonCommand*& pCommand,
                                             InsteonNode_JobCallBack*& pCallBack)
{
    const char* sMode = pAction->m_Variable_Find("NewModeTarget", false);
    if (!sMode)
        return 0;
    static const struct
    {
        const char* sMode;
        unsigned char cCmd2;
    } kModes[] = {{"Off", IN_THERMOSTAT_MODE_OFF},
                  {"AutoChangeOver", IN_THERMOSTAT_MODE_AUTO},
                  {"HeatOn", IN_THERMOSTAT_MODE_HEAT},
                  {"CoolOn", IN_THERMOSTAT_MODE_COOL}};
    for (const auto& m : kModes)
    {
        if (strcmp(m.sMode, sMode) != 0)
            continue;
        sDescription = m.sMode;
        pCommand = new InsteonCommand(IN_CMD_THERMOSTAT_CONTROL, m.cCmd2, strcmp(sMode, "Off") == 0 ? "OFF" : "ON", nullptr,
                                      InsteonCommand::ppc_Purge, false);
        std::string sService = InsteonServiceOf(pAction);
        SetVariable(sService.c_str(), "ModeTarget", m.sMode);
        pCallBack = SetOnSuccess(kHvacUserMode, "ModeStatus", m.sMode);
        return 1;
    }
    SetError(pAction, ACTION_REFUSED, "ERROR Thermostat does not support this mode");
    LoggerWrapper::GetInstance()->Write(2, "InsteonNode::ReceivedMessage_SetHvacMode unsupported %s", sMode);
    return 0;
}

int InsteonNode::ReceivedMessage_SetHvacSetPoint(UPnPActionWrapper* pAction, InsteonNodeCommandList&,
                                                 std::string& sDescription, InsteonCommand*& pCommand,
                                                 InsteonNode_JobCallBack*& pCallBack)
{
    const char* sPoint = pAction->m_Variable_Find("NewCurrentSetpoint", false);
    if (!sPoint)
        return 0;
    int iPoint = -1;
    if (!ParseInt(sPoint, &iPoint) || iPoint < 0 || iPoint > 100)
    {
        SetError(pAction, ACTION_REFUSED, "ERROR Temp out of range");
        return 0;
    }
    bool bPresent = false;
    std::string sModeStatus = GetVariable(kHvacUserMode, "ModeStatus", &bPresent);
    bool bCool = !bPresent || sModeStatus == "CoolOn";
    sDescription = std::string("Therm SP ") + sPoint;
    pCommand = new InsteonCommand(bCool ? IN_CMD_THERMOSTAT_SET_COOL_SETPOINT : IN_CMD_THERMOSTAT_SET_HEAT_SETPOINT, static_cast<unsigned char>(iPoint * 2), "LEVEL", nullptr,
                                  InsteonCommand::ppc_Purge, false);
    pCallBack = SetOnSuccess(kSetpoint, "CurrentSetpoint", sPoint);
    return 1;
}

int InsteonNode::ReceivedMessage_SetArmed(UPnPActionWrapper* pAction, InsteonNodeCommandList&, std::string&,
                                          InsteonCommand*&, InsteonNode_JobCallBack*&)
{
    if (!HasArgument(pAction, "newArmedValue"))
        return 0;
    const char* sArmed = pAction->m_Variable_int_Find("newArmedValue", 0) ? "1" : "0";
    SetVariable(kSecuritySensor, "Armed", sArmed);
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::ReceivedMessage_SetArmed node %s device %d armed %s",
                                        StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get(), sArmed);
    return 1;
}

int InsteonNode::GetX10Code(Device_Basic* pDevice, bool bHouseOnly)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pDevice)
        return 0;
    const std::string& sCode = pDevice->m_sID;
    if (sCode.size() < 2 || sCode.size() > 3)
    {
        pLog->Write(1, "InsteonNode::GetX10UnitCode Device %d has invalid X10 code: %s", pDevice->m_iDevice_Num,
                    sCode.c_str());
        return 0;
    }
    char cHouse = sCode[0];
    if (cHouse >= 'a' && cHouse <= 'z')
        cHouse = char(cHouse - 'a' + 'A');
    int iUnit = 0;
    bool bDigits = true;
    for (size_t i = 1; i < sCode.size(); ++i)
    {
        if (sCode[i] < '0' || sCode[i] > '9')
            bDigits = false;
        else
            iUnit = iUnit * 10 + (sCode[i] - '0');
    }
    if (cHouse < 'A' || cHouse > 'P' || !bDigits || iUnit < 1 || iUnit > 16)
    {
        pLog->Write(1, "InsteonNode::GetX10UnitCode Device %d has out of range X10 code: %s", pDevice->m_iDevice_Num,
                    sCode.c_str());
        return 0;
    }
    int iResult = cX10HouseEnc[cHouse - 'A'] << 4;
    if (!bHouseOnly)
        iResult += cX10HouseEnc[iUnit - 1];
    return iResult;
}

bool InsteonNode::ReceivedX10Message(InsteonJobHandler* pHandler, Device_Basic* pDevice, UPnPActionWrapper* pAction)
{
    if (!pHandler || !pDevice || !pAction)
        return false;
    Logger* pLog = LoggerWrapper::GetInstance();
    if (pAction->ServiceEquals(kHaDevice) && pAction->ActionEquals("Remove"))
    {
        pDevice->Delete(false);
        return true;
    }
    std::string sValue;
    if (pAction->ServiceEquals(kDimming) && pAction->ActionEquals("SetLoadLevelTarget") &&
        pAction->m_Variable_Find("newLoadlevelTarget", false))
        sValue = pAction->m_Variable_int_Find("newLoadlevelTarget", 0) > 50 ? "1" : "0";
    else if (pAction->ServiceEquals(kSwitchPower) && pAction->ActionEquals("SetTarget"))
    {
        const char* s = pAction->m_Variable_Find("newTargetValue", false);
        sValue = s ? s : "0";
    }
    else
    {
        UpnpActionRequest* pRequest = pAction->m_pUpnp_Action_Request;
        if (pRequest)
        {
            int iCode = UpnpActionRequest_get_ErrCode(pRequest);
            const char* sErr = UpnpActionRequest_get_ErrStr_cstr(pRequest);
            SetError(pAction, iCode ? iCode : ACTION_NOT_HANDLED, sErr && *sErr ? sErr : "Device does not handle service/action");
        }
        pLog->Write(2, "InsteonNode::ReceivedX10Message serv %s action %s unhandled", InsteonServiceOf(pAction).c_str(),
                    InsteonActionOf(pAction).c_str());
        return false;
    }
    const char* sOn = atoi(sValue.c_str()) ? "1" : "0";
    pDevice->SetVariable(kDimming, "LoadLevelTarget", sValue.c_str());
    pDevice->SetVariable(kDimming, "LoadLevelStatus", sValue.c_str());
    pDevice->SetVariable(kSwitchPower, "Status", sOn);
    pDevice->SetVariable(kSwitchPower, "Target", sOn);
    unsigned char cAddress[2] = {static_cast<unsigned char>(GetX10Code(pDevice, false)), 0x00};
    unsigned char cFunction[2] = {
        static_cast<unsigned char>(GetX10Code(pDevice, true) | (sValue.compare(0, 1, "0") == 0 ? 0x3 : 0x2)), 0x80};
    std::list<InsteonFrame*> frames = {new InsteonFrame(pHandler, "x10command", cAddress, 2, IM_SEND_X10, 0),
                                       new InsteonFrame(pHandler, "x10command", cFunction, 2, IM_SEND_X10, 0)};
    auto* pJob = new INJob_GenericSendFrame(nullptr, &frames, nullptr, false, false, false, pHandler,
                                            "x10 level #" + std::to_string(pDevice->m_iDevice_Num), "LEVEL", pDevice);
    if (!pHandler->AddJob(pJob))
        delete pJob;
    return true;
}

int InsteonNode::ReceivedMessage_Remove(UPnPActionWrapper* pAction)
{
    Device_Basic* pDevice = DeviceBasic();
    if (!pDevice)
        return 0;
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    if (!pDevice->m_bNoChildSync)
    {
        int iResult = 0;
        const void* pResponse = nullptr;
        bool bAcked = m_pInsteonJobHandler &&
                      m_pInsteonJobHandler->ManageModemLink("removealllink", IM_RECORD_DELETE, 0x00, m_iNodeID,
                                                            &iResult, &pResponse);
        if (!bAcked)
        {
            if (pAction)
                SetError(pAction, ACTION_REFUSED, "Node does not exist");
            pLog->Write(1, "InsteonNode::ReceivedMessage_Remove failed %s device %d resp %p %d", sNode.c_str(),
                        pDevice->m_iDevice_Num, pResponse, iResult);
            return 0;
        }
    }
    // The device goes (here or in the purging deletion that called): so does its node, before
    // a child report can find it and make the device again. A part of a multi-part device keeps
    // the node of the whole.
    if (m_pInsteonJobHandler && !m_pParentNode)
        m_pInsteonJobHandler->ForgetNode(m_iNodeID, !pDevice->m_bNoChildSync);
    // Without an action this is the modem's part of a purging deletion, which deletes the device
    // itself.
    if (pAction)
        pDevice->Delete(false);
    pLog->Write(26, "InsteonNode::ReceivedMessage_Remove removed node %s device %d", sNode.c_str(), pDevice->m_iDevice_Num);
    return 1;
}

int InsteonNode::ReceivedMessage_Poll(UPnPActionWrapper* pAction)
{
    if (!DeviceBasic() || !m_pInsteonJobHandler)
        return 0;
    auto* pJob = new INJob_PollNode(this, m_pInsteonJobHandler, "pollnode_sms2 #" + StringUtils::itoh(m_iNodeID), false);
    pJob->m_cPriority_set(INSTEON_PRIORITY_POLL_ASKED);
    int iJobID = pJob->m_iJobID;
    if (!m_pInsteonJobHandler->AddJob(pJob))
    {
        delete pJob;
        return 0;
    }
    if (pAction)
        pAction->m_iJobID = iJobID;
    return 1;
}

int InsteonNode::ReceivedMessage_Reconfigure(UPnPActionWrapper*)
{
    if (!DeviceBasic())
        return 0;
    ClearNodeSpecificData();
    INJob_ConfigureNode* pJob = ConfigureNode(true, false);
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::ReceivedMessage_Reconfigure node %s device %d job %s",
                                        StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get(),
                                        pJob ? pJob->ToString().c_str() : "none");
    return 1;
}

int InsteonNode::HandlePollUpdate(InsteonFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    IN_IncomingMessage* pMessage = dynamic_cast<IN_IncomingMessage*>(pFrame);
    std::string sNode = StringUtils::itoh(m_iNodeID);
    if (!pMessage || !pMessage->m_bGoodData)
    {
        pLog->Write(1, "InsteonNode::HandlePollUpdate node %s device %d bad message", sNode.c_str(), m_iDevice_Num_get());
        return 0;
    }
    Device_Basic* pDevice = DeviceBasic();
    time_t tNow = KolderClock::Now();
    if ((!pDevice || pDevice->m_eConfigured != Device_Basic::CONFIGURED_YES) && tNow - m_tLastConfigAttempt > 10)
    {
        // The device is awake now: a good moment to configure it, but not on every message.
        pLog->Write(26, "InsteonNode::HandlePollUpdate node %s device %d configuring", sNode.c_str(), m_iDevice_Num_get());
        m_tLastConfigAttempt = tNow;
        ConfigureNode(true, true);
    }
    unsigned char c1 = pMessage->m_cCmd1, c2 = pMessage->m_cCmd2;
    if (pMessage->m_cFlags & IN_FLAG_BROADCAST_OR_NAK)
    {
        if (pMessage->m_cFlags & IN_FLAG_GROUP)
        {
            pLog->Write(26, "InsteonNode::HandlePollUpdate node %s device %d unknown bcast all link command 0x%x 0x%x",
                        sNode.c_str(), m_iDevice_Num_get(), c1, c2);
            return 0;
        }
        if (c1 == IN_CMD_SET_BUTTON_PRESSED_RESPONDER || c1 == IN_CMD_SET_BUTTON_PRESSED_CONTROLLER)
            return HandlePollUpdate_ProductInfo(pMessage);
        pLog->Write(26, "InsteonNode::HandlePollUpdate node %s device %d unknown bcast command 0x%x 0x%x", sNode.c_str(),
                    m_iDevice_Num_get(), c1, c2);
        return 0;
    }
    if (pMessage->m_pExtendedData)
    {
        pLog->Write(26, "InsteonNode::HandlePollUpdate node %s device %d unknown ED command 0x%x 0x%x", sNode.c_str(),
                    m_iDevice_Num_get(), c1, c2);
        return 0;
    }
    if (c1 == IN_CMD_ON || c1 == IN_CMD_OFF)
    {
        int iCategory = pDevice ? pDevice->m_iCategory_Num : 0;
        if (pDevice && (iCategory == CATEGORY_SENSOR || iCategory == CATEGORY_GENERIC_SENSOR))
            return HandlePollUpdate_Tripped(pMessage);
        if (pDevice && iCategory == CATEGORY_SCENE_CONTROLLER)
            return HandlePollUpdate_SceneControllerOnOff(pMessage);
        return HandlePollUpdate_On(pMessage);
    }
    if (c1 == IN_CMD_THERMOSTAT_CONTROL)
        return HandlePollUpdate_ThermostatControl(pMessage);
    pLog->Write(26, "InsteonNode::HandlePollUpdate node %s device %d unknown SD command 0x%x 0x%x", sNode.c_str(),
                m_iDevice_Num_get(), c1, c2);
    return 0;
}

int InsteonNode::HandlePollUpdate_ProductInfo(IN_IncomingMessage* pMessage)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    if (!pMessage->m_bGoodData)
    {
        pLog->Write(1, "InsteonNode::HandlePollUpdate_ProductInfo node %s device %d bad data", sNode.c_str(), m_iDevice_Num_get());
        return 0;
    }
    unsigned char cCat = pMessage->m_cTo[0], cSub = pMessage->m_cTo[1];
    pLog->Write(26, "InsteonNode::HandlePollUpdate_ProductInfo node %s device %d is %d/%d was %d/%d", sNode.c_str(),
                m_iDevice_Num_get(), cCat, cSub, m_cCategory, m_cSubCategory);
    if (cCat == m_cCategory && cSub == m_cSubCategory)
        return 1;
    m_cCategory = cCat;
    m_cSubCategory = cSub;
    if (m_pInsteonJobHandler)
    {
        // A forged broadcast repeated over and over must not keep the engine reloading.
        time_t tNow = KolderClock::Now();
        if (m_tLastProductReload && tNow - m_tLastProductReload < kProductReloadSeconds)
            pLog->Write(2, "InsteonNode::HandlePollUpdate_ProductInfo node %s device %d changed again, no reload",
                        sNode.c_str(), m_iDevice_Num_get());
        else
        {
            m_tLastProductReload = tNow;
            if (m_pInsteonJobHandler->m_bChildDevicesReported)
                m_pInsteonJobHandler->QuitAfterThisJob(true, false, "insteon product info");
            else
                m_pInsteonJobHandler->m_bReloadAfterChildDevice = true;
        }
    }
    SaveDataInDatabase(0);
    return 1;
}

int InsteonNode::HandlePollUpdate_On(IN_IncomingMessage* pMessage)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    if (pMessage->m_cCmd1 != IN_CMD_ON || !DeviceBasic())
    {
        pLog->Write(26, "InsteonNode::HandlePollUpdate_On node %s device %d reported unknown poll", sNode.c_str(),
                    m_iDevice_Num_get());
        return 0;
    }
    int iByte = pMessage->m_cCmd2;
    pLog->Write(26, "InsteonNode::HandlePollUpdate_On node %s device %d now is %d was %d", sNode.c_str(), m_iDevice_Num_get(),
                iByte, int(m_cLastLevel));
    LogEvent("BASIC_REPORT", {{"Value", std::to_string(iByte)}});
    int iLevel = iByte >= 99 ? 100 : (iByte == 1 ? 0 : iByte);
    if (m_bReverseOnOff && (iLevel == 0 || iLevel == 100))
        iLevel = 100 - iLevel;
    if (iLevel == m_cLastLevel)
        return 1;
    if (iLevel == 0)
        SetVariable(kSwitchPower, "Status", "0");
    else if (m_cLastLevel <= 0)
        SetVariable(kSwitchPower, "Status", "1");
    SetVariable(kDimming, "LoadLevelStatus", std::to_string(iLevel));
    m_cLastLevel = static_cast<signed char>(iLevel);
    return 1;
}

int InsteonNode::HandlePollUpdate_Tripped(IN_IncomingMessage* pMessage)
{
    bool bTripped = pMessage->m_cCmd1 == IN_CMD_OFF;
    if (m_bReverseOnOff)
        bTripped = !bTripped;
    std::string sValue = bTripped ? "1" : "0";
    LogEvent("Tripped by set", {{"Value", sValue}});
    SetVariable(kSecuritySensor, "Tripped", sValue);
    return 1;
}

int InsteonNode::HandlePollUpdate_SceneControllerOnOff(IN_IncomingMessage* pMessage)
{
    int iScene = (int(pMessage->m_cCmd2) - 2) & 0xFF;
    LogEvent("Scene Activation", {{"Scene", std::to_string(iScene)}});
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::HandlePollUpdate_SceneControllerOnOff scene_act node %s device %d scene %d",
                                        StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get(), iScene);
    SetVariable(kSceneController, pMessage->m_cCmd1 == IN_CMD_OFF ? "sl_SceneDeactivated" : "sl_SceneActivated",
           std::to_string(iScene));
    return 1;
}

int InsteonNode::HandlePollUpdate_LightStatus(InsteonCommand* pSent, IN_IncomingMessage* pReply)
{
    if (!pReply)
        return 0;
    int iLevel = int(pReply->m_cCmd2) * 100 / 255;
    if (m_bReverseOnOff && (iLevel == 0 || iLevel == 100))
        iLevel = 100 - iLevel;
    bool bPresent = false;
    std::string sStatus = GetVariable(kSwitchPower, "Status", &bPresent);
    int iWant = iLevel ? 1 : 0;
    if (!bPresent || atoi(sStatus.c_str()) != iWant)
        SetVariable(kSwitchPower, "Status", iWant ? "1" : "0");
    std::string sLevel = std::to_string(iLevel);
    std::string sOld = GetVariable(kDimming, "LoadLevelStatus", &bPresent);
    if (!bPresent || sOld != sLevel)
        SetVariable(kDimming, "LoadLevelStatus", sLevel);
    LoggerWrapper::GetInstance()->Write(26, "InsteonNode::HandlePollUpdate_LightStatus node %s device %d level %d",
                                        StringUtils::itoh(m_iNodeID).c_str(), m_iDevice_Num_get(), iLevel);
    return 1;
}

int InsteonNode::HandlePollUpdate_ThermostatReply(InsteonCommand* pSent, IN_IncomingMessage* pReply)
{
    if (!pSent || !pReply)
        return 0;
    Logger* pLog = LoggerWrapper::GetInstance();
    std::string sNode = StringUtils::itoh(m_iNodeID);
    unsigned char c2 = pReply->m_cCmd2;
    pLog->Write(26, "InsteonNode::HandlePollUpdate_ThermostatReply node %s device %d orig cmd 0x%x 0x%x new 0x%x 0x%x",
                sNode.c_str(), m_iDevice_Num_get(), pSent->m_cCmd1, pSent->m_cCmd2, pReply->m_cCmd1, c2);
    switch (pSent->m_cCmd2)
    {
        case IN_THERMOSTAT_GET_MODE:
        {
            static const char* const kModes[] = {"Off", "HeatOn", "CoolOn", "AutoChangeOver"};
            // Another byte names no mode: nothing is written.
            if (c2 < 4)
            {
                SetVariable(kHvacUserMode, "ModeStatus", kModes[c2]);
                pLog->Write(26, "InsteonNode::HandlePollUpdate_ThermostatReply node %s device %d mode now %s",
                            sNode.c_str(), m_iDevice_Num_get(), kModes[c2]);
            }
            return 1;
        }
        case IN_THERMOSTAT_GET_AMBIENT:
            SetVariable(kTemperatureSensor, "CurrentTemperature", std::to_string(c2 / 2));
            pLog->Write(26, "InsteonNode::HandlePollUpdate_ThermostatReply node %s device %d temperature now %d",
                        sNode.c_str(), m_iDevice_Num_get(), c2 / 2);
            return 1;
        case IN_THERMOSTAT_GET_EQUIPMENT_STATE:
            SetVariable(kHvacUserMode, "ModeStatus", std::to_string(c2));
            pLog->Write(26, "InsteonNode::HandlePollUpdate_ThermostatReply node %s device %d state now %d",
                        sNode.c_str(), m_iDevice_Num_get(), int(c2));
            return 1;
        default:
            return 0;
    }
}

}  // namespace HX

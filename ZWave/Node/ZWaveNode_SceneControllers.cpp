// Scene controllers and remotes: button presses in their four forms become the SceneController1
// event variables, scene numbers map to buttons, new controllers get network scene ids, and the
// button LEDs of maker 29's controllers are driven.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/DeviceNumbers.h"
#include "Devices/Device_Variable.h"
#include "Devices/UPnPActionWrapper.h"
#include "Engine/Device_Hubrix.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "Devices/ActionRequest.h"
#include "ZWave/Node/ZWaveActionArgs.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZW_Transport.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
// The service under which a controller of maker 29 records that it sends its own scene reports.
const char kProprietary[] = "Leviton";

// A list item's number: the whole text in decimal; anything else (empty, trailing text, too long)
// is -1, which matches no scene, button or attribute.
int ItemNumber(const std::string& s)
{
    if (s.empty() || s.size() > 9)
        return -1;
    for (char c : s)
        if (c < '0' || c > '9')
            return -1;
    return atoi(s.c_str());
}

// The "-" fields of a list item as numbers; missing fields read -1.
std::vector<int> SceneButtonFields(const std::string& sItem, size_t iCount)
{
    std::vector<int> vect(iCount, -1);
    const std::vector<std::string> vectText = StringUtils::Split(sItem, "-");
    for (size_t i = 0; i < iCount && i < vectText.size(); ++i)
        vect[i] = ItemNumber(vectText[i]);
    return vect;
}
}  // namespace

int ZWaveNode::GetHardcodedButton(int iScene)
{
    LoggerWrapper::GetInstance()->Write(999, "GetHardcodedButton sce:%d", iScene);
    const std::vector<std::string> vectItems =
        StringUtils::Split(GetVariable(kSceneController, "NumButtons", true), ",");
    for (size_t i = 1; i < vectItems.size(); ++i)
    {
        const std::vector<int> vect = SceneButtonFields(vectItems[i], 3);
        if (vect[0] > 0 && vect[2] >= 0 && (vect[2] & 0xFF) == (iScene & 0xFF))
            return vect[0];
    }
    return 0;
}

int ZWaveNode::GetButtonMapping(int iScene, int iAttribute)
{
    const char* sMapping = GetVariable(kSceneController, "ButtonMapping", false);
    if (!sMapping)
        return iScene;
    for (const std::string& sItem : StringUtils::Split(sMapping, ","))
    {
        const std::vector<int> vect = SceneButtonFields(sItem, 3);
        if (vect[0] >= 0 && vect[1] >= 0 && vect[2] >= 0 && (vect[0] & 0xFF) == (iScene & 0xFF) &&
            (vect[1] & 0xFF) == (iAttribute & 0xFF))
            return vect[2];
    }
    return iScene;
}

void ZWaveNode::GetButtonInfo(int iButton, int& iGroup, int& iScene)
{
    const std::string sButtons = GetVariable(kSceneController, "NumButtons", true);
    LoggerWrapper::GetInstance()->Write(999, "GetButtonInfo butt:%d %s", iButton, sButtons.c_str());
    const std::vector<std::string> vectItems = StringUtils::Split(sButtons, ",");
    for (size_t i = 1; i < vectItems.size(); ++i)
    {
        const std::vector<int> vect = SceneButtonFields(vectItems[i], 3);
        if (vect[0] <= 0 || vect[0] != iButton)
            continue;
        iGroup = vect[1] < 0 ? 0 : vect[1];
        iScene = vect[2] < 0 ? 0 : vect[2];
        LoggerWrapper::GetInstance()->Write(999, "GetButtonInfo button:%d %s ass:%d sc:%d", iButton,
                                            vectItems[i].c_str(), iGroup, iScene);
        return;
    }
}

bool ZWaveNode::HandlePollUpdate_SceneActivation(ZW_ApplicationCommandHandler* pCommand)
{
    const bool bCentral = pCommand && pCommand->m_cCommandClass == COMMAND_CLASS_CENTRAL_SCENE;
    if (ReportTooShort(pCommand, bCentral ? 3 : 2, "ZWaveNode::HandlePollUpdate_SceneActivation", true))
        return false;
    auto* pLog = LoggerWrapper::GetInstance();
    const int iScene = bCentral ? pCommand->m_pParams[2] : pCommand->m_pParams[0];
    const int iDuration = bCentral ? 0 : pCommand->m_pParams[1];
    const int iDevice = m_iDevice_Num_get();

    int iButton = GetHardcodedButton(iScene);
    if (!iButton && iScene >= 1 && m_pZWaveJobHandler)
        iButton = m_pZWaveJobHandler->m_acSceneButton[iScene - 1];
    if (!iButton)
        pLog->Write(1, "ZWaveController::HandlePollUpdate_SceneActivation node %d device %d scene %d button=0", m_cNodeID,
                    iDevice, iScene);

    const std::string sScene = std::to_string(iScene);
    if (m_iManufacturer == MAKER_LEVITON && GetVariable(kProprietary, "ProprietaryScenes", true)[0] == '1')
    {
        SetVariable(kSceneController, "LastSceneID", sScene.c_str());
        pLog->Write(24,
                    "ZWaveController::HandlePollUpdate_SceneActivation scene_act node %d device %d scene %d button %d "
                    "duration %d skipping LEVITON proprietary",
                    m_cNodeID, iDevice, iScene, iButton, iDuration);
        return true;
    }
    if (GetVariable_int(kSceneController, "ActivationMethod", 0) == 1)
    {
        pLog->Write(24, "ZWaveNode::HandlePollUpdate_SceneActivation scene_act node %d device %d button %d skipping",
                    m_cNodeID, iDevice, iButton);
        return true;
    }

    const int iLastScene = GetVariable_int(kSceneController, "LastSceneID", -99999);
    const int iLastTime = GetVariable_int(kSceneController, "LastSceneTime", -99999);
    const time_t tNow = KolderClock::Now();
    if (iScene != iLastScene || tNow - time_t(iLastTime) > 2)
    {
        pLog->Write(24,
                    "ZWaveController::HandlePollUpdate_SceneActivation scene_act node %d device %d scene %d button %d "
                    "duration %d last ID %d at %d",
                    m_cNodeID, iDevice, iScene, iButton, iDuration, iLastScene, iLastTime);
        SetVariable(kSceneController, "sl_SceneActivated", std::to_string(iButton).c_str());
        SetVariable(kSceneController, "LastSceneID", sScene.c_str());
        SetVariable(kSceneController, "LastSceneTime", std::to_string(tNow).c_str());
    }
    else
        pLog->Write(2, "ZWaveController::HandlePollUpdate_SceneActivation scene_act node %d device %d scene %d duration %d is a dup",
                    m_cNodeID, iDevice, iScene, iDuration);
    return true;
}

bool ZWaveNode::HandlePollUpdate_CentralSceneNotification(ZW_ApplicationCommandHandler* pCommand)
{
    if (ReportTooShort(pCommand, 3, "ZWaveNode::HandlePollUpdate_CentralSceneNotification", true))
        return false;
    const int iSequence = pCommand->m_pParams[0];
    const int iAttribute = pCommand->m_pParams[1];
    const int iScene = pCommand->m_pParams[2];
    const int iButton = GetButtonMapping(iScene, iAttribute);
    LoggerWrapper::GetInstance()->Write(
        24, "ZWaveController::HandlePollUpdate_CentralSceneNotification scene_act node %d device %d scene %d raw %d attr %d seq %d",
        m_cNodeID, m_iDevice_Num_get(), iButton, iScene, iAttribute, iSequence);
    // The attribute first and silently, so a trigger on the button finds it in place.
    SetVariable(kSceneController, "sl_CentralSceneAttr", std::to_string(iAttribute).c_str(), true);
    SetVariable(kSceneController, "sl_CentralScene", std::to_string(iButton).c_str());
    return true;
}

bool ZWaveNode::HandlePollUpdate_ManufacturerProprietary(ZW_ApplicationCommandHandler* pCommand)
{
    if (!m_pDevice_Hubrix || !pCommand)
        return false;
    if (ReportTooShort(pCommand, 4, "ZWaveNode::HandlePollUpdate_ManufacturerProprietary", true))
        return false;
    const uint8_t* p = pCommand->m_pParams;
    if (pCommand->m_cCommand != 0x00 || p[0] != 0x1D || p[1] != 0x0C)
        return false;

    if (GetVariable(kProprietary, "ProprietaryScenes", true)[0] != '1')
        SetVariable(kProprietary, "ProprietaryScenes", "1");

    int iButton = p[2];
    const int iAction = p[3];
    bool bOff = false;
    const int iProductType = m_iProductType_get();
    if (iProductType == 0x0701 || iProductType == 0x0702 || iProductType == 0x0801 || iProductType == 0x0802)
    {
        // These number their buttons from 0 and tell on from off by the action.
        if (iAction == 2 || iAction == 5)
        {
            ++iButton;
            bOff = iAction == 2;
        }
        LoggerWrapper::GetInstance()->Write(24,
                                            "ZWaveNode::HandlePollUpdate_ManufacturerProprietary leviton m_iProductType = 0x%x, "
                                            "cButton = %u, cAction=%u, m_cAssociationGroupings = %u, buttons numbered 0-3",
                                            unsigned(iProductType), unsigned(iButton), unsigned(iAction),
                                            unsigned(m_cAssociationGroupings));
    }
    // Buttons above the group count are the off halves of the lower ones.
    if (iButton > m_cAssociationGroupings)
    {
        iButton -= m_cAssociationGroupings;
        bOff = true;
    }
    LoggerWrapper::GetInstance()->Write(24,
                                        "ZWaveNode::HandlePollUpdate_ManufacturerProprietary leviton scene_act node %d device "
                                        "%d button %d off: %d value %d",
                                        m_cNodeID, m_iDevice_Num_get(), iButton, int(bOff), int(p[3]));
    SetVariable(kSceneController, bOff ? "sl_SceneDeactivated" : "sl_SceneActivated", std::to_string(iButton).c_str());
    return true;
}

ZWaveCommand* ZWaveNode::SetSceneControllerIndicator(int iButton, int iState)
{
    // The LED mask has room for four buttons; any other button has no LED to set.
    if (m_iManufacturer != MAKER_LEVITON || iButton < 1 || iButton > 4)
        return nullptr;
    const uint8_t cBits = iState <= 0 ? 0x00 : iState == 1 ? 0x01 : iState == 2 ? 0x10 : 0x11;
    const unsigned iShift = unsigned(iButton - 1);
    const uint8_t cOld = uint8_t(GetVariable_int(kSceneControllerLED, "LightSettings", 0) & 0xFF);
    const uint8_t cNew = uint8_t((cOld & uint8_t(~(0x11u << iShift))) | uint8_t(cBits << iShift));
    LoggerWrapper::GetInstance()->Write(24, "ZWaveNode::SetSceneControllerIndicator button: %d value %d state was: %d now: %d",
                                        iButton, iState, int(cOld), int(cNew));
    SetVariable(kSceneControllerLED, "LightSettings", std::to_string(int(cNew)).c_str());
    const uint8_t acData[6] = {0x1D, 0x0D, 0x01, 0xFF, cNew, 0x00};
    return new ZWaveCommand(COMMAND_CLASS_MANUFACTURER_PROPRIETARY, MANUFACTURER_PROPRIETARY_FIRST_BYTE, "", acData,
                            sizeof(acData), ZWaveCommand::ppc_None, false);
}

bool ZWaveNode::ReceivedMessage_SetLight(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand)
{
    if (!pAction || !pAction->m_Variable_Find("newValue", false) || !pAction->m_Variable_Find("Indicator", false))
        return false;
    const int iIndicator = ZWaveActionArgs::Int(pAction, "Indicator", 0);
    if (iIndicator < 1 || iIndicator > 4)
    {
        LoggerWrapper::GetInstance()->Write(2, "ZWaveNode::ReceivedMessage_SetLight node %d dev %d indicator %s out of range",
                                            m_cNodeID, m_iDevice_Num_get(), pAction->m_Variable_Find("Indicator", true));
        if (pAction->m_pUpnp_Action_Request)
            ActionRequest::SetError(pAction->m_pUpnp_Action_Request, ACTION_REFUSED, "ERROR: Level is out of range");
        return false;
    }
    const int iState = ZWaveActionArgs::Int(pAction, "newValue", 0);
    if (ZWaveCommand* pCommand = SetSceneControllerIndicator(iIndicator, iState))
        ZWaveActionArgs::Queue(listNodeCommand, this, pCommand);
    ActionJobText() = "scene_ind_" + std::to_string(m_cNodeID);
    return true;
}

void ZWaveController::NewInclusion()
{
    const std::vector<std::string> vectItems = StringUtils::Split(GetVariable(kSceneController, "NumButtons", true), ",");
    const int iButtons = vectItems.empty() ? 0 : ItemNumber(vectItems[0]);
    if (iButtons <= 0 || !m_pZWaveJobHandler)
        return;
    std::string sSceneIDs = m_pZWaveJobHandler->GetVariable(kZWaveNetwork, "SceneIDs", true);
    {
        std::unique_ptr<KolderLock> pLock = LockVariable(__FILE__, __LINE__);
        int iNext = 1;
        for (int iButton = 1; iButton <= iButtons; ++iButton)
        {
            while (iNext <= 255 && m_pZWaveJobHandler->m_acSceneNode[iNext - 1])
                ++iNext;
            if (iNext > 255)
            {
                LoggerWrapper::GetInstance()->Write(2, "ZWaveController::NewInclusion node %d no free scene id for button %d",
                                                    m_cNodeID, iButton);
                break;
            }
            m_pZWaveJobHandler->m_acSceneNode[iNext - 1] = m_cNodeID;
            m_pZWaveJobHandler->m_acSceneButton[iNext - 1] = uint8_t(iButton);
            // The list holds the scene id as its pointer (never 0) and as its extra.
            m_hxcSceneIDs.Assign(reinterpret_cast<void*>(intptr_t(iNext)), iButton, nullptr, false, iNext);
            sSceneIDs += std::to_string(m_cNodeID) + "-" + std::to_string(iButton) + "=" + std::to_string(iNext) + ",";
        }
    }
    m_pZWaveJobHandler->SetVariable(kZWaveNetwork, "SceneIDs", sSceneIDs.c_str());
}

bool ZWaveNode::IsSceneControllerEvent(Event* pEvent)
{
    if (!pEvent || GetVariable_int(kZWaveDevice, "IgnoreDirectScene", 0) != 0 ||
        !m_mapCommandClasses_Supported(COMMAND_CLASS_SCENE_ACTUATOR_CONF))
        return false;
    Device_Basic* pTrigger = pEvent->m_pDevice_Basic;
    ZWaveNode* pController =
        pTrigger && pTrigger->m_pDevice_Hubrix ? pTrigger->m_pDevice_Hubrix->m_pZWaveNode : nullptr;
    if (!pController || pController->m_bNotListening ||
        !pController->m_mapCommandClasses_Supported(COMMAND_CLASS_SCENE_CONTROLLER_CONF))
        return false;
    for (int i = 0; i < pEvent->m_hxc_Event_Entry.m_iCount; ++i)
    {
        auto* pEntry = static_cast<Event_Entry*>(pEvent->m_hxc_Event_Entry.m_pPointers[i]);
        const Device_Variable* pVariable = pEntry ? pEntry->m_pDevice_Variable : nullptr;
        if (pVariable && (pVariable->m_sName == "sl_SceneActivated" || pVariable->m_sName == "sl_SceneDeactivated"))
            return true;
    }
    return false;
}
}  // namespace HX

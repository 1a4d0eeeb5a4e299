// HX::ZWaveJobHandler: the network-wide Z-Wave scene ids of scene-controller buttons, and the button
// LEDs that follow their scenes.
#include <json-c/json.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Engine/VariableHold.h"
#include "Devices/Device_Variable.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/Event.h"
#include "UserData/Event_Entry.h"
#include "UserData/Scene.h"
#include "UserData/UserData.h"
#include "ZWave/Jobs/ZWJob_SendData.h"
#include "ZWave/Link/ZWaveCommand.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/ZWave.h"
#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const int kMakerWithLeds = 29;

// A whole decimal number from iMin to iMax; -1 for anything else.
int Number(const std::string& s, int iMin, int iMax)
{
    if (s.empty() || s.size() > 3)
        return -1;
    for (char c : s)
        if (c < '0' || c > '9')
            return -1;
    const int i = atoi(s.c_str());
    return i >= iMin && i <= iMax ? i : -1;
}

// The scene controller of a trigger's device, or null.
ZWaveController* ControllerOf(Event* pEvent)
{
    Device_Basic* pDevice = pEvent ? pEvent->m_pDevice_Basic : nullptr;
    ZWaveNode* pNode = pDevice && pDevice->m_pDevice_Hubrix ? pDevice->m_pDevice_Hubrix->m_pZWaveNode : nullptr;
    if (!pNode || std::string(pNode->GetClassName()) != "ZWaveController")
        return nullptr;
    return static_cast<ZWaveController*>(pNode);
}
}  // namespace

void ZWaveJobHandler::AddSceneAssignments()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    NetworkHost* pEngine = m_pZWave ? m_pZWave->m_pJobHandler : nullptr;
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    std::unique_ptr<KolderLock> pLockVariable = HX::LockVariable(pEngine, __FILE__, __LINE__);

    for (int i = 0; i < 256; ++i)
        m_acSceneNode[i] = m_acSceneButton[i] = 0;
    m_hxc_SceneIndicators.Free(false);

    // The stored table is input like any other: an entry that is no (node, button, id) of the
    // network is dropped from it.
    const std::string sStored = GetVariable(kZWaveNetwork, "SceneIDs", true);
    std::string sSceneIDs;
    for (const std::string& sEntry : StringUtils::Split(sStored, ",", true))
    {
        const size_t iDash = sEntry.find('-'), iEquals = sEntry.find('=');
        if (iDash == std::string::npos || iEquals == std::string::npos || iEquals < iDash)
        {
            pLog->Write(2, "ZWaveJobHandler::AddSceneAssignments skipping the malformed entry %s", sEntry.c_str());
            continue;
        }
        const int iNode = Number(sEntry.substr(0, iDash), 1, 232);
        const int iButton = Number(sEntry.substr(iDash + 1, iEquals - iDash - 1), 1, 255);
        const int iScene = Number(sEntry.substr(iEquals + 1), 1, 255);
        if (iNode < 0 || iButton < 0 || iScene < 0)
        {
            pLog->Write(2, "ZWaveJobHandler::AddSceneAssignments skipping the invalid entry %s", sEntry.c_str());
            continue;
        }
        m_acSceneNode[iScene - 1] = uint8_t(iNode);
        m_acSceneButton[iScene - 1] = uint8_t(iButton);
        sSceneIDs += sEntry + ",";
        pLog->Write(24, "ZWaveJobHandler::AddSceneAssignments existing zwave_scene_id: %d node: %d button: %d", iScene,
                    iNode, iButton);
    }

    // The controllers' criteria of the last rebuild go; each current one comes back below, in
    // place of the bare scene id its button had from the controller's inclusion.
    for (auto& entry : m_mapZWaveNode_ByID)
    {
        if (!entry.second || std::string(entry.second->GetClassName()) != "ZWaveController")
            continue;
        hxc& hxcIDs = static_cast<ZWaveController*>(entry.second)->m_hxcSceneIDs;
        for (int i = 0; i < hxcIDs.m_iCount; ++i)
            if (ZWaveController::SceneTrigger(hxcIDs.m_pPointers[i]))
                hxcIDs.RemoveSlot(i);
    }

    hxc* pEvents = pUserData ? &pUserData->m_hxc_Event : nullptr;
    pLog->Write(22, "ZWaveJobHandler::AddSceneAssignments %d events", pEvents ? pEvents->m_iCount : 0);
    for (int i = 0; pEvents && i < pEvents->m_iCount; ++i)
    {
        auto* pEvent = static_cast<Event*>(pEvents->m_pPointers[i]);
        ZWaveController* pNode = ControllerOf(pEvent);
        if (!pNode || !pEvent->m_pScene || !pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_ASSOCIATION))
            continue;
        Scene* pScene = pEvent->m_pScene;
        const int iDevice = pEvent->m_pDevice_Basic->m_iDevice_Num;
        pLog->Write(22, "ZWaveJobHandler::AddSceneAssignments controller: %d event: %p has %d", iDevice,
                    static_cast<void*>(pEvent), pEvent->m_hxc_Event_Entry.m_iCount);
        for (int j = 0; j < pEvent->m_hxc_Event_Entry.m_iCount; ++j)
        {
            auto* pEntry = static_cast<Event_Entry*>(pEvent->m_hxc_Event_Entry.m_pPointers[j]);
            if (!pEntry || !pEntry->m_pDevice_Variable || pEntry->m_sValue.empty())
                continue;
            const std::string& sButton = pEntry->m_sValue;
            const std::string& sVariable = pEntry->m_pDevice_Variable->m_sName;
            if (sVariable == "sl_SceneDeactivated")
            {
                pNode->m_sSceneButtons += "Button #" + sButton + "-Off=" + pScene->m_sName + ", ";
                continue;
            }
            if (sVariable != "sl_SceneActivated")
                continue;
            pNode->m_sSceneButtons += "Button #" + sButton + "-On=" + pScene->m_sName + ", ";
            const int iButton = atoi(sButton.c_str());
            int iFound = 0, iFree = 0;
            for (int iScene = 1; iScene <= 255 && !iFound; ++iScene)
            {
                if (m_acSceneNode[iScene - 1] == pNode->m_cNodeID && m_acSceneButton[iScene - 1] == iButton)
                    iFound = iScene;
                else if (!m_acSceneNode[iScene - 1] && !iFree)
                    iFree = iScene;
            }
            m_hxc_SceneIndicators.Assign(pEntry, pScene->m_iScene_Num, nullptr, false, 0);
            json_object* pTimestamp = nullptr;
            const bool bHasTimestamp =
                pEvent->m_pJson && json_object_object_get_ex(pEvent->m_pJson, "Timestamp", &pTimestamp);
            const int iTimestamp = bHasTimestamp ? json_object_get_int(pTimestamp) : -1;
            pLog->Write(24,
                        "ZWaveJobHandler::AddSceneAssignments node %d device %d button %s existing zwave_scene: %d "
                        "next: %d real scene id:%d-%s timestamp:%d scene_timestamp:%d",
                        pNode->m_cNodeID, iDevice, sButton.c_str(), iFound, iFree, pScene->m_iScene_Num,
                        pScene->m_sName.c_str(), iTimestamp, int(pScene->m_tTimestamp));
            // A trigger changed since the controller was last set up: set it up again.
            if (!bHasTimestamp || iTimestamp != int(pScene->m_tTimestamp))
            {
                pNode->m_eConfigured_set(0, "asa");
                pNode->SetVariable(kHaDevice, "LastUpdate", "");
                pNode->SetVariable(kZWaveDevice, "ConfiguredAssoc", "*RECONFIG*");
            }
            int iScene = iFound;
            if (!iScene && iFree && iButton >= 1 && iButton <= 255)
            {
                iScene = iFree;
                sSceneIDs += std::to_string(pNode->m_cNodeID) + "-" + std::to_string(iButton) + "=" +
                             std::to_string(iScene) + ",";
                m_acSceneNode[iScene - 1] = pNode->m_cNodeID;
                m_acSceneButton[iScene - 1] = uint8_t(iButton);
            }
            if (!iScene)
                continue;
            // The controller's list: the scene id by button, with the criterion, so that the
            // controller's configuration programs the scene's actions as well.
            hxc& hxcIDs = pNode->m_hxcSceneIDs;
            int iBare = -1;
            for (int k = 0; k < hxcIDs.m_iCount && iBare < 0; ++k)
                if (hxcIDs.m_pPointers[k] && hxcIDs.m_piKeys[k] == iButton &&
                    !ZWaveController::SceneTrigger(hxcIDs.m_pPointers[k]))
                    iBare = k;
            if (iBare >= 0)
                hxcIDs.UpdateSlot(iBare, pEntry, iButton, nullptr, iScene);
            else
                hxcIDs.Assign(pEntry, iButton, nullptr, true, iScene);
        }
    }

    for (auto& entry : m_mapZWaveNode_ByID)
        if (entry.second && std::string(entry.second->GetClassName()) == "ZWaveController")
            entry.second->SetVariable(kSceneController, "Scenes",
                                      static_cast<ZWaveController*>(entry.second)->m_sSceneButtons.c_str());
    if (sSceneIDs != sStored)
        SetVariable(kZWaveNetwork, "SceneIDs", sSceneIDs.c_str());
}

void ZWaveJobHandler::SceneActiveChanged(int iScene)
{
    NetworkHost* pEngine = m_pZWave ? m_pZWave->m_pJobHandler : nullptr;
    if (!pEngine)
        return;
    bool bActive = false;
    {
        KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
        UserData* pUserData = pEngine->m_pUserData_get();
        auto* pScene = pUserData ? static_cast<Scene*>(pUserData->m_hxc_Scene.GetInt(iScene)) : nullptr;
        if (!pScene)
        {
            LoggerWrapper::GetInstance()->Write(2, "ZWaveJobHandler::SceneActiveChanged scene %d is gone", iScene);
            return;
        }
        bActive = pScene->m_bActive;
    }
    UpdateSceneIndicator(iScene, bActive);
}

void ZWaveJobHandler::UpdateSceneIndicator(Scene* pScene, bool bActive)
{
    if (pScene)
        UpdateSceneIndicator(pScene->m_iScene_Num, bActive);
}

void ZWaveJobHandler::UpdateSceneIndicator(int iScene, bool bActive)
{
    NetworkHost* pEngine = m_pZWave ? m_pZWave->m_pJobHandler : nullptr;
    std::vector<std::pair<ZWaveNode*, ZWaveCommand*>> vectSends;
    std::vector<std::string> vectNames;
    {
        KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
        std::unique_ptr<KolderLock> pLockVariable = HX::LockVariable(pEngine, __FILE__, __LINE__);
        const std::set<void*> setLive = LiveSceneCriteria();
        for (int i = 0; i < m_hxc_SceneIndicators.m_iCount; ++i)
        {
            auto* pEntry = static_cast<Event_Entry*>(m_hxc_SceneIndicators.m_pPointers[i]);
            if (!pEntry || m_hxc_SceneIndicators.m_piKeys[i] != iScene || !setLive.count(pEntry))
                continue;
            ZWaveController* pNode = ControllerOf(pEntry->m_pEvent);
            if (!pNode || pNode->m_iManufacturer != kMakerWithLeds || !pNode->m_bManageLeds)
                continue;
            const int iButton = atoi(pEntry->m_sValue.c_str());
            if (ZWaveCommand* pCommand = pNode->SetSceneControllerIndicator(iButton, bActive ? 1 : 0))
            {
                vectSends.emplace_back(pNode, pCommand);
                vectNames.push_back("sc_ind " + std::to_string(pNode->m_cNodeID) + "." + std::to_string(iButton));
            }
        }
    }
    for (size_t i = 0; i < vectSends.size(); ++i)
        AddJob(new ZWJob_SendData(vectSends[i].first, vectSends[i].second, this, vectNames[i], "",
                                  ZWJob_SendData::sm_NoAck, 0, 0, nullptr));
}

std::set<void*> ZWaveJobHandler::LiveSceneCriteria()
{
    std::set<void*> setLive;
    NetworkHost* pEngine = m_pZWave ? m_pZWave->m_pJobHandler : nullptr;
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    for (int i = 0; pUserData && i < pUserData->m_hxc_Event.m_iCount; ++i)
        if (auto* pEvent = static_cast<Event*>(pUserData->m_hxc_Event.m_pPointers[i]))
            for (int j = 0; j < pEvent->m_hxc_Event_Entry.m_iCount; ++j)
                setLive.insert(pEvent->m_hxc_Event_Entry.m_pPointers[j]);
    return setLive;
}
}  // namespace HX

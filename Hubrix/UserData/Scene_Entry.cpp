#include "UserData/Scene_Entry.h"

#include <stdlib.h>
#include <string.h>

#include "Devices/Device_Basic.h"
#include "Devices/Device_Variable.h"
#include "Devices/ServiceIds.h"
#include "Engine/Device_Hubrix.h"
#include "LoggerWrapper.h"
#include "UserData/Scene.h"

namespace HX
{
Scene_Entry::~Scene_Entry()
{
    for (int i = 0; i < m_hxc_Arguments.m_iCount; ++i)
        free(m_hxc_Arguments.m_pPointers[i]);
    m_hxc_Arguments.Free(false);
    free(m_sServiceId);
    free(m_sAction);
}

std::string Scene_Entry::ToString() const
{
    return std::to_string(m_pScene ? m_pScene->m_iScene_Num : 0) + "," + std::to_string(m_iSlot) + "," +
           std::to_string(m_pDevice_Basic ? m_pDevice_Basic->m_iDevice_Num : 0) + "," + std::to_string(m_iGroup) +
           "," + std::to_string(m_iCommand) + "," + std::to_string(static_cast<long long>(m_tDue));
}

bool Scene_Entry::IsCurrent()
{
    if (!m_pDevice_Basic || !m_pDevice_Basic->m_pDevice_Hubrix || !m_pScene)
        return false;
    return m_pScene->m_tLastRun >= m_pDevice_Basic->m_pDevice_Hubrix->m_tLastAction;
}

void Scene_Entry::RegisterDeviceVariable()
{
    // The variable that shows whether the device is still where the action put it.
    static const struct
    {
        const char* sServiceId;
        const char* sAction;
        const char* sVariable;
    } kWatched[] = {
        {kSwitchPower, "SetTarget", "Status"},
        {kDimming, "SetLoadLevelTarget", "LoadLevelStatus"},
        {kSecuritySensor, "SetArmed", "Armed"},
    };
    if (!m_sServiceId || !m_sAction)
        return;
    for (const auto& w : kWatched)
        if (strcmp(m_sServiceId, w.sServiceId) == 0 && strcmp(m_sAction, w.sAction) == 0)
        {
            RegisterDeviceVariable(w.sServiceId, w.sVariable, nullptr);
            return;
        }
}

void Scene_Entry::RegisterDeviceVariable(const char* sServiceId, const char* sVariable, const char* sValue)
{
    if (!m_pDevice_Basic)
        return;
    Device_Variable* pVariable = m_pDevice_Basic->GetDevice_Variable(sServiceId, sVariable, false);
    if (!pVariable)
    {
        LoggerWrapper::GetInstance()->Write(1, "Scene_Entry::RegisterDeviceVariable can't find %s/%s for device %d",
                                            sServiceId ? sServiceId : "", sVariable ? sVariable : "",
                                            m_pDevice_Basic->m_iDevice_Num);
        return;
    }
    pVariable->m_hxc_Hooks.Assign(this, VVTYPE_SCENE_STATE, nullptr, false, 0);
    if (sValue)
        m_sWatchedValue = sValue;
    else if (m_hxc_Arguments.m_iCount > 0)
        m_sWatchedValue = static_cast<const char*>(m_hxc_Arguments.m_pPointers[0]);
    else
        m_sWatchedValue = nullptr;
    // The parse that calls this holds "Variable".
    const char* sCurrent = pVariable->m_szValue_get();
    m_bCurrent = m_sWatchedValue && sCurrent && strcmp(m_sWatchedValue, sCurrent) == 0;
}

void Scene_Entry::RegisteredVariableChanged(Device_Variable* pVariable, const char* sNewValue)
{
    const bool bCurrent = m_sWatchedValue && sNewValue && strcmp(m_sWatchedValue, sNewValue) == 0;
    if (bCurrent == m_bCurrent)
        return;
    m_bCurrent = bCurrent;
    if (m_pScene)
        m_pScene->UpdateIsActive(this);
}
}  // namespace HX

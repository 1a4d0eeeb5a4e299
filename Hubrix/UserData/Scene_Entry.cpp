#include "UserData/Scene_Entry.h"

#include <stdlib.h>

#include "Devices/Device_Basic.h"
#include "NotBuilt.h"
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
    HX_NOT_BUILT("Scene_Entry::IsCurrent");
    return false;
}

void Scene_Entry::RegisterDeviceVariable()
{
    HX_NOT_BUILT("Scene_Entry::RegisterDeviceVariable");
}

void Scene_Entry::RegisterDeviceVariable(const char* sServiceId, const char* sVariable, const char* sValue)
{
    HX_NOT_BUILT("Scene_Entry::RegisterDeviceVariable variable");
}

void Scene_Entry::RegisteredVariableChanged(Device_Variable* pVariable, const char* sNewValue)
{
    HX_NOT_BUILT("Scene_Entry::RegisteredVariableChanged");
}
}  // namespace HX

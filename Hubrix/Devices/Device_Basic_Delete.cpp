// Deleting a device: its subtree first, then its nodes in the user data and the short data.
#include <json-c/json.h>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/JobHandler_Hubrix.h"
#include "Engine/Network.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"

namespace HX
{
namespace
{
// Takes pNode out of pArray by identity; the later elements move up one place.
void RemoveFromArray(json_object* pArray, json_object* pNode)
{
    if (!pArray || !pNode || !json_object_is_type(pArray, json_type_array))
        return;
    for (size_t i = 0; i < json_object_array_length(pArray); ++i)
    {
        if (json_object_array_get_idx(pArray, i) == pNode)
        {
            json_object_array_del_idx(pArray, i, 1);
            return;
        }
    }
}
}  // namespace

bool Device_Basic::Delete(bool bPurge)
{
    LoggerWrapper::GetInstance()->Write(35, "Device_Basic::Delete %d purge:%d", m_iDevice_Num, int(bPurge));
    if (bPurge && m_pDevice_Hubrix)
    {
        bool bResult = false;
        if (RemoveThroughNetwork(bResult))
            return bResult;
    }
    PurgeChildDevices();

    UserData* pUserData = m_pJobHandler_Hubrix ? m_pJobHandler_Hubrix->m_pUserData : nullptr;
    if (!m_sIP.empty() && pUserData)
        pUserData->DeleteIpRequest(m_sIP.c_str(), nullptr);
    if (!m_pJobHandler_Hubrix)
    {
        m_bDeleted = true;
        return true;
    }
    {
        // The central handler's job mutex comes before "Variable", as everywhere both are held.
        KolderLock lockJobs(&m_pJobHandler_Hubrix->m_ThreadMutex, __FILE__, __LINE__);
        KolderLock lockVariable(&m_pJobHandler_Hubrix->m_mutexVariable, __FILE__, __LINE__);
        m_bDeleted = true;
        if (pUserData)
        {
            RemoveFromArray(pUserData->m_pJson_Devices, m_pJson_UserData);
            json_object* pShortDevices = nullptr;
            if (pUserData->m_pJson_Short && json_object_object_get_ex(pUserData->m_pJson_Short, "devices", &pShortDevices))
                RemoveFromArray(pShortDevices, m_pJson_ShortData);
        }
        HoldJson(m_pJson_UserData, nullptr);
        HoldJson(m_pJson_States, nullptr);
        HoldJson(m_pJson_ControlURLs, nullptr);
        HoldJson(m_pJson_ShortData, nullptr);
    }
    if (pUserData)
    {
        pUserData->DataIsDirty("delete_device", true);
        pUserData->CommitToDatabase(false, false);
    }
    return true;
}

void Device_Basic::PurgeChildDevices()
{
    for (int i = 0; i < m_hxc_Device_Basic_children.m_iCount; ++i)
    {
        if (Device_Basic* pChild = static_cast<Device_Basic*>(m_hxc_Device_Basic_children.m_pPointers[i]))
            pChild->Delete(false);
    }
}

bool Device_Basic::RemoveThroughNetwork(bool& bResult)
{
    bResult = false;
    if (!m_pJobHandler_Hubrix || !m_pDevice_Hubrix)
        return false;
    // Zigbee, Bluetooth and Z-Wave remove the device themselves once the node has left; Insteon's
    // modem only drops its link, and the device goes here whether it agreed or not.
    for (Network* pNetwork : m_pJobHandler_Hubrix->Networks())
    {
        if (pNetwork->RemoveDevice(this, bResult))
            return true;
    }
    return false;
}
}  // namespace HX

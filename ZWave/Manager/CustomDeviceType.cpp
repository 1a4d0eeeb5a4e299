#include "ZWave/Manager/CustomDeviceType.h"

#include <memory>
#include <vector>

#include "Devices/Device_Basic.h"
#include "Devices/ServiceIds.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "UserData/UserData.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"

namespace HX
{
void CustomDeviceType::SetupNewDevice(ZWaveJobHandler* pZWaveJobHandler, Device_Hubrix* pDevice_Hubrix,
                                      ZWaveNode* pZWaveNode)
{
    Device_Basic* pDevice = pDevice_Hubrix ? pDevice_Hubrix->m_pDevice_Basic : nullptr;
    if (!pDevice)
        return;
    NetworkHost* pEngine = NetworkHost::Of(pDevice->m_pJobHandler_Hubrix);
    UserData* pUserData = pEngine ? pEngine->m_pUserData_get() : nullptr;
    pDevice->m_iPnpID_set(m_iPK_KitDevice, true);
    if (!m_sManufacturer.empty() && m_sManufacturer != pDevice->m_sManufacturer)
        pDevice->m_sManufacturer_set(m_sManufacturer, true);
    if (!m_sModel.empty() && m_sModel != pDevice->m_sModel)
        pDevice->m_sModel_set(m_sModel, true);
    if (!m_sName.empty())
        pDevice->m_sDescription_set(m_sName, true);
    if (m_bInvisible != pDevice->m_bInvisible)
    {
        pDevice->m_bInvisible = m_bInvisible;
        if (pUserData)
            pUserData->SetDeviceAttributeInDB(pDevice, "invisible", m_bInvisible ? "1" : "0");
    }
    if (m_iCategory && m_iCategory != pDevice->m_iCategory_Num)
        pDevice->m_iCategory_Num_set(m_iCategory, true);
    if (m_iSubCategory && m_iSubCategory != pDevice->m_iSubCategory_Num)
        pDevice->m_iSubCategory_Num_set(m_iSubCategory, true);
    if (m_iPlugin && m_iPlugin != pDevice->m_iPlugin_Num)
        pDevice->m_iPlugin_Num_set(m_iPlugin, true);
    if (!m_sDeviceFile.empty() && m_sDeviceFile != pDevice->m_sUpnpDevFilename)
        pDevice->m_sUpnpDevFilename_set(m_sDeviceFile, true);
    if (!m_sJsonFile.empty() && m_sJsonFile[0] != '\0' && m_sJsonFile != pDevice->m_sDevJsonFilename)
        pDevice->m_sDevJsonFilename_set(m_sJsonFile, true);
    if (!m_sVariables.empty())
        pDevice->SetVariables(m_sVariables.c_str(), false, true);

    const char* sChildren = pDevice->GetVariable(kHaDevice, "Children", false);
    if (!sChildren || !pZWaveJobHandler || !pZWaveNode)
        return;
    const std::string sChildList = sChildren;
    LoggerWrapper::GetInstance()->Write(24, "CustomDeviceType::SetupNewDevice %d has children %s",
                                        pDevice->m_iDevice_Num, sChildList.c_str());
    for (const std::string& sId : StringUtils::Split(sChildList, ",", true))
    {
        const int iKit = int(StringUtils::BoundedInt(sId.c_str()));
        auto* pChildType =
            iKit ? static_cast<CustomDeviceType*>(pZWaveJobHandler->m_hxc_CustomDeviceType.GetInt(iKit)) : nullptr;
        if (!pChildType || pChildType->m_sChild.empty())
            continue;
        if (!pUserData)
            return;
        Device_Basic* pChild = pUserData->CreateDevice(
            nullptr, pChildType->m_sChild.c_str(), pChildType->m_sName.c_str(), pChildType->m_sDeviceFile.c_str(),
            nullptr, nullptr, nullptr, nullptr, pDevice->m_iDevice_Num, 0, pChildType->m_iPlugin, nullptr,
            pChildType->m_iPK_KitDevice);
        if (!pChild)
            continue;
        if (!pChild->m_bEmbedded)
        {
            pChild->m_bEmbedded = true;
            pUserData->SetDeviceAttributeInDB(pChild, "embedded", "1");
        }
        Device_Hubrix* pChildHubrix = pEngine->StartRuntimeDevice(pChild);
        ZWaveNode* pChildNode =
            ZWaveNode::GetZWaveNode(pZWaveJobHandler, nullptr, pZWaveNode->m_cNodeID, 0, 0, 0, 0, 0, 0, nullptr);
        pChildNode->m_pDevice_Hubrix = pChildHubrix;
        auto itOld = pZWaveNode->m_mapChildren.find(pChildType->m_sChild);
        if (itOld != pZWaveNode->m_mapChildren.end() && itOld->second && itOld->second != pChildNode)
            delete itOld->second;
        pZWaveNode->m_mapChildren[pChildType->m_sChild] = pChildNode;
        LoggerWrapper::GetInstance()->Write(999, "RAVAZA SetupNewDevice adding %s %p", pChildType->m_sChild.c_str(),
                                            static_cast<void*>(pChildNode));
        pChildType->SetupNewDevice(pZWaveJobHandler, pChildHubrix, pChildNode);
    }
}
}  // namespace HX

#include "ZWave/ZWaveJobHandler.h"

#include <memory>

#include "Engine/JobHandler_Hubrix.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "NotBuilt.h"
#include "StringUtils.h"
#include "ZWave/CustomDeviceType.h"
#include "ZWave/ZWave.h"

namespace HX
{
std::string g_sPinEncryption;

void ZWaveJobHandler::SetupSecurity()
{
    HX_NOT_BUILT("ZWaveJobHandler::SetupSecurity");
}

bool ZWaveJobHandler::PutByte(int iAddress, uint8_t cValue)
{
    HX_NOT_BUILT("ZWaveJobHandler::PutByte");
    return false;
}

bool ZWaveJobHandler::ChangeHouseID(uint32_t iHomeID)
{
    HX_NOT_BUILT("ZWaveJobHandler::ChangeHouseID");
    return false;
}

bool ZWaveJobHandler::Convert502sp3_to_452()
{
    HX_NOT_BUILT("ZWaveJobHandler::Convert502sp3_to_452");
    return false;
}

ZWaveNode* ZWaveJobHandler::m_mapZWaveNode_ByID_Find(uint8_t cNodeID)
{
    // Nodes come and go with the device model, which "Variable" guards.
    std::unique_ptr<KolderLock> pLock;
    if (m_pZWave && m_pZWave->m_pJobHandler)
        pLock.reset(new KolderLock(&m_pZWave->m_pJobHandler->m_mutexVariable, __FILE__, __LINE__));
    auto it = m_mapZWaveNode_ByID.find(cNodeID);
    return it == m_mapZWaveNode_ByID.end() ? nullptr : it->second;
}

void ZWaveJobHandler::AddNode(ZWaveNode* pNode, int iDevice)
{
    HX_NOT_BUILT("ZWaveJobHandler::AddNode");
}

bool ZWaveJobHandler::UpdateNodes(std::list<ZWaveFrame*>* pListNodeProtocolInfo)
{
    HX_NOT_BUILT("ZWaveJobHandler::UpdateNodes");
    return false;
}

int ZWaveJobHandler::AddTestNodes(int iFirstNodeID, ZWaveNode* pZWaveNode_Controller)
{
    HX_NOT_BUILT("ZWaveJobHandler::AddTestNodes");
    return 0;
}

CustomDeviceType* ZWaveJobHandler::FindCustomDeviceType(uint8_t cNodeID, int iManufacturer, int iProductType,
                                                        int iProduct, uint8_t cBasic, uint8_t cGeneric,
                                                        uint8_t cSpecific, const std::string& sChild)
{
    // The later entry of the table wins, so that an added entry can refine an older one.
    for (int i = m_hxc_CustomDeviceType.m_iCount - 1; i >= 0; --i)
    {
        auto* pType = static_cast<CustomDeviceType*>(m_hxc_CustomDeviceType.m_pPointers[i]);
        if (!pType)
            continue;
        if (pType->m_iMfrId != 0 && pType->m_iMfrId != iManufacturer)
            continue;
        if (!pType->m_sProductID.empty() && !StringUtils::IsValueContained(iProduct, pType->m_sProductID, 'd'))
            continue;
        if (!pType->m_sProductType.empty() &&
            !StringUtils::IsValueContained(iProductType, pType->m_sProductType, 'd'))
            continue;
        if ((pType->m_cBasicType && pType->m_cBasicType != cBasic) ||
            (pType->m_cGenericType && pType->m_cGenericType != cGeneric) ||
            (pType->m_cSpecificType && pType->m_cSpecificType != cSpecific) || pType->m_sChild != sChild)
            continue;
        LoggerWrapper::GetInstance()->Write(
            9, "ZWaveJobHandler::FindCustomDeviceType node %d/%s has custom %d file %s/%s class %s desc %s clone %d",
            cNodeID, sChild.c_str(), pType->m_iPK_KitDevice, pType->m_sDeviceFile.c_str(), pType->m_sJsonFile.c_str(),
            pType->m_sZWaveClass.c_str(), pType->m_sName.c_str(), pType->m_iFK_KitDevice_Clone);
        if (pType->m_iFK_KitDevice_Clone)
            return static_cast<CustomDeviceType*>(m_hxc_CustomDeviceType.GetInt(pType->m_iFK_KitDevice_Clone));
        return pType;
    }
    LoggerWrapper::GetInstance()->Write(9, "ZWaveJobHandler::FindCustomDeviceType node %d had none", cNodeID);
    return nullptr;
}

void ZWaveJobHandler::ParseCustomDeviceType()
{
    HX_NOT_BUILT("ZWaveJobHandler::ParseCustomDeviceType");
}

void ZWaveJobHandler::CheckReportChildDevices()
{
    HX_NOT_BUILT("ZWaveJobHandler::CheckReportChildDevices");
}

bool ZWaveJobHandler::VersionFixup()
{
    HX_NOT_BUILT("ZWaveJobHandler::VersionFixup");
    return false;
}

void ZWaveJobHandler::ServicePollLoop()
{
    HX_NOT_BUILT("ZWaveJobHandler::ServicePollLoop");
}

void ZWaveJobHandler::HandleActionRequest_SetPolling(UPnPActionWrapper* pAction)
{
    HX_NOT_BUILT("ZWaveJobHandler::HandleActionRequest_SetPolling");
}

void ZWaveJobHandler::SetDeviceStatus()
{
    HX_NOT_BUILT("ZWaveJobHandler::SetDeviceStatus");
}

void ZWaveJobHandler::ReConfigureNodes()
{
    HX_NOT_BUILT("ZWaveJobHandler::ReConfigureNodes");
}

void ZWaveJobHandler::CheckDoubleConfigure()
{
    HX_NOT_BUILT("ZWaveJobHandler::CheckDoubleConfigure");
}

void ZWaveJobHandler::CheckBatteryDevices()
{
    HX_NOT_BUILT("ZWaveJobHandler::CheckBatteryDevices");
}

void ZWaveJobHandler::NetworkUpdate()
{
    HX_NOT_BUILT("ZWaveJobHandler::NetworkUpdate");
}

void ZWaveJobHandler::UpdateDeviceTimes()
{
    HX_NOT_BUILT("ZWaveJobHandler::UpdateDeviceTimes");
}

void ZWaveJobHandler::StressTest(StressTestInfo* pStressTestInfo)
{
    HX_NOT_BUILT("ZWaveJobHandler::StressTest");
}

void ZWaveJobHandler::AddSceneAssignments()
{
    HX_NOT_BUILT("ZWaveJobHandler::AddSceneAssignments");
}

void ZWaveJobHandler::UpdateSceneIndicator(Scene* pScene, bool bActive)
{
    HX_NOT_BUILT("ZWaveJobHandler::UpdateSceneIndicator");
}

void ZWaveJobHandler::SerializeRouteData()
{
    HX_NOT_BUILT("ZWaveJobHandler::SerializeRouteData");
}

void ZWaveJobHandler::LoadRouteData()
{
    HX_NOT_BUILT("ZWaveJobHandler::LoadRouteData");
}

void ZWaveJobHandler::RecalculateAllRoutes()
{
    HX_NOT_BUILT("ZWaveJobHandler::RecalculateAllRoutes");
}

bool ZWaveJobHandler::ProfileRoute(uint8_t* pRoute, ZWaveNode* pNode, int iAttempts, int& iTotal, int& iMax,
                                   int& iSuccesses, int& iAttemptsMade, int& iFailedTime, int& iScore)
{
    HX_NOT_BUILT("ZWaveJobHandler::ProfileRoute");
    return false;
}

}  // namespace HX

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

ZWaveJobHandler::ZWaveJobHandler(ZWave* pZWave)
    : nsJobHandler::JobHandler(pZWave ? pZWave->m_pJobHandler : nullptr),
      m_pZWave(pZWave),
      m_hxc_TmpServices(pZWave && pZWave->m_pJobHandler ? &pZWave->m_pJobHandler->m_mutexVariable : nullptr, false, 5),
      m_hxc_SceneIndicators(nullptr, false, 5),
      m_hxc_CustomDeviceType(nullptr, false, 5)
{
    HX_NOT_BUILT("ZWaveJobHandler::ZWaveJobHandler");
}

ZWaveJobHandler::~ZWaveJobHandler()
{
    HX_NOT_BUILT("ZWaveJobHandler::~ZWaveJobHandler");
}

void ZWaveJobHandler::Run()
{
    HX_NOT_BUILT("ZWaveJobHandler::Run");
}

void ZWaveJobHandler::m_bQuit_set(bool bQuit, const char* sReason)
{
    HX_NOT_BUILT("ZWaveJobHandler::m_bQuit_set");
}

bool ZWaveJobHandler::AddJob(nsJobHandler::Job* pJob, bool bFirst, bool bForceEvenIfQuiting)
{
    HX_NOT_BUILT("ZWaveJobHandler::AddJob");
    return false;
}

void ZWaveJobHandler::QuitAfterThisJob(bool bQuit, bool bCritical, const char* sReason)
{
    HX_NOT_BUILT("ZWaveJobHandler::QuitAfterThisJob");
}

void ZWaveJobHandler::AlarmCallback(int iType, void* pData)
{
    HX_NOT_BUILT("ZWaveJobHandler::AlarmCallback");
}

AlarmManager* ZWaveJobHandler::m_pAlarmManager_get()
{
    HX_NOT_BUILT("ZWaveJobHandler::m_pAlarmManager_get");
    return nullptr;
}

void ZWaveJobHandler::m_eZWaveStatus_set(ZWaveStatus eZWaveStatus)
{
    HX_NOT_BUILT("ZWaveJobHandler::m_eZWaveStatus_set");
}

std::string ZWaveJobHandler::m_eZWaveStatus_string()
{
    HX_NOT_BUILT("ZWaveJobHandler::m_eZWaveStatus_string");
    return std::string();
}

const char* ZWaveJobHandler::GetVariable(const char* sServiceID, const char* sVariable, bool bEmptyIfMissing)
{
    HX_NOT_BUILT("ZWaveJobHandler::GetVariable");
    return nullptr;
}

int ZWaveJobHandler::GetVariable_int(const char* sServiceID, const char* sVariable, int iDefault)
{
    HX_NOT_BUILT("ZWaveJobHandler::GetVariable_int");
    return 0;
}

void ZWaveJobHandler::SetVariable(const char* sServiceID, const char* sVariable, const char* sValue)
{
    HX_NOT_BUILT("ZWaveJobHandler::SetVariable");
}

const char* ZWaveJobHandler::GetVariable_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable,
                                             bool bEmptyIfMissing)
{
    HX_NOT_BUILT("ZWaveJobHandler::GetVariable_tmp");
    return nullptr;
}

int ZWaveJobHandler::GetVariable_int_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable, int iDefault)
{
    HX_NOT_BUILT("ZWaveJobHandler::GetVariable_int_tmp");
    return 0;
}

double ZWaveJobHandler::GetVariable_double_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable,
                                               double dDefault)
{
    HX_NOT_BUILT("ZWaveJobHandler::GetVariable_double_tmp");
    return 0;
}

void ZWaveJobHandler::SetVariable_tmp(ZWaveNode* pNode, const char* sServiceID, const char* sVariable,
                                      const char* sValue)
{
    HX_NOT_BUILT("ZWaveJobHandler::SetVariable_tmp");
}

int ZWaveJobHandler::SetBlinking(char cState, char cTemporaryState)
{
    HX_NOT_BUILT("ZWaveJobHandler::SetBlinking");
    return 0;
}

void ZWaveJobHandler::ClearComPort()
{
    HX_NOT_BUILT("ZWaveJobHandler::ClearComPort");
}

bool ZWaveJobHandler::ConnectionIsValid(ZWaveSerial* pZWaveSerial)
{
    HX_NOT_BUILT("ZWaveJobHandler::ConnectionIsValid");
    return false;
}

std::string ZWaveJobHandler::FindAlternatePorts()
{
    HX_NOT_BUILT("ZWaveJobHandler::FindAlternatePorts");
    return std::string();
}

void ZWaveJobHandler::DisconnectSerial()
{
    HX_NOT_BUILT("ZWaveJobHandler::DisconnectSerial");
}

bool ZWaveJobHandler::SendSoftReset()
{
    HX_NOT_BUILT("ZWaveJobHandler::SendSoftReset");
    return false;
}

ZWaveFrame* ZWaveJobHandler::SendDataAbort()
{
    HX_NOT_BUILT("ZWaveJobHandler::SendDataAbort");
    return nullptr;
}

void ZWaveJobHandler::SendFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWaveJobHandler::SendFrame");
}

void ZWaveJobHandler::ReceivedACK()
{
    HX_NOT_BUILT("ZWaveJobHandler::ReceivedACK");
}

void ZWaveJobHandler::ReceivedNAK()
{
    HX_NOT_BUILT("ZWaveJobHandler::ReceivedNAK");
}

void ZWaveJobHandler::ReceivedCAN()
{
    HX_NOT_BUILT("ZWaveJobHandler::ReceivedCAN");
}

void ZWaveJobHandler::FailedToReceiveFrame()
{
    HX_NOT_BUILT("ZWaveJobHandler::FailedToReceiveFrame");
}

int ZWaveJobHandler::CheckKR740Issue()
{
    HX_NOT_BUILT("ZWaveJobHandler::CheckKR740Issue");
    return 1;  // no fault known: sends go ahead
}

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

void ZWaveJobHandler::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWaveJobHandler::ReceivedFrame");
}

void ZWaveJobHandler::DoReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWaveJobHandler::DoReceivedFrame");
}

void ZWaveJobHandler::PurgeSendData(ZWaveCommand* pZWaveCommand, ZWaveNode* pNode, ZWJob_SendData* pZWJob_SendData)
{
    HX_NOT_BUILT("ZWaveJobHandler::PurgeSendData");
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

void ZWaveJobHandler::m_mapZWaveNode_Clear()
{
    HX_NOT_BUILT("ZWaveJobHandler::m_mapZWaveNode_Clear");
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

Device_Hubrix* ZWaveJobHandler::GetDeviceForNode(Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID)
{
    HX_NOT_BUILT("ZWaveJobHandler::GetDeviceForNode");
    return nullptr;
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

void ZWaveJobHandler::ReportChildDevices_Delayed()
{
    HX_NOT_BUILT("ZWaveJobHandler::ReportChildDevices_Delayed");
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

#include "ZWave/ZWaveNode.h"

#include "NotBuilt.h"

namespace HX
{
ZWaveDoorlock::ZWaveDoorlock(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile,
                             Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability, uint8_t cSecurity,
                             uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric, uint8_t cSpecific,
                             CustomDeviceType* pCustomDeviceType, ZWaveNode* pZWaveNode_Parent)
    : ZWaveNode(pZWaveJobHandler, sDeviceFile, pDevice_Hubrix, cNodeID, cCapability, cSecurity, cReserved, cBasic,
                cGeneric, cSpecific, pCustomDeviceType, pZWaveNode_Parent)
{
    HX_NOT_BUILT("ZWaveDoorlock::ZWaveDoorlock");
}

ZWaveDoorlock::~ZWaveDoorlock()
{
    HX_NOT_BUILT("ZWaveDoorlock::~ZWaveDoorlock");
}

ZWaveController::ZWaveController(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile,
                                 Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability,
                                 uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric,
                                 uint8_t cSpecific, CustomDeviceType* pCustomDeviceType, ZWaveNode* pZWaveNode_Parent)
    : ZWaveNode(pZWaveJobHandler, sDeviceFile, pDevice_Hubrix, cNodeID, cCapability, cSecurity, cReserved, cBasic,
                cGeneric, cSpecific, pCustomDeviceType, pZWaveNode_Parent),
      m_hxcSceneIDs(VariableMutex(pZWaveJobHandler, m_pDevice_Hubrix), false, 5)
{
    m_bManageLeds = GetVariable_int("urn:domovia-com:serviceId:SceneController1", "ManageLeds", 0) == 1;
}

ZWaveController::~ZWaveController()
{
    m_hxcSceneIDs.Free(false);
}

ZWaveAvControlPoint::ZWaveAvControlPoint(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile,
                                         Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability,
                                         uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric,
                                         uint8_t cSpecific, CustomDeviceType* pCustomDeviceType,
                                         ZWaveNode* pZWaveNode_Parent)
    : ZWaveNode(pZWaveJobHandler, sDeviceFile, pDevice_Hubrix, cNodeID, cCapability, cSecurity, cReserved, cBasic,
                cGeneric, cSpecific, pCustomDeviceType, pZWaveNode_Parent)
{
    HX_NOT_BUILT("ZWaveAvControlPoint::ZWaveAvControlPoint");
}

ZWaveAvControlPoint::~ZWaveAvControlPoint()
{
    HX_NOT_BUILT("ZWaveAvControlPoint::~ZWaveAvControlPoint");
}

bool ZWaveDoorlock::JobCallBack(ZWJob_Base* pZWJob_Base, bool bSuccess, ZWaveNode_JobCallBack* pZWaveNode_JobCallBack)
{
    HX_NOT_BUILT("ZWaveDoorlock::JobCallBack");
    return false;
}

void ZWaveDoorlock::ProcessLockCodeSchedules()
{
    HX_NOT_BUILT("ZWaveDoorlock::ProcessLockCodeSchedules");
}

int ZWaveDoorlock::config_SetSpecialAssoc(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                          std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    HX_NOT_BUILT("ZWaveDoorlock::config_SetSpecialAssoc");
    return 0;
}

bool ZWaveAvControlPoint::ReceivedMessage(UPnPActionWrapper* pAction, NodeCommandList& listNodeCommand,
                                          std::string& sJobName, Event* pEvent, Scene_Entry* pScene_Entry)
{
    HX_NOT_BUILT("ZWaveAvControlPoint::ReceivedMessage");
    return false;
}

int ZWaveAvControlPoint::config_SetSpecialConfig(ZWJob_ConfigureNode* pZWJob_ConfigureNode,
                                                 std::list<nsJobHandler::Job*>& listJobs, int& iStep, bool bFailed)
{
    HX_NOT_BUILT("ZWaveAvControlPoint::config_SetSpecialConfig");
    return 0;
}

ZWaveMultiEmbedded::~ZWaveMultiEmbedded()
{
    DeleteChildren();
}

bool ZWaveMultiEmbedded::HandlePollUpdate(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled)
{
    return ZWaveNode::HandlePollUpdate(pCommand, pbHandled);
}

void ZWaveNode::UpdateUserCodes(const char* sPinCodes)
{
    HX_NOT_BUILT("ZWaveNode::UpdateUserCodes");
}
}  // namespace HX

#include "ZWave/Node/ZWaveNode.h"
#include "Devices/ServiceIds.h"

namespace HX
{

ZWaveController::ZWaveController(ZWaveJobHandler* pZWaveJobHandler, const char* sDeviceFile,
                                 Device_Hubrix* pDevice_Hubrix, uint8_t cNodeID, uint8_t cCapability,
                                 uint8_t cSecurity, uint8_t cReserved, uint8_t cBasic, uint8_t cGeneric,
                                 uint8_t cSpecific, CustomDeviceType* pCustomDeviceType, ZWaveNode* pZWaveNode_Parent)
    : ZWaveNode(pZWaveJobHandler, sDeviceFile, pDevice_Hubrix, cNodeID, cCapability, cSecurity, cReserved, cBasic,
                cGeneric, cSpecific, pCustomDeviceType, pZWaveNode_Parent),
      m_hxcSceneIDs(VariableMutex(pZWaveJobHandler, m_pDevice_Hubrix), false, 5)
{
    m_bManageLeds = GetVariable_int(kSceneController, "ManageLeds", 0) == 1;
}

ZWaveController::~ZWaveController()
{
    m_hxcSceneIDs.Free(false);
}

ZWaveMultiEmbedded::~ZWaveMultiEmbedded()
{
    DeleteChildren();
}

bool ZWaveMultiEmbedded::HandlePollUpdate(ZW_ApplicationCommandHandler* pCommand, bool* pbHandled)
{
    return ZWaveNode::HandlePollUpdate(pCommand, pbHandled);
}

}  // namespace HX

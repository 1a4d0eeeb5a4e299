// HX::ZWave answering the engine: what its job lookups, counts, bulk actions and fix-ups read of the
// manager and the nodes, so that the engine never includes their headers.
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/ZWave.h"
#include "ZWave/ZWaveNumbers.h"

namespace HX
{
namespace
{
// The device's Z-Wave node; null for a device of no Z-Wave node.
ZWaveNode* NodeOf(const Device_Basic* pDevice)
{
    return pDevice && pDevice->m_pDevice_Hubrix ? pDevice->m_pDevice_Hubrix->m_pZWaveNode : nullptr;
}
}  // namespace

nsJobHandler::JobHandler* ZWave::Jobs() const
{
    return m_pZWaveJobHandler;
}

bool ZWave::IsSensorSubNode(const Device_Basic* pDevice)
{
    const ZWaveNode* pNode = NodeOf(pDevice);
    return pNode && pNode->m_cSensorType;
}

bool ZWave::NodeNotListening(const Device_Basic* pDevice)
{
    const ZWaveNode* pNode = NodeOf(pDevice);
    return pNode && pNode->m_bNotListening;
}

bool ZWave::SharedSwitchNode(const Device_Basic* pDevice, int& iNodeID, SharedSwitch& eSwitch)
{
    ZWaveNode* pNode = NodeOf(pDevice);
    // A command sent with S0 is encapsulated for one node and cannot carry the others' ids.
    if (!pNode || pNode->m_bIsSecure)
        return false;
    LoggerWrapper::GetInstance()->Write(999, "RAVAZA-AC not sec zwazve dev %d node %p %d sec %d",
                                        pDevice->m_iDevice_Num, static_cast<void*>(pNode), int(pNode->m_cNodeID), 0);
    iNodeID = int(pNode->m_cNodeID);
    if (pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_SWITCH_BINARY))
        eSwitch = SharedSwitch::Binary;
    else if (pNode->m_mapCommandClasses_Supported(COMMAND_CLASS_SWITCH_MULTILEVEL))
        eSwitch = SharedSwitch::Multilevel;
    else
        eSwitch = SharedSwitch::None;
    return true;
}

int ZWave::NodeCountAndIdentity(uint8_t cNodeID, NodeIdentity& identity)
{
    identity = NodeIdentity();
    int iCount = 0;
    ZWaveNode* pNode = nullptr;
    if (m_pZWaveJobHandler)
    {
        KolderLock lock(m_pJobHandler->m_mutexVariable_get(), __FILE__, __LINE__);
        iCount = int(m_pZWaveJobHandler->m_mapZWaveNode_ByID.size());
        pNode = m_pZWaveJobHandler->m_mapZWaveNode_ByID_Find(cNodeID);
    }
    if (!pNode)
        return iCount;
    identity.bKnown = true;
    identity.pDevice = pNode->m_pDevice_Hubrix ? pNode->m_pDevice_Hubrix->m_pDevice_Basic : nullptr;
    identity.iBasic = pNode->m_cBasic;
    identity.iManufacturer = pNode->m_iManufacturer_get();
    identity.iProductType = pNode->m_iProductType_get();
    identity.iProduct = pNode->m_iProduct_get();
    return iCount;
}
}  // namespace HX

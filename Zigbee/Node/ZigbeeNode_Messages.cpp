// HX::ZigbeeNode's frame handling: the dispatch of every frame from the node (ZDO answers, the
// cluster objects, the general Write Attributes and Configure Reporting answers), the IAS zone
// enrol request, and the end-of-job actions that commands carry.
//
// Frames are hostile input: every field read here lies inside the frame's payload (the ZDO
// decoder and the ZCL parser check the lengths; the record walks below stop at the last whole
// record).
#include <string.h>

#include <string>

#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/VariableHold.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Jobs/ZBJob_PollNode.h"
#include "Zigbee/Jobs/ZBJob_SendCommand.h"
#include "Zigbee/Zigbee.h"
#include "Zigbee/Clusters/ZigbeeCluster.h"
#include "Zigbee/Messages/ZigbeeCommand.h"
#include "Zigbee/Clusters/ZigbeeDataType.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeJobHandler.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Node/ZigbeeNode_JobCallBack.h"
#include "Zigbee/Messages/ZigbeeZDOHandler.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{

uint16_t ZbMessageU16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
}  // namespace

bool ZigbeeNode::HandleMessage(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand, uint16_t* pCluster,
                               std::map<uint16_t, bool>* pAttributes)
{
    if (!pFrame || pFrame->m_iShortAddr != m_iShortAddr)
        return false;
    const int iNum = m_iDeviceNum_get();
    if (pCluster)
        *pCluster = pFrame->m_iClusterId;
    m_bLastContactFailed_set(false, "command arrive", false);
    if (m_bBatteryPowered)
        WakeUp();
    // The hold-off after the node's own command keeps stale reports from undoing a new state; an
    // answer to a waiting command is what that command waits for and always goes through.
    if (!pCommand && KolderClock::Now() < m_tIgnoreMessagesUntil)
    {
        Log()->Write(2, "ZigbeeNode::HandleMessage 0x%04x (%d) Ignoring message node: 0x%04x", m_iShortAddr, iNum,
                     pFrame->m_iShortAddr);
        return false;
    }
    if (pFrame->m_iProfileId == ZB_PROFILE_ZDO)
    {
        switch (pFrame->m_iClusterId)
        {
        case ZDO_DEVICE_ANNOUNCE: return HandleMessage_ZDO_DeviceAnnounce(pFrame);
        case ZDO_IEEE_ADDRESS_RESPONSE: return HandleMessage_ZDO_IEEEAddressResponse(pFrame);
        case ZDO_NODE_DESCRIPTOR_RESPONSE: return HandleMessage_ZDO_NodeDescriptorResponse(pFrame);
        case ZDO_POWER_DESCRIPTOR_RESPONSE: return HandleMessage_ZDO_PowerDescriptorResponse(pFrame);
        case ZDO_SIMPLE_DESCRIPTOR_RESPONSE: return HandleMessage_ZDO_SimpleDescriptorResponse(pFrame);
        case ZDO_ACTIVE_ENDPOINTS_RESPONSE: return HandleMessage_ZDO_ActiveEndpointsResponse(pFrame);
        case ZDO_BIND_RESPONSE: return HandleMessage_ZDO_BindResponse(pFrame, pCommand);
        case ZDO_MGMT_LEAVE_RESPONSE: return HandleMessage_ZDO_LeaveResponse(pFrame);
        default:
            Log()->Write(1, "ZigbeeNode::HandleMessage 0x%04x (%d) Unhandled ZDO, Profile: 0x%04x, node: 0x%04x",
                         m_iShortAddr, iNum, pFrame->m_iProfileId, pFrame->m_iShortAddr);
            return false;
        }
    }
    if (pFrame->m_iProfileId != ZB_PROFILE_HOME_AUTOMATION)
    {
        Log()->Write(1, "ZigbeeNode::HandleMessage 0x%04x (%d) Profile NOT HA or ZDO, Profile: 0x%04x, node: 0x%04x",
                     m_iShortAddr, iNum, pFrame->m_iProfileId, pFrame->m_iShortAddr);
        return false;
    }
    const int iFrameType = pFrame->m_iFrameControl & ZCL_FC_TYPE_MASK;
    if (iFrameType == 2 || iFrameType == 3)
    {
        Log()->Write(1, "ZigbeeNode::HandleMessage 0x%04x (%d) FrameType incorrect, FrameControl: 0x%02x, node: 0x%04x",
                     m_iShortAddr, iNum, pFrame->m_iFrameControl, pFrame->m_iShortAddr);
        return false;
    }
    auto NotRecognized = [&]() {
        Log()->Write(2, "ZigbeeNode::HandleMessage 0x%04x (%d) Cluster 0x%04x NOT recognized", m_iShortAddr, iNum,
                     pFrame->m_iClusterId);
        return false;
    };
    if (iFrameType == ZCL_FC_CLUSTER_SPECIFIC)
    {
        Log()->Write(10,
                     "ZigbeeNode::HandleMessage 0x%04x (%d) Message Cluster Specific received on profile 0x%04x, "
                     "cluster 0x%04x, Frame Control 0x%02x, Command: 0x%02x",
                     m_iShortAddr, iNum, pFrame->m_iProfileId, pFrame->m_iClusterId, pFrame->m_iFrameControl,
                     pFrame->m_cZCLCommand);
        ZigbeeCluster* pObject = GetKnownCluster(pFrame->m_iClusterId);
        if (!pObject)
            return NotRecognized();
        if (pAttributes)
            pAttributes->clear();
        return pObject->HandleClusterSpecific(pFrame);
    }
    Log()->Write(10,
                 "ZigbeeNode::HandleMessage 0x%04x (%d) General message received on profile 0x%04x, cluster 0x%04x, "
                 "Frame Control 0x%02x, Command: 0x%02x",
                 m_iShortAddr, iNum, pFrame->m_iProfileId, pFrame->m_iClusterId, pFrame->m_iFrameControl,
                 pFrame->m_cZCLCommand);
    switch (pFrame->m_cZCLCommand)
    {
    case ZCL_CMD_READ_ATTRIBUTES_RESPONSE:
    case ZCL_CMD_REPORT_ATTRIBUTES:
    {
        Log()->Write(27, "ZigbeeNode::HandleMessage 0x%04x (%d) Handling command: 0x%02x, node: 0x%04x", m_iShortAddr,
                     iNum, pFrame->m_cZCLCommand, pFrame->m_iShortAddr);
        if (pFrame->m_cZCLCommand == ZCL_CMD_REPORT_ATTRIBUTES)
            if (Device_Basic* pDevice = DeviceBasic())
                pDevice->AddWakeup(KolderClock::Now());
        ZigbeeCluster* pObject = GetKnownCluster(pFrame->m_iClusterId);
        if (!pObject)
            return NotRecognized();
        return pObject->HandleMessage_ReadOrReportAttr(pFrame, pAttributes);
    }
    case ZCL_CMD_WRITE_ATTRIBUTES_RESPONSE: return HandleMessage_WriteAttrResponse(pFrame, pCommand, pAttributes);
    case ZCL_CMD_CONFIGURE_REPORTING_RESPONSE: return HandleMessage_ConfigureReportintResponse(pFrame, pAttributes);
    default: return false;
    }
}

namespace
{
// The checks every ZDO handler makes before it decodes its frame again.
bool ZdoFrameFor(ZigbeeNode* pNode, ZigbeeFrame* pFrame, uint16_t iCluster, const char* sHandler,
                 ZigbeeZDOHandler& zdo)
{
    if (!pFrame)
        return false;
    if (pFrame->m_iShortAddr != pNode->m_iShortAddr)
    {
        Log()->Write(2, "ZigbeeNode::%s  0x%04x (%d) not for this node. sender: 0x%04x", sHandler,
                     pNode->m_iShortAddr, pNode->m_iDeviceNum_get(), pFrame->m_iShortAddr);
        return false;
    }
    if (pFrame->m_iProfileId != ZB_PROFILE_ZDO || pFrame->m_iClusterId != iCluster)
    {
        Log()->Write(2,
                     "ZigbeeNode::%s  0x%04x (%d) wrong message: profile 0x%04x cluster 0x%04x, expected profile "
                     "0x0000 cluster 0x%04x",
                     sHandler, pNode->m_iShortAddr, pNode->m_iDeviceNum_get(), pFrame->m_iProfileId,
                     pFrame->m_iClusterId, iCluster);
        return false;
    }
    return zdo.HandleZDOMessage(pFrame) != 0;
}
}  // namespace

bool ZigbeeNode::HandleMessage_ZDO_DeviceAnnounce(ZigbeeFrame* pFrame)
{
    ZigbeeZDOHandler zdo;
    if (!ZdoFrameFor(this, pFrame, ZDO_DEVICE_ANNOUNCE, "HandleMessage_ZDO_DeviceAnnounce", zdo))
        return false;
    Log()->Write(27, "ZigbeeNode::HandleMessage_ZDO_DeviceAnnounce  0x%04x (%d) doing nothing, capabilities 0x%02x",
                 m_iShortAddr, m_iDeviceNum_get(), zdo.m_cCapability);
    return true;
}

bool ZigbeeNode::HandleMessage_ZDO_LeaveResponse(ZigbeeFrame* pFrame)
{
    ZigbeeZDOHandler zdo;
    if (!ZdoFrameFor(this, pFrame, ZDO_MGMT_LEAVE_RESPONSE, "HandleMessage_ZDO_LeaveResponse", zdo))
        return false;
    Log()->Write(27, "ZigbeeNode::HandleMessage_ZDO_LeaveResponse  0x%04x (%d) leave response status 0x%02x",
                 m_iShortAddr, m_iDeviceNum_get(), zdo.m_cStatus);
    return true;
}

bool ZigbeeNode::HandleMessage_ZDO_PowerDescriptorResponse(ZigbeeFrame* pFrame)
{
    ZigbeeZDOHandler zdo;
    if (!ZdoFrameFor(this, pFrame, ZDO_POWER_DESCRIPTOR_RESPONSE, "HandleMessage_ZDO_PowerDescriptorResponse", zdo))
        return false;
    const int iNum = m_iDeviceNum_get();
    if (zdo.m_cStatus == ZDO_STATUS_SUCCESS)
    {
        switch (zdo.m_iPowerSourceCode)
        {
        case 0:
            Log()->Write(27, "ZigbeeNode::HandleMessage_ZDO_PowerDescriptorResponse 0x%04x (%d) Main powered",
                         m_iShortAddr, iNum);
            m_bEnablePolling_set(true);
            m_bBatteryPowered = false;
            break;
        case 1:
        case 2:
            Log()->Write(27, "ZigbeeNode::HandleMessage_ZDO_PowerDescriptorResponse 0x%04x (%d) Battery powered",
                         m_iShortAddr, iNum);
            m_bBatteryPowered = true;
            m_bEnablePolling_set(false);
            break;
        default:
            Log()->Write(2, "ZigbeeNode::HandleMessage_ZDO_PowerDescriptorResponse 0x%04x (%d) Unknown power Source",
                         m_iShortAddr, iNum);
            break;
        }
    }
    Log()->Write(27, "ZigbeeNode::HandleMessage_ZDO_PowerDescriptorResponse 0x%04x (%d) status 0x%02x", m_iShortAddr,
                 iNum, zdo.m_cStatus);
    return true;
}

bool ZigbeeNode::HandleMessage_ZDO_IEEEAddressResponse(ZigbeeFrame* pFrame)
{
    ZigbeeZDOHandler zdo;
    if (!ZdoFrameFor(this, pFrame, ZDO_IEEE_ADDRESS_RESPONSE, "HandleMessage_ZDO_IEEEAddressResponse", zdo))
        return false;
    if (Device_Basic* pDevice = DeviceBasic())
        pDevice->m_sMacAddress_set(eui64ToHexString(zdo.m_IEEEAddr), true);
    return true;
}

bool ZigbeeNode::HandleMessage_ZDO_NodeDescriptorResponse(ZigbeeFrame* pFrame)
{
    ZigbeeZDOHandler zdo;
    if (!ZdoFrameFor(this, pFrame, ZDO_NODE_DESCRIPTOR_RESPONSE, "HandleMessage_ZDO_NodeDescriptorResponse", zdo))
        return false;
    m_iManufCode_set(zdo.m_iManufacturerCode);
    return true;
}

bool ZigbeeNode::HandleMessage_ZDO_ActiveEndpointsResponse(ZigbeeFrame* pFrame)
{
    ZigbeeZDOHandler zdo;
    if (!ZdoFrameFor(this, pFrame, ZDO_ACTIVE_ENDPOINTS_RESPONSE, "HandleMessage_ZDO_ActiveEndpointsResponse", zdo))
        return false;
    {
        VariableHold hold(Zigbee::EngineOf(m_pZigbee));
        m_vEndpoints.clear();
        for (uint8_t cEndpoint : zdo.m_vActiveEndpoints)
        {
            m_vEndpoints.push_back(cEndpoint);
            Log()->Write(27, "ZigbeeNode::HandleMessage_ZDO_ActiveEndpointsRespons  0x%04x (%d) added 0x%02x endpoint",
                         m_iShortAddr, m_iDeviceNum_get(), cEndpoint);
        }
    }
    SaveEndpointList();
    return true;
}

bool ZigbeeNode::HandleMessage_ZDO_SimpleDescriptorResponse(ZigbeeFrame* pFrame)
{
    ZigbeeZDOHandler zdo;
    if (!ZdoFrameFor(this, pFrame, ZDO_SIMPLE_DESCRIPTOR_RESPONSE, "HandleMessage_ZDO_SimpleDescriptorResponse", zdo))
        return false;
    const int iNum = m_iDeviceNum_get();
    Log()->Write(10, "ZigbeeNode::HandleMessage_ZDO_SimpleDescriptorResponse 0x%04x (%d) AppTypeId 0x%02x, # of Clusters: %d",
                 m_iShortAddr, iNum, zdo.m_iDeviceId, (int)zdo.m_vInClusters.size());
    if (zdo.m_iProfileId != ZB_PROFILE_HOME_AUTOMATION)
        return true;
    m_cHaEndpoint_set(zdo.m_cEndpoint);
    m_iAppTypeId_set(zdo.m_iDeviceId);
    if (zdo.m_cStatus != ZDO_STATUS_SUCCESS)
        return true;
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    m_setSupportedClusters.clear();
    ClearZigbeeClusters();
    for (uint16_t iCluster : zdo.m_vInClusters)
    {
        Log()->Write(10, "ZigbeeNode::HandleMessage_ZDO_SimpleDescriptorResponse 0x%04x (%d) cluster 0x%04x",
                     m_iShortAddr, iNum, iCluster);
        m_setSupportedClusters.insert(iCluster);
        if (m_mZigbeeClusters.count(iCluster))
            continue;  // a cluster listed twice keeps its one object
        if (ZigbeeCluster* pObject = ZigbeeKnownClusters::GetKnownCluster(iCluster, this))
            m_mZigbeeClusters[iCluster] = pObject;
    }
    SupportedClustersChange();
    return true;
}

bool ZigbeeNode::HandleMessage_ZDO_BindResponse(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand)
{
    ZigbeeZDOHandler zdo;
    if (!ZdoFrameFor(this, pFrame, ZDO_BIND_RESPONSE, "HandleMessage_ZDO_BindResponse", zdo))
        return false;
    const int iNum = m_iDeviceNum_get();
    Log()->Write(27, "ZigbeeNode::HandleMessage_ZDO_BindResponse 0x%04x (%d) binding cluster %d %04x", m_iShortAddr,
                 iNum, int(m_bWaitingBindResponse), m_iWaitingBindCluster);
    // The Bind request holds the cluster after the sequence byte, the source EUI-64 and endpoint.
    int iCluster = -1;
    if (pCommand && pCommand->m_iProfileId == ZB_PROFILE_ZDO && pCommand->m_iClusterId == ZDO_BIND_REQUEST &&
        pCommand->m_pData && pCommand->m_iDataLength >= 12)
        iCluster = ZbMessageU16(pCommand->m_pData + 10);
    else if (m_bWaitingBindResponse && IsClusterSupported(m_iWaitingBindCluster))
        iCluster = m_iWaitingBindCluster;
    if (iCluster < 0)
    {
        Log()->Write(2, "ZigbeeNode::HandleMessage_ZDO_BindResponse 0x%04x (%d) without waiting for binding cluster",
                     m_iShortAddr, iNum);
        return true;
    }
    {
        VariableHold hold(Zigbee::EngineOf(m_pZigbee));
        m_mBindClusters[(uint16_t)iCluster] = zdo.m_cStatus == ZDO_STATUS_SUCCESS;
        BindClustersChange();
    }
    ClearWaitingBindResponse();
    return true;
}

bool ZigbeeNode::HandleMessage_WriteAttrResponse(ZigbeeFrame* pFrame, ZigbeeCommand* pCommand,
                                                 std::map<uint16_t, bool>* pAttributes)
{
    if (!pFrame || pFrame->m_iProfileId != ZB_PROFILE_HOME_AUTOMATION ||
        pFrame->m_cZCLCommand != ZCL_CMD_WRITE_ATTRIBUTES_RESPONSE ||
        (pFrame->m_iFrameControl & (ZCL_FC_TYPE_MASK | ZCL_FC_MANUFACTURER_SPECIFIC | ZCL_FC_SERVER_TO_CLIENT)) !=
            ZCL_FC_SERVER_TO_CLIENT)
        return false;
    if (!pCommand || pCommand->m_iProfileId != pFrame->m_iProfileId)
        return true;
    const int iNum = m_iDeviceNum_get();
    const unsigned char* pRequest = pCommand->m_pData;
    const int iRequest = pRequest ? pCommand->m_iDataLength : 0;
    if (iRequest < 3)
    {
        Log()->Write(2, "ZigbeeNode::HandleMessage_WriteAttrRespons 0x%04x (%d) ZigbeeCommand malformed", m_iShortAddr,
                     iNum);
        return false;
    }
    // The request must be a plain Write Attributes: profile-wide, to the device, without a maker code.
    const int iRequestKind = ZCL_FC_TYPE_MASK | ZCL_FC_MANUFACTURER_SPECIFIC | ZCL_FC_SERVER_TO_CLIENT;
    if ((pRequest[0] & iRequestKind) != ZCL_FC_PROFILE_WIDE || pRequest[2] != ZCL_CMD_WRITE_ATTRIBUTES)
    {
        Log()->Write(2, "ZigbeeNode::HandleMessage_WriteAttrRespons 0x%04x (%d) ZigbeeCommand different", m_iShortAddr,
                     iNum);
        return false;
    }
    if (!pAttributes)
        return true;
    // The request's write records: attribute id, type, value; only whole records count.
    for (int off = 3; iRequest - off >= 3;)
    {
        const int iLeft = iRequest - off - 3;
        const int iSpan = ZigbeeDataType::getRecordSpan(pRequest[off + 2], pRequest + off + 3, iLeft);
        if (iSpan < 0 || iSpan > iLeft)
            break;
        (*pAttributes)[ZbMessageU16(pRequest + off)] = true;
        off += 3 + iSpan;
    }
    const unsigned char* pAnswer = pFrame->m_pPayload;
    const int iAnswer = pAnswer ? pFrame->m_iLength : 0;
    if (iAnswer == 4 && pAnswer[3] == ZCL_STATUS_SUCCESS)
    {
        Log()->Write(27, "ZigbeeNode::HandleMessage_WriteAttrRespons 0x%04x (%d) All attributes successfull written",
                     m_iShortAddr, iNum);
        return true;
    }
    for (int off = 3; iAnswer - off >= 3; off += 3)
        (*pAttributes)[ZbMessageU16(pAnswer + off + 1)] = pAnswer[off] == ZCL_STATUS_SUCCESS;
    return true;
}

bool ZigbeeNode::HandleMessage_ConfigureReportintResponse(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pAttributes)
{
    if (!pFrame)
        return false;
    const int iNum = m_iDeviceNum_get();
    const uint16_t iCluster = pFrame->m_iClusterId;
    Log()->Write(10, "ZigbeeNode::HandleMessage_ConfigureReportintResponse 0x%04x (%d) processing Command: 0x%02x, cluster: 0x%04x",
                 m_iShortAddr, iNum, pFrame->m_cZCLCommand, iCluster);
    if (pAttributes)
        pAttributes->clear();
    if (!pFrame->m_bParseResult)
    {
        Log()->Write(1,
                     "ZigbeeNode::HandleMessage_ConfigureReportintResponse 0x%04x (%d) ZigbeeFrame not parsed "
                     "successfully Command: 0x%02x, cluster: 0x%04x",
                     m_iShortAddr, iNum, pFrame->m_cZCLCommand, iCluster);
        return false;
    }
    Log()->Write(27, "ZigbeeNode::HandleMessage_ConfigureReportintResponse 0x%04x (%d) attr size: %d", m_iShortAddr,
                 iNum, (int)pFrame->m_vZCLAttrStatus.size());
    VariableHold hold(Zigbee::EngineOf(m_pZigbee));
    if (!m_mReportAttributes.count(iCluster))
    {
        m_mReportConfiguredClusters[iCluster] = true;
        m_mReportAttributes[iCluster] = {};
    }
    for (const ZigbeeZCLAttrStatus* pRecord : pFrame->m_vZCLAttrStatus)
    {
        const bool bOk = pRecord->m_cStatus == ZCL_STATUS_SUCCESS;
        m_mReportAttributes[iCluster][pRecord->m_iAttrId] = bOk;
        const int iDirection = pRecord->m_pValue && pRecord->m_iSize > 0 ? pRecord->m_pValue[0] : -1;
        Log()->Write(bOk ? 27 : 2,
                     "ZigbeeNode::HandleMessage_ConfigureReportintResponse dev 0x%04x (%d) Attribute 0x%04x status "
                     "0x%02x direction 0x%02x",
                     m_iShortAddr, iNum, pRecord->m_iAttrId, pRecord->m_cStatus, iDirection);
        if (pAttributes)
            (*pAttributes)[pRecord->m_iAttrId] = bOk;
    }
    ReportAttrChange();
    ReportConfiguredClustersChange();
    Log()->Write(10, "ZigbeeNode::HandleMessage_ConfigureReportintResponse 0x%04x (%d) DONE processing Command: 0x%02x, cluster: 0x%04x",
                 m_iShortAddr, iNum, pFrame->m_cZCLCommand, iCluster);
    m_bLastContactFailed_set(false, "command arrive", false);
    return true;
}

bool ZigbeeNode::HandleMessage_IAS_ZoneEnrollRequest(ZigbeeFrame* pFrame, bool bSendResponse)
{
    const int iNum = m_iDeviceNum_get();
    if (!pFrame || pFrame->m_iShortAddr != m_iShortAddr || pFrame->m_iProfileId != ZB_PROFILE_HOME_AUTOMATION ||
        pFrame->m_iClusterId != ZCL_CLUSTER_IAS_ZONE || pFrame->m_cZCLCommand != ZCL_IAS_ZONE_ENROLL_REQUEST ||
        !(pFrame->m_iFrameControl & ZCL_FC_SERVER_TO_CLIENT) ||
        (pFrame->m_iFrameControl & ZCL_FC_TYPE_MASK) != ZCL_FC_CLUSTER_SPECIFIC)
    {
        Log()->Write(2, "ZigbeeNode::HandleMessage_IAS_ZoneEnrollRequest  0x%04x (%d) not handling this message",
                     m_iShortAddr, iNum);
        return false;
    }
    // Zone type and manufacturer code follow the 3-byte ZCL header.
    if (!pFrame->m_pPayload || pFrame->m_iLength < 7)
    {
        Log()->Write(2, "ZigbeeNode::HandleMessage_IAS_ZoneEnrollRequest  0x%04x (%d) request too short: %d bytes",
                     m_iShortAddr, iNum, pFrame->m_pPayload ? pFrame->m_iLength : 0);
        return false;
    }
    const uint16_t iZoneType = ZbMessageU16(pFrame->m_pPayload + 3), iManufacturer = ZbMessageU16(pFrame->m_pPayload + 5);
    m_iZoneType_set(iZoneType, true);
    m_iManufCode_set(iManufacturer);
    Log()->Write(27, "ZigbeeNode::HandleMessage_IAS_ZoneEnrollRequest  0x%04x (%d) zone type: 0x%04x manuf 0x%04x",
                 m_iShortAddr, iNum, iZoneType, iManufacturer);
    if (!bSendResponse)
        return true;
    if (!m_pZigbeeJobHandler)
    {
        Log()->Write(1, "ZigbeeNode::HandleMessage_IAS_ZoneEnrollRequest  0x%04x (%d) no job handler", m_iShortAddr,
                     iNum);
        return true;
    }
    uint8_t payload[2] = {ZCL_IAS_ENROLL_SUCCESS, ZB_IAS_ENROLLED_ZONE_ID};
    ZigbeeCommand* pCommand =
        new ZigbeeCommand(this, ZCL_CLUSTER_IAS_ZONE, ZCL_FC_CLUSTER_SPECIFIC | ZCL_FC_NO_DEFAULT_RESPONSE,
                          ZCL_IAS_ZONE_ENROLL_RESPONSE, payload, sizeof(payload));
    m_pZigbeeJobHandler->AddJob(
        new ZBJob_SendCommand(m_pZigbeeJobHandler, "zb_send_zone_enroll", "", DeviceBasic(), pCommand, 10, 5), false,
        false);
    // Only the configuration job's enrolment reloads the engine: a device repeating its request
    // could otherwise reload it again and again.
    if (m_iZoneStatus != 1 && IsBeingConfigured())
        m_pZigbeeJobHandler->QuitAfterThisJob(true, false, "zb_enroll");
    return true;
}

bool ZigbeeNode::JobCallBack(ZBJob_Base* pJob, bool bSuccess, ZigbeeNode_JobCallBack* pAction)
{
    const int iNum = m_iDeviceNum_get();
    Log()->Write(35, "ZigbeeNode::JobCallBack 0x%04x (%d) entering", m_iShortAddr, iNum);
    // The chain runs in order; a time check that refuses ends it (false when it is the first).
    for (ZigbeeNode_JobCallBack* pStep = pAction; pStep; pStep = pStep->m_pNext)
    {
        if (pStep != pAction)
            Log()->Write(35, "ZigbeeNode::JobCallBack 0x%04x (%d) next JobCallback", m_iShortAddr, iNum);
        switch (pStep->m_eCallBackType)
        {
        case ZigbeeNode_JobCallBack::cbt_UpdateVariableState:
            if (!bSuccess)
                break;
            Log()->Write(35, "ZigbeeNode::JobCallBack 0x%04x (%d) cbt_UpdateVariableState. service: %s, var: %s = %s",
                         m_iShortAddr, iNum, pStep->sParm1.c_str(), pStep->sParm2.c_str(), pStep->sParm3.c_str());
            if (pStep->iParm1 > 0)
                m_tIgnoreMessagesUntil = KolderClock::Now() + pStep->iParm1;
            SetVariable(pStep->sParm1.c_str(), pStep->sParm2.c_str(), pStep->sParm3.c_str(), false);
            break;
        case ZigbeeNode_JobCallBack::cbt_TimeParm:
        {
            Log()->Write(35, "ZigbeeNode::JobCallBack 0x%04x (%d) cbt_TimeParm", m_iShortAddr, iNum);
            if (!m_pZigbeeJobHandler)
                return pStep == pAction ? false : true;
            KolderLock lock(&m_pZigbeeJobHandler->m_ThreadMutex, __FILE__, __LINE__);
            const std::string sJob = pJob ? pJob->ToString() : std::string();
            if (!bSuccess)
            {
                Log()->Write(2, "ZigbeeNode::JobCallBack 0x%04x (%d) cbt_TimeParm node not updating %s failed",
                             m_iShortAddr, iNum, sJob.c_str());
                return pStep != pAction;
            }
            if (pStep->iParm1 != 0)
            {
                nsJobHandler::Job* pWanted = m_pZigbeeJobHandler->FindJob(pStep->iParm1);
                if (!pWanted || pWanted->m_eJobStatus != nsJobHandler::Job::JOBSTATUS_SUCCESSFUL)
                {
                    Log()->Write(2, "ZigbeeNode::JobCallBack 0x%04x (%d) cbt_TimeParm node not updating %s because %d/%p isn't done",
                                 m_iShortAddr, iNum, sJob.c_str(), pStep->iParm1, (void*)pWanted);
                    return pStep != pAction;
                }
            }
            SetVariable(kHaDevice, "LastTimeCheck",
                        std::to_string(KolderClock::Now()).c_str());
            SetVariable(kHaDevice, "LastTimeOffset", std::to_string(pStep->iParm2).c_str());
            break;
        }
        case ZigbeeNode_JobCallBack::cbt_PollNode:
        {
            if (!m_pZigbeeJobHandler)
                break;
            ZBJob_PollNode* pPoll = new ZBJob_PollNode(m_pZigbeeJobHandler, "pollnode_callb", "", this);
            Log()->Write(10, "Job::m_cPriority_set %s was %d now %d", pPoll->ToString().c_str(),
                         (int)pPoll->m_cPriority, int(ZIGBEE_PRIORITY_POLL_ASKED));
            pPoll->m_cPriority_set(ZIGBEE_PRIORITY_POLL_ASKED);
            if (pStep->iParm1 != 0)
                pPoll->m_tNextRunAttempt_set(KolderClock::Now() + pStep->iParm1);
            m_pZigbeeJobHandler->AddJob(pPoll, false, false);
            break;
        }
        case ZigbeeNode_JobCallBack::cbt_ResetNetwork:
            Log()->Write(35, "ZigbeeNode::JobCallBack 0x%04x (%d) cbt_ResetNetwork", m_iShortAddr, iNum);
            break;
        default: break;
        }
    }
    return true;
}
}  // namespace HX

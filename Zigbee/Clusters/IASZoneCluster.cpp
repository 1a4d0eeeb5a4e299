#include "Zigbee/Clusters/IASZoneCluster.h"

#include "LoggerWrapper.h"
#include "Zigbee/Messages/ZigbeeFrame.h"
#include "Zigbee/Messages/ZigbeeText.h"
#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Devices/ServiceIds.h"

namespace HX
{
namespace
{
const char kIASZoneTag[] = "ZB_IASZoneCluster::HandleMessage_ReadOrReportAttr_IASZoneCluster";
}  // namespace

// Nothing is read: the zone data arrives in reports and the enrol request.
ZigbeeCommand* IASZoneCluster::GetConfigCommand(int iIndex) { return nullptr; }

ZigbeeCommand* IASZoneCluster::GetReportConfigCommand()
{
    return ConfigureReportingCommand({{ZCL_ATTR_IAS_ZONE_STATE, ZCL_TYPE_ENUM8, 0, 0xFFFF, 0},
                                      {ZCL_ATTR_IAS_ZONE_TYPE, ZCL_TYPE_ENUM16, 0, 0xFFFF, 0},
                                      {ZCL_ATTR_IAS_ZONE_STATUS, ZCL_TYPE_BITMAP16, 0, 3600, 0},
                                      {ZCL_ATTR_IAS_CIE_ADDRESS, ZCL_TYPE_IEEE_ADDRESS, 0, 0xFFFF, 0}});
}

bool IASZoneCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    bool bZoneChanged = false;
    return ReadOrReport(
        pFrame, pResults, kIASZoneTag,
        {{ZCL_ATTR_IAS_ZONE_STATE, ZCL_TYPE_ENUM8, 1},
         {ZCL_ATTR_IAS_ZONE_TYPE, ZCL_TYPE_ENUM16, 2},
         {ZCL_ATTR_IAS_ZONE_STATUS, ZCL_TYPE_BITMAP16, 2},
         {ZCL_ATTR_IAS_CIE_ADDRESS, ZCL_TYPE_IEEE_ADDRESS, 8}},
        [this, &bZoneChanged](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
            const unsigned char* p = r.m_pValue;
            if (!m_pZigbeeNode)
                return false;
            switch (rule.iAttrId)
            {
            case ZCL_ATTR_IAS_ZONE_STATE:
                Log(10, kIASZoneTag, "ZoneState attr: 0x%04x= 0x%02x", rule.iAttrId, p[0]);
                if (p[0] > 1)
                {
                    Log(2, kIASZoneTag, "ZoneState attr: 0x%04x= 0x%02x Unknown", rule.iAttrId, p[0]);
                    return false;
                }
                m_pZigbeeNode->m_iZoneState_set(p[0], false);
                bZoneChanged = true;
                return true;
            case ZCL_ATTR_IAS_ZONE_TYPE:
            {
                const uint16_t iType = ZclU16(p);
                Log(10, kIASZoneTag, "ZoneType attr: 0x%04x= 0x%02x", rule.iAttrId, iType);
                if (!(iType < ZB_ZONE_TYPE_STANDARD_END ||
                      (iType >= ZB_ZONE_TYPE_MAKER_FIRST && iType <= ZB_ZONE_TYPE_MAKER_LAST)))
                {
                    Log(2, kIASZoneTag, "ZoneType attr: 0x%04x= 0x%02x Unknown", rule.iAttrId, iType);
                    return false;
                }
                m_pZigbeeNode->m_iZoneType_set(iType, false);
                bZoneChanged = true;
                return true;
            }
            case ZCL_ATTR_IAS_ZONE_STATUS:
            {
                const uint16_t iStatus = ZclU16(p);
                Log(10, kIASZoneTag, "iZoneStatus attr: 0x%04x= 0x%02x", rule.iAttrId, iStatus);
                if (iStatus > 0xFF)
                    Log(2, kIASZoneTag, "iZoneStatus attr: 0x%04x= 0x%02x OutOfRange", rule.iAttrId, iStatus);
                m_pZigbeeNode->m_iZoneStatus_set(iStatus, true);
                ZoneStatusChange(iStatus);
                bZoneChanged = true;
                return true;
            }
            default:  // ZCL_ATTR_IAS_CIE_ADDRESS
                Log(10, kIASZoneTag, "iZoneStatus attr: 0x%04x= %s", rule.iAttrId,
                    eui64ToHexString(p).c_str());
                m_pZigbeeNode->m_iCIEAddr_set(p);
                return true;
            }
        },
        [this, &bZoneChanged]() {
            // ZoneInfo once more, with every value of the frame.
            if (bZoneChanged && m_pZigbeeNode)
                m_pZigbeeNode->CommitZoneInfo();
        });
}

void IASZoneCluster::ZoneStatusChange(unsigned short iStatus)
{
    LoggerWrapper::GetInstance()->Write(
        10, "ZB_IASZoneCluster::HandleMessage_IAS_ZoneStatusChange 0x%04x (%d) Zone Status Change %02x", m_iShortAddr,
        m_iDeviceNum_get(), iStatus);
    if (!m_pZigbeeNode)
        return;
    m_pZigbeeNode->SetTripped((iStatus & (ZB_ZONE_STATUS_ALARM1 | ZB_ZONE_STATUS_ALARM2)) != 0, 15);
    m_pZigbeeNode->SetTampered((iStatus & ZB_ZONE_STATUS_TAMPER) != 0, 15);
    if (iStatus & ZB_ZONE_STATUS_BATTERY_LOW)
    {
        if (GetVariable_int(kHaDevice, "sl_BatteryAlarm", 0) != 10)
            SetVariable(kHaDevice, "sl_BatteryAlarm", "10");
    }
    else
        SetVariableSilent(kHaDevice, "sl_BatteryAlarm", "0");
}

bool IASZoneCluster::HandleClusterSpecific(ZigbeeFrame* pFrame)
{
    if (!pFrame || pFrame->m_iShortAddr != m_iShortAddr || pFrame->m_iProfileId != ZB_PROFILE_HOME_AUTOMATION ||
        pFrame->m_iClusterId != ZCL_CLUSTER_IAS_ZONE || !(pFrame->m_iFrameControl & ZCL_FC_SERVER_TO_CLIENT) ||
        (pFrame->m_iFrameControl & ZCL_FC_TYPE_MASK) != ZCL_FC_CLUSTER_SPECIFIC)
    {
        LoggerWrapper::GetInstance()->Write(
            2, "ZB_IASZoneCluster::HandleClusterSpecific  0x%04x (%d) not handling this message", m_iShortAddr,
            m_iDeviceNum_get());
        return false;
    }
    if (pFrame->m_cZCLCommand == ZCL_IAS_ZONE_STATUS_CHANGE) return HandleMessage_IAS_ZoneStatusChange(pFrame);
    if (pFrame->m_cZCLCommand == ZCL_IAS_ZONE_ENROLL_REQUEST)
        return m_pZigbeeNode && m_pZigbeeNode->HandleMessage_IAS_ZoneEnrollRequest(pFrame, true);
    return false;
}

bool IASZoneCluster::HandleMessage_IAS_ZoneStatusChange(ZigbeeFrame* pFrame)
{
    // The status's low byte follows the ZCL header (all the bits used lie there).
    const int iAt = pFrame ? pFrame->HeaderSize() : 0;
    if (!pFrame || !pFrame->m_pPayload || pFrame->m_iLength < iAt + 1)
    {
        LoggerWrapper::GetInstance()->Write(
            2, "ZB_IASZoneCluster::HandleMessage_IAS_ZoneStatusChange 0x%04x (%d) ERR: IAS too short", m_iShortAddr,
            m_iDeviceNum_get());
        return false;
    }
    ZoneStatusChange(pFrame->m_pPayload[iAt]);
    return true;
}
}  // namespace HX

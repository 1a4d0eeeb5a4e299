#include "Zigbee/Clusters/BasicCluster.h"

#include <stdio.h>

#include <algorithm>
#include <string>

#include "Zigbee/Node/ZigbeeNode.h"
#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"
#include "Zigbee/ZigbeeNumbers.h"
#include "Zigbee/ZigbeeServiceIds.h"

namespace HX
{
bool BasicCluster::HandleMessage_ReadOrReportAttr(ZigbeeFrame* pFrame, std::map<uint16_t, bool>* pResults)
{
    static const char kTag[] = "ZB_BasicCluster::HandleMessage_ReadOrReportAttr_BasicCluster";
    return ReadOrReport(
        pFrame, pResults, kTag,
        {{ZCL_ATTR_BASIC_MANUFACTURER_NAME, ZCL_TYPE_CHAR_STRING, 0},
         {ZCL_ATTR_BASIC_MODEL_ID, ZCL_TYPE_CHAR_STRING, 0},
         {ZCL_ATTR_BASIC_POWER_SOURCE, ZCL_TYPE_ENUM8, 1}},
        [this](const AttributeRule& rule, const ZigbeeZCLAttrStatus& r) {
            if (!m_pZigbeeNode)
                return false;
            if (rule.iAttrId == ZCL_ATTR_BASIC_MANUFACTURER_NAME || rule.iAttrId == ZCL_ATTR_BASIC_MODEL_ID)
            {
                // A length byte, then that many characters (the record's checks keep them inside it).
                const int iLength = std::min<int>(r.m_pValue[0], r.m_iSize - 1);
                const std::string sText((const char*)r.m_pValue + 1, iLength > 0 ? iLength : 0);
                if (rule.iAttrId == ZCL_ATTR_BASIC_MANUFACTURER_NAME)
                {
                    m_pZigbeeNode->m_sManufacturer_set(sText);
                    Log(10, kTag, "Manufacturer %s", sText.c_str());
                }
                else
                {
                    m_pZigbeeNode->m_sModelNumber_set(sText);
                    Log(10, kTag, "ModelNumber %s", sText.c_str());
                }
                return true;
            }
            const uint8_t cSource = r.m_pValue[0];
            char sHex[4];
            snprintf(sHex, sizeof(sHex), "%02x", cSource);
            SetVariable(kZigbeeDevice, "BatteryPower", sHex);
            if (cSource == ZB_POWER_BATTERY)
            {
                m_pZigbeeNode->m_bEnablePolling_set(false);
                m_pZigbeeNode->m_bBatteryPowered = true;
            }
            else if (cSource == ZB_POWER_MAINS_SINGLE_PHASE || cSource == ZB_POWER_MAINS_THREE_PHASE ||
                     cSource == ZB_POWER_DC_SOURCE)
            {
                m_pZigbeeNode->m_bEnablePolling_set(true);
                m_pZigbeeNode->m_bBatteryPowered = false;
            }
            else
                Log(2, kTag, "read attr resp Battery power 0x%02x UNKNOWN", cSource);
            Log(2, kTag, "read attr resp Battery power 0x%02x", cSource);
            return true;
        });
}
}  // namespace HX

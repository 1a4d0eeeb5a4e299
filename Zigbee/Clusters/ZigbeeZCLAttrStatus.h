// HX::ZigbeeZCLAttrStatus: one attribute record of a ZCL message.
#ifndef ZIGBEE_ZIGBEEZCLATTRSTATUS_H
#define ZIGBEE_ZIGBEEZCLATTRSTATUS_H

#include <stdint.h>

#include "Zigbee/Clusters/ZigbeeDataType.h"

namespace HX
{
class ZigbeeZCLAttrStatus
{
public:
    // A record of attribute iAttrId. With value bytes (pData, of which at most iAvailable may be
    // read) the value is checked (ZigbeeDataType::isValid) and copied when valid; an invalid value
    // or no value leaves m_pValue null and m_iSize 0.
    ZigbeeZCLAttrStatus(uint16_t iAttrId, uint8_t cStatus, int eDataType, const unsigned char* pData, int iAvailable);
    ~ZigbeeZCLAttrStatus();
    ZigbeeZCLAttrStatus(const ZigbeeZCLAttrStatus&) = delete;
    ZigbeeZCLAttrStatus& operator=(const ZigbeeZCLAttrStatus&) = delete;

    uint16_t m_iAttrId;
    int m_eDataType;            // a ZigbeeDataTypeEnum value
    unsigned char* m_pValue;    // owned copy of the value bytes, or null
    uint8_t m_cStatus;
    bool m_bValid;              // the value passed ZigbeeDataType::isValid
    int m_iSize;                // number of value bytes in m_pValue
};
}  // namespace HX

#endif

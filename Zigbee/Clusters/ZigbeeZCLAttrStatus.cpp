#include "Zigbee/Clusters/ZigbeeZCLAttrStatus.h"

#include <string.h>

#include "LoggerWrapper.h"

namespace HX
{
ZigbeeZCLAttrStatus::ZigbeeZCLAttrStatus(uint16_t iAttrId, uint8_t cStatus, int eDataType, const unsigned char* pData,
                                         int iAvailable)
    : m_iAttrId(iAttrId), m_eDataType(eDataType), m_pValue(nullptr), m_cStatus(cStatus), m_bValid(false), m_iSize(0)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pData)
    {
        pLog->Write(27, "ZigbeeZCLAttrStatus::ZigbeeZCLAttrStatus NULL data");
        return;
    }
    int iSize = 0;
    m_bValid = ZigbeeDataType::isValid(eDataType, iSize, pData, iAvailable);
    if (!m_bValid)
    {
        pLog->Write(27, "ZigbeeZCLAttrStatus::ZigbeeZCLAttrStatus inValid, size %d", iSize);
        return;
    }
    pLog->Write(27, "ZigbeeZCLAttrStatus::ZigbeeZCLAttrStatus valid, size %d", iSize);
    if (iSize > 0)
    {
        m_pValue = new unsigned char[iSize];
        memcpy(m_pValue, pData, iSize);
        m_iSize = iSize;
    }
}

ZigbeeZCLAttrStatus::~ZigbeeZCLAttrStatus() { delete[] m_pValue; }
}  // namespace HX

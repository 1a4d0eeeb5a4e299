#include "Devices/UPnPVariable.h"

#include "Devices/UPnPService.h"

namespace HX
{
UPnPVariable::UPnPVariable(UPnPService* pUPnPService, _IXML_Element* pStateVariable, _IXML_Element* pName,
                           _IXML_Element* pDataType, _IXML_Element* pDefaultValue, const char* sLogCode,
                           const char* sShortCode, bool bAllowRepeats, uint8_t cLogSeverity, const char* sLogIcon)
    : m_pUPnPService(pUPnPService), m_cLogSeverity(cLogSeverity), m_bAllowRepeats(bAllowRepeats)
{
    if (const char* s = UPnPService::ElementText(pName))
        m_sName = s;
    if (const char* s = UPnPService::ElementText(pDataType))
        m_sDataType = s;
    if (const char* s = UPnPService::ElementText(pDefaultValue))
        m_sDefaultValue = s;
    m_sLogCode = sLogCode ? sLogCode : "";
    m_sShortCode = sShortCode ? sShortCode : "";
    m_sLogIcon = sLogIcon ? sLogIcon : "";
}
}  // namespace HX

// HX::UPnPVariable: one state variable of a parsed service description, shared by every device
// that has the service.
#ifndef HUBRIX_DEVICES_UPNPVARIABLE_H
#define HUBRIX_DEVICES_UPNPVARIABLE_H

#include <cstdint>
#include <optional>
#include <string>

struct _IXML_Element;

namespace HX
{
class UPnPService;

class UPnPVariable
{
public:
    UPnPVariable() = default;

    // Copies the texts of the name and dataType elements, and of the defaultValue element when
    // one is given (null: no default). The other texts may be null (kept as "").
    UPnPVariable(UPnPService* pUPnPService, _IXML_Element* pStateVariable, _IXML_Element* pName,
                 _IXML_Element* pDataType, _IXML_Element* pDefaultValue, const char* sLogCode,
                 const char* sShortCode, bool bAllowRepeats, uint8_t cLogSeverity, const char* sLogIcon);

    UPnPVariable(const UPnPVariable&) = delete;
    UPnPVariable& operator=(const UPnPVariable&) = delete;

    UPnPService* m_pUPnPService = nullptr;     // the owning description
    std::string m_sName;                       // stateVariable/name
    std::string m_sDataType;                   // stateVariable/dataType
    std::optional<std::string> m_sDefaultValue;  // kept only when setDefaultValue is given
    std::string m_sLogIcon;                    // "" when none
    std::string m_sLogCode;                    // "" when none
    std::string m_sShortCode;                  // "" when none
    uint8_t m_cLogSeverity = 0;                // 0 when none
    bool m_bAllowRepeats = false;              // allowRepeats="yes": a repeated value is a change
};
}  // namespace HX

#endif

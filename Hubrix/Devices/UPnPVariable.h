// HX::UPnPVariable: one state variable of a parsed service description, shared by every device
// that has the service.
//
// Only the members the device model reads are declared so far; the service-description parser
// fills them.
#ifndef HUBRIX_DEVICES_UPNPVARIABLE_H
#define HUBRIX_DEVICES_UPNPVARIABLE_H

#include <cstdint>
#include <optional>
#include <string>

namespace HX
{
class UPnPService;

class UPnPVariable
{
public:
    UPnPVariable() = default;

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

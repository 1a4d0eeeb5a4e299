// HX::MultiCodeIr: one pending multi-code send, a comma list of buttons and pauses ("P_" and
// seconds) that engine alarm 31 works off. Created by the "ir" request, passed from alarm to alarm
// at each pause, deleted by JobHandler_Hubrix::DoMultiCodeIr at the end of its list.
#ifndef HUBRIX_DEVICES_MULTICODEIR_H
#define HUBRIX_DEVICES_MULTICODEIR_H

#include <string>

namespace HX
{
class MultiCodeIr
{
public:
    MultiCodeIr(int iDevice, int iCodeset, const std::string& sCodes)
        : m_iDevice(iDevice), m_iCodeset(iCodeset), m_sCodes(sCodes), m_iPosition(0)
    {
    }
    virtual ~MultiCodeIr() = default;

    int m_iDevice;         // device whose overrides and codeset apply (0: none)
    int m_iCodeset;        // codeset number (0: the device's own)
    std::string m_sCodes;  // button numbers and pauses, comma separated
    unsigned m_iPosition;  // read position in m_sCodes, in characters
};
}  // namespace HX

#endif

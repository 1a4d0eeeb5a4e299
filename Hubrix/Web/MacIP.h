// HX::MacIP: a pending IP-request log entry (engine alarm 38). Owned by the alarm that carries
// it, deleted by the processing step.
#ifndef HUBRIX_WEB_MACIP_H
#define HUBRIX_WEB_MACIP_H

#include <string>

namespace HX
{
class MacIP
{
public:
    std::string m_sIP;   // IP address text
    std::string m_sMAC;  // MAC address text, upper-cased
};
}  // namespace HX

#endif

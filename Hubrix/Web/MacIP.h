// HX::MacIP: a pending IP-request log entry (engine alarm 38). Owned by the alarm that carries
// it, deleted by the processing step. The address checks live here because both the gateway
// action and the user-data log must accept exactly the same forms.
#ifndef HUBRIX_WEB_MACIP_H
#define HUBRIX_WEB_MACIP_H

#include <arpa/inet.h>
#include <ctype.h>
#include <string.h>

#include <string>

namespace HX
{
class MacIP
{
public:
    std::string m_sIP;   // IP address text
    std::string m_sMAC;  // MAC address text, upper-cased

    // A dotted IPv4 address: the request re-points devices and may restart the engine, so
    // nothing else may reach a device's "ip".
    static bool IsIPv4(const char* s)
    {
        in_addr addr;
        return s && inet_pton(AF_INET, s, &addr) == 1;
    }

    // Six pairs of hexadecimal digits, separated by ":" or by "-" (the forms the log accepts).
    static bool IsMac(const char* s)
    {
        if (!s || strlen(s) != 17)
            return false;
        const char cSep = s[2];
        if (cSep != ':' && cSep != '-')
            return false;
        for (int i = 0; i < 17; ++i)
        {
            if (i % 3 == 2 ? s[i] != cSep : !isxdigit(static_cast<unsigned char>(s[i])))
                return false;
        }
        return true;
    }
};
}  // namespace HX

#endif

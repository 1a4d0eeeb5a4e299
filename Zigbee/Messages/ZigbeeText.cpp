#include "Zigbee/Messages/ZigbeeText.h"

#include <stdio.h>

#include "StringUtils.h"

namespace HX
{
std::string eui64ToHexString(const unsigned char* pEui64)
{
    if (!pEui64)
        return "";
    char sText[17];
    for (int i = 0; i < 8; i++)
        snprintf(sText + 2 * i, 3, "%02x", pEui64[7 - i]);
    return sText;
}

std::string ZigbeeMsg2String(int iLength, const unsigned char* pData)
{
    std::string sText;
    if (!pData || iLength <= 0)
        return sText;
    sText.reserve(3 * iLength);
    const char* const kHex = StringUtils::kHexDigits;
    for (int i = 0; i < iLength; i++)
    {
        sText += ' ';
        sText += kHex[pData[i] >> 4];
        sText += kHex[pData[i] & 0x0F];
    }
    return sText;
}
}  // namespace HX

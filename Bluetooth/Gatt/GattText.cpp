#include "Bluetooth/Gatt/GattText.h"

#include <stdio.h>

#include "StringUtils.h"

namespace HX
{
bool CompareUUIDs(const std::string& sA, const std::string& sB)
{
    return StringUtils::ToUpper(sA) == StringUtils::ToUpper(sB);
}

std::string hex2stdUUID(uint32_t iValue)
{
    char sText[48];
    snprintf(sText, sizeof(sText), "%04x%04x-0000-1000-8000-00805f9b34fb", unsigned(iValue >> 16),
             unsigned(iValue & 0xFFFF));
    return StringUtils::ToUpper(sText);
}

std::string HexBytes(const unsigned char* pData, size_t iSize)
{
    const char* const kDigits = StringUtils::kHexDigits;
    std::string s;
    if (!pData)
        return s;
    s.reserve(iSize * 3);
    for (size_t i = 0; i < iSize; i++)
    {
        if (i)
            s += ' ';
        s += kDigits[pData[i] >> 4];
        s += kDigits[pData[i] & 15];
    }
    return s;
}
}  // namespace HX

#include "IOUtils.h"
#include "StringUtils.h"

namespace HX
{
std::string IOUtils::FormatHexBuffer(const unsigned char* pData, unsigned int iLength)
{
    const char* const kDigits = StringUtils::kHexDigits;
    std::string s;
    if (!pData || iLength == 0)
        return s;
    s.reserve(size_t(iLength) * 5);
    for (unsigned int i = 0; i < iLength; ++i)
    {
        if (i)
            s += ' ';
        s += "0x";
        unsigned char c = pData[i];
        if (c >= 16)
            s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}

std::string IOUtils::FormatHexAsciiBuffer(const unsigned char* pData, unsigned int iLength, const char* sColour)
{
    if (!pData || iLength == 0)
        return "";
    std::string s = FormatHexBuffer(pData, iLength);
    s += " (\x1b[";
    s += sColour ? sColour : "";
    s += ";1m";
    for (unsigned int i = 0; i < iLength; ++i)
    {
        unsigned char c = pData[i];
        if (c >= 32 && c <= 126)
            s += char(c);
        else if (c == 13)
            s += "\\r";
        else if (c == 10)
            s += "\\n";
        else
            s += '#';
    }
    s += "\x1b[0m)";
    return s;
}
}  // namespace HX

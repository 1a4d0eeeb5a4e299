#include "HttpText.h"

namespace utils
{
std::string URLEncode(const std::string& sText)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string sOut;
    sOut.reserve(sText.size() * 3);
    for (unsigned char c : sText)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
        {
            sOut += static_cast<char>(c);
        }
        else
        {
            sOut += '%';
            sOut += kHex[c >> 4];
            sOut += kHex[c & 15];
        }
    }
    return sOut;
}

std::string getHTTPHeaderValue(const std::string& sHeaders, const std::string& sName)
{
    const size_t uName = sHeaders.find(sName + ":");
    if (uName == std::string::npos)
        return "";
    const size_t uStart = uName + sName.size() + 1;
    const size_t uEnd = sHeaders.find("\r\n", uStart);
    if (uEnd == std::string::npos)
        return "";
    std::string sValue = sHeaders.substr(uStart, uEnd - uStart);
    sValue.erase(0, sValue.find_first_not_of(' '));
    return sValue;
}
}  // namespace utils

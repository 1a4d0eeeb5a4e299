#include "HttpText.h"

#include <strings.h>

#include "StringUtils.h"

namespace utils
{
std::string URLEncode(const std::string& sText)
{
    return StringUtils::URLEncode(sText, StringUtils::kUrlSafeUnreserved);
}

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// [uBegin, uEnd) of the line starting at uLine, without its CR LF or LF.
size_t LineEnd(const std::string& sText, size_t uLine, size_t& uNext)
{
    size_t uEnd = sText.find('\n', uLine);
    uNext = uEnd == std::string::npos ? sText.size() : uEnd + 1;
    if (uEnd == std::string::npos)
        uEnd = sText.size();
    if (uEnd > uLine && sText[uEnd - 1] == '\r')
        --uEnd;
    return uEnd;
}

std::string Trimmed(const std::string& sText, size_t uBegin, size_t uEnd)
{
    while (uBegin < uEnd && IsBlank(sText[uBegin]))
        ++uBegin;
    while (uEnd > uBegin && IsBlank(sText[uEnd - 1]))
        --uEnd;
    return sText.substr(uBegin, uEnd - uBegin);
}
}  // namespace

std::string getHTTPHeaderValue(const std::string& sHeaders, const std::string& sName)
{
    std::string sValue;
    size_t uLine = 0;
    while (uLine < sHeaders.size())
    {
        size_t uNext = 0;
        const size_t uEnd = LineEnd(sHeaders, uLine, uNext);
        if (uEnd - uLine > sName.size() && sHeaders[uLine + sName.size()] == ':' &&
            strncasecmp(sHeaders.c_str() + uLine, sName.c_str(), sName.size()) == 0)
        {
            sValue = Trimmed(sHeaders, uLine + sName.size() + 1, uEnd);
            // A folded value goes on in the lines that start with a blank; each fold is one blank.
            while (uNext < sHeaders.size() && IsBlank(sHeaders[uNext]))
            {
                size_t uAfter = 0;
                const size_t uFoldEnd = LineEnd(sHeaders, uNext, uAfter);
                const std::string sPart = Trimmed(sHeaders, uNext, uFoldEnd);
                if (!sPart.empty())
                    sValue += sValue.empty() ? sPart : " " + sPart;
                uNext = uAfter;
            }
        }
        uLine = uNext;
    }
    return sValue;
}
}  // namespace utils

#include "JsonText.h"

namespace utils
{
namespace json
{
namespace
{
const char* const kTrimmed = " \r\n\t";

// Removes blanks, CR, LF and tabs from both ends, in place; returns the result.
std::string trim(std::string& s)
{
    const size_t uFirst = s.find_first_not_of(kTrimmed);
    if (uFirst == std::string::npos)
    {
        s.clear();
        return s;
    }
    s.erase(0, uFirst);
    s.erase(s.find_last_not_of(kTrimmed) + 1);
    return s;
}

// Replaces every occurrence of sFrom, left to right; the search goes on after the inserted text.
void replaceAll(std::string& s, const std::string& sFrom, const std::string& sTo)
{
    size_t uPos = 0;
    while ((uPos = s.find(sFrom, uPos)) != std::string::npos)
    {
        s.replace(uPos, sFrom.size(), sTo);
        uPos += sTo.size();
    }
}
}  // namespace

std::string jsonEscape(const std::string& sText)
{
    std::string s = sText;
    trim(s);
    replaceAll(s, "\\", "\\\\");
    replaceAll(s, "\t", "\\t");
    replaceAll(s, "\r", "\\r");
    replaceAll(s, "\n", "\\n");
    replaceAll(s, "\"", "\\\"");
    return s;
}

std::string jsonArrayEscape(const std::string& sText)
{
    std::string s = sText;
    trim(s);
    replaceAll(s, "\"", "");
    replaceAll(s, "[", "");
    replaceAll(s, "]", "");
    return trim(s);
}
}  // namespace json
}  // namespace utils

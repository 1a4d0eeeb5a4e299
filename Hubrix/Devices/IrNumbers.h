// Numbers in the texts of the infrared requests and codeset files, read strictly: an optional "-"
// and decimal digits only, within bounds. Anything else is refused rather than read as 0.
#ifndef HUBRIX_DEVICES_IRNUMBERS_H
#define HUBRIX_DEVICES_IRNUMBERS_H

#include <stddef.h>

#include <string>

namespace HX
{
namespace IrNumbers
{
// True with iValue set when s is a decimal number in [iMin, iMax].
inline bool Parse(const std::string& s, long iMin, long iMax, int& iValue)
{
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i == s.size() || s.size() - i > 9)
        return false;
    long n = 0;
    for (; i < s.size(); ++i)
    {
        if (s[i] < '0' || s[i] > '9')
            return false;
        n = n * 10 + (s[i] - '0');
    }
    if (s[0] == '-')
        n = -n;
    if (n < iMin || n > iMax)
        return false;
    iValue = int(n);
    return true;
}

// The same for an optional text: null gives iDefault and true.
inline bool ParseOptional(const char* s, long iMin, long iMax, int iDefault, int& iValue)
{
    if (!s)
    {
        iValue = iDefault;
        return true;
    }
    return Parse(s, iMin, iMax, iValue);
}
}  // namespace IrNumbers
}  // namespace HX

#endif

// Reading the parts of house-mode settings texts ("A", "N,60", "H,21", "D,*", ...). The engine's
// mode pass and each device's own setting read the same texts, so they share one reading of them.
#ifndef HUBRIX_DEVICES_HOUSEMODETEXT_H
#define HUBRIX_DEVICES_HOUSEMODETEXT_H

#include <stdlib.h>

#include <string>

namespace HX
{
namespace HouseModeText
{
// The leading decimal number of s; a text that is no number (and none at all) gives 0, and the
// value is held to the range of an int.
inline long Number(const char* s)
{
    long i = strtol(s ? s : "", nullptr, 10);
    if (i > 2147483647L)
        return 2147483647L;
    if (i < -2147483647L)
        return -2147483647L;
    return i;
}

// The text after the first ",", or "" when there is none; *pbFound tells which.
inline std::string AfterComma(const std::string& s, bool* pbFound = nullptr)
{
    size_t i = s.find(',');
    if (pbFound)
        *pbFound = i != std::string::npos;
    return i == std::string::npos ? "" : s.substr(i + 1);
}
}  // namespace HouseModeText
}  // namespace HX

#endif

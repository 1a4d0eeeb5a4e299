// Reading the parts of house-mode settings texts ("A", "N,60", "H,21", "D,*", ...). The engine's
// mode pass and each device's own setting read the same texts, so they share one reading of them.
#ifndef HUBRIX_DEVICES_HOUSEMODETEXT_H
#define HUBRIX_DEVICES_HOUSEMODETEXT_H

#include <limits.h>

#include <string>

#include "StringUtils.h"

namespace HX
{
namespace HouseModeText
{
// The leading decimal number of s; a text that is no number (and none at all) gives 0, and the
// value is held to the range of an int (symmetric, so that it can be negated).
inline long Number(const char* s)
{
    return StringUtils::BoundedInt(s, -INT_MAX, INT_MAX);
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

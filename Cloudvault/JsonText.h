// Text helpers for building JSON by hand in the back ends' request bodies.
#ifndef CLOUDVAULT_JSONTEXT_H
#define CLOUDVAULT_JSONTEXT_H

#include <string>

namespace utils
{
namespace json
{
// sText without leading and trailing blanks, CR, LF and tabs, with backslash, tab, CR, LF and
// double quote escaped (in that order; inserted text is never escaped twice).
std::string jsonEscape(const std::string& sText);

// The string of a one-element JSON array of strings: sText trimmed, without any double quote,
// "[" or "]", trimmed again.
std::string jsonArrayEscape(const std::string& sText);
}  // namespace json
}  // namespace utils

#endif

// Percent-encoding of URL parts and reading one header out of a block of reply headers.
#ifndef CLOUDVAULT_HTTPTEXT_H
#define CLOUDVAULT_HTTPTEXT_H

#include <string>

namespace utils
{
// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%" and two upper-case
// hexadecimal digits (a blank is "%20", bytes above 127 are encoded too).
std::string URLEncode(const std::string& sText);

// The value of the first "sName:" anywhere in sHeaders (case-sensitive, not bound to a line
// start), up to the next CR LF, without leading blanks; "" when the name does not occur or no
// CR LF follows it.
std::string getHTTPHeaderValue(const std::string& sHeaders, const std::string& sName);
}  // namespace utils

#endif

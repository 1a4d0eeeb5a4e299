// Percent-encoding of URL parts and reading one header out of a block of reply headers.
#ifndef CLOUDVAULT_HTTPTEXT_H
#define CLOUDVAULT_HTTPTEXT_H

#include <string>

namespace utils
{
// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%" and two upper-case
// hexadecimal digits (a blank is "%20", bytes above 127 are encoded too): StringUtils::URLEncode
// with the unreserved set, the form the cloud services sign and address with.
std::string URLEncode(const std::string& sText);

// The value of the header line named sName in a reply's header text: the name is compared
// without regard to case (HTTP/2 sends it in lower case) and only at a line start, so that "Range"
// is not found inside "Content-Range". Where the text holds several header blocks (a redirect or
// an interim reply before the final one), the last line with the name counts. Blanks around the
// value go; a folded value's continuation lines are joined with one blank. "" when none.
std::string getHTTPHeaderValue(const std::string& sHeaders, const std::string& sName);
}  // namespace utils

#endif

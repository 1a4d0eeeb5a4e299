// 64-bit number conversions of the back ends' replies (sizes, hexadecimal ETags).
#ifndef CLOUDVAULT_CONVERSION_H
#define CLOUDVAULT_CONVERSION_H

#include <stdint.h>

#include <string>

namespace utils
{
namespace conversion
{
// The decimal text of uValue.
std::string ui64tos(uint64_t uValue);

// sText read as a hexadecimal number ("0x" accepted, reading stops at the first character that is
// not a hexadecimal digit); 0 when no number can be read.
uint64_t u64HexToDec(const std::string& sText);
}  // namespace conversion
}  // namespace utils

#endif

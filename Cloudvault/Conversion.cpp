#include "Conversion.h"

#include <stdio.h>

#include <sstream>

namespace utils
{
namespace conversion
{
std::string ui64tos(uint64_t uValue)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(uValue));
    return buf;
}

uint64_t u64HexToDec(const std::string& sText)
{
    std::istringstream in(sText);
    uint64_t uValue = 0;
    in >> std::hex >> uValue;
    return in.fail() ? 0 : uValue;
}
}  // namespace conversion
}  // namespace utils

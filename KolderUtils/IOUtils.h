// HX::IOUtils: byte buffers formatted for log lines.
#ifndef KOLDERUTILS_IOUTILS_H
#define KOLDERUTILS_IOUTILS_H

#include <string>

namespace HX
{
class IOUtils
{
public:
    // Each byte as "0x" and its lower-case hexadecimal value without leading zeros ("0x0", "0xa",
    // "0xff"), separated by single blanks. "" for null data or length 0.
    static std::string FormatHexBuffer(const unsigned char* pData, unsigned int iLength);

    // FormatHexBuffer, then " (", ESC "[" sColour ";1m", the bytes as text (32 to 126 as they are,
    // 13 as "\r", 10 as "\n", anything else as "#"), then ESC "[0m)". sColour is an ANSI colour
    // number such as "32"; null is taken as "". "" for null data or length 0.
    static std::string FormatHexAsciiBuffer(const unsigned char* pData, unsigned int iLength, const char* sColour);
};
}  // namespace HX

#endif

// Well-formedness of UTF-8 text, after the table of well-formed byte sequences of Unicode
// (chapter 3): the second byte's range depends on the first byte for E0, ED, F0 and F4.
#include "Utf8.h"

bool Utf8::IsValid(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        size_t iLength = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            iLength = 2;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            iLength = 3;
            if (c == 0xE0)
                lo = 0xA0;  // no overlong forms
            else if (c == 0xED)
                hi = 0x9F;  // no surrogates
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            iLength = 4;
            if (c == 0xF0)
                lo = 0x90;  // no overlong forms
            else if (c == 0xF4)
                hi = 0x8F;  // nothing above U+10FFFF
        }
        else
            return false;  // a continuation byte without a lead, C0, C1 or F5 and above
        if (n - i < iLength)
            return false;
        const unsigned char second = static_cast<unsigned char>(s[i + 1]);
        if (second < lo || second > hi)
            return false;
        for (size_t k = 2; k < iLength; ++k)
        {
            const unsigned char b = static_cast<unsigned char>(s[i + k]);
            if (b < 0x80 || b > 0xBF)
                return false;
        }
        i += iLength;
    }
    return true;
}

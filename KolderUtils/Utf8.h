#ifndef KOLDERUTILS_UTF8_H
#define KOLDERUTILS_UTF8_H

#include <string_view>

// Checks of text that comes from outside before it is stored where only text may go (the user
// data is JSON, which is UTF-8 by definition: one stray byte makes the whole document unreadable
// for every client). No state; any thread.
class Utf8
{
public:
    Utf8() = delete;

    // True when the bytes are well-formed UTF-8: no stray continuation bytes, no truncated
    // sequences, no overlong forms, no UTF-16 surrogates and nothing above U+10FFFF.
    static bool IsValid(std::string_view s);
};

#endif

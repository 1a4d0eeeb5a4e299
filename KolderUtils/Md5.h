#ifndef KOLDERUTILS_MD5_H
#define KOLDERUTILS_MD5_H

#include <stddef.h>

#include <string>

// The MD5 digest as the system writes it everywhere: 32 lower-case hexadecimal characters. The web
// server's Digest authorisation, its passwords file and the checks of downloaded files (the Z-Wave
// firmware images) all compare such texts, so one function makes them. The digest itself is
// OpenSSL's. No state; callable from any thread.
class Md5
{
public:
    Md5() = delete;

    // The digest of the iSize bytes at pData (none when iSize is 0; pData may then be null).
    static std::string Hex(const void* pData, size_t iSize);
    static std::string Hex(const std::string& sData) { return Hex(sData.data(), sData.size()); }

    // The same written into acOut with a terminator, for callers that keep C buffers (at least 33
    // characters).
    static void HexInto(char* acOut, const void* pData, size_t iSize);
};

#endif

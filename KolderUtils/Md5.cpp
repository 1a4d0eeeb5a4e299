#include "Md5.h"

#include <openssl/evp.h>
#include <stdio.h>

void Md5::HexInto(char* acOut, const void* pData, size_t iSize)
{
    unsigned char acDigest[16] = {};
    unsigned int iDigest = 0;
    EVP_Digest(pData, iSize, acDigest, &iDigest, EVP_md5(), nullptr);
    for (unsigned i = 0; i < sizeof(acDigest); ++i)
        snprintf(acOut + 2 * i, 3, "%02x", acDigest[i]);
}

std::string Md5::Hex(const void* pData, size_t iSize)
{
    char acOut[33];
    HexInto(acOut, pData, iSize);
    return acOut;
}

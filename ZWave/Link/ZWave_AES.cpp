#include "ZWave/Link/ZWave_AES.h"

// The single-block interface takes a key schedule on the caller's stack and encrypts one block
// without allocating, which is exactly what the S0 modes need; OpenSSL 3 marks it deprecated in
// favour of EVP, whose contexts are allocated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <string.h>

#include "ZWave/Link/ZWaveNonce.h"

namespace HX
{
namespace
{
bool IsIvBlock(const ZWaveNonce_Pair* pPair)
{
    return pPair && pPair->m_pBlock && pPair->m_dwSize == ZWave_AES::kBlockSize;
}
}  // namespace

ZWave_AES::~ZWave_AES()
{
    Cleanse();
}

void ZWave_AES::Cleanse()
{
    OPENSSL_cleanse(m_cDataBlock, sizeof(m_cDataBlock));
    OPENSSL_cleanse(m_cKey, sizeof(m_cKey));
}

void ZWave_AES::AES128_Encrypt(const uint8_t* pInput, uint8_t* pOutput, const uint8_t* pKey)
{
    memcpy(m_cDataBlock, pInput, kBlockSize);
    memcpy(m_cKey, pKey, kBlockSize);
    // The schedule is made again for every block and wiped at once: no expanded key outlives
    // the call.
    AES_KEY schedule;
    AES_set_encrypt_key(m_cKey, 128, &schedule);
    AES_encrypt(m_cDataBlock, m_cDataBlock, &schedule);
    OPENSSL_cleanse(&schedule, sizeof(schedule));
    memcpy(pOutput, m_cDataBlock, kBlockSize);
    Cleanse();
}

void ZWave_AES::AES_ECB(const uint8_t* pKey, const uint8_t* pInput, uint8_t* pOutput)
{
    AES128_Encrypt(pInput, pOutput, pKey);
}

bool ZWave_AES::AES_OFB(const uint8_t* pKey, ZWaveNonce_Pair* pPair, uint8_t* pBuffer, int iLength)
{
    if (!IsIvBlock(pPair) || iLength < 0 || iLength > kMaxOfbLength || (iLength > 0 && !pBuffer))
        return false;
    uint8_t* pKeystream = pPair->m_pBlock;
    uint8_t cHeld[kBlockSize] = {};
    m_cBlockPosition = 0;
    m_cBytePosition = 0;
    // Each block is gathered first and only then overwritten, so the buffer can be the output.
    for (int i = 0; i < iLength; ++i)
    {
        cHeld[m_cBlockPosition++] = pBuffer[m_cBytePosition++];
        if (m_cBlockPosition == kBlockSize)
        {
            AES_ECB(pKey, pKeystream, pKeystream);
            uint8_t* pBlock = pBuffer + m_cBytePosition - kBlockSize;
            for (int j = 0; j < kBlockSize; ++j)
                pBlock[j] = pKeystream[j] ^ cHeld[j];
            memset(cHeld, 0, sizeof(cHeld));
            m_cBlockPosition = 0;
        }
    }
    if (m_cBlockPosition > 0)
    {
        AES_ECB(pKey, pKeystream, pKeystream);
        uint8_t* pBlock = pBuffer + iLength - m_cBlockPosition;
        for (int j = 0; j < m_cBlockPosition; ++j)
            pBlock[j] = pKeystream[j] ^ cHeld[j];
    }
    OPENSSL_cleanse(cHeld, sizeof(cHeld));
    return true;
}

bool ZWave_AES::AES_CBCMAC(const ZWaveNonce_Pair* pPair, uint8_t cHeader, uint8_t cSource, uint8_t cDestination,
                           const uint8_t* pKey, const uint8_t* pPayload, int iLength, uint8_t* pOutput)
{
    if (!IsIvBlock(pPair) || iLength < 0 || iLength > kMaxMacLength || (iLength > 0 && !pPayload))
        return false;
    uint8_t cData[kBlockSize + 4 + kMaxMacLength];
    memcpy(cData, pPair->m_pBlock, kBlockSize);
    cData[16] = cHeader;
    cData[17] = cSource;
    cData[18] = cDestination;
    cData[19] = uint8_t(iLength);
    if (iLength > 0)
        memcpy(cData + 20, pPayload, iLength);
    const int iTotal = 20 + iLength;

    uint8_t cMac[kBlockSize];
    AES_ECB(pKey, cData, cMac);
    for (int iPos = kBlockSize; iPos < iTotal; iPos += kBlockSize)
    {
        // The last block may be partial: the bytes it lacks count as zero.
        const int iCount = iTotal - iPos < kBlockSize ? iTotal - iPos : kBlockSize;
        for (int j = 0; j < iCount; ++j)
            cMac[j] ^= cData[iPos + j];
        AES_ECB(pKey, cMac, cMac);
    }
    memcpy(pOutput, cMac, kBlockSize);
    OPENSSL_cleanse(cMac, sizeof(cMac));
    return true;
}
}  // namespace HX

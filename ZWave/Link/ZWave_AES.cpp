#include "ZWave/Link/ZWave_AES.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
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

// AES-128 in ECB mode, looked up in the default provider once: a lookup per operation would cost
// more than the operation's encryptions.
const EVP_CIPHER* Aes128Ecb()
{
    static EVP_CIPHER* const s_pCipher = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    return s_pCipher;
}

// The block cipher under one key for the length of one operation. The context holds the expanded
// key; OpenSSL wipes it when the context is freed, so none outlives the operation.
class BlockCipher
{
public:
    explicit BlockCipher(const uint8_t* pKey) : m_pContext(EVP_CIPHER_CTX_new())
    {
        const EVP_CIPHER* pCipher = Aes128Ecb();
        m_bReady = m_pContext && pCipher && EVP_EncryptInit_ex2(m_pContext, pCipher, pKey, nullptr, nullptr) == 1 &&
                   EVP_CIPHER_CTX_set_padding(m_pContext, 0) == 1;
    }
    ~BlockCipher() { EVP_CIPHER_CTX_free(m_pContext); }

    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;

    // False when the context could not be made (no memory, no AES in the provider).
    bool Ready() const { return m_bReady; }

    // One block; pInput and pOutput may be the same buffer.
    bool Encrypt(const uint8_t* pInput, uint8_t* pOutput)
    {
        int iOut = 0;
        return m_bReady && EVP_EncryptUpdate(m_pContext, pOutput, &iOut, pInput, ZWave_AES::kBlockSize) == 1 &&
               iOut == ZWave_AES::kBlockSize;
    }

private:
    EVP_CIPHER_CTX* m_pContext;
    bool m_bReady = false;
};
}  // namespace

bool ZWave_AES::AES128_Encrypt(const uint8_t* pInput, uint8_t* pOutput, const uint8_t* pKey)
{
    BlockCipher cipher(pKey);
    return cipher.Encrypt(pInput, pOutput);
}

bool ZWave_AES::AES_ECB(const uint8_t* pKey, const uint8_t* pInput, uint8_t* pOutput)
{
    return AES128_Encrypt(pInput, pOutput, pKey);
}

bool ZWave_AES::AES_OFB(const uint8_t* pKey, ZWaveNonce_Pair* pPair, uint8_t* pBuffer, int iLength)
{
    if (!IsIvBlock(pPair) || iLength < 0 || iLength > kMaxOfbLength || (iLength > 0 && !pBuffer))
        return false;
    m_cBlockPosition = 0;
    m_cBytePosition = 0;
    if (iLength == 0)
        return true;
    BlockCipher cipher(pKey);
    if (!cipher.Ready())
        return false;
    uint8_t* pKeystream = pPair->m_pBlock;
    uint8_t cHeld[kBlockSize] = {};
    bool bDone = true;
    // Each block is gathered first and only then overwritten, so the buffer can be the output.
    for (int i = 0; i < iLength && bDone; ++i)
    {
        cHeld[m_cBlockPosition++] = pBuffer[m_cBytePosition++];
        if (m_cBlockPosition == kBlockSize)
        {
            bDone = cipher.Encrypt(pKeystream, pKeystream);
            uint8_t* pBlock = pBuffer + m_cBytePosition - kBlockSize;
            for (int j = 0; j < kBlockSize && bDone; ++j)
                pBlock[j] = pKeystream[j] ^ cHeld[j];
            memset(cHeld, 0, sizeof(cHeld));
            m_cBlockPosition = 0;
        }
    }
    if (bDone && m_cBlockPosition > 0)
    {
        bDone = cipher.Encrypt(pKeystream, pKeystream);
        uint8_t* pBlock = pBuffer + iLength - m_cBlockPosition;
        for (int j = 0; j < m_cBlockPosition && bDone; ++j)
            pBlock[j] = pKeystream[j] ^ cHeld[j];
    }
    OPENSSL_cleanse(cHeld, sizeof(cHeld));
    // A context that was made encrypts every block; should one fail all the same, no part of the
    // buffer is left for a caller that ignores the result to send as if it were ciphertext.
    if (!bDone)
        OPENSSL_cleanse(pBuffer, size_t(iLength));
    return bDone;
}

bool ZWave_AES::AES_CBCMAC(const ZWaveNonce_Pair* pPair, uint8_t cHeader, uint8_t cSource, uint8_t cDestination,
                           const uint8_t* pKey, const uint8_t* pPayload, int iLength, uint8_t* pOutput)
{
    if (!IsIvBlock(pPair) || iLength < 0 || iLength > kMaxMacLength || (iLength > 0 && !pPayload))
        return false;
    BlockCipher cipher(pKey);
    if (!cipher.Ready())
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
    bool bDone = cipher.Encrypt(cData, cMac);
    for (int iPos = kBlockSize; iPos < iTotal && bDone; iPos += kBlockSize)
    {
        // The last block may be partial: the bytes it lacks count as zero.
        const int iCount = iTotal - iPos < kBlockSize ? iTotal - iPos : kBlockSize;
        for (int j = 0; j < iCount; ++j)
            cMac[j] ^= cData[iPos + j];
        bDone = cipher.Encrypt(cMac, cMac);
    }
    if (bDone)
        memcpy(pOutput, cMac, kBlockSize);
    OPENSSL_cleanse(cMac, sizeof(cMac));
    return bDone;
}
}  // namespace HX

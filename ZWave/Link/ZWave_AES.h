// ZWave_AES: the AES-128 cipher of Z-Wave S0 security and its three uses: one block at a time
// (key derivation), output feedback over a message-encapsulation payload, and the CBC-MAC that
// authenticates it.
//
// The block cipher is OpenSSL's (its EVP interface, AES-128 in ECB mode, one block at a time); this
// class adds the S0 modes around it. An object is a working area that the caller keeps for one
// operation (on the stack). Each call makes one cipher context for its key and frees it before it
// returns, and OpenSSL wipes the expanded key with it: no key outlives a call. Objects are not
// shared between threads.
#ifndef ZWAVE_ZWAVE_AES_H
#define ZWAVE_ZWAVE_AES_H

#include <stdint.h>

namespace HX
{
class ZWaveNonce_Pair;

class ZWave_AES
{
public:
    static const int kBlockSize = 16;
    // OFB runs over at most this many bytes.
    static const int kMaxOfbLength = 255;
    // CBC-MAC authenticates at most 104 bytes: the 16-byte pair, four header bytes and the payload.
    static const int kMaxMacLength = 84;

    ZWave_AES() = default;

    ZWave_AES(const ZWave_AES&) = delete;
    ZWave_AES& operator=(const ZWave_AES&) = delete;

    // One AES-128 encryption of the 16 bytes at pInput under the 16-byte pKey into pOutput;
    // pInput and pOutput may be the same buffer. False, pOutput untouched, when OpenSSL cannot
    // make the cipher (no memory).
    bool AES128_Encrypt(const uint8_t* pInput, uint8_t* pOutput, const uint8_t* pKey);
    // The same with the key first.
    bool AES_ECB(const uint8_t* pKey, const uint8_t* pInput, uint8_t* pOutput);

    // Encrypts or decrypts iLength bytes of pBuffer in place with the keystream that starts at the
    // encryption of the pair's 16 bytes. On return the pair holds the last keystream block (length
    // 0 leaves it and the buffer alone). False, nothing changed, when the pair is not 16 bytes or
    // iLength is outside 0..255; false as well when OpenSSL cannot make the cipher (no memory),
    // and should it fail after the first block, the buffer is wiped rather than left half done.
    bool AES_OFB(const uint8_t* pKey, ZWaveNonce_Pair* pPair, uint8_t* pBuffer, int iLength);

    // The 16-byte CBC-MAC of pair ‖ cHeader ‖ cSource ‖ cDestination ‖ iLength ‖ payload, the last
    // block padded with zero bytes, into pOutput; S0 sends its first 8 bytes. The pair is not
    // changed. False, pOutput untouched, when the pair is not 16 bytes, iLength is outside 0..84 or
    // OpenSSL cannot make the cipher.
    bool AES_CBCMAC(const ZWaveNonce_Pair* pPair, uint8_t cHeader, uint8_t cSource, uint8_t cDestination,
                    const uint8_t* pKey, const uint8_t* pPayload, int iLength, uint8_t* pOutput);

    uint8_t m_cBlockPosition = 0;  // bytes gathered in the current OFB block (0 to 15)
    uint8_t m_cBytePosition = 0;   // index of the next OFB payload byte
};
}  // namespace HX

#endif

// The S0 cipher against the published AES vectors and against OpenSSL's EVP modes run over the
// same keys, initialisation vectors and data.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>
#include <vector>

#include "ZWave/Link/ZWaveNonce.h"
#include "ZWave/Link/ZWave_AES.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using HX::ZWave_AES;

Bytes FromHex(const std::string& s)
{
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes Random(size_t n)
{
    Bytes out(n);
    if (n)
    {
        EXPECT_EQ(RAND_bytes(out.data(), int(n)), 1);
    }
    return out;
}

// A 16-byte pair made of two 8-byte nonces, as S0 builds it.
struct Pair
{
    explicit Pair(const Bytes& iv)
    {
        first.Alloc(8);
        second.Alloc(8);
        std::copy(iv.begin(), iv.begin() + 8, first.m_pBlock);
        std::copy(iv.begin() + 8, iv.end(), second.m_pBlock);
        pair.reset(new HX::ZWaveNonce_Pair(first, second));
    }
    Bytes Block() const { return Bytes(pair->m_pBlock, pair->m_pBlock + pair->m_dwSize); }

    HX::ZWaveNonce first, second;
    std::unique_ptr<HX::ZWaveNonce_Pair> pair;
};

// OpenSSL's EVP over whole input: the reference each mode is checked against.
Bytes Evp(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& in)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data()), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(in.size() + 16);
    int n = 0, m = 0;
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), int(in.size())), 1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n, &m), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + m));
    return out;
}

TEST(ZWaveAesTest, BlockEncryptionReproducesFips197AppendixC1)
{
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    const Bytes expected = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    ZWave_AES aes;
    Bytes out(16);
    aes.AES128_Encrypt(plain.data(), out.data(), key.data());
    EXPECT_EQ(out, expected);
    aes.AES_ECB(key.data(), plain.data(), out.data());
    EXPECT_EQ(out, expected);
    // In place.
    Bytes inPlace = plain;
    aes.AES_ECB(key.data(), inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, expected);
}

TEST(ZWaveAesTest, OfbReproducesSp80038aF41)
{
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    Pair iv(FromHex("000102030405060708090a0b0c0d0e0f"));
    Bytes data = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                         "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    ZWave_AES aes;
    ASSERT_TRUE(aes.AES_OFB(key.data(), iv.pair.get(), data.data(), int(data.size())));
    EXPECT_EQ(data, FromHex("3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
                            "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"));
}

TEST(ZWaveAesTest, OfbEqualsEvpAndLeavesTheLastKeystreamBlockInThePair)
{
    for (int iLength : {0, 1, 15, 16, 17, 33, 84, 255})
    {
        SCOPED_TRACE(iLength);
        const Bytes key = Random(16), iv = Random(16), plain = Random(size_t(iLength));
        Pair pair(iv);
        Bytes data = plain;
        ZWave_AES aes;
        ASSERT_TRUE(aes.AES_OFB(key.data(), pair.pair.get(), data.data(), iLength));
        EXPECT_EQ(data, Evp(EVP_aes_128_ofb(), key, iv, plain));

        // The pair holds keystream block ceil(n / 16): iv encrypted that many times.
        Bytes block = iv;
        for (int i = 0; i < (iLength + 15) / 16; ++i)
            block = Evp(EVP_aes_128_ecb(), key, {}, block);
        EXPECT_EQ(pair.Block(), block);

        // Running it again from a fresh copy of the pair restores the payload.
        Pair again(iv);
        ASSERT_TRUE(aes.AES_OFB(key.data(), again.pair.get(), data.data(), iLength));
        EXPECT_EQ(data, plain);
    }
}

TEST(ZWaveAesTest, OfbRefusesWhatItCannotProcessAndChangesNothing)
{
    const Bytes key = Random(16), iv = Random(16);
    Bytes data = Random(300);
    const Bytes before = data;
    Pair pair(iv);
    ZWave_AES aes;
    EXPECT_FALSE(aes.AES_OFB(key.data(), pair.pair.get(), data.data(), 256));
    EXPECT_FALSE(aes.AES_OFB(key.data(), pair.pair.get(), data.data(), -1));
    HX::ZWaveNonce shortIv;
    shortIv.Alloc(8);
    HX::ZWaveNonce_Pair halfPair(shortIv, HX::ZWaveNonce());
    EXPECT_FALSE(aes.AES_OFB(key.data(), &halfPair, data.data(), 16));
    EXPECT_EQ(data, before);
    EXPECT_EQ(pair.Block(), iv);
}

// The MAC computed by hand with EVP: CBC under a zero IV over pair ‖ header ‖ source ‖
// destination ‖ length ‖ payload, zero-padded to whole blocks; the MAC is the last block.
Bytes CbcMacByHand(const Bytes& key, const Bytes& iv, uint8_t cHeader, uint8_t cSource, uint8_t cDest,
                   const Bytes& payload, size_t* pBlocks)
{
    Bytes data = iv;
    data.insert(data.end(), {cHeader, cSource, cDest, uint8_t(payload.size())});
    data.insert(data.end(), payload.begin(), payload.end());
    data.resize((data.size() + 15) / 16 * 16, 0);
    *pBlocks = data.size() / 16;
    const Bytes out = Evp(EVP_aes_128_cbc(), key, Bytes(16, 0), data);
    return Bytes(out.end() - 16, out.end());
}

TEST(ZWaveAesTest, CbcMacEqualsCbcUnderAZeroIvOverThePaddedData)
{
    // 12 payload bytes fill two blocks exactly; 13 need a third holding one byte and 15 zeros.
    const struct
    {
        int iLength;
        size_t iBlocks;
    } cases[] = {{0, 2}, {12, 2}, {13, 3}, {28, 3}, {29, 4}, {84, 7}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.iLength);
        const Bytes key = Random(16), iv = Random(16), payload = Random(size_t(c.iLength));
        Pair pair(iv);
        Bytes mac(16);
        ZWave_AES aes;
        ASSERT_TRUE(aes.AES_CBCMAC(pair.pair.get(), 0x81, 0x01, 0x04, key.data(), payload.data(), c.iLength,
                                   mac.data()));
        size_t iBlocks = 0;
        EXPECT_EQ(mac, CbcMacByHand(key, iv, 0x81, 0x01, 0x04, payload, &iBlocks));
        EXPECT_EQ(iBlocks, c.iBlocks);
        EXPECT_EQ(pair.Block(), iv);
    }
}

TEST(ZWaveAesTest, CbcMacRefusesAPayloadOverEightyFourBytes)
{
    const Bytes key = Random(16), iv = Random(16), payload = Random(85);
    Pair pair(iv);
    Bytes mac(16, 0xEE);
    ZWave_AES aes;
    EXPECT_FALSE(aes.AES_CBCMAC(pair.pair.get(), 0x81, 1, 4, key.data(), payload.data(), 85, mac.data()));
    EXPECT_EQ(mac, Bytes(16, 0xEE));
}
}  // namespace

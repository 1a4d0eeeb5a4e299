// bench_s0_cipher: one S0 encapsulation of a maximal payload (OFB over 84 bytes, then the CBC-MAC
// over the 104 authenticated bytes) with ZWave_AES, against OpenSSL's EVP doing the same two
// operations (aes-128-ofb, then aes-128-cbc under a zero IV over the zero-padded data) in the same
// process, interleaved round by round. Both sides take a fresh key schedule per operation, as S0
// does. Prints microseconds per frame as min/median/max, the ratio of the medians and frames per
// second. Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ZWave/Link/ZWaveNonce.h"
#include "ZWave/Link/ZWave_AES.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_s0_cipher [rounds] [frames]\n"
    "  Encrypts and authenticates an 84-byte S0 payload with ZWave_AES and with OpenSSL's EVP,\n"
    "  in turn, round by round. Prints microseconds per frame as min/median/max, the ratio of the\n"
    "  medians and frames per second. Defaults: 9 rounds of 20000 frames.\n";

const int kPayload = 84;

struct Frame
{
    uint8_t key[16], iv[16], payload[kPayload], mac[16];
};

void Ours(Frame& f)
{
    HX::ZWaveNonce first, second;
    first.Alloc(8);
    second.Alloc(8);
    memcpy(first.m_pBlock, f.iv, 8);
    memcpy(second.m_pBlock, f.iv + 8, 8);
    HX::ZWaveNonce_Pair ofbPair(first, second), macPair(first, second);
    HX::ZWave_AES aes;
    aes.AES_OFB(f.key, &ofbPair, f.payload, kPayload);
    aes.AES_CBCMAC(&macPair, 0x81, 1, 4, f.key, f.payload, kPayload, f.mac);
}

void Evp(EVP_CIPHER_CTX* ctx, Frame& f)
{
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ofb(), nullptr, f.key, f.iv);
    EVP_EncryptUpdate(ctx, f.payload, &n, f.payload, kPayload);
    uint8_t data[112] = {};
    memcpy(data, f.iv, 16);
    data[16] = 0x81;
    data[17] = 1;
    data[18] = 4;
    data[19] = kPayload;
    memcpy(data + 20, f.payload, kPayload);
    static const uint8_t zero[16] = {};
    uint8_t out[112];
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, f.key, zero);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out, &n, data, sizeof(data));
    memcpy(f.mac, out + sizeof(out) - 16, 16);
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    int frames = 20000;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&frames, 1).Read(); rc >= 0)
        return rc;
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    Frame sample;
    RAND_bytes(reinterpret_cast<uint8_t*>(&sample), sizeof(sample));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();

    Frame a = sample, b = sample;
    Ours(a);
    Evp(ctx, b);
    const bool bSame = memcmp(a.payload, b.payload, kPayload) == 0 && memcmp(a.mac, b.mac, 16) == 0;

    auto PerFrame = [&](const std::function<void(Frame&)>& fn) {
        Frame f = sample;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            fn(f);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return s * 1e6 / frames;
    };
    bench::Samples ours, evp;
    bench::Interleave(
        rounds, ours, [&] { return PerFrame([](Frame& f) { Ours(f); }); }, evp,
        [&] { return PerFrame([&](Frame& f) { Evp(ctx, f); }); });
    EVP_CIPHER_CTX_free(ctx);

    printf("S0 frame: OFB over %d bytes and CBC-MAC over %d; results %s\n", kPayload, kPayload + 20,
           bSame ? "identical" : "DIFFERENT");
    printf("%d rounds of %d frames; microseconds per frame\n", rounds, frames);
    bench::PrintPair("ZWave_AES", ours, "OpenSSL EVP", evp, "us");
    printf("  %-44s %11.0f / %11.0f\n", "frames per second (ours / reference)",
           ours.Median() > 0 ? 1e6 / ours.Median() : 0, evp.Median() > 0 ? 1e6 / evp.Median() : 0);
    return bSame ? 0 : 1;
}

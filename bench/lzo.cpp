// bench_lzo: the LZO wrapper's compress and decompress of a 6,000,000-byte JSON document against
// liblzo2 called directly in the same process on the same bytes (lzo1x_1_compress, and
// lzo1x_decompress_safe as every read here uses), interleaved round by round. Prints MB/s as
// min/median/max and the ratio of the medians.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <lzo/lzo1x.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "LZO.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_lzo [rounds] [bytes]\n"
    "  Compresses and decompresses a JSON document with the LZO wrapper and with liblzo2 called\n"
    "  directly, in turn, round by round. Prints MB/s as min/median/max and the ratio of the\n"
    "  medians. Defaults: 9 rounds, 6000000 bytes.\n";

// A user-data-like document: devices with states, in JSON.
std::string Document(size_t n)
{
    std::mt19937 rng(42);
    std::string s = "{\"devices\":[";
    for (int id = 1; s.size() < n; ++id)
        s += "{\"id\":" + std::to_string(id) + ",\"name\":\"Device " + std::to_string(rng() % 500) +
             "\",\"room\":" + std::to_string(rng() % 20) + ",\"states\":[{\"service\":\"urn:x:serviceId:Switch1\","
             "\"variable\":\"Status\",\"value\":\"" + std::to_string(rng() % 2) + "\"}]},";
    s.resize(n);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    int iSize = 6000000;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&iSize, 1000).Read(); rc >= 0)
        return rc;
    const size_t size = size_t(iSize);
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    if (lzo_init() != LZO_E_OK)
    {
        printf("lzo_init failed\n");
        return 1;
    }
    std::string doc = Document(size);
    unsigned char* pIn = reinterpret_cast<unsigned char*>(&doc[0]);

    // The library's own worst case for incompressible input: n + n/16 + 64 + 3.
    std::vector<unsigned char> packed(size + size / 16 + 64 + 3), unpacked(size);
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint iDirectPacked = 0;
    if (lzo1x_1_compress(pIn, size, packed.data(), &iDirectPacked, work.data()) != LZO_E_OK)
        return 1;
    unsigned long iOursPacked = 0, iOut = 0;
    unsigned char* pOursPacked = LZO::Compress(pIn, size, &iOursPacked);
    if (!pOursPacked)
        return 1;
    unsigned char* pCheck = LZO::Decompress(pOursPacked, iOursPacked, &iOut);
    bool bSame = pCheck && iOut == size && memcmp(pCheck, pIn, size) == 0;
    free(pCheck);

    bench::Samples oursC, directC, oursD, directD;
    bench::Interleave(
        rounds, oursC, [&] { return bench::MBps(size, [&] { free(LZO::Compress(pIn, size, &iOut)); }); }, directC,
        [&] {
            return bench::MBps(size, [&] {
                lzo_uint n = 0;
                lzo1x_1_compress(pIn, size, packed.data(), &n, work.data());
            });
        });
    bench::Interleave(
        rounds, oursD, [&] { return bench::MBps(size, [&] { free(LZO::Decompress(pOursPacked, iOursPacked, &iOut)); }); },
        directD,
        [&] {
            return bench::MBps(size, [&] {
                lzo_uint n = size;
                lzo1x_decompress_safe(packed.data(), iDirectPacked, unpacked.data(), &n, nullptr);
            });
        });
    free(pOursPacked);

    printf("document %zu bytes; wrapper's output %lu bytes, liblzo2's stream %lu bytes (%.1f%%); round trip %s\n",
           size, iOursPacked, (unsigned long)iDirectPacked, 100.0 * iDirectPacked / size, bSame ? "exact" : "WRONG");
    printf("%d rounds; MB/s of the document\n", rounds);
    printf("compress:\n");
    bench::PrintPair("LZO::Compress", oursC, "lzo1x_1_compress, direct", directC, "MB/s");
    printf("decompress:\n");
    bench::PrintPair("LZO::Decompress", oursD, "lzo1x_decompress_safe, direct", directD, "MB/s");
    return 0;
}

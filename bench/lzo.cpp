// LZO container speed: compress and decompress a 6,000,000-byte JSON document here, and the same
// bytes with python3-lzo (Debian's binding of the same library) for comparison.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "CommandRunner.h"
#include "LZO.h"

#ifndef HX_PYTHON3
#define HX_PYTHON3 "/usr/bin/python3"
#endif

namespace
{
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

template <typename F>
double Seconds(int iRuns, F fn)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < iRuns; ++i)
        fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / iRuns;
}
}  // namespace

int main()
{
    const size_t kSize = 6000000;
    const int kRuns = 20;
    std::string doc = Document(kSize);
    unsigned char* pIn = reinterpret_cast<unsigned char*>(&doc[0]);

    unsigned long iPacked = 0, iOut = 0;
    unsigned char* pPacked = LZO::Compress(pIn, kSize, &iPacked);
    if (!pPacked)
        return 1;
    double tC = Seconds(kRuns, [&] { free(LZO::Compress(pIn, kSize, &iOut)); });
    double tD = Seconds(kRuns, [&] { free(LZO::Decompress(pPacked, iPacked, &iOut)); });
    const double mb = kSize / 1e6;
    printf("document %zu bytes, container %lu bytes (%.1f%%)\n", kSize, iPacked, 100.0 * iPacked / kSize);
    printf("here:        compress %8.1f MB/s   decompress %8.1f MB/s\n", mb / tC, mb / tD);
    free(pPacked);

    char tmpl[] = "/tmp/hx_bench_lzo_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string sFile = std::string(tmpl) + "/doc.json";
    std::ofstream(sFile, std::ios::binary) << doc;
    const std::string sScript =
        "import lzo, sys, time\n"
        "d = open(sys.argv[1], 'rb').read(); runs = int(sys.argv[2])\n"
        "c = lzo.compress(d, 1, False)\n"
        "t = time.perf_counter()\n"
        "for _ in range(runs): lzo.compress(d, 1, False)\n"
        "tc = (time.perf_counter() - t) / runs\n"
        "t = time.perf_counter()\n"
        "for _ in range(runs): lzo.decompress(c, False, len(d))\n"
        "td = (time.perf_counter() - t) / runs\n"
        "print(len(d) / 1e6 / tc, len(d) / 1e6 / td)\n";
    CommandRunner::Result r = CommandRunner::RunTool({HX_PYTHON3, "-c", sScript, sFile, std::to_string(kRuns)});
    std::filesystem::remove_all(tmpl);
    double pc = 0, pd = 0;
    if (r.iExitCode != 0 || sscanf(r.sOut.c_str(), "%lf %lf", &pc, &pd) != 2)
    {
        printf("python3-lzo: not available (%s)\n", r.sErr.c_str());
        return 0;
    }
    printf("python3-lzo: compress %8.1f MB/s   decompress %8.1f MB/s\n", pc, pd);
    printf("ratio here/python3-lzo: compress %.2f   decompress %.2f\n", (mb / tC) / pc, (mb / tD) / pd);
    return 0;
}

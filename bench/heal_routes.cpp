// bench_heal_routes: the heal's route search over 231 listening nodes (ids 2-232) whose route tests
// answer at once (every direct route best): CPU time per CalculateRoutes run (one route test or the
// end of the search) and for the whole search, including the hand-over of the route lists. Beside
// it, in turn, round by round: the search's duplicate check on the same cases (each node directly,
// then through every other node, then the same routes again, as the rounds build them) with the
// tested-routes set against a linear scan of a 500,000-byte buffer of 5-byte entries.
//
//   build/.../bench_heal_routes [rounds]
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "ZWave/Jobs/ZWJob_HealNetwork.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "bench_root.h"
#include "bench_util.h"

namespace
{
const char kUsage[] =
    "usage: bench_heal_routes [rounds]\n"
    "  CPU ms of the heal's route search over 231 nodes with instant route tests (per run and in\n"
    "  total); beside it the duplicate check of the same cases, tested-routes set against the linear\n"
    "  scan of a 500 KB buffer, in turn. Default: 3 rounds.\n";

double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The search on a fresh manager; returns the total CPU ms and sets the runs made.
double Search(int& iRuns)
{
    HX::ZWaveJobHandler manager(nullptr);
    manager.m_cNodeID = 1;
    manager.m_bUseMR = true;
    for (int i = 2; i <= 232; ++i)
        manager.m_mapZWaveNode_ByID[uint8_t(i)] =
            new HX::ZWaveNode(&manager, "", nullptr, uint8_t(i), 0xD3, 0x1C, 0, 4, 0x10, 0x01, nullptr, nullptr);
    HX::ZWJob_HealNetwork heal(&manager, nullptr, "heal network", 0, 0, false, false, 0, 4, 4);
    heal.m_fnProfileRoute = [](uint8_t* pRoute, HX::ZWaveNode*, int, int& iTotal, int& iMax, int& iSuccesses,
                               int& iAttempts, int&, int& iScore) {
        iAttempts = iSuccesses = 10;
        iTotal = 500;
        iMax = 60;
        iScore = pRoute[0] == 255 ? 10 : 40;
        return true;
    };
    iRuns = 0;
    const double t0 = CpuMs();
    while (!heal.m_bRoutesCalculated && iRuns < 1000000)
    {
        heal.CalculateRoutes();
        ++iRuns;
    }
    return CpuMs() - t0;
}

// The cases the rounds check, in order: (node, route).
std::vector<std::array<uint8_t, 5>> Cases()
{
    std::vector<std::array<uint8_t, 5>> v;
    for (int n = 2; n <= 232; ++n)
        v.push_back({uint8_t(n), 255, 0, 0, 0});
    for (int iRound = 0; iRound < 2; ++iRound)
        for (int n = 2; n <= 232; ++n)
            for (int via = 2; via <= 232; ++via)
                if (via != n)
                    v.push_back({uint8_t(n), uint8_t(via), 0, 0, 0});
    return v;
}

double WithSet(const std::vector<std::array<uint8_t, 5>>& cases, int& iDuplicates)
{
    const double t0 = CpuMs();
    std::set<std::array<uint8_t, 5>> tested;
    iDuplicates = 0;
    for (const auto& c : cases)
        iDuplicates += HX::ZWJob_HealNetwork::RouteAlreadyTested(tested, &c[1], c[0]);
    return CpuMs() - t0;
}

// The 500,000-byte buffer of 5-byte entries ended by a node id 0, scanned from the start.
double WithBuffer(const std::vector<std::array<uint8_t, 5>>& cases, int& iDuplicates)
{
    const double t0 = CpuMs();
    std::vector<uint8_t> buffer(500000, 0);
    size_t iEnd = 0;
    iDuplicates = 0;
    for (const auto& c : cases)
    {
        bool bFound = false;
        for (size_t i = 0; i < iEnd && !bFound; i += 5)
            bFound = memcmp(&buffer[i], c.data(), 5) == 0;
        if (bFound)
            ++iDuplicates;
        else if (iEnd + 10 <= buffer.size())
        {
            memcpy(&buffer[iEnd], c.data(), 5);
            iEnd += 5;
            buffer[iEnd] = 0;
        }
    }
    return CpuMs() - t0;
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    std::vector<unsigned char> levels(100, 0);
    const std::string sDir = bench::LogUnderTempRoot(levels);
    if (sDir.empty())
        return 1;
    int rc = 0;
    bench::Samples total, perRun;
    for (int i = 0; i < rounds; ++i)
    {
        int iRuns = 0;
        const double dMs = Search(iRuns);
        total.Add(dMs);
        perRun.Add(iRuns ? dMs * 1000.0 / iRuns : 0);
        if (iRuns == 0)
            rc = 1;
    }
    printf("route search over 231 nodes, instant route tests (lower is better):\n");
    bench::PrintSamples("whole search (CPU)", total, "ms");
    bench::PrintSamples("per CalculateRoutes run (CPU)", perRun, "us");

    const auto cases = Cases();
    bench::Samples set, scan;
    int iSetDup = 0, iScanDup = 0;
    bench::Interleave(
        rounds, set, [&] { return WithSet(cases, iSetDup); }, scan, [&] { return WithBuffer(cases, iScanDup); });
    printf("duplicate check of %zu cases (%d duplicates; the buffer found %d):\n", cases.size(), iSetDup, iScanDup);
    bench::PrintPair("tested-routes set (CPU)", set, "linear scan of a 500 KB buffer (CPU)", scan, "ms");
    bench::EndTempRoot(sDir);
    return rc;
}

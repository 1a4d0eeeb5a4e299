// bench_logger: the cost of one log line and of the lock, each against its reference in the same run,
// interleaved round by round:
//  - Write of a line that is written, left to the stream's buffer, against fprintf of the same line
//    (the same time stamp, fields and thread id) to a file of its own;
//  - the same with every line flushed (g_bFlushLog, as "ImmediatelyFlushLog=1" does) against
//    fprintf followed by fflush;
//  - Write of a level that is filtered out against an empty call (the level check alone);
//  - an uncontended tracked and untracked KolderLock against a bare pthread mutex.
// Build without sanitizers (-DCMAKE_BUILD_TYPE=Release) for figures worth comparing.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

#include <string>

#include "KolderLock.h"
#include "bench_root.h"

namespace
{
const char kUsage[] =
    "usage: bench_logger [rounds] [lines per round]\n"
    "  Times a written log line (buffered and flushed) against fprintf of the same line (and\n"
    "  fprintf + fflush), a filtered-out line against an empty call, and KolderLock against a\n"
    "  bare pthread mutex; the two sides of each pair run in turn, round by round. Prints\n"
    "  min/median/max per call and the ratio of the medians. Defaults: 7 rounds, 100000 lines.\n";

template <typename F>
double NsPerCall(int n, F fn)
{
    return bench::SecondsFor(n, fn) * 1e9 / n;
}

// The reference line: what the logger writes, with the same fields, formatted by one fprintf.
void ReferenceLine(FILE* f, int iLevel, int i, bool bFlush)
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    time_t t = tv.tv_sec;
    struct tm tm;
    localtime_r(&t, &tm);
    fprintf(f, "%02d\t%02d/%02d/%02d %d:%02d:%06.3f\twritten %d %s <%p>\n", iLevel, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_year - 100, tm.tm_hour, tm.tm_min, tm.tm_sec + tv.tv_usec / 1000000.0, i, "text",
            reinterpret_cast<void*>(pthread_self()));
    if (bFlush)
        fflush(f);
}

__attribute__((noinline)) void Empty(int iLevel, const char* sFormat, int i)
{
    asm volatile("" : : "r"(iLevel), "r"(sFormat), "r"(i) : "memory");
}
}  // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    int lines = 100000;
    if (int rc = bench::Args(argc, argv, kUsage).Number(&rounds, 1).Number(&lines, 1).Read(); rc >= 0)
        return rc;
    bench::Cleanup::Install();
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    HX::Logger* pLog = nullptr;
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>(11, 1), &pLog);  // levels 0 to 10
    if (sDir.empty())
        return 1;
    FILE* pRef = fopen((sDir + "/tmp/log/vesk/reference.log").c_str(), "a");
    if (!pRef)
    {
        bench::EndTempRoot(sDir);
        return 1;
    }

    bench::Samples buffered, refBuffered, flushed, refFlushed, filtered, empty;
    bench::Interleave(
        rounds, buffered,
        [&] {
            g_bFlushLog = false;
            return NsPerCall(lines, [&](int i) { pLog->Write(5, "written %d %s", i, "text"); });
        },
        refBuffered, [&] { return NsPerCall(lines, [&](int i) { ReferenceLine(pRef, 5, i, false); }); });
    bench::Interleave(
        rounds, flushed,
        [&] {
            g_bFlushLog = true;
            return NsPerCall(lines, [&](int i) { pLog->Write(5, "written %d %s", i, "text"); });
        },
        refFlushed, [&] { return NsPerCall(lines, [&](int i) { ReferenceLine(pRef, 5, i, true); }); });
    const int nFiltered = lines * 100;
    bench::Interleave(
        rounds, filtered, [&] { return NsPerCall(nFiltered, [&](int i) { pLog->Write(50, "filtered %d", i); }); },
        empty, [&] { return NsPerCall(nFiltered, [&](int i) { Empty(50, "filtered %d", i); }); });

    const int nLocks = lines * 20;
    pthread_mutex_t bare = PTHREAD_MUTEX_INITIALIZER;
    kolder_pthread_mutex_t m("bench", true);
    bench::Samples tracked, bare1, untracked, bare2;
    auto Bare = [&] {
        return NsPerCall(nLocks, [&](int) {
            pthread_mutex_lock(&bare);
            pthread_mutex_unlock(&bare);
        });
    };
    bench::Interleave(
        rounds, tracked, [&] { return NsPerCall(nLocks, [&](int) { KolderLock lock(&m, __FILE__, __LINE__); }); },
        bare1, Bare);
    bench::Interleave(
        rounds, untracked, [&] { return NsPerCall(nLocks, [&](int) { KolderLock lock(&m); }); }, bare2, Bare);

    printf("%d rounds; %d lines a round (%d for the level check, %d for the locks); ns per call\n", rounds, lines,
           nFiltered, nLocks);
    printf("a written line, left to the stream's buffer:\n");
    bench::PrintPair("Write", buffered, "fprintf of the same line", refBuffered, "ns");
    printf("a written line, flushed at once:\n");
    bench::PrintPair("Write with g_bFlushLog", flushed, "fprintf + fflush of the same line", refFlushed, "ns");
    printf("a filtered-out level (the check alone):\n");
    bench::PrintSamples("Write, level filtered out", filtered, "ns");
    bench::PrintSamples("an empty call with the same arguments", empty, "ns");
    printf("  %-44s %11.2f ns\n", "the check's own cost (median difference)", filtered.Median() - empty.Median());
    printf("an uncontended lock and unlock:\n");
    bench::PrintPair("KolderLock, tracked", tracked, "pthread mutex lock + unlock", bare1, "ns");
    bench::PrintPair("KolderLock, untracked", untracked, "pthread mutex lock + unlock", bare2, "ns");

    fclose(pRef);
    bench::EndTempRoot(sDir);
    return 0;
}

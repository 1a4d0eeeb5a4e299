// Costs of the logger and the lock: a filtered-out Write against a written one (to a file in a
// temporary folder), and an uncontended KolderLock against a bare pthread mutex.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "KolderLock.h"
#include "KolderRoot.h"
#include "bench_root.h"
#include "LoggerWrapper.h"

namespace
{
template <typename F>
double NsPerCall(int n, F fn)
{
    return bench::SecondsFor(n, fn) * 1e9 / n;
}
}  // namespace

int main()
{
    HX::Logger* pLog = nullptr;
    const std::string sDir = bench::LogUnderTempRoot(std::vector<unsigned char>(11, 1), &pLog);  // levels 0 to 10
    if (sDir.empty())
        return 1;

    const int kFiltered = 20000000, kWritten = 200000;
    double dFiltered = NsPerCall(kFiltered, [&](int i) { pLog->Write(50, "filtered %d %s", i, "text"); });
    g_bFlushLog = false;
    double dBuffered = NsPerCall(kWritten, [&](int i) { pLog->Write(5, "written %d %s", i, "text"); });
    g_bFlushLog = true;
    double dFlushed = NsPerCall(kWritten, [&](int i) { pLog->Write(5, "written %d %s", i, "text"); });

    const int kLocks = 2000000;
    pthread_mutex_t bare = PTHREAD_MUTEX_INITIALIZER;
    double dBare = NsPerCall(kLocks, [&](int) {
        pthread_mutex_lock(&bare);
        pthread_mutex_unlock(&bare);
    });
    kolder_pthread_mutex_t m("bench", true);
    double dUntracked = NsPerCall(kLocks, [&](int) { KolderLock lock(&m); });
    double dTracked = NsPerCall(kLocks, [&](int) { KolderLock lock(&m, __FILE__, __LINE__); });

    printf("Write, filtered out          %8.1f ns\n", dFiltered);
    printf("Write, written (buffered)    %8.1f ns\n", dBuffered);
    printf("Write, written (flushed)     %8.1f ns\n", dFlushed);
    printf("pthread mutex lock+unlock    %8.1f ns\n", dBare);
    printf("KolderLock untracked         %8.1f ns\n", dUntracked);
    printf("KolderLock tracked           %8.1f ns\n", dTracked);

    HX::LoggerWrapper::m_pLogger = nullptr;
    delete pLog;
    std::filesystem::remove_all(sDir);
    return 0;
}

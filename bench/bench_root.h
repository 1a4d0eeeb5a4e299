// What the in-process benchmarks share: a temporary root with the process log installed in it,
// and timing one call repeated n times. Header only: every bench/*.cpp is its own program.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "KolderRoot.h"
#include "Logger.h"
#include "LoggerWrapper.h"
#include "bench_util.h"

namespace bench
{
// Makes a temporary folder, sets it as the root and installs a logger on
// "/tmp/log/vesk/bench.log" below it that writes the levels marked in levels. Returns the
// folder ("" when it cannot be made), registered with Cleanup; the caller removes it at the end.
inline std::string LogUnderTempRoot(std::vector<unsigned char> levels, HX::Logger** ppLog = nullptr)
{
    std::string sDir = MakeTempDir("hx_bench_");
    if (sDir.empty())
        return "";
    KolderRoot::Set(sDir);
    std::filesystem::create_directories(sDir + "/tmp/log/vesk");
    auto* pLog = new HX::Logger("/tmp/log/vesk/bench.log");
    HX::LoggerWrapper::m_pLogger = pLog;
    pLog->SetLevelTable(std::move(levels));
    if (ppLog)
        *ppLog = pLog;
    return sDir;
}

// Removes the logger installed by LogUnderTempRoot and the folder, and leaves the root.
inline void EndTempRoot(const std::string& sDir)
{
    delete HX::LoggerWrapper::m_pLogger;
    HX::LoggerWrapper::m_pLogger = nullptr;
    KolderRoot::Set("");
    std::error_code ec;
    std::filesystem::remove_all(sDir, ec);
}

// Seconds taken by fn(0) .. fn(n - 1).
template <typename F>
double SecondsFor(int n, F fn)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        fn(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace bench

#include "fuzz_root.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "KolderRoot.h"
#include "Logger.h"
#include "LoggerWrapper.h"

namespace
{
std::string g_sRoot;

void RemoveRoot()
{
    if (g_sRoot.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_sRoot, ec);
    g_sRoot.clear();
}
}  // namespace

namespace FuzzRoot
{
void Make(const char* sName)
{
    const char* sTmp = getenv("TMPDIR");
    std::string sTemplate = std::string(sTmp && *sTmp ? sTmp : "/tmp") + "/hx_fuzz_" + sName + "_XXXXXX";
    if (!mkdtemp(&sTemplate[0]))
    {
        perror("FuzzRoot::Make mkdtemp");
        abort();
    }
    g_sRoot = sTemplate;
    atexit(RemoveRoot);
    KolderRoot::Set(g_sRoot);
    std::filesystem::create_directories(g_sRoot + "/tmp/log/vesk");
    std::filesystem::create_directories(g_sRoot + "/etc/vesk");
    std::filesystem::create_symlink("/dev/null", g_sRoot + "/tmp/log/vesk/fuzz.log");
    // No level table: every level is written, as with the engine's most verbose settings.
    HX::LoggerWrapper::m_pLogger = new HX::Logger("/tmp/log/vesk/fuzz.log");
    g_bFlushLog = false;
}

bool PutFile(const std::string& sFixedPath, const void* pData, size_t iLength)
{
    FILE* f = fopen(KolderRoot::Path(sFixedPath).c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(pData, 1, iLength, f) == iLength;
    return fclose(f) == 0 && ok;
}
}  // namespace FuzzRoot

#include "Recorder/LibraryLog.h"

#include <cstdarg>
#include <cstdio>

#include "Recorder/Logger.h"

namespace quelo
{
namespace
{
const int kHighestLevel = 5;
}  // namespace

// No file of its own: every line goes to the recorder log.
LibraryLog::LibraryLog() : HX::Logger("") {}

LibraryLog::~LibraryLog() = default;

void LibraryLog::Install()
{
    HX::LoggerWrapper::m_pLogger = new LibraryLog();
}

bool LibraryLog::LogLevel(int iLevel)
{
    return iLevel >= 1 && iLevel <= kHighestLevel;
}

void LibraryLog::Write(int iLevel, const char* sFormat, ...)
{
    if (!LogLevel(iLevel))
        return;
    char sLine[quelo::Logger::kBufferSize];
    va_list ap;
    va_start(ap, sFormat);
    vsnprintf(sLine, sizeof(sLine), sFormat, ap);
    va_end(ap);
    LoggerWrapper::GetInstance()->Write(iLevel, "%s", sLine);
}
}  // namespace quelo

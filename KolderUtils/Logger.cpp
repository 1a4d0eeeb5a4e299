#include "Logger.h"

#include <stdarg.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "StringUtils.h"
#include "ZellConfig.h"

namespace
{
// The message text is cut to what fits here, terminator included: 49,999 characters.
const size_t kBufferSize = 50000;

// The highest level a settings file can switch on (the system's own levels stay below 1,000).
const int kMaxConfiguredLevel = 65535;

bool InitialFlushLog()
{
    const char* s = getenv("ImmediatelyFlushLog");
    return !(s && atoi(s) == 0);
}
}  // namespace

bool g_bFlushLog = InitialFlushLog();

namespace HX
{
Logger::Logger(const char* sFileName)
    : m_Mutex("logger", false),
      m_MutexAttr(),
      m_pLevels(nullptr),
      m_bOpenedFile(false),
      m_bCheckForLeaks(false),
      m_iMaxLevel(0),
      m_pOut(stderr),
      m_sFileName(sFileName ? sFileName : ""),
      m_pHeapStart(nullptr),
      m_pHeapLatest(nullptr),
      m_pBuffer(new char[kBufferSize])
{
    FILE* f = fopen(KolderRoot::Path(m_sFileName).c_str(), "a");
    if (f)
    {
        m_pOut = f;
        m_bOpenedFile = true;
    }
    pthread_mutexattr_init(&m_MutexAttr);
    pthread_mutexattr_settype(&m_MutexAttr, PTHREAD_MUTEX_RECURSIVE);
    m_Mutex.Init(&m_MutexAttr, nullptr);
}

Logger::~Logger()
{
    if (m_pOut && m_pOut != stderr)
        fclose(m_pOut);
    pthread_mutexattr_destroy(&m_MutexAttr);
}

bool Logger::LogLevel(int iLevel)
{
    const LevelTable* p = m_pLevels.load(std::memory_order_acquire);
    if (!p || iLevel < 0)
        return true;
    return iLevel <= p->iMaxLevel && p->levels[size_t(iLevel)] == 1;
}

void Logger::Flush()
{
    KolderLock lock(&m_Mutex);
    fflush(m_pOut);
}

void Logger::Write(int iLevel, const char* sFormat, ...)
{
    if (!LogLevel(iLevel))
        return;
    // Read before the mutex, so lines of different threads may stand slightly out of time order.
    timeval tv;
    KolderClock::NowTimeval(&tv);

    KolderLock lock(&m_Mutex);
    char* sText = m_pBuffer.get();
    sText[0] = '\0';
    va_list ap;
    va_start(ap, sFormat);
    vsnprintf(sText, kBufferSize, sFormat, ap);
    va_end(ap);

    time_t t = tv.tv_sec;
    struct tm tm;
    localtime_r(&t, &tm);
    char sDate[50];
    snprintf(sDate, sizeof(sDate), "%02d/%02d/%02d %d:%02d:%06.3f", tm.tm_mon + 1, tm.tm_mday, tm.tm_year - 100,
             tm.tm_hour, tm.tm_min, tm.tm_sec + tv.tv_usec / 1000000.0);

    fprintf(m_pOut, "%02d\t%s\t", iLevel, sDate);
    if (iLevel == 1)
        fprintf(m_pOut, "\33[31;1m%s\33[0m", sText);
    else if (iLevel == 2)
        fprintf(m_pOut, "\33[33;1m%s\33[0m", sText);
    else
        fputs(sText, m_pOut);
    fprintf(m_pOut, " <%p>\n", reinterpret_cast<void*>(pthread_self()));
    if (g_bFlushLog)
        Flush();
}

void Logger::Rotate()
{
    KolderLock lock(&m_Mutex);
    if (m_sFileName.empty() || m_pOut == stderr)
        return;
    fclose(m_pOut);
    // When the name cannot be opened again, the lines go to the standard error stream rather than
    // to a closed stream; Resume can bring the file back later.
    FILE* f = fopen(KolderRoot::Path(m_sFileName).c_str(), "a");
    m_pOut = f ? f : stderr;
}

void Logger::Suspend()
{
    KolderLock lock(&m_Mutex);
    if (m_pOut == stderr)
    {
        Write(2, "Logger::Suspend already stderr");
        return;
    }
    Write(2, "Logger::Suspend");
    fclose(m_pOut);
    m_pOut = stderr;
}

void Logger::Resume()
{
    KolderLock lock(&m_Mutex);
    if (m_pOut != stderr)
    {
        Write(2, "Logger::Resume already resumed");
        return;
    }
    // When the file cannot be opened the output stays on the standard error stream.
    FILE* f = fopen(KolderRoot::Path(m_sFileName).c_str(), "a");
    if (f)
        m_pOut = f;
    Write(2, "Logger::Resume");
}

void Logger::ReloadLogLevels()
{
    KolderLock lock(&m_Mutex);
    ZellConfig config("/etc/vesk/vesk.conf");
    g_bFlushLog = config.m_mapParameters_Find("ImmediatelyFlushLog") == "1";

    const std::string sLevels = config.m_mapParameters_Find("LogLevels");
    std::vector<int> collected;
    int iMax = 0;
    unsigned pos = 0;
    while (pos < sLevels.size())
    {
        int iLevel = atoi(StringUtils::Tokenize(sLevels, ",", pos).c_str());
        // Empty, text, 0 and negative entries filter nothing. So does a level beyond any the system
        // uses: the table has one byte per level, and a mistyped huge number must not cost
        // gigabytes.
        if (iLevel <= 0 || iLevel > kMaxConfiguredLevel)
            continue;
        collected.push_back(iLevel);
        if (iLevel > iMax)
            iMax = iLevel;
    }
    // An empty table means no filter: every level is written.
    std::vector<unsigned char> table;
    if (iMax > 0 && !collected.empty())
    {
        table.assign(size_t(iMax) + 1, 0);
        for (int i : collected)
            table[size_t(i)] = 1;
    }
    SetLevelTable(table);
}

const char* Logger::GetFilename()
{
    return m_sFileName.c_str();
}

void Logger::m_bCheckForLeaks_set(bool bCheck)
{
    m_bCheckForLeaks = bCheck;
    m_pHeapStart = sbrk(0);
    m_pHeapLatest = m_pHeapStart;
}

void Logger::SetLevelTable(const std::vector<unsigned char>& levels)
{
    KolderLock lock(&m_Mutex);
    if (levels.empty())
    {
        m_pLevels.store(nullptr, std::memory_order_release);
        m_iMaxLevel = 0;
        return;
    }
    std::unique_ptr<LevelTable> p(new LevelTable{int(levels.size()) - 1, levels});
    m_iMaxLevel = p->iMaxLevel;
    m_pLevels.store(p.get(), std::memory_order_release);
    m_tables.push_back(std::move(p));
}
}  // namespace HX

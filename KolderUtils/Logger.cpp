#include "Logger.h"

#include <stdarg.h>
#include <string.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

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

// Room for the head of a line (level, date, tabs) and for its end (colour reset, thread id,
// newline), around the message.
const size_t kLineStart = 1024;
const size_t kLineEnd = 64;

// The line being written by one thread. It starts small and grows, once, to the longest line the
// thread has written, so a thread that never logs a long message never holds 50 KB.
//
// It has no destructor on purpose: code that runs while the process exits (atexit handlers,
// destructors of static objects) still logs, after the thread's own thread_local objects are gone.
// Its memory is given back by LineBufferRelease below; a line written after that uses a buffer of
// its own (see Logger::Write).
struct LineBuffer
{
    // Fills in the thread's id the first time.
    void Start()
    {
        if (iThreadLen)
            return;
        int n = snprintf(sThread, sizeof(sThread), " <%p>\n", reinterpret_cast<void*>(pthread_self()));
        iThreadLen = n > 0 ? std::min(size_t(n), sizeof(sThread) - 1) : 0;
    }
    // Makes room for iWant bytes, keeping the first iKeep.
    void Reserve(size_t iWant, size_t iKeep = 0)
    {
        if (iSize >= iWant)
            return;
        char* q = new char[iWant];
        if (iKeep)
            memcpy(q, p, iKeep);
        delete[] p;
        p = q;
        iSize = iWant;
    }
    void Release()
    {
        delete[] p;
        p = nullptr;
        iSize = 0;
    }
    // Appends what the end room was kept for; returns the new length.
    size_t Append(size_t iLen, const char* s, size_t n)
    {
        memcpy(p + iLen, s, n);
        return iLen + n;
    }
    char* p = nullptr;
    size_t iSize = 0;
    char sThread[40];  // " <thread id>\n", the same for every line of the thread
    size_t iThreadLen = 0;
    bool bReleased = false;  // the thread is ending: its buffer is gone
};

thread_local LineBuffer t_line;

// Gives the thread's buffer back when the thread ends.
struct LineBufferRelease
{
    ~LineBufferRelease()
    {
        t_line.Release();
        t_line.bReleased = true;
    }
};

thread_local LineBufferRelease t_release;

// The buffer a line is built in: the thread's own, or, once the thread is ending, one that lives
// for this line only.
class LineFor
{
public:
    LineFor() : m_line(t_line.bReleased ? m_own : t_line)
    {
        if (!t_line.bReleased && !t_line.p)
            (void)&t_release;  // makes sure the buffer is given back when the thread ends
    }
    ~LineFor() { m_own.Release(); }
    LineFor(const LineFor&) = delete;
    LineFor& operator=(const LineFor&) = delete;
    LineBuffer& operator*() { return m_line; }

private:
    LineBuffer m_own;
    LineBuffer& m_line;
};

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
      m_pHeapLatest(nullptr)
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

    // The whole line is built by the writing thread in its own buffer, outside the mutex, and the
    // stream gets it in one call: threads that log at once wait for each other only for the copy.
    LineFor lineFor;
    LineBuffer& line = *lineFor;
    line.Start();
    line.Reserve(kLineStart);
    time_t t = tv.tv_sec;
    struct tm tm;
    localtime_r(&t, &tm);
    // The year's last two digits: "year minus 2000" for the years 2000 to 2099, and still two digits
    // for a clock not set yet (1970 shows as 70, not -30) or past 2099.
    const int iYear = ((tm.tm_year + 1900) % 100 + 100) % 100;
    int iHead = snprintf(line.p, line.iSize, "%02d\t%02d/%02d/%02d %d:%02d:%06.3f\t", iLevel, tm.tm_mon + 1,
                         tm.tm_mday, iYear, tm.tm_hour, tm.tm_min, tm.tm_sec + tv.tv_usec / 1000000.0);
    if (iHead < 0)
        return;
    size_t iLen = size_t(iHead);
    const char* sColour = iLevel == 1 ? "\33[31;1m" : iLevel == 2 ? "\33[33;1m" : nullptr;
    if (sColour)
        iLen = line.Append(iLen, sColour, 7);

    // The message, cut to its first 49,999 characters. Most fit the buffer as it stands; a longer
    // one grows the buffer once and is formatted again.
    va_list ap;
    va_start(ap, sFormat);
    va_list again;
    va_copy(again, ap);
    size_t iRoom = std::min(line.iSize - iLen - kLineEnd, kBufferSize);
    int n = vsnprintf(line.p + iLen, iRoom, sFormat, ap);
    va_end(ap);
    if (n > 0 && size_t(n) >= iRoom && iRoom < kBufferSize)
    {
        iRoom = std::min(size_t(n) + 1, kBufferSize);
        line.Reserve(iLen + iRoom + kLineEnd, iLen);
        n = vsnprintf(line.p + iLen, iRoom, sFormat, again);
    }
    va_end(again);
    if (n > 0)
        iLen += std::min(size_t(n), iRoom - 1);

    if (sColour)
        iLen = line.Append(iLen, "\33[0m", 4);
    iLen = line.Append(iLen, line.sThread, line.iThreadLen);

    KolderLock lock(&m_Mutex);
    fwrite_unlocked(line.p, 1, iLen, m_pOut);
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

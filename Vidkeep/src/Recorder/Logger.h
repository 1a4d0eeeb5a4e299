// quelo::Logger: the recording program's own log, one plain file per run under "/var/log/vesk/".
//
// The file is named after the program and the local time of the first message written, and is
// opened at that message and kept open. Each message is one line, flushed at once, so it is on
// disk when Write returns. Lines carry no date or level: QUELO_LOG puts the caller's source file
// and line in front of the format.
//
// Safety: the folder is made 0755 when missing, and the file is opened with O_NOFOLLOW and mode
// 0640, so a link planted at the predictable name is not followed. Secrets are never passed in:
// callers write "***" in their place.
//
// Used from the main thread only (the watchdog writes from a signal handler on that thread).
#ifndef VIDKEEP_RECORDER_LOGGER_H
#define VIDKEEP_RECORDER_LOGGER_H

#include <cstdio>
#include <string>

namespace quelo
{
class Logger
{
public:
    // The highest level written is the smaller of iMaxLevel and 5.
    explicit Logger(int iMaxLevel);
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Writes one line unless the level is below 1 or above the maximum. A message longer than
    // 9,999 characters is cut to that length. A file that cannot be opened loses the message; the
    // next message tries again.
    virtual void Write(int iLevel, const char* sFormat, ...) __attribute__((format(printf, 3, 4)));

    // A new maximum (above 5 becomes 5), announced at level 1 when it changes.
    virtual void SetLogLevel(int iLevel);

    // The maximum level now in force.
    int GetLogLevel() const { return m_iMaxLevel; }

    // The path of the log file on this machine, "" until the first message was written.
    std::string FileName() const;

    // The first level-1 message written (what went wrong first, most often the cause), without its
    // source position; "" when none was.
    const std::string& FirstError() const { return m_sFirstError; }

    // Size of the message buffer: longer messages are cut to one byte less.
    static constexpr size_t kBufferSize = 10000;

private:
    // Picks the file name (once) from the folder and the local time.
    void chooseFileName();

    int m_iMaxLevel;
    std::string m_sFileName;  // the board's spelling, root not applied
    FILE* m_pFile = nullptr;
    bool m_bNameChosen = false;
    std::string m_sFirstError;
};

// The one logger of the process.
class LoggerWrapper
{
public:
    // Creates the logger with m_iMaxLogLevel on the first call.
    static Logger* GetInstance();

    // Why a run failed, for the one line a tool prints: the first level-1 message (sDefault when
    // none was written) and where the log is.
    static std::string Why(const char* sDefault);

    static Logger* m_pLogger;
    static int m_iMaxLogLevel;
};
}  // namespace quelo

#define QUELO_LOG_STR2(x) #x
#define QUELO_LOG_STR(x) QUELO_LOG_STR2(x)
// Writes one line of the recorder log with the source position in front of the format.
#define QUELO_LOG(level, format, ...) \
    quelo::LoggerWrapper::GetInstance()->Write(level, __FILE__ ": " QUELO_LOG_STR(__LINE__) ": " format, ##__VA_ARGS__)

// Runs one libcurl setter; when it fails, the text of the call is logged at level 1 (the request
// still goes out).
#define QUELO_CHECK_SET(call)               \
    do                                      \
    {                                       \
        if ((call) != curl::CurlCodeOK)     \
            QUELO_LOG(1, "%s", #call);      \
    } while (0)

#endif

// HX::Logger: the one log writer of a process.
//
// Each Write becomes one line of the log file:
//   level (at least two digits) TAB MM/DD/YY H:MM:SS.mmm TAB message " <" thread id ">" newline
// with the message of level 1 in bold red and of level 2 in bold yellow (the colour codes enclose
// the message only). Which levels are written comes from a level table that ReloadLogLevels loads;
// until then every level is written. The virtual operations keep their order: other programs and
// libraries reach Write and ReloadLogLevels through the virtual table.
#ifndef KOLDERUTILS_LOGGER_H
#define KOLDERUTILS_LOGGER_H

#include <pthread.h>
#include <stdio.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kolder_pthread_mutex_t.h"

// When true every written line is flushed at once. At program start it is true unless the
// environment variable "ImmediatelyFlushLog" reads as 0; ReloadLogLevels sets it from the settings
// file. Written and read by the logger only while it holds its mutex.
extern bool g_bFlushLog;

namespace HX
{
class Logger
{
public:
    // Opens sFileName (a fixed path of the system, or a name relative to the working folder) for
    // appending; when that fails the logger writes to the standard error stream. No level table:
    // whoever creates a logger calls ReloadLogLevels next.
    explicit Logger(const char* sFileName);

    // Closes the log file (never the standard error stream).
    virtual ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // True when iLevel is written: no level table, a negative level, or a level the table marks.
    // Safe against a concurrent SetLevelTable; takes no lock.
    virtual bool LogLevel(int iLevel);

    // Flushes the output stream.
    virtual void Flush();

    // Writes one line (printf-style). A filtered-out level costs one table lookup: nothing is
    // formatted, no clock is read, no lock is taken. The line is built in a buffer of the calling
    // thread before the mutex is taken, and handed to the stream in one call under it. A message
    // is cut at 49,999 characters.
    virtual void Write(int iLevel, const char* sFormat, ...) __attribute__((format(printf, 3, 4)));

    // Closes the log file and opens the same name again (after the file was moved away). Does
    // nothing while the output is the standard error stream.
    virtual void Rotate();

    // Writes "Logger::Suspend" into the file, closes it and writes to the standard error stream.
    virtual void Suspend();

    // Reopens the file after Suspend and writes "Logger::Resume" into it.
    virtual void Resume();

    // Loads the level table and g_bFlushLog from "/etc/vesk/vesk.conf": "LogLevels" is a comma
    // list of the levels written (no positive level in it: every level is written), and
    // "ImmediatelyFlushLog" must be "1" to flush after every line. Holds the logger's mutex; a
    // Write on another thread meanwhile sees the old table or the new one.
    virtual void ReloadLogLevels();

    // The file name given at construction.
    const char* GetFilename();

    // Stores the flag and notes the current program break as both heap marks.
    void m_bCheckForLeaks_set(bool bCheck);

    // Replaces the level table: entry n is 1 when level n is written. An empty table means no
    // filter. Takes the logger's mutex; a Write checking the old table meanwhile stays safe.
    void SetLevelTable(const std::vector<unsigned char>& levels);

private:
    // Immutable once published; a replaced table is kept until the logger ends, because a Write
    // on another thread may still be reading it without a lock. Tables change only on a reload.
    struct LevelTable
    {
        int iMaxLevel;
        std::vector<unsigned char> levels;  // iMaxLevel + 1 entries
    };

    kolder_pthread_mutex_t m_Mutex;  // "logger", recursive: Suspend and Resume write while holding it
    pthread_mutexattr_t m_MutexAttr;
    std::atomic<const LevelTable*> m_pLevels;  // null: no filter
    bool m_bOpenedFile;                        // the constructor opened the file
    bool m_bCheckForLeaks;
    int m_iMaxLevel;                           // highest level of the current table
    FILE* m_pOut;                              // the log file or stderr
    std::string m_sFileName;
    void* m_pHeapStart;
    void* m_pHeapLatest;

    std::vector<std::unique_ptr<const LevelTable>> m_tables;  // every table ever published
};
}  // namespace HX

#endif

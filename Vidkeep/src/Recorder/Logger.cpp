#include "Recorder/Logger.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>

#include "KolderClock.h"
#include "KolderRoot.h"

namespace quelo
{
namespace
{
const char* const kLogFolder = "/var/log/vesk/";
const int kMaxLevel = 5;
}  // namespace

Logger* LoggerWrapper::m_pLogger = nullptr;
int LoggerWrapper::m_iMaxLogLevel = 6;

Logger* LoggerWrapper::GetInstance()
{
    if (!m_pLogger)
        m_pLogger = new Logger(m_iMaxLogLevel);
    return m_pLogger;
}

std::string LoggerWrapper::Why(const char* sDefault)
{
    std::string sWhy = m_pLogger && !m_pLogger->FirstError().empty() ? m_pLogger->FirstError() : sDefault;
    const std::string sFile = m_pLogger ? m_pLogger->FileName() : "";
    if (!sFile.empty())
        sWhy += " (log: " + sFile + ")";
    return sWhy;
}

Logger::Logger(int iMaxLevel) : m_iMaxLevel(iMaxLevel > kMaxLevel ? kMaxLevel : iMaxLevel) {}

Logger::~Logger()
{
    if (m_pFile)
        fclose(m_pFile);
}

std::string Logger::FileName() const
{
    return m_sFileName.empty() ? std::string() : KolderRoot::Path(m_sFileName);
}

void Logger::chooseFileName()
{
    std::string sFolder = kLogFolder;
    if (sFolder.size() >= 2 && sFolder.back() != '/')
        sFolder += "/";
    // The folder itself is made when missing (0755, never world-writable); a nested folder of the
    // same name is used when it can be had, as the board's older layout did.
    std::error_code ec;
    std::filesystem::create_directories(KolderRoot::Path(sFolder), ec);
    if (!ec)
        chmod(KolderRoot::Path(sFolder).c_str(), 0755);
    const std::string sNested = sFolder + kLogFolder + "/";
    std::string sChosen = sFolder;
    if (mkdir(KolderRoot::Path(sNested).c_str(), 0755) == 0 || errno == EEXIST)
        sChosen = sNested;

    time_t now = KolderClock::Now();
    struct tm tmLocal;
    localtime_r(&now, &tmLocal);
    char sTime[64];
    strftime(sTime, sizeof(sTime), "_%Y-%m-%d_%H-%M-%S", &tmLocal);
    m_sFileName = sChosen + "Vidkeep" + sTime + ".log";
    m_bNameChosen = true;
}

void Logger::Write(int iLevel, const char* sFormat, ...)
{
    if (iLevel < 1 || m_iMaxLevel < 1 || iLevel > m_iMaxLevel)
        return;
    if (!m_bNameChosen)
        chooseFileName();

    static char s_buffer[kBufferSize];
    memset(s_buffer, 0, sizeof(s_buffer));
    va_list args;
    va_start(args, sFormat);
    vsnprintf(s_buffer, sizeof(s_buffer), sFormat, args);
    va_end(args);
    if (iLevel == 1 && m_sFirstError.empty())
    {
        // QUELO_LOG puts "file: line: " in front of the message.
        m_sFirstError = s_buffer;
        for (int i = 0; i < 2; ++i)
        {
            const size_t iColon = m_sFirstError.find(": ");
            if (iColon != std::string::npos)
                m_sFirstError.erase(0, iColon + 2);
        }
    }

    if (!m_pFile)
    {
        const int fd = open(KolderRoot::Path(m_sFileName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                            0640);
        if (fd < 0)
            return;
        m_pFile = fdopen(fd, "ab");
        if (!m_pFile)
        {
            close(fd);
            return;
        }
    }
    fprintf(m_pFile, "%s\n", s_buffer);
    fflush(m_pFile);
}

void Logger::SetLogLevel(int iLevel)
{
    if (iLevel == m_iMaxLevel)
        return;
    m_iMaxLevel = iLevel > kMaxLevel ? kMaxLevel : iLevel;
    const std::string sFirstError = m_sFirstError;  // the notice below is no failure
    Write(1, "Set max log level to %d", m_iMaxLevel);
    m_sFirstError = sFirstError;
}
}  // namespace quelo

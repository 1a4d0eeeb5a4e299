#include "Engine/EngineSignals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <string>
#include <thread>

#include "Engine/EngineGlobals.h"
#include "Engine/JobHandler_Hubrix.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"

namespace
{
const char* const kButtonFolder = "/tmp/button";
const char* const kCrashFlag = "/tmp/log/vesk//signal.flag.log";
const char* const kCrashLog = "/tmp/log/vesk//signal.log";

// The pipe: [0] read by the thread, [1] written by the handlers (non-blocking: a handler never
// waits; a full pipe already holds enough wake-ups).
int g_aiPipe[2] = {-1, -1};
// Written into the pipe by StopThread: not a signal number.
const unsigned char kStopByte = 0;

std::thread g_thread;
std::atomic<bool> g_bStopping{false};

// The crash record's paths under the root, made once before any handler is installed; the crash
// handler only reads them.
std::string g_sCrashFlag;
std::string g_sCrashLog;
// Seconds east of UTC of the local time, refreshed by the signal thread; the crash handler cannot
// call localtime (it takes a lock), so it shifts the UTC time by this offset itself.
std::atomic<long> g_iUtcOffset{0};

void RefreshUtcOffset()
{
    time_t tNow = KolderClock::Now();
    struct tm tmLocal;
    if (localtime_r(&tNow, &tmLocal))
        g_iUtcOffset = tmLocal.tm_gmtoff;
}

// --- Async-signal-safe helpers of the crash handler ---

void AppendText(char* pBuffer, size_t& iLen, size_t iMax, const char* s)
{
    while (*s && iLen + 1 < iMax)
        pBuffer[iLen++] = *s++;
}

void AppendNumber(char* pBuffer, size_t& iLen, size_t iMax, long long iValue, unsigned iBase)
{
    char digits[24];
    int n = 0;
    bool bNegative = iValue < 0;
    unsigned long long u = bNegative ? 0ULL - static_cast<unsigned long long>(iValue) : iValue;
    do
    {
        digits[n++] = StringUtils::kHexDigits[u % iBase];
        u /= iBase;
    } while (u && n < int(sizeof(digits)));
    if (bNegative && iLen + 1 < iMax)
        pBuffer[iLen++] = '-';
    while (n > 0 && iLen + 1 < iMax)
        pBuffer[iLen++] = digits[--n];
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(long long iDays, int& iYear, int& iMonth, int& iDay)
{
    iDays += 719468;
    long long iEra = (iDays >= 0 ? iDays : iDays - 146096) / 146097;
    long long iDoe = iDays - iEra * 146097;
    long long iYoe = (iDoe - iDoe / 1460 + iDoe / 36524 - iDoe / 146096) / 365;
    long long iDoy = iDoe - (365 * iYoe + iYoe / 4 - iYoe / 100);
    long long iMp = (5 * iDoy + 2) / 153;
    iDay = int(iDoy - (153 * iMp + 2) / 5 + 1);
    iMonth = int(iMp < 10 ? iMp + 3 : iMp - 9);
    iYear = int(iYoe + iEra * 400 + (iMonth <= 2 ? 1 : 0));
}

void CrashHandler(int iSignal)
{
    if (!g_bDidAReload)
    {
        int fdFlag = open(g_sCrashFlag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fdFlag >= 0)
        {
            futimens(fdFlag, nullptr);
            close(fdFlag);
        }

        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        long long iLocal = static_cast<long long>(ts.tv_sec) + g_iUtcOffset.load();
        long long iDays = iLocal >= 0 ? iLocal / 86400 : (iLocal - 86399) / 86400;
        long long iSecs = iLocal - iDays * 86400;
        int iYear = 0, iMonth = 0, iDay = 0;
        CivilFromDays(iDays, iYear, iMonth, iDay);

        // "%d-%d-%d %d:%d:%d caught signal %d <%p>\n"
        char line[160];
        size_t iLen = 0;
        AppendNumber(line, iLen, sizeof(line), iYear, 10);
        AppendText(line, iLen, sizeof(line), "-");
        AppendNumber(line, iLen, sizeof(line), iMonth, 10);
        AppendText(line, iLen, sizeof(line), "-");
        AppendNumber(line, iLen, sizeof(line), iDay, 10);
        AppendText(line, iLen, sizeof(line), " ");
        AppendNumber(line, iLen, sizeof(line), iSecs / 3600, 10);
        AppendText(line, iLen, sizeof(line), ":");
        AppendNumber(line, iLen, sizeof(line), (iSecs / 60) % 60, 10);
        AppendText(line, iLen, sizeof(line), ":");
        AppendNumber(line, iLen, sizeof(line), iSecs % 60, 10);
        AppendText(line, iLen, sizeof(line), " caught signal ");
        AppendNumber(line, iLen, sizeof(line), iSignal, 10);
        AppendText(line, iLen, sizeof(line), " <0x");
        AppendNumber(line, iLen, sizeof(line),
                     static_cast<long long>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self()))), 16);
        AppendText(line, iLen, sizeof(line), ">\n");

        ssize_t iIgnored = write(STDOUT_FILENO, line, iLen);
        int fdLog = open(g_sCrashLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fdLog >= 0)
        {
            iIgnored = write(fdLog, "01 ", 3);
            iIgnored = write(fdLog, line, iLen);
            close(fdLog);
        }
        (void)iIgnored;
    }
    // The shell sees 256 minus the signal number.
    _exit(-iSignal);
}

void NoteSignal(int iSignal)
{
    int iSavedErrno = errno;
    unsigned char c = static_cast<unsigned char>(iSignal);
    ssize_t iIgnored = write(g_aiPipe[1], &c, 1);
    (void)iIgnored;
    errno = iSavedErrno;
}

// Waits (in 500 ms steps) until the engine object exists; null when the thread is stopping.
HX::JobHandler_Hubrix* WaitForEngine()
{
    while (!g_pJobHandler_Hubrix && !g_bStopping)
        Sleep(500);
    return g_pJobHandler_Hubrix;
}

bool Later(const timespec& tRelease, const timespec& tPress)
{
    return tRelease.tv_sec > tPress.tv_sec || (tRelease.tv_sec == tPress.tv_sec && tRelease.tv_nsec > tPress.tv_nsec);
}

void HandleTerm()
{
    HX::LoggerWrapper::GetInstance()->Write(2, "Caught signall");
    if (HX::JobHandler_Hubrix* pEngine = WaitForEngine())
    {
        // A stop for good: it does not wait for a flash that refuses the user data.
        pEngine->m_bStopAsked = true;
        pEngine->Reload("sig kill", true);
    }
}

void ThreadLoop()
{
    RefreshUtcOffset();
    for (;;)
    {
        struct pollfd pfd = {g_aiPipe[0], POLLIN, 0};
        int iReady = poll(&pfd, 1, 60000);
        if (iReady == 0)
        {
            RefreshUtcOffset();
            continue;
        }
        if (iReady < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        unsigned char c = 0;
        ssize_t n = read(g_aiPipe[0], &c, 1);
        if (n <= 0)
        {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return;
        }
        switch (c)
        {
        case kStopByte:
            return;
        case SIGUSR1:
            EngineSignals::HandleButtonEvents();
            break;
        case SIGUSR2:
            EngineSignals::RotateLog();
            break;
        case SIGHUP:
            HX::LoggerWrapper::GetInstance()->Write(2, "Signal hup");
            break;
        case SIGTERM:
            HandleTerm();
            break;
        default:
            break;
        }
    }
}
}  // namespace

bool EngineSignals::Install()
{
    if (g_aiPipe[0] < 0)
    {
        if (pipe2(g_aiPipe, O_CLOEXEC) != 0)
            return false;
        fcntl(g_aiPipe[1], F_SETFL, fcntl(g_aiPipe[1], F_GETFL) | O_NONBLOCK);
    }
    g_sCrashFlag = KolderRoot::Path(kCrashFlag);
    g_sCrashLog = KolderRoot::Path(kCrashLog);
    RefreshUtcOffset();

    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = NoteSignal;
    for (int iSignal : {SIGUSR1, SIGHUP, SIGUSR2, SIGTERM})
        sigaction(iSignal, &sa, nullptr);

    // A crash inside the crash handler falls back to the default action.
    sa.sa_flags = SA_RESETHAND;
    sa.sa_handler = CrashHandler;
    for (int iSignal : {SIGSEGV, SIGFPE, SIGABRT, SIGILL, SIGTRAP})
        sigaction(iSignal, &sa, nullptr);
    return true;
}

bool EngineSignals::StartThread()
{
    if (g_thread.joinable() || g_aiPipe[0] < 0)
        return false;
    g_bStopping = false;
    try
    {
        g_thread = std::thread(ThreadLoop);
    }
    catch (...)
    {
        return false;
    }
    return true;
}

void EngineSignals::StopThread()
{
    if (!g_thread.joinable())
        return;
    g_bStopping = true;
    // Blocking write: the stop byte must get in, behind the signals already noted.
    int iFlags = fcntl(g_aiPipe[1], F_GETFL);
    fcntl(g_aiPipe[1], F_SETFL, iFlags & ~O_NONBLOCK);
    ssize_t iIgnored = write(g_aiPipe[1], &kStopByte, 1);
    (void)iIgnored;
    fcntl(g_aiPipe[1], F_SETFL, iFlags);
    g_thread.join();
}

bool EngineSignals::TrustedMarker(const std::string& sFixedPath)
{
    struct stat st;
    if (lstat(KolderRoot::Path(sFixedPath).c_str(), &st) != 0)
        return false;
    if (st.st_uid == 0 || st.st_uid == geteuid())
        return true;
    HX::LoggerWrapper::GetInstance()->Write(1, "EngineSignals::TrustedMarker ignoring %s of user %d",
                                            sFixedPath.c_str(), int(st.st_uid));
    return false;
}

void EngineSignals::RotateLog()
{
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    pLog->Write(2, "Going to rotate logs");
    pLog->Rotate();
    pLog->ReloadLogLevels();
    pLog->Write(2, "Finished rotate logs");
}

void EngineSignals::HandleButtonEvents()
{
    HX::Logger* pLog = HX::LoggerWrapper::GetInstance();
    pLog->Write(2, "Signal usr 1");
    HX::JobHandler_Hubrix* pEngine = WaitForEngine();
    if (!pEngine)
        return;

    std::list<std::string> listNames;
    if (TrustedMarker(kButtonFolder))
        FileUtils::FindFiles(listNames, kButtonFolder, "*", false, false);
    for (const std::string& sName : listNames)
    {
        const std::string sPath = std::string(kButtonFolder) + "/" + sName;
        pLog->Write(1, "TMP-sig_usr1 file %s", sName.c_str());
        if (!TrustedMarker(sPath))
            continue;
        bool bAdd = sName.find("zwave_add") != std::string::npos;
        bool bRemove = sName.find("zwave_remove") != std::string::npos;
        if (!bAdd && !bRemove)
            pLog->Write(1, "sig_usr1 unknown file %s", sName.c_str());
        else
        {
            unsigned iPos = 0;
            std::string sWord = StringUtils::Tokenize(sName, " ", iPos);
            timespec tStamp;
            tStamp.tv_sec = atoi(sWord.c_str());
            size_t iColon = sWord.find(':');
            tStamp.tv_nsec = iColon == std::string::npos ? 0 : long(atoi(sWord.c_str() + iColon + 1)) * 1000;
            bool bPressed = sName.find("pressed") != std::string::npos;
            if (bAdd)
                (bPressed ? g_tAddPressed : g_tAddReleased) = tStamp;
            else
                (bPressed ? g_tRemovePressed : g_tRemoveReleased) = tStamp;
        }
        FileUtils::DelFile(sPath);
        pLog->Write(1, "TMP-sig_usr1 add press %d.%d release %d.%d remove press %d.%d release %d.%d",
                    int(g_tAddPressed.tv_sec), int(g_tAddPressed.tv_nsec), int(g_tAddReleased.tv_sec),
                    int(g_tAddReleased.tv_nsec), int(g_tRemovePressed.tv_sec), int(g_tRemovePressed.tv_nsec),
                    int(g_tRemoveReleased.tv_sec), int(g_tRemoveReleased.tv_nsec));
    }

    HX::AlarmManager* pAlarms = pEngine->m_pAlarmManager;
    if (g_tAddPressed.tv_sec && g_tAddReleased.tv_sec && Later(g_tAddReleased, g_tAddPressed))
    {
        long iSeconds = long(g_tAddReleased.tv_sec - g_tAddPressed.tv_sec);
        pLog->Write(2, "Signal usr pressed add for %d seconds", int(iSeconds));
        pAlarms->CancelAlarmByType(HX::JobHandler_Hubrix::ALARM_ADD_BUTTON_HELD);
        pAlarms->AddRelativeAlarm(0, pEngine, HX::JobHandler_Hubrix::ALARM_ADD_BUTTON,
                                  reinterpret_cast<void*>(static_cast<intptr_t>(iSeconds)), false, false);
        g_tAddPressed.tv_sec = 0;
        g_tAddReleased.tv_sec = 0;
    }
    else if (g_tAddPressed.tv_sec)
    {
        pLog->Write(2, "Signal usr holding add");
        pAlarms->AddRelativeAlarm(3, pEngine, HX::JobHandler_Hubrix::ALARM_ADD_BUTTON_HELD, nullptr, false, false);
    }

    if (g_tRemovePressed.tv_sec && g_tRemoveReleased.tv_sec && Later(g_tRemoveReleased, g_tRemovePressed))
    {
        long iSeconds = long(g_tRemoveReleased.tv_sec - g_tRemovePressed.tv_sec);
        pLog->Write(2, "Signal usr pressed Remove for %d seconds", int(iSeconds));
        pAlarms->AddRelativeAlarm(0, pEngine, HX::JobHandler_Hubrix::ALARM_REMOVE_BUTTON,
                                  reinterpret_cast<void*>(static_cast<intptr_t>(iSeconds)), false, false);
        g_tRemovePressed.tv_sec = 0;
        g_tRemoveReleased.tv_sec = 0;
    }
}

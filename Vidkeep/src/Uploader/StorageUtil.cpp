#include "Uploader/StorageUtil.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include "KolderClock.h"
#include "KolderRoot.h"

namespace quelo
{
double StorageUtil::m_dStartTime = 0;

namespace
{
double NowSeconds()
{
    timeval tv;
    KolderClock::NowTimeval(&tv);
    return tv.tv_sec + tv.tv_usec / 1000000.0;
}
}  // namespace

std::string StorageUtil::itos(int i)
{
    return std::to_string(i);
}

bool StorageUtil::fileExists(const std::string& sPath)
{
    struct stat st;
    return stat(KolderRoot::Path(sPath).c_str(), &st) == 0;
}

unsigned long long StorageUtil::fileSize(const std::string& sPath)
{
    struct stat st;
    if (stat(KolderRoot::Path(sPath).c_str(), &st) != 0)
        return 0;
    return static_cast<unsigned long long>(st.st_size);
}

std::string StorageUtil::parseFileExtension(const std::string& sPath)
{
    const size_t dot = sPath.rfind('.');
    return dot == std::string::npos ? sPath : sPath.substr(dot + 1);
}

void StorageUtil::tic()
{
    m_dStartTime = NowSeconds();
}

double StorageUtil::toc()
{
    return NowSeconds() - m_dStartTime;
}

std::string StorageUtil::getDate()
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = KolderClock::Now();
    struct tm t;
    gmtime_r(&now, &t);
    char s[100];
    snprintf(s, sizeof(s), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon],
             t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return s;
}
std::unique_ptr<FILE, StorageUtil::FileCloser> StorageUtil::openForReading(const std::string& sPath)
{
    return std::unique_ptr<FILE, FileCloser>(fopen(KolderRoot::Path(sPath).c_str(), "rb"));
}
}  // namespace quelo

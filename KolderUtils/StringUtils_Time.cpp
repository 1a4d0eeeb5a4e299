// Time texts (local time) and the parsers of small field formats.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KolderClock.h"
#include "KolderRoot.h"
#include "StringUtils.h"
#include "TimeUtils.h"

namespace
{
// Local broken-down time of t; false when the C library cannot represent it.
bool LocalTime(time_t t, tm& out)
{
    return localtime_r(&t, &out) != nullptr;
}

// Date and time fields as read from a text; the year and month as written (from 1 and from 1).
struct DateFields
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

int AtoiAt(const std::string& s, size_t from, size_t to = std::string::npos)
{
    if (from >= s.size())
        return 0;
    return atoi(s.substr(from, to == std::string::npos ? std::string::npos : to - from).c_str());
}

// Reads "h:m" or "h:m:s" from s starting at the hour; false when the first ":" is missing.
bool ParseClock(const std::string& s, size_t hourStart, DateFields& f)
{
    size_t c1 = s.find(':', hourStart + 1);
    if (c1 == std::string::npos)
        return false;
    f.hour = AtoiAt(s, hourStart, c1);
    size_t c2 = s.find(':', c1 + 2);
    if (c2 == std::string::npos)
    {
        f.minute = AtoiAt(s, c1 + 1);
        f.second = 0;
    }
    else
    {
        f.minute = AtoiAt(s, c1 + 1, c2);
        f.second = AtoiAt(s, c2 + 1);  // atoi stops at a fraction or a zone suffix
    }
    return true;
}

// Reads "Y<sep>M<sep>D<one of dateEnds>h:m[:s]". Each field holds at least one character, so
// every separator after the first is searched from two characters past the one before.
bool ParseSeparated(const std::string& s, char sep, const char* dateEnds, DateFields& f)
{
    size_t p1 = s.find(sep, 1);
    if (p1 == std::string::npos)
        return false;
    size_t p2 = s.find(sep, p1 + 2);
    if (p2 == std::string::npos)
        return false;
    size_t p3 = std::string::npos;
    for (const char* e = dateEnds; *e && p3 == std::string::npos; ++e)
        p3 = s.find(*e, p2 + 2);
    if (p3 == std::string::npos)
        return false;
    f.year = AtoiAt(s, 0, p1);
    f.month = AtoiAt(s, p1 + 1, p2);
    f.day = AtoiAt(s, p2 + 1, p3);
    return ParseClock(s, p3 + 1, f);
}

bool ParseDateTime(const std::string& s, DateFields& f)
{
    if (s.size() == 14 && s.find('-') == std::string::npos)
    {
        f.year = AtoiAt(s, 0, 4);
        f.month = AtoiAt(s, 4, 6);
        f.day = AtoiAt(s, 6, 8);
        f.hour = AtoiAt(s, 8, 10);
        f.minute = AtoiAt(s, 10, 12);
        f.second = AtoiAt(s, 12, 14);
        return true;
    }
    bool colon = s.find(':') != std::string::npos;
    if (colon && s.find('-') != std::string::npos)
        return ParseSeparated(s, '-', " T+", f);
    if (colon && s.find('/') != std::string::npos)
        return ParseSeparated(s, '/', " T", f);
    f.year = AtoiAt(s, 0);
    f.month = AtoiAt(s, 5);
    f.day = AtoiAt(s, 8);
    f.hour = AtoiAt(s, 11);
    f.minute = AtoiAt(s, 14);
    f.second = AtoiAt(s, 17);
    return true;
}

// The controller models: the first row whose text occurs in the board's model text decides.
// More specific texts come before texts they contain.
struct ModelRow
{
    const char* text;
    int number;
};
const ModelRow kModels[] = {
    {"Norvane", 60},     {"Ferrox-500S", 37}, {"Ferrox-500L", 36}, {"Ferrox-500E", 35},
    {"Ferrox-500", 34},  {"Ferrox-Edge", 38}, {"Ferrox", 33},      {"HXC-12", 12},
    {"HXC-11", 11},      {"HXC-10", 10},
};

// Reads at most 999 bytes of a file of the system; false when it cannot be opened.
bool ReadHead(const char* path, std::string& out)
{
    FILE* f = fopen(KolderRoot::Path(path).c_str(), "rb");
    if (f == nullptr)
        return false;
    char buf[1000];
    size_t n = fread(buf, 1, 999, f);
    fclose(f);
    buf[n] = '\0';
    out = buf;  // up to the first zero byte
    return true;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// SelfDeletingDataBlock

StringUtils::SelfDeletingDataBlock::~SelfDeletingDataBlock()
{
    delete[] m_pBlock;
}

bool StringUtils::SelfDeletingDataBlock::Alloc(unsigned size)
{
    delete[] m_pBlock;
    m_pBlock = size > 0 ? new unsigned char[size]() : nullptr;
    m_dwSize = size;
    return true;
}

void StringUtils::SelfDeletingDataBlock::Clear()
{
    m_dwSize = 0;
    delete[] m_pBlock;
    m_pBlock = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Time texts

std::string StringUtils::SQLDateTime(long t)
{
    tm lt{};
    if (t <= 0 || !LocalTime(t, lt))
        return StringUtils::Format("<Invalid date %ld>", t);
    return StringUtils::Format("%04d-%02d-%02d %02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                  lt.tm_hour, lt.tm_min, lt.tm_sec);
}

std::string StringUtils::AsciiTime(long t)
{
    if (t == 0)
        t = KolderClock::Now();
    tm lt{};
    if (!LocalTime(t, lt))
        return std::string();
    return StringUtils::Format("%04d-%02d-%02d %d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                  lt.tm_hour, lt.tm_min, lt.tm_sec);
}

std::string StringUtils::HourMinute(long t, bool h24)
{
    if (t == 0)
        t = KolderClock::Now();
    tm lt{};
    if (!LocalTime(t, lt))
        return std::string();
    if (h24)
        return StringUtils::Format("%d:%02d", lt.tm_hour, lt.tm_min);
    if (lt.tm_hour <= 12)
        return StringUtils::Format("%d:%02dam", lt.tm_hour, lt.tm_min);
    return StringUtils::Format("%d:%02dpm", lt.tm_hour - 12, lt.tm_min);
}

std::string StringUtils::GetDow(int day, bool flag)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (flag || day < 0 || day > 6)
        return std::string();
    return kDays[day];
}

std::string StringUtils::SecondsAsTime(int seconds)
{
    int hours = seconds / 3600;
    int minutes = (seconds % 3600) / 60;
    int rest = (seconds % 3600) % 60;
    if (hours != 0)
        return StringUtils::Format("%d:%02d:%02d", hours, minutes, rest);
    if (minutes != 0)
        return StringUtils::Format("%d:%02d", minutes, rest);
    return StringUtils::Format(":%02d", rest);
}

int StringUtils::TimeAsSeconds(std::string s)
{
    std::vector<std::string> parts;
    Tokenize(s, ":", parts);
    size_t n = parts.size();
    long long seconds = n >= 1 ? atoi(parts[n - 1].c_str()) : 0;
    long long minutes = n >= 2 ? atoi(parts[n - 2].c_str()) : 0;
    long long hours = n >= 3 ? atoi(parts[n - 3].c_str()) : 0;
    return static_cast<int>(hours * 3600 + minutes * 60 + seconds);
}

std::string StringUtils::PrecisionTime()
{
    timespec ts{};
    gettimeofday(&ts, nullptr);
    tm lt{};
    if (!LocalTime(ts.tv_sec, lt))
        return std::string();
    // Whole milliseconds, so that 59.9996 s shows as 59.999 rather than rounding up to 60.000.
    double sec = lt.tm_sec + double(ts.tv_nsec / 1000000) / 1000.0;
    // Two digits for any year: 70 for a clock not set yet, not -30.
    return StringUtils::Format("%02d/%02d/%02d %d:%02d:%06.3f", lt.tm_mon + 1, lt.tm_mday,
                  ((lt.tm_year + 1900) % 100 + 100) % 100, lt.tm_hour, lt.tm_min, sec);
}

int64_t StringUtils::GetTimeInMiliSeconds()
{
    timespec ts{};
    gettimeofday(&ts, nullptr);
    return static_cast<int64_t>(double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1000000.0);
}

std::string StringUtils::TimeInMiliSecondsToString()
{
    return lltos(GetTimeInMiliSeconds());
}

time_t StringUtils::MakeTime(int year, int month, int day, int hour, int minute, int second)
{
    tm t{};
    t.tm_year = year;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

time_t StringUtils::SQLDateTime(std::string s)
{
    DateFields f;
    if (!ParseDateTime(s, f))
        return 0;
    // Guard the offsets against int overflow on absurd years and months.
    if (f.year < INT_MIN + 1900 || f.month == INT_MIN)
        return 0;
    time_t t = MakeTime(f.year - 1900, f.month - 1, f.day, f.hour, f.minute, f.second);
    // A time before 1970 is no time the system keeps (SQLDateTime(long) shows it as invalid).
    // With a 64-bit time_t mktime accepts almost any year, so a text that is no date at all
    // (year 0 and the like) would otherwise come back as a large negative time instead of 0.
    if (t < 0)
        return 0;
    return t;
}

time_t StringUtils::StringToDate(std::string /*s*/)
{
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Field parsing

std::string StringUtils::GetTag(std::string s, std::string name)
{
    std::string key = name + "=\"";
    size_t at = s.find(key);
    if (at == std::string::npos)
        return std::string();
    size_t start = at + key.size();
    size_t end = s.find('"', start);
    if (end == std::string::npos)
        return std::string();
    return s.substr(start, end - start);
}

std::string StringUtils::ParseValueFromString(std::string s, std::string name,
                                              std::string sDefault, const char* delimiters)
{
    const std::string delims = delimiters != nullptr ? delimiters : ";= ";
    unsigned pos = 0;
    for (;;)
    {
        std::string token = Tokenize(s, delims, pos, false);
        if (token.empty())
            return sDefault;
        if (CompareNoCase(token, name) == 0)
            return Tokenize(s, delims, pos, false);
    }
}

int StringUtils::ParseIntFromString(std::string s, std::string name, int iDefault)
{
    unsigned pos = 0;
    for (;;)
    {
        std::string token = Tokenize(s, ";= ", pos, false);
        if (token.empty())
            return iDefault;
        if (CompareNoCase(token, name) == 0)
            return atoi(Tokenize(s, ";= ", pos, false).c_str());
    }
}

void StringUtils::AddressAndPortFromString(std::string s, int defaultPort, std::string& address,
                                           int& port)
{
    size_t colon = s.find(':');
    if (colon == std::string::npos)
    {
        address = s;
        port = defaultPort;
        return;
    }
    address = s.substr(0, colon);
    port = colon + 1 < s.size() ? atoi(s.c_str() + colon + 1) : defaultPort;
}

std::string StringUtils::BaseUrl(const char* url)
{
    if (url == nullptr)
        return std::string();
    const std::string u(url);
    size_t hostStart = 0;
    if (StartsWith(u, "http://", true))
        hostStart = 7;
    else if (StartsWith(u, "https://", true))
        hostStart = 8;
    size_t slash = u.find('/', hostStart);
    return u.substr(0, slash);
}

bool StringUtils::GetBaseAndNumber(std::string s, std::string& base, long& number)
{
    size_t blank = s.rfind(' ');
    if (blank != std::string::npos && blank + 1 < s.size())
    {
        const char* tail = s.c_str() + blank + 1;
        char* end = nullptr;
        errno = 0;
        long v = strtol(tail, &end, 10);
        if (end != tail && *end == '\0' && errno == 0)
        {
            base = s.substr(0, blank);
            number = v;
            return true;
        }
    }
    base = s;
    number = 0;
    return false;
}

std::string StringUtils::GetNewName(std::string base, long n)
{
    std::string next = n == LONG_MAX ? std::to_string(static_cast<unsigned long>(n) + 1)
                                     : std::to_string(n + 1);
    return std::string(base.c_str()) + " " + next;
}

char** StringUtils::ConvertStringToArgs(std::string s, int& count, int* next)
{
    count = 0;
    if (next != nullptr)
        *next = 0;
    std::vector<std::string> args;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n)
    {
        while (i < n && s[i] == ' ')
            ++i;
        if (i >= n)
            break;
        const char c = s[i];
        if (c == '\n' || c == '\r')
        {
            if (next != nullptr)
                *next = static_cast<int>(i + 1);
            break;
        }
        if (c == '&' && i + 1 < n && s[i + 1] == ' ')
        {
            if (next != nullptr)
                *next = static_cast<int>(i + 2);
            break;
        }
        size_t end = std::min(s.find(' ', i), s.find('\n', i));
        if (end == std::string::npos)
            end = n;
        if (c == '"' && (end < n || s[n - 1] == '"'))
        {
            // Quoted: up to the next quote that no backslash escapes, or the end of the text.
            size_t close = i + 1;
            while (close < n && !(s[close] == '"' && s[close - 1] != '\\'))
                ++close;
            args.push_back(s.substr(i + 1, close - i - 1));
            i = close + 1;
        }
        else
        {
            args.push_back(s.substr(i, end - i));
            // Stay on a line feed so that it ends the command on the next round.
            i = (end < n && s[end] == '\n') ? end : end + 1;
        }
    }

    char** out = new char*[args.size() + 1];
    for (size_t k = 0; k < args.size(); ++k)
    {
        out[k] = new char[args[k].size() + 1];
        memcpy(out[k], args[k].c_str(), args[k].size() + 1);
    }
    out[args.size()] = nullptr;
    count = static_cast<int>(args.size());
    return out;
}

void StringUtils::FreeArgs(char** args, int count)
{
    if (args == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        delete[] args[i];
    delete[] args;
}

bool StringUtils::ConvertStringToBinary(const char* s, SelfDeletingDataBlock* block)
{
    if (block == nullptr)
        return false;
    block->Clear();
    if (s == nullptr)
        return false;
    const std::string text(s);
    block->Alloc(static_cast<unsigned>(text.size()));
    block->m_dwSize = 0;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find_first_of(" -_", start + 1);
        if (end == std::string::npos)
            end = text.size();
        const std::string token = text.substr(start, end - start);
        const char* p = token.c_str();
        int base = 10;
        if (token[0] == 'x')
        {
            p += 1;
            base = 16;
        }
        else if (token.compare(0, 2, "0x") == 0)
        {
            p += 2;
            base = 16;
        }
        char* stop = nullptr;
        // strtoll/strtoull accept what sscanf "%d"/"%x" accept (blanks, a sign) without the
        // undefined result of an out-of-range number; only the low 8 bits are kept.
        unsigned long long v = base == 16 ? strtoull(p, &stop, 16)
                                          : static_cast<unsigned long long>(strtoll(p, &stop, 10));
        // A token that is no number still takes its byte, as 0.
        block->m_pBlock[block->m_dwSize++] = stop == p ? 0 : static_cast<unsigned char>(v & 0xff);
        start = end + 1;
    }
    return block->m_dwSize > 0;
}

std::string StringUtils::StateTokensHtml(
    const std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>& m)
{
    std::string out;
    bool first = true;
    for (const auto& entry : m)
    {
        if (!first)
            out += ' ';
        first = false;
        out += entry.first.second + "=" + entry.second.first;
    }
    return out;
}

std::string StringUtils::makeUpPlayerAddressFromPlayerId(unsigned id)
{
    return StringUtils::Format("00:00:%02x:%02x:%02x:%02x", (id >> 24) & 0xff, (id >> 16) & 0xff,
                  (id >> 8) & 0xff, id & 0xff);
}

int StringUtils::GetModel(std::string* out)
{
    std::string model;
    std::string raw;
    if (ReadHead("/proc/diag/model", raw))
    {
        model = raw.substr(0, raw.find_first_of("\r\n"));
    }
    else if (ReadHead("/proc/cpuinfo", raw))
    {
        size_t machine = raw.find("machine");
        size_t colon = machine == std::string::npos ? machine : raw.find(':', machine);
        if (colon != std::string::npos && colon + 2 < raw.size())
        {
            size_t eol = raw.find_first_of("\r\n", colon + 2);
            model = raw.substr(colon + 2, eol == std::string::npos ? eol : eol - colon - 2);
        }
    }
    else
    {
        return 999;
    }
    if (model.empty())
        return 999;
    if (out != nullptr)
        *out = model;
    for (const ModelRow& row : kModels)
        if (model.find(row.text) != std::string::npos)
            return row.number;
    return 999;
}

void StringUtils::BreakIntoLines(std::string s, std::vector<std::string>* out, int width)
{
    if (out == nullptr)
        return;
    const size_t w = width > 0 ? size_t(width) : std::string::npos;
    std::string line;
    size_t i = 0;
    while (i < s.size())
    {
        size_t start = s.find_first_not_of(' ', i);
        if (start == std::string::npos)
            break;
        size_t end = s.find(' ', start);
        if (end == std::string::npos)
            end = s.size();
        std::string word = s.substr(start, end - start);
        i = end;
        if (!line.empty() && line.size() + 1 + word.size() <= w)
        {
            line += ' ';
            line += word;
            continue;
        }
        if (!line.empty())
            out->push_back(line);
        // A word wider than a line is cut into full-width chunks; the last chunk starts the line.
        while (word.size() > w)
        {
            out->push_back(word.substr(0, w));
            word.erase(0, w);
        }
        line = word;
    }
    if (!line.empty())
        out->push_back(line);
}

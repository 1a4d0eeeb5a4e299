#include "TimeUtils.h"

#include <sys/select.h>

#include "KolderClock.h"

void Sleep(int ms)
{
    if (ms <= 0)
        return;
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    // Linux leaves the time not yet slept in tv when a signal interrupts select, so looping on it
    // keeps the full wait.
    while (tv.tv_sec > 0 || tv.tv_usec > 0)
        select(0, nullptr, nullptr, nullptr, &tv);
}

int gettimeofday(timespec* pTs, struct timezone* /*pTz*/)
{
    timeval tv;
    KolderClock::NowTimeval(&tv);
    timeval_to_timespec(&tv, pTs);
    return 0;
}

namespace
{
// One rule for both records; Sub is the sub-second member, Unit the number of them in a second.
template <typename T, typename S, S T::*Sub, long Unit>
struct TimeOps
{
    static bool Less(const T& a, const T& b)
    {
        if (a.tv_sec != b.tv_sec)
            return a.tv_sec < b.tv_sec;
        return a.*Sub < b.*Sub;
    }
    static bool Equal(const T& a, const T& b) { return a.tv_sec == b.tv_sec && a.*Sub == b.*Sub; }
    static T& AddTo(T& a, const T& b)
    {
        a.tv_sec += b.tv_sec;
        long sub = long(a.*Sub) + long(b.*Sub);
        a.tv_sec += sub / Unit;
        a.*Sub = S(sub % Unit);
        return a;
    }
    static T& SubFrom(T& a, const T& b)
    {
        a.tv_sec -= b.tv_sec;
        long sub = long(a.*Sub) - long(b.*Sub);
        if (sub < 0)
        {
            a.tv_sec -= 1;
            sub += Unit;
        }
        a.*Sub = S(sub);
        return a;
    }
    static T FromMsSigned(long ms)
    {
        T t{};
        t.tv_sec = ms / 1000;
        t.*Sub = S((ms % 1000) * (Unit / 1000));
        return t;
    }
    static T Plus(const T& a, const T& b)
    {
        T r{};
        AddTo(r, a);
        return AddTo(r, b);
    }
    static T Minus(const T& a, const T& b)
    {
        T r{};
        AddTo(r, a);
        return SubFrom(r, b);
    }
};

using TS = TimeOps<timespec, decltype(timespec::tv_nsec), &timespec::tv_nsec, 1000000000L>;
using TV = TimeOps<timeval, decltype(timeval::tv_usec), &timeval::tv_usec, 1000000L>;
}  // namespace

#define HX_TIME_OPERATORS(T, OPS)                                                      \
    bool operator<(const T& a, const T& b) { return OPS::Less(a, b); }                 \
    bool operator==(const T& a, const T& b) { return OPS::Equal(a, b); }               \
    bool operator<=(const T& a, const T& b) { return OPS::Equal(a, b) || OPS::Less(a, b); } \
    bool operator>(const T& a, const T& b) { return !(a <= b); }                       \
    bool operator>=(const T& a, const T& b) { return a == b || a > b; }                \
    bool operator!=(const T& a, const T& b) { return !(a == b); }                      \
    T& operator+=(T& a, const T& b) { return OPS::AddTo(a, b); }                       \
    T& operator-=(T& a, const T& b) { return OPS::SubFrom(a, b); }                     \
    T operator+(const T& a, const T& b) { return OPS::Plus(a, b); }                    \
    T operator-(const T& a, const T& b) { return OPS::Minus(a, b); }                   \
    T& operator+=(T& a, long ms) { return OPS::AddTo(a, OPS::FromMsSigned(ms)); }      \
    T& operator-=(T& a, long ms) { return OPS::SubFrom(a, OPS::FromMsSigned(ms)); }

HX_TIME_OPERATORS(timespec, TS)
HX_TIME_OPERATORS(timeval, TV)

timespec ms_to_timespec(unsigned long ms)
{
    timespec ts{};
    ts.tv_sec = time_t(ms / 1000);
    ts.tv_nsec = long((ms % 1000) * 1000000UL);
    return ts;
}

timeval ms_to_timeval(unsigned long ms)
{
    timeval tv{};
    tv.tv_sec = time_t(ms / 1000);
    tv.tv_usec = suseconds_t((ms % 1000) * 1000UL);
    return tv;
}

void timespec_to_timeval(const timespec* pTs, timeval* pTv)
{
    pTv->tv_sec = pTs->tv_sec;
    pTv->tv_usec = suseconds_t(pTs->tv_nsec / 1000);
}

void timeval_to_timespec(const timeval* pTv, timespec* pTs)
{
    pTs->tv_sec = pTv->tv_sec;
    pTs->tv_nsec = long(pTv->tv_usec) * 1000;
}

void valid_timespec(timespec& ts)
{
    if (ts.tv_nsec >= 1000000000L)
    {
        ts.tv_sec += ts.tv_nsec / 1000000000L;
        ts.tv_nsec %= 1000000000L;
    }
}

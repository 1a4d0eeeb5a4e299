// Waiting and time arithmetic on the two POSIX time records.
//
// The operators follow one rule for timespec (sub-second unit 1,000,000,000) and timeval
// (1,000,000): comparisons look at the seconds first and normalise nothing; += carries only upward
// (a negative sum of sub-seconds stays negative); -= borrows at most once. Seconds are the
// platform's own time_t (64 bits here), never truncated.
#ifndef KOLDERUTILS_TIMEUTILS_H
#define KOLDERUTILS_TIMEUTILS_H

#include <sys/time.h>
#include <time.h>

// Waits ms milliseconds; a signal during the wait does not shorten it. 0 or less returns at once.
void Sleep(int ms);

// Reads the wall clock of KolderClock into a timespec; the zone is ignored. Returns 0.
int gettimeofday(timespec* pTs, struct timezone* pTz);

bool operator<(const timespec& a, const timespec& b);
bool operator==(const timespec& a, const timespec& b);
bool operator<=(const timespec& a, const timespec& b);
bool operator>(const timespec& a, const timespec& b);
bool operator>=(const timespec& a, const timespec& b);
bool operator!=(const timespec& a, const timespec& b);
timespec& operator+=(timespec& a, const timespec& b);
timespec& operator-=(timespec& a, const timespec& b);
timespec operator+(const timespec& a, const timespec& b);
timespec operator-(const timespec& a, const timespec& b);
timespec& operator+=(timespec& a, long ms);
timespec& operator-=(timespec& a, long ms);

bool operator<(const timeval& a, const timeval& b);
bool operator==(const timeval& a, const timeval& b);
bool operator<=(const timeval& a, const timeval& b);
bool operator>(const timeval& a, const timeval& b);
bool operator>=(const timeval& a, const timeval& b);
bool operator!=(const timeval& a, const timeval& b);
timeval& operator+=(timeval& a, const timeval& b);
timeval& operator-=(timeval& a, const timeval& b);
timeval operator+(const timeval& a, const timeval& b);
timeval operator-(const timeval& a, const timeval& b);
timeval& operator+=(timeval& a, long ms);
timeval& operator-=(timeval& a, long ms);

timespec ms_to_timespec(unsigned long ms);
timeval ms_to_timeval(unsigned long ms);
void timespec_to_timeval(const timespec* pTs, timeval* pTv);
void timeval_to_timespec(const timeval* pTv, timespec* pTs);

// Carries whole seconds out of nanoseconds of 1,000,000,000 or more; otherwise changes nothing.
void valid_timespec(timespec& ts);

#endif

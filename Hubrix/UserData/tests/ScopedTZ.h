// Sets TZ for the life of the object and restores the one before: the tests of local calendar
// times run in a zone of their choosing.
#ifndef HUBRIX_USERDATA_TESTS_SCOPEDTZ_H
#define HUBRIX_USERDATA_TESTS_SCOPEDTZ_H

#include <stdlib.h>
#include <time.h>

#include <string>

class ScopedTZ
{
public:
    explicit ScopedTZ(const char* sZone)
    {
        const char* sOld = getenv("TZ");
        m_bHad = sOld != nullptr;
        if (sOld)
            m_sOld = sOld;
        setenv("TZ", sZone, 1);
        tzset();
    }
    ~ScopedTZ()
    {
        if (m_bHad)
            setenv("TZ", m_sOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTZ(const ScopedTZ&) = delete;
    ScopedTZ& operator=(const ScopedTZ&) = delete;

private:
    bool m_bHad = false;
    std::string m_sOld;
};

#endif

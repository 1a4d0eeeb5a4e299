// Stress-test records for the heal's tests: one kind of step with the given durations.
#ifndef ZWAVE_TESTS_HEALSTRESSRECORDS_H
#define ZWAVE_TESTS_HEALSTRESSRECORDS_H

#include <list>
#include <vector>

#include "ZWave/Jobs/ZWJob_HealNetwork.h"

namespace zwtest
{
// Appends records of step iStep to list, one per duration in ms; -1 is a step that failed.
inline void AddStressRecords(std::list<HX::HealNetworkStressTest*>& list, int iStep, const std::vector<int>& vectMs)
{
    for (int iMs : vectMs)
    {
        auto* p = new HX::HealNetworkStressTest();
        p->m_iStep = iStep;
        p->m_bSuccess = iMs >= 0;
        if (iMs >= 0)
            p->m_tsDuration = {iMs / 1000, long(iMs % 1000) * 1000000L};
        list.push_back(p);
    }
}
}  // namespace zwtest

#endif

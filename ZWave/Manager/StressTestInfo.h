// HX::StressTestInfo: one running network stress test. The network manager owns it for the test's
// whole life (until the manager goes); the alarm that drives the test carries it and hands it back.
#ifndef ZWAVE_STRESSTESTINFO_H
#define ZWAVE_STRESSTESTINFO_H

#include <stdint.h>

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class ZWaveNode;

class StressTestInfo
{
public:
    explicit StressTestInfo(int iType) : m_iType(iType) {}

    StressTestInfo(const StressTestInfo&) = delete;
    StressTestInfo& operator=(const StressTestInfo&) = delete;

    int m_iType;                          // test kind 1 to 4
    // The last job the test queued and waits for. The queue may free it once it is done, so the
    // job is only ever found again by its id.
    nsJobHandler::Job* m_pJob = nullptr;
    int m_iJobID = 0;
    // The node used last; nodes come and go with the network, so it is found again by its id.
    ZWaveNode* m_pZWaveNode = nullptr;
    uint8_t m_cNodeID = 0;
};
}  // namespace HX

#endif

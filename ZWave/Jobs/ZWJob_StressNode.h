// HX::ZWJob_StressNode: how well one node is reached. Ten test frames without routing, ten with
// automatic routing and ten Basic Gets answered by a Basic Report; the counts and the average time
// of each series go into the job's notes (and the system's "Download" message).
#ifndef ZWAVE_ZWJOB_STRESSNODE_H
#define ZWAVE_ZWJOB_STRESSNODE_H

#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class ZWaveNode;

class ZWJob_StressNode : public ZWJob_Base
{
public:
    // The test of pNode (not owned) on the manager's network device.
    ZWJob_StressNode(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, ZWaveNode* pNode);
    ~ZWJob_StressNode() override;

    // The whole test in one call; the job ends Successful whatever the counts.
    void Run() override;
    bool LoseNode(ZWaveNode* pNode) override;
    std::string GetType() override { return "ZWJob_StressNode"; }
    // The job's note, and the same text as the system's "Download" message for 60 s.
    virtual void m_sNotesInternal_set(std::string sText, nsJobHandler::Job::JobStatus eStatus);

    // One report line: "Sent <n> <what>, <ok> were ok, average <ms>ms"; a series that sent nothing
    // shows an average of 0.
    static std::string SeriesLine(const char* sWhat, int iSent, int iOk, long iSeconds);

    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
};
}  // namespace HX

#endif

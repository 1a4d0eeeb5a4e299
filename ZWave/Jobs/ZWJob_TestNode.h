// HX::ZWJob_TestNode: the power-level test another device asked of the controller: the radio
// power lowered, test frames sent to one node, the acknowledged ones counted, the power restored.
// The outcome goes to the network device's TestNode as "<node>,<status>,<acknowledged>", which the
// answer to a Powerlevel Test Node Get reads.
#ifndef ZWAVE_ZWJOB_TESTNODE_H
#define ZWAVE_ZWJOB_TESTNODE_H

#include <stdint.h>

#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class ZWaveNode;

class ZWJob_TestNode : public ZWJob_Base
{
public:
    // The test of node cTestNodeID at cPowerLevel with iFrameCount frames. Without such a node the
    // job is Failed at once and TestNode says the test did not run.
    ZWJob_TestNode(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, uint8_t cTestNodeID,
                   uint8_t cPowerLevel, int iFrameCount);
    ~ZWJob_TestNode() override;

    void Run() override;
    bool LoseNode(ZWaveNode* pNode) override;
    std::string GetType() override { return "ZWJob_TestNode"; }

    int m_iCount = 0;
    uint8_t m_cPowerLevel = 0;
    ZWaveNode* m_pZWaveNode = nullptr;  // not owned; null when no node has the id
    uint8_t m_cTestNodeID = 0;
};
}  // namespace HX

#endif

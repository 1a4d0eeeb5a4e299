// HX::ZWJob_TestNode: the power-level test of a node.
#ifndef ZWAVE_ZWJOB_TESTNODE_H
#define ZWAVE_ZWJOB_TESTNODE_H

#include <stdint.h>

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{

class ZWJob_TestNode : public ZWJob_Base
{
public:
    ZWJob_TestNode(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, uint8_t cTestNodeID,
                   uint8_t cPowerLevel, int iFrameCount);
    ~ZWJob_TestNode() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_TestNode"; }
};
}  // namespace HX

#endif

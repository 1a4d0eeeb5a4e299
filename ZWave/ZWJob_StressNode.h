// HX::ZWJob_StressNode: the node stress test.
#ifndef ZWAVE_ZWJOB_STRESSNODE_H
#define ZWAVE_ZWJOB_STRESSNODE_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveNode;

class ZWJob_StressNode : public ZWJob_Base
{
public:
    ZWJob_StressNode(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, ZWaveNode* pNode);
    ~ZWJob_StressNode() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_StressNode"; }

    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
};
}  // namespace HX

#endif

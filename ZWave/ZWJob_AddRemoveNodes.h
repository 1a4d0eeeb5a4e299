// HX::ZWJob_AddRemoveNodes: inclusion or exclusion of nodes; a negative time-out means 60 s, 0 means 1800 s.
#ifndef ZWAVE_ZWJOB_ADDREMOVENODES_H
#define ZWAVE_ZWJOB_ADDREMOVENODES_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZWaveNode;

class ZWJob_AddRemoveNodes : public ZWJob_Base
{
public:
    ZWJob_AddRemoveNodes(ZWaveJobHandler* pZWaveJobHandler, int iNodeType, bool bAdd, bool bFullPower, bool bMultiple,
                         bool bControllerShift, int iTimeoutSeconds, const std::string& sName, bool bReload,
                         const std::string& sKit);
    ~ZWJob_AddRemoveNodes() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_AddRemoveNodes"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    bool ExchangeKeys(ZWaveNode* pNode);
};
}  // namespace HX

#endif

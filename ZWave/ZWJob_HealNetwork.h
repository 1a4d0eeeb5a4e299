// HX::ZWJob_HealNetwork: the network heal.
#ifndef ZWAVE_ZWJOB_HEALNETWORK_H
#define ZWAVE_ZWJOB_HEALNETWORK_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZWaveNode;

class ZWJob_HealNetwork : public ZWJob_Base
{
public:
    ZWJob_HealNetwork(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode, const std::string& sName,
                      int iMinutesBatteryWait, int iStressCycles, bool bConfigure, bool bManualRoutes, int iRetries,
                      int iStartStage, int iStopStage);
    ~ZWJob_HealNetwork() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_HealNetwork"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    void Wakeup(ZWaveNode* pNode);
    void ConfigureNodes();
};
}  // namespace HX

#endif

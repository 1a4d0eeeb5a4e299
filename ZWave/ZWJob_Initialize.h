// HX::ZWJob_Initialize: reads the module at start: version, home id, node id, capabilities, node list.
#ifndef ZWAVE_ZWJOB_INITIALIZE_H
#define ZWAVE_ZWJOB_INITIALIZE_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;

class ZWJob_Initialize : public ZWJob_Base
{
public:
    ZWJob_Initialize(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName);
    ~ZWJob_Initialize() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_Initialize"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
};
}  // namespace HX

#endif

// HX::ZWJob_UpdateFirmware: the over-the-air firmware update of one node.
#ifndef ZWAVE_ZWJOB_UPDATEFIRMWARE_H
#define ZWAVE_ZWJOB_UPDATEFIRMWARE_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZWaveNode;

class ZWJob_UpdateFirmware : public ZWJob_Base
{
public:
    ZWJob_UpdateFirmware(ZWaveNode* pNode, ZWaveJobHandler* pZWaveJobHandler, const std::string& sName,
                         const std::string& sURL, const std::string& sMD5);
    ~ZWJob_UpdateFirmware() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_UpdateFirmware"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    void WakeUp();

    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
};
}  // namespace HX

#endif

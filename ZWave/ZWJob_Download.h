// HX::ZWJob_Download: learn mode: the controller joins another network.
#ifndef ZWAVE_ZWJOB_DOWNLOAD_H
#define ZWAVE_ZWJOB_DOWNLOAD_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;

class ZWJob_Download : public ZWJob_Base
{
public:
    ZWJob_Download(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName);
    ~ZWJob_Download() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_Download"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    bool HandlePollUpdate_Security_Key_Set(ZWaveFrame* pFrame);
};
}  // namespace HX

#endif

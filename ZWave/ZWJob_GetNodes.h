// HX::ZWJob_GetNodes: enumerates the nodes the module knows.
#ifndef ZWAVE_ZWJOB_GETNODES_H
#define ZWAVE_ZWJOB_GETNODES_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZW_Get_Init_Data;

class ZWJob_GetNodes : public ZWJob_Base
{
public:
    ZWJob_GetNodes(ZWaveJobHandler* pZWaveJobHandler, ZW_Get_Init_Data* pZW_Get_Init_Data, const std::string& sName);
    ~ZWJob_GetNodes() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_GetNodes"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
};
}  // namespace HX

#endif

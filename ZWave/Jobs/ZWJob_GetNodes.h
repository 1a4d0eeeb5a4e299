// HX::ZWJob_GetNodes: enumerates the nodes the module knows.
#ifndef ZWAVE_ZWJOB_GETNODES_H
#define ZWAVE_ZWJOB_GETNODES_H

#include <stdint.h>

#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZW_Get_Init_Data;

class ZWJob_GetNodes : public ZWJob_Base
{
public:
    // Takes the presence flags of pZW_Get_Init_Data (not kept; may be null: no node).
    ZWJob_GetNodes(ZWaveJobHandler* pZWaveJobHandler, ZW_Get_Init_Data* pZW_Get_Init_Data, const std::string& sName);
    ~ZWJob_GetNodes() override;

    // Asks the module for each present node's protocol information and hands the answers to the
    // manager's node table, all in one run.
    void Run() override;
    std::string GetType() override { return "ZWJob_GetNodes"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;

    uint8_t m_cNodePresent[232] = {};  // byte i - 1 non-zero when node id i is in the network
};
}  // namespace HX

#endif

// HX::ZWJob_GetNodeDetails: reads a node's information: kind 1 before a configuration, kind 2
// (routing information) after it.
#ifndef ZWAVE_ZWJOB_GETNODEDETAILS_H
#define ZWAVE_ZWJOB_GETNODEDETAILS_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZWaveNode;

class ZWJob_GetNodeDetails : public ZWJob_Base
{
public:
    ZWJob_GetNodeDetails(ZWaveJobHandler* pZWaveJobHandler, int iKind, ZWaveNode* pNode, const std::string& sName,
                         bool bFlag);
    ~ZWJob_GetNodeDetails() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_GetNodeDetails"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;

    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
};
}  // namespace HX

#endif

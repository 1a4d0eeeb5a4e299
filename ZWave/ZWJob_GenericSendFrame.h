// HX::ZWJob_GenericSendFrame: sends a list of serial API frames, to one node, a list of nodes or
// all nodes; owns its frames.
#ifndef ZWAVE_ZWJOB_GENERICSENDFRAME_H
#define ZWAVE_ZWJOB_GENERICSENDFRAME_H

#include <list>
#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class Device_Basic;
class ZWaveFrame;
class ZWaveNode;

class ZWJob_GenericSendFrame : public ZWJob_Base
{
public:
    ZWJob_GenericSendFrame(ZWaveFrame* pFrame, std::list<ZWaveFrame*>* pListFrames, std::list<ZWaveNode*>* pListNodes,
                           bool bAllNodes, bool bLowerPriorityOnFailure, bool bAbortOnFailure,
                           ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, const std::string& sType,
                           Device_Basic* pDevice);
    ~ZWJob_GenericSendFrame() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_GenericSendFrame"; }
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
};
}  // namespace HX

#endif

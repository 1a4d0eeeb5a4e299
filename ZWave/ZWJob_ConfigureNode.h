// HX::ZWJob_ConfigureNode: the configuration of one node, stage by stage.
#ifndef ZWAVE_ZWJOB_CONFIGURENODE_H
#define ZWAVE_ZWJOB_CONFIGURENODE_H

#include <string>

#include "ZWave/ZWJob_Base.h"

namespace HX
{
class ZWaveFrame;
class ZWaveNode;

class ZWJob_ConfigureNode : public ZWJob_Base
{
public:
    ZWJob_ConfigureNode(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode, bool bHighPriority, bool bUserConfig,
                        const std::string& sName, bool bPartial);
    ~ZWJob_ConfigureNode() override;

    void Run() override;
    std::string GetType() override { return "ZWJob_ConfigureNode"; }
    bool ReadyToRun() override;
    bool Abort(bool bRequeue) override;
    bool ReceivedFrame(ZWaveFrame* pFrame) override;
    bool WaitingOnPendingJobs(bool& bFailed);
    void RestartAtBeginning();
    std::string StageAsText();

    ZWaveNode* m_pZWaveNode = nullptr;  // not owned
};
}  // namespace HX

#endif

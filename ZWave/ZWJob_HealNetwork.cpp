#include "ZWave/ZWJob_HealNetwork.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_HealNetwork::ZWJob_HealNetwork(ZWaveJobHandler* pZWaveJobHandler, ZWaveNode* pNode, const std::string& sName,
                                     int iMinutesBatteryWait, int iStressCycles, bool bConfigure, bool bManualRoutes,
                                     int iRetries, int iStartStage, int iStopStage)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_HealNetwork::ZWJob_HealNetwork");
}

ZWJob_HealNetwork::~ZWJob_HealNetwork() {}

void ZWJob_HealNetwork::Run()
{
    HX_NOT_BUILT("ZWJob_HealNetwork::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_HealNetwork::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_HealNetwork::ReceivedFrame");
    return false;
}

void ZWJob_HealNetwork::Wakeup(ZWaveNode* pNode)
{
    HX_NOT_BUILT("ZWJob_HealNetwork::Wakeup");
}

void ZWJob_HealNetwork::ConfigureNodes()
{
    HX_NOT_BUILT("ZWJob_HealNetwork::ConfigureNodes");
}

}  // namespace HX

#include "ZWave/ZWJob_AddRemoveNodes.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_AddRemoveNodes::ZWJob_AddRemoveNodes(ZWaveJobHandler* pZWaveJobHandler, int iNodeType, bool bAdd,
                                           bool bFullPower, bool bMultiple, bool bControllerShift,
                                           int iTimeoutSeconds, const std::string& sName, bool bReload,
                                           const std::string& sKit)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::ZWJob_AddRemoveNodes");
}

ZWJob_AddRemoveNodes::~ZWJob_AddRemoveNodes() {}

void ZWJob_AddRemoveNodes::Run()
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_AddRemoveNodes::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::ReceivedFrame");
    return false;
}

bool ZWJob_AddRemoveNodes::ExchangeKeys(ZWaveNode* pNode)
{
    HX_NOT_BUILT("ZWJob_AddRemoveNodes::ExchangeKeys");
    return false;
}

}  // namespace HX

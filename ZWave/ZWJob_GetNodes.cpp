#include "ZWave/ZWJob_GetNodes.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_GetNodes::ZWJob_GetNodes(ZWaveJobHandler* pZWaveJobHandler, ZW_Get_Init_Data* pZW_Get_Init_Data,
                               const std::string& sName)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_GetNodes::ZWJob_GetNodes");
}

ZWJob_GetNodes::~ZWJob_GetNodes() {}

void ZWJob_GetNodes::Run()
{
    HX_NOT_BUILT("ZWJob_GetNodes::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_GetNodes::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_GetNodes::ReceivedFrame");
    return false;
}

}  // namespace HX

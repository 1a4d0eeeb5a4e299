#include "ZWave/ZWJob_SendData.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_SendData::ZWJob_SendData(ZWaveNode* pNode, ZWaveCommand* pZWaveCommand, ZWaveJobHandler* pZWaveJobHandler,
                               const std::string& sName, const std::string& sType, int eSendMethod,
                               uint8_t cReplyClass, uint8_t cReplyCommand, ZWaveFrame* pRequest)
    : ZWJob_Base(pZWaveJobHandler, sName, "", nullptr)
{
    HX_NOT_BUILT("ZWJob_SendData::ZWJob_SendData");
}

ZWJob_SendData::~ZWJob_SendData() {}

void ZWJob_SendData::Run()
{
    HX_NOT_BUILT("ZWJob_SendData::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_SendData::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_SendData::ReceivedFrame");
    return false;
}

void ZWJob_SendData::ReturnMessageNotReceived()
{
    HX_NOT_BUILT("ZWJob_SendData::ReturnMessageNotReceived");
}

}  // namespace HX

#include "ZWave/ZWJob_GenericSendFrame.h"

#include "NotBuilt.h"
#include "ZWave/ZWaveJobHandler.h"

namespace HX
{
ZWJob_GenericSendFrame::ZWJob_GenericSendFrame(ZWaveFrame* pFrame, std::list<ZWaveFrame*>* pListFrames,
                                               std::list<ZWaveNode*>* pListNodes, bool bAllNodes,
                                               bool bLowerPriorityOnFailure, bool bAbortOnFailure,
                                               ZWaveJobHandler* pZWaveJobHandler, const std::string& sName,
                                               const std::string& sType, Device_Basic* pDevice)
    : ZWJob_Base(pZWaveJobHandler, sName, "", pDevice)
{
    HX_NOT_BUILT("ZWJob_GenericSendFrame::ZWJob_GenericSendFrame");
}

ZWJob_GenericSendFrame::~ZWJob_GenericSendFrame() {}

void ZWJob_GenericSendFrame::Run()
{
    HX_NOT_BUILT("ZWJob_GenericSendFrame::Run");
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

bool ZWJob_GenericSendFrame::ReceivedFrame(ZWaveFrame* pFrame)
{
    HX_NOT_BUILT("ZWJob_GenericSendFrame::ReceivedFrame");
    return false;
}

}  // namespace HX

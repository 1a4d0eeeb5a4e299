#include "ZWave/ZWaveCommand.h"

#include "NotBuilt.h"

namespace HX
{
ZWaveCommand::ZWaveCommand(uint8_t cCommandClass, uint8_t cCommand, const char* sName, const uint8_t* pData,
                           uint8_t iLength, enumPurgePriorCommand ePurgePriorCommand, bool bRequeueOnFailure)
{
    HX_NOT_BUILT("ZWaveCommand::ZWaveCommand");
}

ZWaveCommand::ZWaveCommand(ZWaveCommand* pZWaveCommand, uint8_t cEndpoint, bool bMultiChannel)
{
    HX_NOT_BUILT("ZWaveCommand::ZWaveCommand");
}

ZWaveCommand::~ZWaveCommand()
{
    HX_NOT_BUILT("ZWaveCommand::~ZWaveCommand");
}

void ZWaveCommand::m_pZWaveNode_JobCallBack_set(ZWaveNode_JobCallBack* pAction)
{
    HX_NOT_BUILT("ZWaveCommand::m_pZWaveNode_JobCallBack_set");
}

void ZWaveCommand::ConvertToMultiCommand()
{
    HX_NOT_BUILT("ZWaveCommand::ConvertToMultiCommand");
}

bool ZWaveCommand::AppendMultiCommand(ZWaveCommand* pOther)
{
    HX_NOT_BUILT("ZWaveCommand::AppendMultiCommand");
    return false;
}
}  // namespace HX

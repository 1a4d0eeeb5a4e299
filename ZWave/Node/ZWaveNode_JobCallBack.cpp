#include "ZWave/Node/ZWaveNode_JobCallBack.h"

#include <json-c/json.h>

#include "LoggerWrapper.h"
#include "ZWave/Link/ZWaveCommand.h"

namespace HX
{
ZWaveNode_JobCallBack::ZWaveNode_JobCallBack(CallBackType eCallBackType, int iValue1, int iValue2,
                                             const std::string& sText1, const std::string& sText2,
                                             const std::string& sText3)
    : m_eCallBackType(eCallBackType),
      m_iValue1(iValue1),
      m_iValue2(iValue2),
      m_sText1(sText1),
      m_sText2(sText2),
      m_sText3(sText3)
{
}

ZWaveNode_JobCallBack::~ZWaveNode_JobCallBack()
{
    // The chain is owned link by link; walked here rather than recursively so that a long chain
    // cannot exhaust the stack. The JSON document goes only when the record holds it.
    if (m_bOwnsJson && m_pJson)
        json_object_put(m_pJson);
    ZWaveNode_JobCallBack* pNext = m_pNext;
    m_pNext = nullptr;
    while (pNext)
    {
        ZWaveNode_JobCallBack* pAfter = pNext->m_pNext;
        pNext->m_pNext = nullptr;
        delete pNext;
        pNext = pAfter;
    }
}

// A command carries its end-of-job action without knowing what it is: the link lays out the
// command, and only this layer, which defines the action, can free it. So the command's two
// members that delete the action live here.
ZWaveCommand::~ZWaveCommand()
{
    LoggerWrapper::GetInstance()->Write(24, "ZWaveCommand::~ZWaveCommand %p/%p", static_cast<void*>(this),
                                        static_cast<void*>(m_pZWaveNode_JobCallBack));
    delete m_pZWaveNode_JobCallBack;
}

void ZWaveCommand::m_pZWaveNode_JobCallBack_set(ZWaveNode_JobCallBack* pAction)
{
    if (pAction == m_pZWaveNode_JobCallBack)
        return;
    delete m_pZWaveNode_JobCallBack;
    m_pZWaveNode_JobCallBack = pAction;
}
}  // namespace HX

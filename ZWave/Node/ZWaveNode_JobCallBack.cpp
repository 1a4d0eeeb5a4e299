#include "ZWave/Node/ZWaveNode_JobCallBack.h"

#include <json-c/json.h>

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
}  // namespace HX

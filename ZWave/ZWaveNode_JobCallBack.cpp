#include "ZWave/ZWaveNode_JobCallBack.h"

#include "NotBuilt.h"

namespace HX
{
ZWaveNode_JobCallBack::ZWaveNode_JobCallBack(CallBackType eCallBackType, int iValue1, int iValue2,
                                             const std::string& sText1, const std::string& sText2,
                                             const std::string& sText3)
    : m_eCallBackType(eCallBackType), m_iValue1(iValue1), m_iValue2(iValue2)
{
    HX_NOT_BUILT("ZWaveNode_JobCallBack::ZWaveNode_JobCallBack");
}

ZWaveNode_JobCallBack::~ZWaveNode_JobCallBack()
{
    HX_NOT_BUILT("ZWaveNode_JobCallBack::~ZWaveNode_JobCallBack");
}
}  // namespace HX

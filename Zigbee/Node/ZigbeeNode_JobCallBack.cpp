#include "Zigbee/Node/ZigbeeNode_JobCallBack.h"

#include "LoggerWrapper.h"

namespace HX
{
ZigbeeNode_JobCallBack::ZigbeeNode_JobCallBack(CallBackType eType, int iParm1_, int iParm2_,
                                               const std::string& sParm1_, const std::string& sParm2_,
                                               const std::string& sParm3_)
    : m_eCallBackType(eType), iParm1(iParm1_), iParm2(iParm2_), sParm1(sParm1_), sParm2(sParm2_), sParm3(sParm3_)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    pLog->Write(35, "ZigbeeNode_JobCallBack::ZigbeeNode_JobCallBack %p", (void*)this);
    pLog->Write(35, "ZigbeeNode_JobCallBack::ZigbeeNode_JobCallBack iParm1: %d, iParm2: %d, sParm1: %s, sParm2: %s, sParm3: %s",
                iParm1, iParm2, sParm1.c_str(), sParm2.c_str(), sParm3.c_str());
}

ZigbeeNode_JobCallBack::~ZigbeeNode_JobCallBack()
{
    LoggerWrapper::GetInstance()->Write(35, "ZigbeeNode_JobCallBack::~ZigbeeNode_JobCallBack %p", (void*)this);
    // The chain is deleted one record at a time, so a long chain cannot exhaust the stack.
    ZigbeeNode_JobCallBack* pNext = m_pNext;
    m_pNext = nullptr;
    while (pNext)
    {
        ZigbeeNode_JobCallBack* pAfter = pNext->m_pNext;
        pNext->m_pNext = nullptr;
        delete pNext;
        pNext = pAfter;
    }
}
}  // namespace HX

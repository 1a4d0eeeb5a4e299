// HX::ZigbeeNode_JobCallBack: one end-of-job action that a command carries, chained through its
// next pointer. Deleting the head deletes the chain.
#ifndef ZIGBEE_ZIGBEENODE_JOBCALLBACK_H
#define ZIGBEE_ZIGBEENODE_JOBCALLBACK_H

#include <string>

namespace HX
{
class ZigbeeNode_JobCallBack
{
public:
    enum CallBackType
    {
        cbt_UpdateVariableState = 0,
        cbt_TimeParm = 1,
        cbt_PollNode = 2,
        cbt_ResetNetwork = 3,
    };

    ZigbeeNode_JobCallBack(CallBackType eType, int iParm1, int iParm2, const std::string& sParm1,
                           const std::string& sParm2, const std::string& sParm3);
    ~ZigbeeNode_JobCallBack();
    ZigbeeNode_JobCallBack(const ZigbeeNode_JobCallBack&) = delete;
    ZigbeeNode_JobCallBack& operator=(const ZigbeeNode_JobCallBack&) = delete;

    CallBackType m_eCallBackType;
    int iParm1;
    int iParm2;
    std::string sParm1, sParm2, sParm3;
    ZigbeeNode_JobCallBack* m_pNext = nullptr;  // owned
};
}  // namespace HX

#endif

// HX::ZWaveNode_JobCallBack: what to do when a command's send job ends; a chain of such actions
// hangs on a HX::ZWaveCommand.
#ifndef ZWAVE_ZWAVENODE_JOBCALLBACK_H
#define ZWAVE_ZWAVENODE_JOBCALLBACK_H

#include <string>

struct json_object;

namespace HX
{
class ZWaveNode_JobCallBack
{
public:
    enum CallBackType
    {
        cbt_UserCode = 0,             // a lock's User Code Set ended (value1 user id, text1 the PIN)
        cbt_UserCode_confirm = 1,     // the confirming User Code Get ended
        cbt_UpdateVariableState = 2,  // on success: variable text2 of service text1 becomes text3
        cbt_TimeParm = 3,             // on success: LastTimeCheck now, LastTimeOffset value2
        cbt_ScheduleEntryLock = 4,    // a lock schedule set or erase ended (value1 user, value2 window)
        cbt_UserCodeSchedule = 5,     // the schedule read-back of that window ended
        cbt_ResetKwh = 6,             // on success: wait for the meter to reset
        cbt_PollAfterwards = 7,       // whatever the result: poll the node, delayed value1 seconds
        cbt_ResetNetwork = 8          // whatever the result: reset the network
    };

    // A single action: no JSON document, no next action.
    ZWaveNode_JobCallBack(CallBackType eCallBackType, int iValue1, int iValue2, const std::string& sText1,
                          const std::string& sText2, const std::string& sText3);
    // Deletes the rest of the chain; the JSON document is released only when m_bOwnsJson is set.
    ~ZWaveNode_JobCallBack();

    ZWaveNode_JobCallBack(const ZWaveNode_JobCallBack&) = delete;
    ZWaveNode_JobCallBack& operator=(const ZWaveNode_JobCallBack&) = delete;

    CallBackType m_eCallBackType;
    int m_iValue1;
    int m_iValue2;
    std::string m_sText1, m_sText2, m_sText3;
    json_object* m_pJson = nullptr;                 // owned only with m_bOwnsJson
    ZWaveNode_JobCallBack* m_pNext = nullptr;       // owned: the next action of the chain
    // The record holds the document's reference (a lock's SetPin windows for later), so that a job
    // deleted before it ends does not leak it; a handler that hands it on clears both fields.
    bool m_bOwnsJson = false;
};
}  // namespace HX

#endif

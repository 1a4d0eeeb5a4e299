// HX::UserCodeInfo: one user code (PIN) of a lock node, in one of the lock's user slots.
//
// The node owns its entries (ZWaveNode::m_mapUserCodeInfo) and deletes them with itself. The PIN
// is kept in clear in memory only; it is a secret and never logged.
#ifndef ZWAVE_USERCODEINFO_H
#define ZWAVE_USERCODEINFO_H

#include <stdint.h>

#include <map>
#include <string>

namespace HX
{
class UserCodeTimeRestriction;
class ZWaveNode;

class UserCodeInfo
{
public:
    // The code's state; 1 and 3 count as present in the lock, 4 is held by the controller only.
    enum CodeActive
    {
        CodeActive_None = 0,
        CodeActive_1 = 1,
        CodeActive_2 = 2,
        CodeActive_3 = 3,
        CodeActive_4 = 4,
        CodeActive_5 = 5,
        CodeActive_6 = 6
    };

    // An entry of slot cSlot of pNode with id iCodeID (0: the node's next code id).
    UserCodeInfo(ZWaveNode* pNode, uint8_t cSlot, int iCodeID);
    // Releases the validity windows.
    ~UserCodeInfo();

    UserCodeInfo(const UserCodeInfo&) = delete;
    UserCodeInfo& operator=(const UserCodeInfo&) = delete;

    CodeActive m_eCodeActive = CodeActive_None;
    bool m_bPending = true;
    bool m_bRemoving = false;
    bool m_bFailed = false;
    int m_iCodeID = 0;
    int m_iRetries = 0;
    uint8_t m_cSlot = 0;
    ZWaveNode* m_pZWaveNode = nullptr;   // the lock; not owned
    std::string m_sName;
    std::string m_sPin;                  // secret
    std::string m_sAdded;
    std::string m_sLastUsed;
    std::map<int, UserCodeTimeRestriction*> m_mapUserCodeTimeRestriction;  // owned
};
}  // namespace HX

#endif

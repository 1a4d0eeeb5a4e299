// HX::UserCodeInfo: one user code (PIN) of a lock node, in one of the lock's user slots.
//
// The node owns its entries (ZWaveNode::m_mapUserCodeInfo) and deletes them with itself. The PIN
// is kept in clear in memory only; it is a secret and never logged.
#ifndef ZWAVE_USERCODEINFO_H
#define ZWAVE_USERCODEINFO_H

#include <stdint.h>

#include <map>
#include <string>

#include "ZWave/Node/UserCodeTimeRestriction.h"

namespace HX
{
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

    // A code of user id cUserID of pNode. sPin is the stored text (read through DecryptPin); an
    // iSequence of 0 takes the node's next sequence number. Not removing, not failed, no retries.
    UserCodeInfo(ZWaveNode* pNode, uint8_t cUserID, CodeActive eCodeActive, const std::string& sPin,
                 const std::string& sName, bool bPending, int iSequence);
    // Releases the validity windows.
    ~UserCodeInfo();

    UserCodeInfo(const UserCodeInfo&) = delete;
    UserCodeInfo& operator=(const UserCodeInfo&) = delete;

    // A stored PIN text: ".e1." and more is URL-decoded and unscrambled with the process's PIN key;
    // any other text is the PIN itself.
    static std::string DecryptPin(const std::string& sStored);
    // The stored form of a PIN: ".e1." and the PIN scrambled with the PIN key, URL-encoded, so
    // that the stored text never holds it in clear; "****" while there is no key.
    static std::string EncryptPin(const std::string& sPin);
    // Each logs the old and the new value at level 2, then stores.
    void m_eCodeActive_set(CodeActive eCodeActive);
    void m_bPending_set(bool bPending);
    void m_bRemoving_set(bool bRemoving);
    void m_bFailed_set(bool bFailed);

    CodeActive m_eCodeActive = CodeActive_None;
    bool m_bPending = true;
    bool m_bRemoving = false;
    bool m_bFailed = false;
    int m_iSequence = 0;
    int m_iProgramRetries = 0;
    uint8_t m_cUserID = 0;
    ZWaveNode* m_pZWaveNode = nullptr;   // the lock; not owned
    std::string m_sName;
    std::string m_sPin;                  // secret
    std::string m_sAdded;
    std::string m_sLastUsed;
    std::map<int, UserCodeTimeRestriction*> m_mapUserCodeTimeRestriction;  // owned
};
}  // namespace HX

#endif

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
    // The code's state, stored in PinCodes as its number. The engine's window evaluation counts
    // InLock and PlacedByWindow as present in the lock, AwaitingWindow as absent, and leaves
    // LockSchedules, LockDateWindow and EngineOnly alone.
    enum CodeActive
    {
        CodeActive_None = 0,
        CodeActive_InLock = 1,          // in the lock; its windows, if any, run by the engine
        CodeActive_LockSchedules = 2,   // in the lock; its windows are the lock's own schedules
        CodeActive_PlacedByWindow = 3,  // put in (or being cleared) by the engine's window evaluation
        CodeActive_AwaitingWindow = 4,  // not in the lock; held until one of its windows opens
        CodeActive_LockDateWindow = 5,  // in the lock with a date window the lock holds
        CodeActive_EngineOnly = 6       // held by the engine only, never sent (keypad entry codes)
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

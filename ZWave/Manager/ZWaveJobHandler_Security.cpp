// The controller's security set-up when the serial link opens: the key material of the link is
// made sure of, and a per-controller key is derived from the controller's serial number, its
// hardware key and its hardware address. No key reaches the log. Also the schedule of the engine's
// own questions to nodes whose security is not decided yet.
#include <openssl/crypto.h>
#include <string.h>

#include <stdint.h>

#include <vector>

#include "IOUtils.h"
#include "Engine/NetworkHost.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"
#include "UserData/UserData.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Node/ZWaveNode.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/Link/ZWave_AES.h"

namespace HX
{
void ZWaveJobHandler::SetupSecurity()
{
    if (!m_pZWaveSerial)
        return;
    m_pZWaveSerial->ConfirmSecurity(false);
    int iSerialNumber;
    uint8_t cHardwareKey[16];
    {
        std::lock_guard<std::mutex> g(m_pZWaveSerial->m_KeysMutex);
        iSerialNumber = m_pZWaveSerial->m_iSerialNumber;
        memcpy(cHardwareKey, m_pZWaveSerial->m_cHardwareKey, sizeof(cHardwareKey));
    }
    uint8_t cMac[6] = {};
    NetworkHost* pEngine = Engine();
    if (pEngine && pEngine->m_pUserData_get())
        memcpy(cMac, pEngine->m_pUserData_get()->m_acMAC, sizeof(cMac));
    uint8_t cSerial[4];
    ZWaveNode::ConvertLongToPtr(cSerial, iSerialNumber, 4);

    uint8_t cKey[16], cInput[16];
    for (int i = 0; i < 6; ++i)
    {
        cKey[i] = cMac[i] ^ cHardwareKey[i];
        cKey[10 + i] = cMac[i] ^ cHardwareKey[10 + i];
    }
    memcpy(cKey + 6, cSerial, 4);
    memcpy(cInput, cMac, 6);
    memcpy(cInput + 6, cSerial, 4);
    memcpy(cInput + 10, cMac, 6);
    ZWave_AES aes;
    if (!aes.AES_ECB(cKey, cInput, m_DerivedKey))
    {
        OPENSSL_cleanse(m_DerivedKey, sizeof(m_DerivedKey));
        LoggerWrapper::GetInstance()->Write(1, "ZWaveJobHandler::SetupSecurity cannot derive the key: cipher failed");
    }
    LoggerWrapper::GetInstance()->Write(10, "ZWaveJobHandler::SetupSecurity serial %d sHWKey %s sMac %s input %s enckey %s output %s",
                                        iSerialNumber, "***", IOUtils::FormatHexBuffer(cMac, 6).c_str(),
                                        IOUtils::FormatHexBuffer(cInput, 16).c_str(), "***", "***");
    OPENSSL_cleanse(cKey, sizeof(cKey));
    OPENSSL_cleanse(cHardwareKey, sizeof(cHardwareKey));
}

void ZWaveJobHandler::AskSecurityOf(ZWaveNode* pNode, long lSeconds)
{
    if (!pNode || IsQuitting() || pNode->m_bNotListening || pNode->m_pZWaveNode_Parent ||
        pNode->m_cNodeID == m_cNodeID)
        return;
    if (pNode->m_bAskingSecurity.exchange(true))
        return;
    LoggerWrapper::GetInstance()->Write(24, "ZWaveJobHandler::AskSecurityOf node %d in %ld s", int(pNode->m_cNodeID),
                                        lSeconds);
    PostAlarm(lSeconds, ZWAVE_ALARM_ASK_SECURITY, reinterpret_cast<void*>(intptr_t(pNode->m_cNodeID)), false);
}

void ZWaveJobHandler::AskSecurityOfAll()
{
    std::vector<ZWaveNode*> vectAsk;
    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    std::unique_ptr<KolderLock> pLockVariable = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    for (auto& entry : m_mapZWaveNode_ByID)
    {
        ZWaveNode* pNode = entry.second;
        if (pNode && entry.first != m_cNodeID &&
            (pNode->SecurityUndecided() || !pNode->PendingPinRemovals().empty() ||
             (pNode->NoKeyFromSilence() && !pNode->m_bNoKeyAskedAgain)))
            AskSecurityOf(pNode, 0);
    }
}

void ZWaveJobHandler::AskSecurityStep(uint8_t cNodeID)
{
    KolderLock lockJobs(&m_ThreadMutex, __FILE__, __LINE__);
    std::unique_ptr<KolderLock> pLockVariable = ZWaveNode::LockVariable(this, nullptr, __FILE__, __LINE__);
    auto it = m_mapZWaveNode_ByID.find(cNodeID);
    ZWaveNode* pNode = it == m_mapZWaveNode_ByID.end() ? nullptr : it->second;
    if (!pNode)
        return;
    const int iNext = IsQuitting() ? 0 : pNode->AskSecurity();
    if (iNext > 0)
        PostAlarm(iNext, ZWAVE_ALARM_ASK_SECURITY, reinterpret_cast<void*>(intptr_t(cNodeID)), false);
    else
        pNode->m_bAskingSecurity = false;
}
}  // namespace HX

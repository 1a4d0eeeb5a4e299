// The controller's security set-up when the serial link opens: the key material of the link is
// made sure of, and a per-controller key is derived from the controller's serial number, its
// hardware key and its hardware address. No key reaches the log.
#include <openssl/crypto.h>
#include <string.h>

#include "IOUtils.h"
#include "Engine/JobHandler_Hubrix.h"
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
    if (m_pJobHandler_Hubrix && m_pJobHandler_Hubrix->m_pUserData)
        memcpy(cMac, m_pJobHandler_Hubrix->m_pUserData->m_acMAC, sizeof(cMac));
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
}  // namespace HX

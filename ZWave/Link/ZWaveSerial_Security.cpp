// The S0 key material of the link and the random numbers behind keys and nonces.
//
// Every key and nonce comes from OpenSSL's random source (RAND_bytes). The module's random word
// is still asked for once, as the controller has always done, but its bytes are only mixed into
// that source: a generator seeded from four bytes of a peer, or from the time, could be guessed.
//
// Lock order: m_RandomInitMutex before the link's "SendMutex" (the random-word request is a send);
// m_KeysMutex is innermost and never held across a send, a file access or a log line.
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "FileUtils.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Transport.h"
#include "ZWave/Link/ZWaveNonce.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/Link/ZWave_AES.h"

namespace HX
{
namespace
{
const int kKeyFileSize = 3 * ZWaveSerial::kKeySize;

// The two keys that S0 derives from its all-zero temporary network key: AES-128 of sixteen 0x55
// and of sixteen 0xAA bytes under sixteen zero bytes. A node being included receives the network
// key under these.
const uint8_t kTempAuthenticationKey[ZWaveSerial::kKeySize] = {0x9A, 0xDA, 0xE0, 0x54, 0xF6, 0x3D, 0xFA, 0xFF,
                                                               0x5E, 0xA1, 0x8E, 0x45, 0xED, 0xF6, 0xEA, 0x6F};
const uint8_t kTempEncryptionKey[ZWaveSerial::kKeySize] = {0x85, 0x22, 0x71, 0x7D, 0x3A, 0xD1, 0xFB, 0xFE,
                                                           0xAF, 0xA1, 0xCE, 0xAA, 0xFD, 0xF5, 0x65, 0x65};
}  // namespace

bool ZWaveSerial::ConfirmSecurity(bool bForce)
{
    {
        std::lock_guard<std::mutex> g(m_KeysMutex);
        if (m_bKeysLoaded && !bForce)
            return true;
    }

    std::string sText;
    const int iSerialNumber =
        FileUtils::ReadTextFile("/etc/vesk/PK_AccessPoint", sText) ? StringUtils::BoundedInt(sText.c_str()) : 0;
    uint8_t cHardwareKey[kKeySize];
    memset(cHardwareKey, ' ', sizeof(cHardwareKey));
    std::string sHardwareKey;
    if (FileUtils::ReadTextFile("/etc/vesk/HW_Key", sHardwareKey))
        memcpy(cHardwareKey, sHardwareKey.data(), std::min<size_t>(sHardwareKey.size(), kKeySize));
    if (!sHardwareKey.empty())
        OPENSSL_cleanse(&sHardwareKey[0], sHardwareKey.size());
    {
        std::lock_guard<std::mutex> g(m_KeysMutex);
        m_iSerialNumber = iSerialNumber;
        memcpy(m_cHardwareKey, cHardwareKey, kKeySize);
    }
    OPENSSL_cleanse(cHardwareKey, sizeof(cHardwareKey));

    if (!InitializeRandomNumberGenerator())
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial::ConfirmSecurity cannot initialize rng");
        return false;
    }
    if (!FileUtils::FileExists(kKeyFile) && !GenerateAesKeys(nullptr))
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial::ConfirmSecurity cannot generate keys");
        return false;
    }

    uint32_t iSize = 0;
    char* pKeys = FileUtils::ReadFileIntoBuffer(kKeyFile, iSize);
    if (!pKeys || iSize != uint32_t(kKeyFileSize))
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial::ConfirmSecurity cannot get aes keys %p=%d",
                                            static_cast<void*>(pKeys), int(iSize));
        if (pKeys)
            OPENSSL_cleanse(pKeys, iSize);
        free(pKeys);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(m_KeysMutex);
        memcpy(m_cNetworkKey, pKeys, kKeySize);
        memcpy(m_cAuthenticationKey, pKeys + kKeySize, kKeySize);
        memcpy(m_cEncryptionKey, pKeys + 2 * kKeySize, kKeySize);
        memcpy(m_cTempAuthenticationKey, kTempAuthenticationKey, kKeySize);
        memcpy(m_cTempEncryptionKey, kTempEncryptionKey, kKeySize);
        m_bKeysLoaded = true;
    }
    OPENSSL_cleanse(pKeys, iSize);
    free(pKeys);
    LoggerWrapper::GetInstance()->Write(24, "XXX-9 confirmsec done zniffer-net %s auth %s enc %s", "***", "***", "***");
    return true;
}

bool ZWaveSerial::GenerateAesKeys(ZWaveFrame* pFrame)
{
    int iSerialNumber;
    {
        std::lock_guard<std::mutex> g(m_KeysMutex);
        iSerialNumber = m_iSerialNumber;
    }
    if (iSerialNumber == 0)
        return false;

    ZW_ApplicationCommandHandler* pCommand = dynamic_cast<ZW_ApplicationCommandHandler*>(pFrame);
    const int iLength = !pFrame ? -1 : pCommand ? int(pCommand->m_cParamsLen) : 0;
    const time_t tNow = KolderClock::Now();
    LoggerWrapper::GetInstance()->Write(2, "GenerateAesKeys starting for %d time %d len:%d", iSerialNumber, int(tNow),
                                        iLength);

    // Draws that the generator has always discarded before making a key; harmless with the
    // system's random source, and kept so that the sequence of events stays the same.
    uint8_t cDiscard;
    for (int i = 0; i < iSerialNumber % 10; ++i)
        GetRandomNumber(1, &cDiscard);
    const int iDiff = int(tNow % 234);
    LoggerWrapper::GetInstance()->Write(2, "GenerateAesKeys diff %d", iDiff);
    for (int i = 0; i < iDiff; ++i)
        GetRandomNumber(1, &cDiscard);

    uint8_t cFile[kKeyFileSize];
    if (pFrame)
    {
        if (!pCommand || pCommand->m_cParamsLen != kKeySize || !pCommand->m_pParams)
        {
            LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial::GenerateAesKeys can't inherit length %d", iLength);
            return false;
        }
        memcpy(cFile, pCommand->m_pParams, kKeySize);
    }
    else if (!GetRandomNumber(kKeySize, cFile))
    {
        LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial::GetRandomNumber failed");
        return false;
    }

    uint8_t cPattern[kKeySize];
    ZWave_AES aes;
    memset(cPattern, 0x55, sizeof(cPattern));
    bool bDerived = aes.AES_ECB(cFile, cPattern, cFile + kKeySize);
    memset(cPattern, 0xAA, sizeof(cPattern));
    bDerived = bDerived && aes.AES_ECB(cFile, cPattern, cFile + 2 * kKeySize);
    if (!bDerived)
    {
        OPENSSL_cleanse(cFile, sizeof(cFile));
        LoggerWrapper::GetInstance()->Write(1, "ZWaveSerial::GenerateAesKeys cannot derive the keys: cipher failed");
        return false;
    }

    // Replaced as a whole (temporary name, fsync, rename) with mode 0600: a power cut leaves the
    // old keys or the new ones, never a file of another length, which would cut the controller
    // off from every secure device.
    LoggerWrapper::GetInstance()->Write(3, "ZWaveSerial::GenerateAesKeys writing...");
    std::string sFile(reinterpret_cast<const char*>(cFile), sizeof(cFile));
    const bool bWritten = FileUtils::WritePrivateFile(kKeyFile, sFile);
    OPENSSL_cleanse(&sFile[0], sFile.size());
    OPENSSL_cleanse(cFile, sizeof(cFile));
    return bWritten;
}

bool ZWaveSerial::InitializeRandomNumberGenerator()
{
    std::lock_guard<std::mutex> gInit(m_RandomInitMutex);
    {
        std::lock_guard<std::mutex> g(m_KeysMutex);
        if (m_bRandomReady)
            return true;
    }

    ZW_GetRandomWord request(m_pHost, "ek_1", 4);
    const int iResult = Send(&request);
    ZW_GetRandomWord* pResponse = dynamic_cast<ZW_GetRandomWord*>(request.m_pRes);
    if (iResult == sr_OK && pResponse && pResponse->m_bValid && pResponse->m_pRandom && pResponse->m_cCount >= 4)
        // Counted as no entropy: the bytes come from outside and only add to what the system's
        // source already holds.
        RAND_add(pResponse->m_pRandom, pResponse->m_cCount, 0.0);
    else
        LoggerWrapper::GetInstance()->Write(2, "ZWaveSerial::InitializeRandomNumberGenerator soft rng");

    std::lock_guard<std::mutex> g(m_KeysMutex);
    m_bRandomReady = true;
    return true;
}

bool ZWaveSerial::GetRandomNumber(int iCount, uint8_t* pBlock)
{
    {
        std::lock_guard<std::mutex> g(m_KeysMutex);
        if (!m_bRandomReady)
            return false;
    }
    if (iCount < 0 || (iCount > 0 && !pBlock))
        return false;
    if (iCount > 0 && RAND_bytes(pBlock, iCount) != 1)
        return false;
    // Bytes run from 0 to 254: a 255 is drawn again.
    for (int i = 0; i < iCount; ++i)
        while (pBlock[i] == 0xFF)
            if (RAND_bytes(pBlock + i, 1) != 1)
                return false;
    return true;
}

bool ZWaveSerial::GenerateNonce(ZWaveNonce* pNonce)
{
    if (!pNonce)
        return false;
    {
        std::lock_guard<std::mutex> g(m_KeysMutex);
        if (!m_bRandomReady)
            return false;
    }
    pNonce->m_tCreated = KolderClock::Now();
    pNonce->Alloc(8);
    return GetRandomNumber(8, pNonce->m_pBlock);
}

bool ZWaveSerial::CopyKeys(bool bTemporary, uint8_t* pAuthenticationKey, uint8_t* pEncryptionKey)
{
    std::lock_guard<std::mutex> g(m_KeysMutex);
    if (!m_bKeysLoaded)
        return false;
    memcpy(pAuthenticationKey, bTemporary ? m_cTempAuthenticationKey : m_cAuthenticationKey, kKeySize);
    memcpy(pEncryptionKey, bTemporary ? m_cTempEncryptionKey : m_cEncryptionKey, kKeySize);
    return true;
}
}  // namespace HX

#include "ZWave/Jobs/ZWJob_BackupDongle.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "AlarmManager.h"
#include "CommandRunner.h"
#include "Devices/Device_Basic.h"
#include "Engine/Device_Hubrix.h"
#include "Engine/Device_Interface.h"
#include "Engine/NetworkHost.h"
#include "FileUtils.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "UserData/Alert.h"
#include "UserData/UserData.h"
#include "ZWave/Link/ZW_Capability.h"
#include "ZWave/Link/ZW_Memory.h"
#include "ZWave/Link/ZW_NetworkManagement.h"
#include "ZWave/ZWave.h"
#include "ZWave/Manager/ZWaveJobHandler.h"
#include "ZWave/Link/ZWaveSerial.h"
#include "ZWave/ZWaveServiceIds.h"

namespace HX
{
namespace
{
const char kTagBackup[] = "Backup";
const char kRestoreMarker[] = "/etc/vesk/dongle.restore.go";
const char kByteImage[] = "/etc/vesk/dongle.dump";
const char kBackupFailed[] = "ERROR: Backup failed. Please try again.";
const char kRestoreFailed[] = "ERROR: Restore failed. Try again or contact tech support.";
const char kCorrupted[] = "ERROR: The backup image is corrupted and the restore failed.";
const int kBlock = 60;
const int kBlockReadTries = 3;
const int kWriteTries = 6;
const int kRetryPauseMs = 500;
const int kResetPauseMs = 2000;
const int kGenerations = 6;

int Send(ZWaveJobHandler* pManager, ZWaveFrame* pFrame)
{
    ZWaveSerial* pLink = ZWaveJobHandler::LinkOf(pManager);
    return pLink ? pLink->Send(pFrame) : 0;
}

// The hexadecimal SHA-256 of the first iLength bytes of pData.
std::string Sha256Hex(const uint8_t* pData, size_t iLength)
{
    unsigned char cDigest[EVP_MAX_MD_SIZE];
    unsigned int iDigest = 0;
    if (EVP_Digest(pData, iLength, cDigest, &iDigest, EVP_sha256(), nullptr) != 1)
        return std::string();
    std::string s;
    char sByte[3];
    for (unsigned int i = 0; i < iDigest; ++i)
    {
        snprintf(sByte, sizeof(sByte), "%02x", cDigest[i]);
        s += sByte;
    }
    return s;
}

// Writes the bytes to the fixed path sPath and flushes them to the medium; false (the file
// removed) on any failure.
bool WriteFlushed(const std::string& sPath, const uint8_t* pData, size_t iLength)
{
    const std::string sReal = KolderRoot::Path(sPath);
    const int fd = open(sReal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t iDone = 0;
    while (iDone < iLength)
    {
        const ssize_t n = write(fd, pData + iDone, iLength - iDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        iDone += size_t(n);
    }
    const bool bOk = iDone == iLength && fsync(fd) == 0;
    if (close(fd) != 0 || !bOk)
    {
        unlink(sReal.c_str());
        return false;
    }
    return true;
}

bool RenameFixed(const std::string& sFrom, const std::string& sTo)
{
    return rename(KolderRoot::Path(sFrom).c_str(), KolderRoot::Path(sTo).c_str()) == 0;
}

// Switches the module's receiver off for a transfer on the units that need it (the manager's
// model flag) and on again when it goes out of scope, whatever way the transfer ends.
class ReceiverOff
{
public:
    ReceiverOff(ZWaveJobHandler* pManager, bool bSwitch) : m_pManager(pManager), m_bOn(false)
    {
        if (!bSwitch)
            return;
        ZW_SetRFReceiveMode off(pManager, "recv_false", 0);
        Send(pManager, &off);
        m_bOn = true;
    }
    ~ReceiverOff() { On(); }
    ReceiverOff(const ReceiverOff&) = delete;
    ReceiverOff& operator=(const ReceiverOff&) = delete;

    // Switches the receiver on now (once).
    void On()
    {
        if (!m_bOn)
            return;
        m_bOn = false;
        ZW_SetRFReceiveMode on(m_pManager, "recv_true", 1);
        Send(m_pManager, &on);
    }
    // Another guard takes over: this one switches nothing more.
    void Release() { m_bOn = false; }

private:
    ZWaveJobHandler* m_pManager;
    bool m_bOn;
};

// A put of the memory succeeded: sent, answered, and the module did not refuse it.
template <class PutFrame>
bool PutSucceeded(int iResult, PutFrame& frame)
{
    auto* pResponse = dynamic_cast<PutFrame*>(frame.m_pRes);
    return iResult == ZWaveSerial::sr_OK && pResponse && pResponse->m_bValid && pResponse->m_cReturnValue != 0;
}
}  // namespace

ZWJob_BackupDongle::ZWJob_BackupDongle(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, bool bRestore,
                                       bool bResetOnFailure)
    : ZWJob_Base(pZWaveJobHandler, sName, "BACKUP", NetworkDeviceOf(pZWaveJobHandler)),
      m_bRestore(bRestore),
      m_bResetOnFailure(bResetOnFailure)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = pZWaveJobHandler;
    const bool bModel = h && h->m_pZWave && h->m_pZWave->m_b500Series;
    m_bBadData = bModel && (h->m_iHomeID == ZWaveJobHandler::kBadHomeID || h->m_cNodeID == ZWaveJobHandler::kBadNodeID);
    if (h && h->m_pVersionReply)
        m_sVersion = std::to_string(h->m_pVersionReply->m_iMajorVersion) + "." +
                     std::to_string(h->m_pVersionReply->m_iMinorVersion);
    else
        m_sVersion = bModel ? "3.83" : "3.20";
    if (m_bBadData)
        pLog->Write(1, "ZWJob_BackupDongle::ZWJob_BackupDongle %s up bad data", bRestore ? "restore" : "backup");
    const int iPriority = bRestore ? ZWAVE_PRIORITY_IMMEDIATE : ZWAVE_PRIORITY_BACKGROUND;
    pLog->Write(24, "Job::m_cPriority_set %s was %d now %d", ToString().c_str(), int(m_cPriority), iPriority);
    m_cPriority_set(uint8_t(iPriority));
    m_bByteMode = m_sVersion == "3.67";
    if (bRestore)
        if (NetworkHost* pEngine = EngineOf(h))
            pEngine->m_bReloadCriticalOnly_set(true);
}

ZWJob_BackupDongle::~ZWJob_BackupDongle()
{
    if (m_bRestore)
        if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
            pEngine->m_bReloadCriticalOnly_set(false);
}

void ZWJob_BackupDongle::m_sNotesInternal_set(std::string sText, JobStatus eStatus)
{
    PostNotes(sText, eStatus, kTagBackup);
}

std::string ZWJob_BackupDongle::ImageBase() const
{
    return "/etc/vesk/dongle." + m_sVersion + ".dump";
}

void ZWJob_BackupDongle::Run()
{
    if (m_bByteMode)
        m_bRestore ? Restore(true) : Backup_Byte();
    else
        m_bRestore ? Restore(false) : Backup();
}

bool ZWJob_BackupDongle::SaveImage(const std::string& sTarget, bool bRotate)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    const uint8_t* pImage = m_pBuffer.get();
    const size_t iSize = size_t(m_iSize);
    const std::string sTemp = sTarget + ".new";
    const std::string sSum = Sha256Hex(pImage, iSize);
    // The image is on the medium and reads back as it was read from the module before any older
    // image moves: a failed write leaves every earlier generation where it was.
    bool bOk = !sSum.empty() && WriteFlushed(sTemp, pImage, iSize);
    if (bOk)
    {
        uint32_t iRead = 0;
        char* pRead = FileUtils::ReadFileIntoBuffer(sTemp, iRead);
        bOk = pRead && iRead == iSize && memcmp(pRead, pImage, iSize) == 0;
        free(pRead);
    }
    bOk = bOk && WriteFlushed(sTemp + ".sum", reinterpret_cast<const uint8_t*>(sSum.data()), sSum.size());
    if (!bOk)
    {
        pLog->Write(1, "ZWJob_BackupDongle::SaveImage %s cannot write %s", ToString().c_str(), sTemp.c_str());
        FileUtils::DelFile(sTemp);
        FileUtils::DelFile(sTemp + ".sum");
        return false;
    }
    if (bRotate)
    {
        // The oldest generation goes, each other moves up by one with its side file.
        const std::string J = ImageBase();
        FileUtils::DelFile(J + "." + std::to_string(kGenerations - 1));
        FileUtils::DelFile(J + "." + std::to_string(kGenerations - 1) + ".sum");
        for (int i = kGenerations - 2; i >= 0; --i)
        {
            const std::string sFrom = J + "." + std::to_string(i), sTo = J + "." + std::to_string(i + 1);
            RenameFixed(sFrom, sTo);
            RenameFixed(sFrom + ".sum", sTo + ".sum");
        }
    }
    // The side file first: an image never stands beside the sum of another.
    FileUtils::DelFile(sTarget + ".sum");
    if (!RenameFixed(sTemp, sTarget) || !RenameFixed(sTemp + ".sum", sTarget + ".sum"))
    {
        pLog->Write(1, "ZWJob_BackupDongle::SaveImage %s cannot rename %s", ToString().c_str(), sTemp.c_str());
        return false;
    }
    return true;
}

void ZWJob_BackupDongle::FinishBackup(const std::string& sTarget, bool bRotate)
{
    if (!SaveImage(sTarget, bRotate))
    {
        m_sNotesInternal_set(kBackupFailed, JOBSTATUS_FAILED);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    if (m_pZWaveJobHandler)
        m_pZWaveJobHandler->SetVariable(kZWaveNetwork, "LastDongleBackup", std::to_string(KolderClock::Now()).c_str());
    m_sNotesInternal_set("SUCCESS! Backup is finished.", JOBSTATUS_SUCCESSFUL);
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
}

void ZWJob_BackupDongle::Backup()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    ReceiverOff receiver(h, h && h->m_b500Series);
    if (!m_pBuffer)
        m_pBuffer.reset(new uint8_t[m_iSize + kBlock]());
    pLog->Write(24, "ZWJob_BackupDongle::Backup %s %d", ToString().c_str(), m_iPosition);
    int iTry = 0;
    while (m_iPosition < m_iSize)
    {
        if (m_iProgressCount++ % 50 == 0)
            m_sNotesInternal_set("Backing up " + std::to_string(m_iPosition * 100 / m_iSize) + "%",
                                 JOBSTATUS_RUNNING);
        const int iLength = m_iSize - m_iPosition < kBlock ? m_iSize - m_iPosition : kBlock;
        ZW_MemoryGetBuffer request(h, "mgb", uint16_t(m_iPosition), uint8_t(iLength));
        const int iResult = Send(h, &request);
        ZWaveFrame* pResponse = request.m_pRes;
        if (iResult == ZWaveSerial::sr_OK && pResponse && pResponse->m_pData &&
            pResponse->m_iDataLen >= unsigned(iLength))
        {
            memcpy(m_pBuffer.get() + m_iPosition, pResponse->m_pData, size_t(iLength));
            m_iPosition += kBlock;
            iTry = 0;
            continue;
        }
        pLog->Write(1, "ZWJob_BackupDongle::Backup %s backup failed %p/%p %d pos: %d retry %d", ToString().c_str(),
                    static_cast<void*>(pResponse), pResponse ? static_cast<void*>(pResponse->m_pData) : nullptr,
                    pResponse ? int(pResponse->m_iDataLen) : -1, m_iPosition, iTry);
        if (++iTry >= kBlockReadTries)
        {
            // The module may not read blocks reliably: read all of it again, byte by byte.
            m_iPosition = 0;
            m_bByteMode = true;
            receiver.On();
            m_eJobStatus_set(JOBSTATUS_WAITING);
            return;
        }
        Sleep(kRetryPauseMs);
    }
    pLog->Write(24, "ZWJob_BackupDongle::Backup %s completed", ToString().c_str());
    // On again before the job ends, so that whoever sees it done finds the module listening.
    receiver.On();
    const std::string sTarget = m_bBadData ? "/etc/vesk/dongle." + StringUtils::AsciiTime() + "." + m_sVersion + ".bad"
                                           : ImageBase() + ".0";
    FinishBackup(sTarget, true);
}

void ZWJob_BackupDongle::Backup_Byte()
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    if (!m_pBuffer)
        m_pBuffer.reset(new uint8_t[m_iSize + 1]());
    if (m_iPosition % 1000 == 0)
    {
        pLog->Write(24, "ZWJob_BackupDongle::Backup_Byte %s %d", ToString().c_str(), m_iPosition);
        m_sNotesInternal_set("Backing up " + std::to_string(m_iPosition) + " of " + std::to_string(m_iSize),
                             JOBSTATUS_RUNNING);
    }
    ZW_MemoryGetByte request(h, "mgb", uint16_t(m_iPosition));
    const int iResult = Send(h, &request);
    ZWaveFrame* pResponse = request.m_pRes;
    if (iResult != ZWaveSerial::sr_OK || !pResponse || !pResponse->m_pData || pResponse->m_iDataLen != 1)
    {
        pLog->Write(1, "ZWJob_BackupDongle::Backup_Byte %s backup failed %p/%p %d i: %d", ToString().c_str(),
                    static_cast<void*>(pResponse), pResponse ? static_cast<void*>(pResponse->m_pData) : nullptr,
                    pResponse ? int(pResponse->m_iDataLen) : -1, m_iPosition);
        m_sNotesInternal_set(kBackupFailed, JOBSTATUS_FAILED);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    m_pBuffer[m_iPosition++] = pResponse->m_pData[0];
    if (m_iPosition < m_iSize)
    {
        m_eJobStatus_set(JOBSTATUS_WAITING);
        return;
    }
    pLog->Write(24, "ZWJob_BackupDongle::Backup_Byte %s completed", ToString().c_str());
    FinishBackup(kByteImage, false);
}

bool ZWJob_BackupDongle::ReadBackMatches(const uint8_t* pImage, bool bByteMode, int& iFirstDifference)
{
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    const int iStep = bByteMode ? 1 : kBlock;
    for (int i = 0; i < m_iSize; i += iStep)
    {
        const int iLength = m_iSize - i < iStep ? m_iSize - i : iStep;
        bool bRead = false;
        for (int iTry = 0; iTry < kBlockReadTries && !bRead; ++iTry)
        {
            std::unique_ptr<ZWaveFrame> pRequest;
            if (bByteMode)
                pRequest.reset(new ZW_MemoryGetByte(h, "mgb", uint16_t(i)));
            else
                pRequest.reset(new ZW_MemoryGetBuffer(h, "mgb", uint16_t(i), uint8_t(iLength)));
            const int iResult = Send(h, pRequest.get());
            ZWaveFrame* pResponse = pRequest->m_pRes;
            if (iResult != ZWaveSerial::sr_OK || !pResponse || !pResponse->m_pData ||
                pResponse->m_iDataLen < unsigned(iLength))
                continue;
            bRead = true;
            for (int j = 0; j < iLength; ++j)
                if (pResponse->m_pData[j] != pImage[i + j])
                {
                    iFirstDifference = i + j;
                    return false;
                }
        }
        if (!bRead)
        {
            iFirstDifference = i;
            return false;
        }
    }
    return true;
}

void ZWJob_BackupDongle::RestoreWriteFailed()
{
    FileUtils::DelFile(kRestoreMarker);
    // The reload is asked before the job ends, as on success: whoever sees the job done sees it asked.
    if (NetworkHost* pEngine = EngineOf(m_pZWaveJobHandler))
        pEngine->Reload("Dongle Restore Failed", true);
    m_sNotesInternal_set(kRestoreFailed, JOBSTATUS_FAILED);
    m_eJobStatus_set(JOBSTATUS_FAILED);
}

void ZWJob_BackupDongle::Restore(bool bByteMode)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    NetworkHost* pEngine = EngineOf(h);
    const bool bModel = h && h->m_pZWave && h->m_pZWave->m_b500Series;
    pLog->Write(24, "ZWJob_BackupDongle::Restore %s starting", ToString().c_str());

    // The first image that is whole and agrees with its side file; none goes to the module
    // unchecked.
    std::vector<std::string> vectNames;
    for (int i = 0; i < kGenerations; ++i)
        vectNames.push_back(ImageBase() + "." + std::to_string(i));
    if (!bModel)
        vectNames.push_back(kByteImage);
    std::unique_ptr<char, decltype(&free)> pImage(nullptr, &free);
    std::string sFile;
    uint32_t iFileSize = 0;
    for (const std::string& sName : vectNames)
    {
        sFile = sName;
        iFileSize = 0;
        pImage.reset(FileUtils::ReadFileIntoBuffer(sName, iFileSize));
        if (!pImage)
            continue;
        if (iFileSize < uint32_t(m_iSize))
        {
            pLog->Write(1, "ZWJob_BackupDongle::Restore %s image %s is %d bytes: skipped", ToString().c_str(),
                        sName.c_str(), int(iFileSize));
            pImage.reset();
            continue;
        }
        std::string sSum;
        if (FileUtils::FileExists(sName + ".sum") &&
            (!FileUtils::ReadTextFile(sName + ".sum", sSum) ||
             StringUtils::TrimSpaces(sSum) != Sha256Hex(reinterpret_cast<const uint8_t*>(pImage.get()), size_t(m_iSize))))
        {
            pLog->Write(1, "ZWJob_BackupDongle::Restore %s image %s does not match its checksum: skipped",
                        ToString().c_str(), sName.c_str());
            pImage.reset();
            continue;
        }
        break;
    }
    if (!pImage)
    {
        RestoreFailed();
        FileUtils::DelFile(kRestoreMarker);
        pLog->Write(1, "ZWJob_BackupDongle::Restore %s restore failed %s is %d size init:%d", ToString().c_str(),
                    sFile.c_str(), int(iFileSize), int(m_bResetOnFailure));
        if (pEngine)
            pEngine->Reload("Dongle Restore Failed", true);
        m_sNotesInternal_set(kCorrupted, JOBSTATUS_FAILED);
        m_eJobStatus_set(JOBSTATUS_FAILED);
        return;
    }
    const uint8_t* pData = reinterpret_cast<const uint8_t*>(pImage.get());
    pLog->Write(24, "ZWJob_BackupDongle::Restore %s file %s is %d", ToString().c_str(), sFile.c_str(), int(iFileSize));
    ReceiverOff receiver(h, h && h->m_b500Series);

    if (bByteMode && pEngine)
    {
        KolderLock lock(pEngine->m_mutexVariable_get(), __FILE__, __LINE__);
        Device_Hubrix* pCompanion = h->m_pZWave ? h->m_pZWave->m_pDevice_Hubrix : nullptr;
        const int iTask =
            pCompanion && pCompanion->m_pDevice_Interface ? pCompanion->m_pDevice_Interface->m_iStartupTask : -1;
        hxc* pTasks = pEngine->m_hxc_StartupTasks_getincr();
        if (iTask >= 0 && iTask < pTasks->m_iCount)
            free(pTasks->UpdateSlot(iTask, strdup("Restoring Z-Wave dongle. Wait up to 2 hours"), 1, nullptr, -1));
    }

    int iFailures = 0;
    for (int i = 0; i < m_iSize;)
    {
        bool bWritten;
        if (bByteMode)
        {
            if (i % 1000 == 0 && iFailures == 0)
                m_sNotesInternal_set("Please wait! Restoring " + std::to_string(i) + " of " + std::to_string(m_iSize),
                                     JOBSTATUS_RUNNING);
            ZW_MemoryPutByte put(h, "put", uint16_t(i), pData[i]);
            bWritten = PutSucceeded(Send(h, &put), put);
            if (bWritten)
            {
                ++i;
                iFailures = 0;
                continue;
            }
            if (iFailures < kWriteTries - 1)
            {
                Sleep(kRetryPauseMs);
                ++iFailures;
                pLog->Write(2, "ZWJob_BackupDongle::Restore_Byte %s restore packet failed retry %d", ToString().c_str(),
                            iFailures);
                continue;
            }
            pLog->Write(1, "ZWJob_BackupDongle::Restore Byte %s restore failed", ToString().c_str());
            receiver.On();
            RestoreWriteFailed();
            return;
        }
        if (m_iProgressCount++ % 50 == 0)
            m_sNotesInternal_set("Please wait! Restoring " + std::to_string(i * 100 / m_iSize) + "%",
                                 JOBSTATUS_RUNNING);
        const int iLength = m_iSize - i < kBlock ? m_iSize - i : kBlock;
        ZW_MemoryPutBuffer put(h, "put", uint16_t(i), uint8_t(iLength), pData + i);
        bWritten = PutSucceeded(Send(h, &put), put);
        if (bWritten)
        {
            i += iLength;
            iFailures = 0;
            continue;
        }
        if (iFailures < kWriteTries - 1)
        {
            Sleep(kRetryPauseMs);
            ++iFailures;
            pLog->Write(2, "ZWJob_BackupDongle::Restore %s restore packet failed retry %d", ToString().c_str(),
                        iFailures);
            continue;
        }
        pLog->Write(1, "ZWJob_BackupDongle::Restore %s restore failed", ToString().c_str());
        // The byte-mode run switches the receiver itself and owns the outcome.
        receiver.Release();
        pImage.reset();
        Restore(true);
        return;
    }

    // What the module holds now is what the image holds, or the restore failed.
    int iDifference = -1;
    if (!ReadBackMatches(pData, bByteMode, iDifference))
    {
        pLog->Write(1, "ZWJob_BackupDongle::Restore %s read back differs at %d", ToString().c_str(), iDifference);
        receiver.On();
        RestoreWriteFailed();
        return;
    }
    receiver.On();

    if (bModel)
    {
        const uint32_t iOldHome = h->m_iHomeID;
        const uint8_t cOldNode = h->m_cNodeID;
        ZW_SoftReset reset(h, "reset_soft");
        const int iReset = Send(h, &reset);
        if (iReset != ZWaveSerial::sr_OK)
            pLog->Write(1, "ZWJob_BackupDongle::Restore Failed to run _ZW_SoftReset %d", iReset);
        Sleep(kResetPauseMs);
        const bool bValid = h->ConnectionIsValid(ZWaveJobHandler::LinkOf(h));
        pLog->Write(2, "ZWJob_BackupDongle::Restore %d %x.%x->%x.%x %s", int(bValid), iOldHome, cOldNode,
                    h->m_iHomeID, h->m_cNodeID, sFile.c_str());
        if (h->m_iHomeID == ZWaveJobHandler::kBadHomeID || h->m_cNodeID == ZWaveJobHandler::kBadNodeID)
        {
            // This image brings the bad ids back: it is moved aside and never offered again.
            const std::string sBad =
                "/etc/vesk/dongle." + StringUtils::AsciiTime() + "." + m_sVersion + ".badrestore";
            RenameFixed(sFile, sBad);
            FileUtils::DelFile(sFile + ".sum");
            pLog->Write(1, "ZWJob_BackupDongle::Restore still bad data in %s", ("\"" + sFile + "\" \"" + sBad + "\"").c_str());
            m_bBadData = true;
            RestoreFailed();
        }
        if (m_bBadData && pEngine)
        {
            const std::string sDescription =
                StringUtils::Format("restore %x.%x->%x.%x", iOldHome, cOldNode, h->m_iHomeID, h->m_cNodeID);
            Alert::Post(h->m_pAlarmManager_get(), pEngine->m_pUserData_get(),
                        new Alert(pEngine->Engine(), nullptr, 7, 5, 0, 0, "500zwave_restore", 0, "", sDescription, "1",
                                  "error.png", false, true));
        }
    }

    FileUtils::DelFile(kRestoreMarker);
    if (pEngine)
        pEngine->Reload("Dongle Restore", true);
    m_sNotesInternal_set("SUCCESS! The restore is finished.", JOBSTATUS_SUCCESSFUL);
    m_eJobStatus_set(JOBSTATUS_SUCCESSFUL);
    pLog->Write(2, "ZWJob_BackupDongle::Restore %s done %s", ToString().c_str(), sFile.c_str());
}

void ZWJob_BackupDongle::RestoreFailed()
{
    if (!m_bResetOnFailure)
        return;
    ZWaveJobHandler* h = m_pZWaveJobHandler;
    ZW_Set_Default defaults(h, "reset");
    const int iDefault = Send(h, &defaults);
    Sleep(kResetPauseMs);
    ZW_SoftReset reset(h, "reset_soft");
    const int iReset = Send(h, &reset);
    Sleep(kResetPauseMs);
    const bool bValid = h && h->ConnectionIsValid(ZWaveJobHandler::LinkOf(h));
    uint32_t iNewHome = 0, iAfter = 0;
    if (h && h->m_iHomeID == ZWaveJobHandler::kBadHomeID)
    {
        // A home id from the range controllers draw theirs from, set by the maker's tool.
        uint32_t iRandom = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&iRandom), sizeof(iRandom)) != 1)
            iRandom = uint32_t(KolderClock::NowMs());
        iNewHome = 0xC0000000u + iRandom % (0xFFFFFFFEu - 0xC0000000u + 1);
        CommandRunner::RunProgram({"vrek", "-h", std::to_string(iNewHome)});
        Sleep(kResetPauseMs);
        h->ConnectionIsValid(ZWaveJobHandler::LinkOf(h));
        iAfter = h->m_iHomeID;
    }
    LoggerWrapper::GetInstance()->Write(1, "ZWJob_BackupDongle::RestoreFailed default:%d reset:%d result:%d %x.%x vrek:%x/%x",
                                        iDefault, iReset, int(bValid), h ? h->m_iHomeID : 0, h ? h->m_cNodeID : 0,
                                        iNewHome, iAfter);
}
}  // namespace HX

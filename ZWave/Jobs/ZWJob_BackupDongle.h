// HX::ZWJob_BackupDongle: backs up the first 16,383 bytes of the module's memory to
// "/etc/vesk/dongle.<version>.dump.0" (the older images move up to ".5"), or writes such an image
// back into the module.
//
// Images on flash are never half-written: each goes to a temporary name, is flushed, read back and
// compared before the older images move up and it takes its place; beside each lies "<image>.sum"
// with the SHA-256 of its 16,383 bytes. A restore checks an image (length and side file) before the
// first byte goes to the module, and reads the module back afterwards. The receiver, switched off
// around a transfer on the units that need it, is switched on again on every path.
#ifndef ZWAVE_ZWJOB_BACKUPDONGLE_H
#define ZWAVE_ZWJOB_BACKUPDONGLE_H

#include <stdint.h>

#include <memory>
#include <string>

#include "ZWave/Jobs/ZWJob_Base.h"

namespace HX
{
class ZWJob_BackupDongle : public ZWJob_Base
{
public:
    // A backup, or with bRestore a restore; bResetOnFailure makes a failed restore reset the module.
    // Priority 5 for a restore, 110 for a backup; a restore holds back non-critical engine reloads
    // until the job is deleted.
    ZWJob_BackupDongle(ZWaveJobHandler* pZWaveJobHandler, const std::string& sName, bool bRestore,
                       bool bResetOnFailure);
    ~ZWJob_BackupDongle() override;

    ZWJob_BackupDongle(const ZWJob_BackupDongle&) = delete;
    ZWJob_BackupDongle& operator=(const ZWJob_BackupDongle&) = delete;

    void Run() override;
    std::string GetType() override { return "ZWJob_BackupDongle"; }
    // Sets the notes and posts them as the "Backup" message.
    virtual void m_sNotesInternal_set(std::string sText, JobStatus eStatus);

    // Block-mode backup in one pass; falls back to byte mode (Waiting) when a block fails thrice.
    void Backup();
    // One byte per pass; the job stays Waiting between bytes.
    void Backup_Byte();
    // Writes the first usable image into the module, one byte or one 60-byte block per frame.
    void Restore(bool bByteMode);
    // With reset on failure: module to defaults, soft reset, a new home id when it has the bad one.
    void RestoreFailed();

    bool m_bRestore;
    bool m_bByteMode = false;
    bool m_bBadData = false;                 // the module reports the known bad home id or node id
    bool m_bResetOnFailure;
    int m_iPosition = 0;                     // next offset a backup reads
    int m_iProgressCount = 0;                // block transfers begun
    int m_iSize = 0x3FFF;                    // bytes transferred
    std::unique_ptr<uint8_t[]> m_pBuffer;    // the image a backup reads
    std::string m_sVersion;                  // module version in the file names ("3.20")

private:
    // "/etc/vesk/dongle." + version + ".dump".
    std::string ImageBase() const;
    // Writes the m_iSize bytes of the buffer to sTarget (and its side file) as described above;
    // with bRotate the older images move up first. False, with nothing changed, on any failure.
    bool SaveImage(const std::string& sTarget, bool bRotate);
    // The backup's common end: saved (LastDongleBackup set, Successful) or Failed.
    void FinishBackup(const std::string& sTarget, bool bRotate);
    // Reads the module's first m_iSize bytes and compares them with pImage; false on a difference
    // or a read that fails.
    bool ReadBackMatches(const uint8_t* pImage, bool bByteMode, int& iFirstDifference);
    // Ends a restore that could not be completed: marker deleted, Failed, reload.
    void RestoreWriteFailed();
};
}  // namespace HX

#endif

// quelo::RecordManager: one recording job of the recording program, from the command line to the
// event report: configuration, sessions, the recording, the account's storage, one uploader (and
// one retry with a fresh session), the store answer on standard output, the event and the removal
// of the record file. One instance per process, on the main thread.
#ifndef VIDKEEP_RECORDER_RECORDMANAGER_H
#define VIDKEEP_RECORDER_RECORDMANAGER_H

#include <memory>
#include <string>
#include <vector>

#include "Recorder/RecordInfo.h"
#include "Recorder/Session.h"
#include "Recorder/StorageConf.h"
#include "StorageData.h"

namespace quelo
{
class Uploader;

class RecordManager
{
public:
    RecordManager() = default;
    explicit RecordManager(const StorageConf& conf) : m_storageConf(conf) {}
    RecordManager(const RecordManager&) = delete;
    RecordManager& operator=(const RecordManager&) = delete;

    // The session client's selector of the event server (primary or backup).
    static constexpr const char* kEventSelector = "__EVENT_ANY__";

    // The settings (filled by Conf::Parse; the retry rules set and clear `reauth`).
    StorageConf& GetStorageConf() { return m_storageConf; }
    // The job read from the command line.
    RecordInfo& GetRecordInfo() { return m_recordInfo; }

    // The whole run on the program's arguments (program path first, the stream URL last). True
    // only when the clip was stored, its store answer understood, its event handed over and the
    // record file removed. Every run that reaches the recording sends exactly one event and leaves
    // no record file behind.
    bool Run(int argc, char** argv);

    // One level-3 line "Argument %d: %s" per argument, from 0 (the program path). The password
    // after -u's user shows as "***", as does the password of a URL's "user:password@".
    void PrintArguments(int argc, char** argv);

    // "Incorrect program usage" and the usage line on standard output, each flushed.
    static void DisplayUsage();
    // The usage line alone.
    static const char* UsageText();
    // True after a Run that stopped because its arguments were wrong (the usage was shown).
    bool ArgumentsRejected() const { return m_bArgumentsRejected; }

    // The event record as JSON text, members in their fixed order: a stored event (20 members)
    // when sKey is not empty, else a failed one (16 members, "Upload failed"). The store id
    // becomes an integer (0 when it is not a decimal number).
    void BuildEventDescription(const std::string& sStoreId, const std::string& sKey,
                               const std::string& sStorageServer, int iStorageMethod, std::string& sOut);

    // Posts the event on a fresh event session to "/event/event/event"; a refusal with 401 to 499
    // is sent once more after a new login, unless `reauth` is set already. True when the event
    // server took it. On every failure the record file is removed too.
    bool SendBruloEvent(const std::string& sStoreId, const std::string& sKey, const std::string& sStorageServer,
                        int iStorageMethod);

    // A session for the selector (a host name, or "__EVENT_ANY__" for the event server), logged
    // in as the controller; from the cache under "/tmp/tokens/" unless `reauth` is set. True when
    // a key and a server were obtained; the key is never logged.
    bool AcquireSession(const std::string& sSelector, Session& session);

    // The account's storage method from its external-storage data. True when the data could be
    // read; storageMethod is written only then.
    bool IsAcmEnabled(int& storageMethod, const Session& storageSession);

    // GET "/storage/external-storage/store/data?PK_Account=<account>" on the server. True when
    // the request ended 2xx; the four outputs are written only then, httpCode always. Missing
    // members read as "null", a missing or non-numeric method as 0.
    bool GetExternalStorageData(const std::string& sAccount, const std::string& sServer,
                                const std::string& sSessionKey, std::string& sAccessToken,
                                std::string& sRefreshToken, std::string& sFolderId, int& storageMethod,
                                int& httpCode);

private:
    // Removes the record file (-F); a file that is gone already counts as removed. False, after
    // the level-1 line "Couldn't remove record file.", when it stays.
    bool RemoveRecordFile();

    // The uploader for the account's storage (bAcm: the storage method is known), with the extra
    // header lines and the transcoding job of its first attempt.
    std::unique_ptr<Uploader> CreateUploader(bool bAcm, int iStorageMethod, const Session& storageSession,
                                             std::vector<std::string>& headers, storage::CXCEData& cxce);

    StorageConf m_storageConf;
    RecordInfo m_recordInfo;
    bool m_bArgumentsRejected = false;
};
}  // namespace quelo

#endif

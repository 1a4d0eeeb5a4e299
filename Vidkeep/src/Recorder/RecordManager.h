// quelo::RecordManager: one recording job of the recording program. This part holds the steps
// that talk to the maker's servers: the sessions and the account's external-storage data.
#ifndef VIDKEEP_RECORDER_RECORDMANAGER_H
#define VIDKEEP_RECORDER_RECORDMANAGER_H

#include <string>

#include "Recorder/Session.h"
#include "Recorder/StorageConf.h"

namespace quelo
{
class RecordManager
{
public:
    RecordManager() = default;
    explicit RecordManager(const StorageConf& conf) : m_storageConf(conf) {}
    RecordManager(const RecordManager&) = delete;
    RecordManager& operator=(const RecordManager&) = delete;

    // The settings (filled by Conf::Parse; the retry rules set and clear `reauth`).
    StorageConf& GetStorageConf() { return m_storageConf; }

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
    StorageConf m_storageConf;
};
}  // namespace quelo

#endif

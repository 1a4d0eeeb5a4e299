// storage::CyphreStorageBLAdapter: uploads to the Cyphre storage service, a whole job at once
// (Store) or a stream of chunks (Start, SendData, Finish), into dated folders below the account's
// own ("<user>/YYYY/MM/DD/HH/<ms>_<device><suffix>"), and registers the result with the media
// service; a job whose transcoding record is complete goes to the service's job API instead.
// Files the service removed to make room are reported to the media service (store/rotation).
//
// The account's storage credential and the servers.conf values it reads are cached for the
// process (the engine's archive threads share them, under a lock); the credential is asked again
// after the timed store's 600 s period. Callers call setInputData with the job before Store and
// before Start. An adapter object is used by one thread at a time. Cyphre has no cool-down.
#ifndef CLOUDVAULT_CYPHRESTORAGEBLADAPTER_H
#define CLOUDVAULT_CYPHRESTORAGEBLADAPTER_H

#include <string>

#include "AbstractStorageStrategy.h"
#include "StorageBLAdapter.h"
#include "StorageData.h"

namespace storage
{
class CyphreStorageBLAdapter : public StorageBLAdapter
{
public:
    CyphreStorageBLAdapter();
    // Releases a strategy still held (its streamed upload is ended first).
    ~CyphreStorageBLAdapter() override;

    // Copies the job for the later steps.
    void setInputData(const InputData_s& job);

    // Stores the whole job and registers it; a picture gets its thumbnail, and the files the
    // service removed to make room are reported. True with result's pkStore, key and server set;
    // result.error is set when servers.conf names no storage server.
    bool Store(const InputData_s& job, OutputData_s& result) override;
    // The streamed upload of the stored job: Start, any number of SendData, Finish. Finish
    // registers the file; an upload that ended without the service's answer is deleted again.
    bool Start() override;
    bool SendData(const void* pData, unsigned int uLength) override;
    bool Finish() override;
    // The result of the last successful Finish.
    OutputData_s getOutputData() const;
    // Cyphre has no cool-down: nothing, and false.
    void checkThrottlingResponse(long lCode, const std::string& sDetails) override;
    bool apiInThrottlingCooldown() override;

    // A session key for sServer, else for sBackupServer, which then becomes sServer.
    bool getSessionKeyWrapper(std::string& sServer, const std::string& sBackupServer, std::string& sSessionKey,
                              std::string& sBackupSessionKey);
    // The account's storage credential and folder (cached for the process; asked of store/data, on
    // the backup server when the main one fails, which then becomes sServer with its key).
    bool getTokensWrapper(const std::string& sAccount, std::string& sServer, std::string& sSessionKey,
                          std::string& sBackupSessionKey, std::string& sAccessToken, std::string& sRefreshToken,
                          std::string& sFolderId, int iStorageMethod);
    // The trimmed value of sKey in servers.conf, cached for the process once read.
    static bool getBaseUrlWrapper(const std::string& sKey, std::string& sValue);
    // The storage path of a new file: milliseconds + "_" + device + suffix in the dated folder of
    // the credential's user. False when the user part is empty or not a plain name.
    bool buildCyphreFileNameWrapper(const std::string& sSuffix, const std::string& sCredential,
                                    const std::string& sDevice, std::string& sPath);
    // "<user>/YYYY/MM/DD/HH/" + sFileName in local time; "" when the user part is refused.
    std::string buildCyphreFilePath(const std::string& sCredential, const std::string& sFileName);
    // store/additem (the item's metadata as transcoding metadata for a transcoding job), falling
    // back to the backup server, which then becomes sServer with its key.
    bool addItemInBruloExternalStoreWrapper(std::string& sServer, std::string& sSessionKey, const std::string& sItemId,
                                            const std::string& sItemMetadata, const InputData_s& job,
                                            std::string& sPkStore, std::string& sKey);
    // store/rotation with the deleted list; true only for status 200.
    bool updateRotatedData(const std::string& sServer, const std::string& sSessionKey, const std::string& sRotatedData);
    // updateRotatedData on sServer, then on sBackupServer (not promoted); true at once for an
    // empty list.
    bool updateRotatedDataWrapper(const std::string& sRotatedData, const std::string& sServer,
                                  const std::string& sBackupServer, const std::string& sSessionKey,
                                  const std::string& sDevice, const std::string& sHwKey,
                                  std::string& sBackupSessionKey);
    // Uploads the thumbnail of the picture beside the stored file and registers its link for
    // sPkStore on sServer.
    bool handleThumbnailCreation(const std::string& sFolderId, const std::string& sFileName,
                                 const std::string& sSuffix, const std::string& sServer,
                                 const std::string& sSessionKey, const std::string& sPkStore,
                                 AbstractStorageStrategy* pStrategy, const unsigned char* pBuffer, unsigned uSize);

private:
    // Deletes a stored file that is not registered; a failure is logged with sWho's text.
    void deleteStored(AbstractStorageStrategy& strategy, const std::string& sPath, const char* sWho);
    void releaseStrategy();

    InputData_s m_input;
    OutputData_s m_output;
    std::string m_sSessionKey;
    std::string m_sBackupSessionKey;
    std::string m_sAccessToken;  // the storage credential of the streamed upload: a secret
    std::string m_sFilePath;
    AbstractStorageStrategy* m_pStrategy;  // owned from Start until Finish
    std::string m_sUploadReply;
    std::string m_sRotatedData;
    std::string m_sPkStore, m_sKey;
};
}  // namespace storage

#endif

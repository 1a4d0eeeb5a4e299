// storage::StorageBLAdapter: the base of the upload adapters. It declares what the engine and the
// recording program call (Store, and the streamed Start/SendData/Finish), the throttling pair
// each back end decides for itself, and the media service's external-storage requests that every
// adapter shares: which drive and credentials the account uses (store/data), the registration of
// an uploaded item (store/additem) and of its thumbnail (store/thumbnail).
//
// Every media-service request carries the server's session key in "BruloSession:" and goes to
// "https://" + server (a bare host name). The base holds no state and takes no lock.
#ifndef CLOUDVAULT_STORAGEBLADAPTER_H
#define CLOUDVAULT_STORAGEBLADAPTER_H

#include <stddef.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "StorageData.h"

namespace storage
{
class AbstractStorageStrategy;

class StorageBLAdapter
{
public:
    StorageBLAdapter() = default;
    virtual ~StorageBLAdapter() = default;

    StorageBLAdapter(const StorageBLAdapter&) = delete;
    StorageBLAdapter& operator=(const StorageBLAdapter&) = delete;

    // Uploads the job and registers it; true with result's pkStore, key and server set.
    virtual bool Store(const InputData_s& job, OutputData_s& result) = 0;
    // The streamed upload: Start, any number of SendData, Finish.
    virtual bool Start() = 0;
    virtual bool SendData(const void* pData, unsigned int uLength) = 0;
    virtual bool Finish() = 0;
    // Told a failed answer of the back end, decides whether the adapter's API cools down.
    virtual void checkThrottlingResponse(long lCode, const std::string& sDetails) = 0;
    // True while the adapter's API is cooling down.
    virtual bool apiInThrottlingCooldown() = 0;

    // A session key of the media service on sServer through the device login (sDevice, sHwKey);
    // tried once more with a fresh login. False (and sSessionKey as the session client left it)
    // when no key comes back or the key is not for sServer itself (sServer empty, or a selector).
    bool getServerSessionKey(const std::string& sServer, const std::string& sDevice, const std::string& sHwKey,
                             std::string& sSessionKey);

    // GET store/data of sAccount: the account's drive credentials and storage method (atoi of
    // its text; 0 when absent). iHttpCode receives the status (or libcurl's error number). False,
    // with the outputs untouched, when no reply body came back.
    static bool getExternalStorageData(const std::string& sAccount, const std::string& sServer,
                                       const std::string& sSessionKey, std::string& sAccessToken,
                                       std::string& sRefreshToken, std::string& sFolderId, int& iStorageMethod,
                                       int& iHttpCode);

    // POST store/additem; true when a reply body came back, with its PK_Store and Key (empty
    // when absent). A non-empty sCxceItemMetadata replaces ItemId and ItemMetadata.
    bool addItemInBrulo(const std::string& sServer, const std::string& sSessionKey, const std::string& sItemId,
                        const std::string& sItemMetadata, const std::string& sCxceItemMetadata, int iStorageType,
                        int iAccount, int iDevice, int iUser, std::string& sPkStore, std::string& sKey);

    // POST store/thumbnail; true only for status 200.
    bool addThumbnailInBrulo(const std::string& sServer, const std::string& sSessionKey,
                             const std::string& sThumbnailUrl, const std::string& sPkStore);

    // sFileName cut at the first sSuffix, then "_thumb" + sSuffix. False with an empty name when
    // sSuffix does not occur.
    bool getThumbnailFileName(const std::string& sFileName, const std::string& sSuffix, std::string& sThumbnailName);

    // The libcurl read callback of the uploads: fread from the FILE at pStream.
    static size_t ReadCallback(char* pBuffer, size_t uSize, size_t uCount, void* pStream);

protected:
    // The media-service servers of one job: the main one with its key, and the backup one whose
    // key is fetched when first needed. A step that succeeds on the backup promotes it.
    struct MediaServers
    {
        StorageBLAdapter& adapter;
        const InputData_s& job;
        std::string sMain, sMainKey, sBackup, sBackupKey;

        MediaServers(StorageBLAdapter& a, const InputData_s& j);
        // The main key, from the backup server (then promoted) when the main one gives none.
        bool sessionKey();
        // The backup key, fetched when still empty; false when none can be had.
        bool backupKey();
        void promote();
    };

    // The account's drive settings.
    struct DriveSettings
    {
        std::string sAccessToken, sRefreshToken, sFolderId;
        int iStorageMethod = 0;
    };

    // The account's drive settings from the process's timed store while all four entries are
    // fresh, else from store/data (main server, then backup, which is promoted), kept in the
    // timed store. sBackupFailure is logged at level 1 when the backup server fails too.
    bool driveSettings(MediaServers& servers, DriveSettings& settings, const char* sBackupFailure);

    struct FileClose
    {
        void operator()(FILE* p) const { fclose(p); }
    };
    typedef std::unique_ptr<FILE, FileClose> FilePtr;

    // The job's data as a stream: its file when a path is given, else its buffer; null when
    // neither can be opened.
    static FilePtr openJobData(const InputData_s& job);

    // Opens the job's data and uploads it into sFolder as sName with the strategy's long form of
    // the job's storage type (the video form given vHeaders and cxce), logging as sWho + "::Store".
    // True with the reply; false after the failure's log line, with the back end's code and
    // details of a refused upload in lCode and sDetails (0 and "" when nothing was sent).
    static bool uploadJob(const char* sWho, AbstractStorageStrategy& strategy, const InputData_s& job,
                          const std::string& sFolder, const std::string& sName,
                          const std::vector<std::string>& vHeaders, const CXCEData& cxce, std::string& sReply,
                          std::string& sDeleted, long& lCode, std::string& sDetails);

    // POSTs sJson as the "json" field to the media service's sPath on sServer; the reply body
    // ("" when none came back), the status in iStatus.
    static std::string postToMediaService(const std::string& sServer, const std::string& sPath,
                                          const std::string& sSessionKey, const std::string& sJson, int& iStatus);

    // Makes the 256-pixel thumbnail of the JPEG at pBuffer (uSize bytes) and uploads it with
    // strategy's long image form into sFolder under sFileName's "_thumb" name. True with the
    // upload's reply in sReply; false with the failure logged as sWho + "::handleThumbnailCreation
    // - ..." (an upload refused leaves its code and details in lCode and sDetails).
    bool uploadThumbnail(const char* sWho, AbstractStorageStrategy& strategy, const std::string& sFolder,
                         const std::string& sFileName, const std::string& sSuffix, const std::string& sPkStore,
                         const unsigned char* pBuffer, unsigned uSize, std::string& sReply, long& lCode,
                         std::string& sDetails);
};
}  // namespace storage

#endif

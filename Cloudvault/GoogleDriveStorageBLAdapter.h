// storage::GoogleDriveStorageBLAdapter: uploads one job into the account's Google Drive folder,
// makes it readable by anyone with its link, registers it with the media service and, for a
// picture, uploads and registers a 256-pixel thumbnail beside it. A rate-limit answer from the
// drive silences every Google Drive adapter of the process for 600 s (the timed-store entry
// "CooldownGDrive"). The adapter is made per upload and holds nothing between calls; it takes no
// lock.
#ifndef CLOUDVAULT_GOOGLEDRIVESTORAGEBLADAPTER_H
#define CLOUDVAULT_GOOGLEDRIVESTORAGEBLADAPTER_H

#include <string>

#include "AbstractStorageStrategy.h"
#include "StorageBLAdapter.h"

namespace storage
{
class GoogleDriveStorageBLAdapter : public StorageBLAdapter
{
public:
    GoogleDriveStorageBLAdapter() = default;
    ~GoogleDriveStorageBLAdapter() override = default;

    // Session key, the account's drive settings (from the timed store while fresh), the upload
    // into FolderId as device + milliseconds + fileSuffix, the public link and the registration,
    // each media-service step falling back to the backup server, which is then promoted. An item
    // that cannot be made public or registered is deleted from the drive. A picture's thumbnail
    // that fails after the item is stored and registered is logged and leaves the result true.
    // True with pkStore, key and server set.
    bool Store(const InputData_s& job, OutputData_s& result) override;
    // No streamed upload: these do nothing and return true.
    bool Start() override;
    bool SendData(const void* pData, unsigned int uLength) override;
    bool Finish() override;
    // A 403 with one of the drive's rate-limit texts starts the process-wide cool-down.
    void checkThrottlingResponse(long lCode, const std::string& sDetails) override;
    bool apiInThrottlingCooldown() override;

    // Makes the thumbnail of the JPEG at pBuffer (uSize bytes), uploads it into sFolderId as
    // sFileName's "_thumb" name, makes it public and registers its link for sPkStore on sServer.
    bool handleThumbnailCreation(const std::string& sFolderId, const std::string& sFileName,
                                 const std::string& sSuffix, const std::string& sServer,
                                 const std::string& sSessionKey, const std::string& sPkStore,
                                 AbstractStorageStrategy* pStrategy, const unsigned char* pBuffer, unsigned uSize);

private:
    // The drive's half of handleThumbnailCreation: the thumbnail made, uploaded and public, its
    // link in sUrl and its id in sThumbnailId. A thumbnail that cannot be made public is deleted.
    bool makeThumbnail(const std::string& sFolderId, const std::string& sFileName, const std::string& sSuffix,
                       const std::string& sPkStore, AbstractStorageStrategy* pStrategy, const unsigned char* pBuffer,
                       unsigned uSize, std::string& sUrl, std::string& sThumbnailId);
};
}  // namespace storage

#endif

// quelo::DriveUploader: stores a clip on the account's cloud drive through the cloud library's
// adapter for it (Adapter), which uploads it and registers it with the media service on the
// main or the backup storage server. The two drives differ only in the adapter, so they share
// this one class: GoogleDriveUploader (storage method 3) and OneDriveUploader (storage method 5).
#ifndef VIDKEEP_UPLOADER_DRIVEUPLOADER_H
#define VIDKEEP_UPLOADER_DRIVEUPLOADER_H

#include "Uploader/Uploader.h"

namespace storage
{
class GoogleDriveStorageBLAdapter;
class OneDriveBLAdapter;
}  // namespace storage

namespace quelo
{
template <class Adapter>
class DriveUploader : public Uploader
{
public:
    DriveUploader(const StorageConf& conf, const Session& session);
    ~DriveUploader() override;

    // See Uploader::upload. `headers` are handed to the adapter; `cxce` is never used. httpCode
    // is always 0: the adapter tries both storage servers itself, so a refusal never asks the
    // caller for a fresh session. On failure sResult is untouched.
    bool upload(const std::string& sFile, std::string& sResult, int& httpCode,
                const std::vector<std::string>& headers, const storage::CXCEData& cxce) override;
};

using GoogleDriveUploader = DriveUploader<storage::GoogleDriveStorageBLAdapter>;
using OneDriveUploader = DriveUploader<storage::OneDriveBLAdapter>;

// Both forms are made once, in DriveUploader.cpp.
extern template class DriveUploader<storage::GoogleDriveStorageBLAdapter>;
extern template class DriveUploader<storage::OneDriveBLAdapter>;
}  // namespace quelo

#endif

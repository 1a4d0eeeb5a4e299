// quelo::OneDriveUploader: stores a clip on the account's OneDrive (storage method 5)
// through the cloud library's adapter, which uploads it and registers it with the media service
// on the main or the backup storage server.
#ifndef VIDKEEP_UPLOADER_ONEDRIVEUPLOADER_H
#define VIDKEEP_UPLOADER_ONEDRIVEUPLOADER_H

#include "Uploader/Uploader.h"

namespace quelo
{
class OneDriveUploader : public Uploader
{
public:
    OneDriveUploader(const StorageConf& conf, const Session& session);
    ~OneDriveUploader() override;

    // See Uploader::upload. `headers` are handed to the adapter; `cxce` is never used. httpCode
    // is always 0: the adapter tries both storage servers itself, so a refusal never asks the
    // caller for a fresh session. On failure sResult is untouched.
    bool upload(const std::string& sFile, std::string& sResult, int& httpCode,
                const std::vector<std::string>& headers, const storage::CXCEData& cxce) override;
};
}  // namespace quelo

#endif

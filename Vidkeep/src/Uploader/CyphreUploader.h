// quelo::CyphreUploader: stores a clip on the account's Cyphre storage (storage method 7); it
// also carries every clip whose camera names the "QuickTime" format, with its transcoding job,
// through the cloud library's adapter, which uploads it and registers it with the media service
// on the main or the backup storage server.
#ifndef VIDKEEP_UPLOADER_CYPHREUPLOADER_H
#define VIDKEEP_UPLOADER_CYPHREUPLOADER_H

#include "Uploader/Uploader.h"

namespace quelo
{
class CyphreUploader : public Uploader
{
public:
    CyphreUploader(const StorageConf& conf, const Session& session);
    ~CyphreUploader() override;

    // See Uploader::upload. `headers` go onto the upload request; a complete `cxce` makes the
    // upload a transcoding job. httpCode is always 0: the adapter tries both storage servers
    // itself, so a refusal never asks the caller for a fresh session. On failure sResult is
    // untouched and the adapter's error text is logged.
    bool upload(const std::string& sFile, std::string& sResult, int& httpCode,
                const std::vector<std::string>& headers, const storage::CXCEData& cxce) override;
};
}  // namespace quelo

#endif

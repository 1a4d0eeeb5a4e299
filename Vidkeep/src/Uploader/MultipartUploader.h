// quelo::MultipartUploader: stores a clip on the media service in numbered parts: an initialise
// request that creates the store item, one "filepart" request per block of 2,000,000 bytes read
// from disk (a short block is the last), and a finalise request; a failed part deletes the store
// item. Progress goes to standard output; the item's key never does.
#ifndef VIDKEEP_UPLOADER_MULTIPARTUPLOADER_H
#define VIDKEEP_UPLOADER_MULTIPARTUPLOADER_H

#include "Uploader/Uploader.h"

namespace quelo
{
class MultipartUploader : public Uploader
{
public:
    MultipartUploader(const StorageConf& conf, const Session& session);
    ~MultipartUploader() override;

    // Uploads the file; the flag is not used. True when every block was accepted.
    bool upload(const std::string& sFile, bool bFlag);

    // The same upload for the tools that store one clip: sResult gets the store answer,
    // httpCode the status of the last part request.
    bool upload(const std::string& sFile, std::string& sResult, int& httpCode,
                const std::vector<std::string>& headers, const storage::CXCEData& cxce) override;

    static constexpr size_t kBlockSize = 2000000;

private:
    std::string m_sStoreId, m_sKey;
    int m_iLastStatus = 0;
};
}  // namespace quelo

#endif

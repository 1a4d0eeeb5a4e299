// quelo::AwsUploader: stores a clip in an S3-compatible object store as a multipart upload whose
// every request the storage server signs. Block 1 creates the store item, has the initiation
// signed and sends it, then has all parts signed at once; every block is one part; the last one
// also sends the part list. Parts are 5 MiB (the least an object store takes for a part that is
// not the last); a failure after the initiation aborts the multipart upload, and any failure
// after the store item was made deletes it. Signatures and session ids never reach the log.
#ifndef VIDKEEP_UPLOADER_AWSUPLOADER_H
#define VIDKEEP_UPLOADER_AWSUPLOADER_H

#include <vector>

#include "Uploader/AwsParams.h"
#include "Uploader/Uploader.h"

namespace quelo
{
class AwsUploader : public Uploader
{
public:
    AwsUploader(const StorageConf& conf, const Session& session);
    explicit AwsUploader(const StorageConf& conf);
    ~AwsUploader() override;

    // Uploads the file block by block; the flag is not used.
    bool upload(const std::string& sFile, bool bFlag);
    // Uploads one block; the blocks of a file go in order through one object.
    bool upload(Block& block);

    // The same upload for the tools that store one clip: sResult gets the store answer.
    bool upload(const std::string& sFile, std::string& sResult, int& httpCode,
                const std::vector<std::string>& headers, const storage::CXCEData& cxce) override;

    // Logs each set at level 6 with its position, the signature shown as "***".
    void printAwsParams(const std::vector<AwsParams>& list);

    static constexpr size_t kBlockSize = 5 * 1024 * 1024;

private:
    bool createStoreItem(const std::string& sFormat);
    bool sign(const json::JsonObject& requests, bool bParts, std::vector<AwsParams>& out);
    bool initiate();
    bool uploadPart(Block& block);
    bool complete();
    // After a failure: aborts the multipart upload (once initiated) and deletes the store item.
    void cleanUp();

    AwsParams m_params;
    std::vector<AwsParams> m_parts;
    std::string m_sETags;
    int m_iUploadStatus = 0;
    std::string m_sUploadId;
    StoreAnswer m_answer;
    std::string m_sFileName;
    int m_iLastStatus = 0;
};
}  // namespace quelo

#endif

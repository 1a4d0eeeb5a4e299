#include "Uploader/GoogleDriveUploader.h"

#include "GoogleDriveStorageBLAdapter.h"

namespace quelo
{
GoogleDriveUploader::GoogleDriveUploader(const StorageConf& conf, const Session& session) : Uploader(conf, session) {}

GoogleDriveUploader::~GoogleDriveUploader() = default;

bool GoogleDriveUploader::upload(const std::string& sFile, std::string& sResult, int& httpCode,
                                 const std::vector<std::string>& headers, const storage::CXCEData& /*cxce*/)
{
    httpCode = 0;
    storage::InputData_s job;
    if (!cloudJob(sFile, headers, job))
        return false;
    storage::OutputData_s stored;
    storage::GoogleDriveStorageBLAdapter adapter;
    if (!adapter.Store(job, stored))
        return false;
    buildStoreResponse(stored.pkStore, stored.key, sResult);
    return true;
}
}  // namespace quelo

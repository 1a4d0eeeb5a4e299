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
    storage::GoogleDriveStorageBLAdapter adapter;
    return cloudJob(sFile, headers, job) && storeJob(adapter, job, sResult);
}
}  // namespace quelo

#include "Uploader/OneDriveUploader.h"

#include "OneDriveBLAdapter.h"

namespace quelo
{
OneDriveUploader::OneDriveUploader(const StorageConf& conf, const Session& session) : Uploader(conf, session) {}

OneDriveUploader::~OneDriveUploader() = default;

bool OneDriveUploader::upload(const std::string& sFile, std::string& sResult, int& httpCode,
                                 const std::vector<std::string>& headers, const storage::CXCEData& /*cxce*/)
{
    httpCode = 0;
    storage::InputData_s job;
    storage::OneDriveBLAdapter adapter;
    return cloudJob(sFile, headers, job) && storeJob(adapter, job, sResult);
}
}  // namespace quelo

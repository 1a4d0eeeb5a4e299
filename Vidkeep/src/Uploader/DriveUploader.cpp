#include "Uploader/DriveUploader.h"

#include "GoogleDriveStorageBLAdapter.h"
#include "OneDriveBLAdapter.h"

namespace quelo
{
template <class Adapter>
DriveUploader<Adapter>::DriveUploader(const StorageConf& conf, const Session& session) : Uploader(conf, session)
{
}

template <class Adapter>
DriveUploader<Adapter>::~DriveUploader() = default;

template <class Adapter>
bool DriveUploader<Adapter>::upload(const std::string& sFile, std::string& sResult, int& httpCode,
                                    const std::vector<std::string>& headers, const storage::CXCEData& /*cxce*/)
{
    httpCode = 0;
    storage::InputData_s job;
    Adapter adapter;
    return cloudJob(sFile, headers, job) && storeJob(adapter, job, sResult);
}

template class DriveUploader<storage::GoogleDriveStorageBLAdapter>;
template class DriveUploader<storage::OneDriveBLAdapter>;
}  // namespace quelo

#include "Uploader/CyphreUploader.h"

#include "CyphreStorageBLAdapter.h"
#include "Recorder/Logger.h"

namespace quelo
{
CyphreUploader::CyphreUploader(const StorageConf& conf, const Session& session) : Uploader(conf, session) {}

CyphreUploader::~CyphreUploader() = default;

bool CyphreUploader::upload(const std::string& sFile, std::string& sResult, int& httpCode,
                            const std::vector<std::string>& headers, const storage::CXCEData& cxce)
{
    httpCode = 0;
    storage::InputData_s job;
    if (!cloudJob(sFile, headers, job))
        return false;
    job.cxce = cxce;
    storage::CyphreStorageBLAdapter adapter;
    adapter.setInputData(job);
    std::string sError;
    if (storeJob(adapter, job, sResult, &sError))
        return true;
    if (!sError.empty())
        QUELO_LOG(1, "%s", sError.c_str());
    return false;
}
}  // namespace quelo

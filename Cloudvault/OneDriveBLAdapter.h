// storage::OneDriveBLAdapter: uploads one job into the account's OneDrive folder and registers
// it with the media service. A 429 from OneDrive silences every OneDrive adapter of the process
// for 600 s (the timed-store entry "CooldownOneDrive"). The adapter is made per upload and holds
// nothing between calls; it takes no lock.
#ifndef CLOUDVAULT_ONEDRIVEBLADAPTER_H
#define CLOUDVAULT_ONEDRIVEBLADAPTER_H

#include <string>

#include "StorageBLAdapter.h"

namespace storage
{
class OneDriveBLAdapter : public StorageBLAdapter
{
public:
    OneDriveBLAdapter() = default;
    ~OneDriveBLAdapter() override = default;

    // Session key, the account's drive settings (from the timed store while fresh), the upload
    // into FolderId as device + milliseconds + fileSuffix, and the registration, each media-service
    // step falling back to the backup server, which is then promoted. A registration refused by
    // both servers deletes the uploaded item. True with pkStore, key and server set.
    bool Store(const InputData_s& job, OutputData_s& result) override;
    // No streamed upload: these do nothing and return true.
    bool Start() override;
    bool SendData(const void* pData, unsigned int uLength) override;
    bool Finish() override;
    // A 429 starts the process-wide cool-down.
    void checkThrottlingResponse(long lCode, const std::string& sDetails) override;
    bool apiInThrottlingCooldown() override;
};
}  // namespace storage

#endif

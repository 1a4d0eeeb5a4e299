#include "OneDriveBLAdapter.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "Constants.h"
#include "KolderClock.h"
#include "LoggerWrapper.h"
#include "Parser.h"
#include "StorageFactory.h"
#include "TimedStore.h"

namespace storage
{
namespace
{
namespace keys = util::TimedStoreKeys;

struct FileClose
{
    void operator()(FILE* p) const { fclose(p); }
};

// The media-service servers of one job: the main one with its key, and the backup one whose key
// is fetched when first needed. A step that succeeds on the backup promotes it.
struct Servers
{
    StorageBLAdapter& adapter;
    const InputData_s& job;
    std::string sMain, sMainKey, sBackup, sBackupKey;

    // The backup key, fetched when still empty; false when none can be had.
    bool backupKey()
    {
        return !sBackupKey.empty() || adapter.getServerSessionKey(sBackup, job.device, job.hwKey, sBackupKey);
    }
    void promote()
    {
        sMain = sBackup;
        sMainKey = sBackupKey;
    }
};
}  // namespace

bool OneDriveBLAdapter::Store(const InputData_s& job, OutputData_s& result)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    Servers servers{*this, job, job.server, "", job.backupServer, ""};

    if (apiInThrottlingCooldown())
    {
        pLog->Write(2, "OneDriveBLAdapter::Store API is in cooldown. Time until next call can be done: %ld sec",
                    static_cast<long>(util::TimedStore::getInstance().getTimeUntilRefresh(keys::kCooldownOneDrive,
                                                                                          keys::kRefreshSeconds)));
        return false;
    }

    if (!getServerSessionKey(servers.sMain, job.device, job.hwKey, servers.sMainKey))
    {
        if (!servers.backupKey())
            return false;
        servers.promote();
    }

    // The account's drive settings, from the timed store while all four are fresh.
    util::TimedStore& store = util::TimedStore::getInstance();
    std::string sAccessToken, sRefreshToken, sFolderId;
    int iStorageMethod = 0;
    const char* const vKeys[] = {keys::kStorageMethod, keys::kAccessToken, keys::kRefreshToken, keys::kFolderId};
    bool bFresh = true;
    for (const char* sKey : vKeys)
        bFresh = bFresh && !store.isTimeToRefresh(sKey, keys::kRefreshSeconds);
    if (bFresh)
    {
        iStorageMethod = atoi(store.getData(keys::kStorageMethod).c_str());
        sAccessToken = store.getData(keys::kAccessToken);
        sRefreshToken = store.getData(keys::kRefreshToken);
        sFolderId = store.getData(keys::kFolderId);
    }
    else
    {
        int iHttpCode = 0;
        if (!getExternalStorageData(job.account, servers.sMain, servers.sMainKey, sAccessToken, sRefreshToken,
                                    sFolderId, iStorageMethod, iHttpCode))
        {
            if (!servers.backupKey())
                return false;
            if (!getExternalStorageData(job.account, servers.sBackup, servers.sBackupKey, sAccessToken, sRefreshToken,
                                        sFolderId, iStorageMethod, iHttpCode))
            {
                pLog->Write(1, "OneDriveStorageBLAdapter::Store FAILED to get cyphre data - backup server");
                return false;
            }
            servers.promote();
        }
        store.storeData(keys::kAccessToken, sAccessToken);
        store.storeData(keys::kRefreshToken, sRefreshToken);
        store.storeData(keys::kFolderId, sFolderId);
        store.storeData(keys::kStorageMethod, std::to_string(iStorageMethod));
    }

    const std::string sFileName = job.device + std::to_string(KolderClock::NowMs()) + job.fileSuffix;
    std::unique_ptr<AbstractStorageStrategy> pStrategy(
        StorageFactory::createOneDriveStorageStrategy(sAccessToken, sRefreshToken));
    if (!pStrategy)
        return false;

    std::unique_ptr<FILE, FileClose> pStream(
        !job.data.path.empty()
            ? fopen(job.data.path.c_str(), "rb")
            : (job.data.buffer && job.data.size
                   ? fmemopen(const_cast<unsigned char*>(job.data.buffer), job.data.size, "rb")
                   : nullptr));
    if (!pStream)
    {
        pLog->Write(1, "OneDriveStorageBLAdapter::Store - FAILED to open file as buffer");
        return false;
    }

    std::string sReply, sDeleted, sDetails;
    long lCode = 0;
    bool bUploaded = false;
    if (job.storageType == StorageTypeImage)
        bUploaded = pStrategy->uploadImageFile(sFolderId, sFileName, job.data.size, &StorageBLAdapter::ReadCallback,
                                               pStream.get(), sReply, sDeleted, lCode, sDetails);
    else if (job.storageType == StorageTypeVideo)
        bUploaded = pStrategy->uploadVideoFile(sFolderId, sFileName, job.data.size, &StorageBLAdapter::ReadCallback,
                                               pStream.get(), sReply, sDeleted, lCode, sDetails, {}, CXCEData());
    else
    {
        pLog->Write(2, "OneDriveStorageBLAdapter::Store - unsupported storage type %d", job.storageType);
        return false;
    }
    pStream.reset();
    if (!bUploaded)
    {
        pLog->Write(1, "OneDriveStorageBLAdapter::Store - FAILED to upload file: \n err code: %d, err details: %s",
                    static_cast<int>(lCode), sDetails.c_str());
        checkThrottlingResponse(lCode, sDetails);
        return false;
    }
    pLog->Write(10, "OneDriveStorageBLAdapter::Store - File uploaded correctly: \n %s", sReply.c_str());
    const std::string sItemId = utils::json::Parser(sReply).extractKey(Constants::sc_ItemId);

    std::string sPkStore, sKey;
    const int iAccount = atoi(job.account.c_str());
    const int iDevice = atoi(job.device.c_str());
    const int iUser = atoi(job.user.c_str());
    if (!addItemInBrulo(servers.sMain, servers.sMainKey, sItemId, sReply, "", job.storageType, iAccount, iDevice, iUser,
                        sPkStore, sKey))
    {
        // An item the media service does not know is an orphan on the account's drive: it goes,
        // whether the backup server refused it or could not even be asked.
        if (!servers.backupKey() || !addItemInBrulo(servers.sBackup, servers.sBackupKey, sItemId, sReply, "",
                                                    job.storageType, iAccount, iDevice, iUser, sPkStore, sKey))
        {
            pLog->Write(1, "OneDriveStorageBLAdapter::Store FAILED to add items in Brulo");
            if (!pStrategy->deleteItem(sItemId, lCode, sDetails))
                pLog->Write(2, "OneDriveStorageBLAdapter::Store - FAILED to delete item from storage - err: %d, "
                               "details: %s",
                            static_cast<int>(lCode), sDetails.c_str());
            return false;
        }
        servers.promote();
    }

    result.pkStore = sPkStore;
    result.key = sKey;
    result.server = servers.sMain;
    return true;
}

bool OneDriveBLAdapter::Start()
{
    return true;
}

bool OneDriveBLAdapter::SendData(const void*, unsigned int)
{
    return true;
}

bool OneDriveBLAdapter::Finish()
{
    return true;
}

void OneDriveBLAdapter::checkThrottlingResponse(long lCode, const std::string& sDetails)
{
    std::unique_ptr<AbstractStorageStrategy> pStrategy(StorageFactory::createOneDriveStorageStrategy("", ""));
    if (pStrategy && pStrategy->throttlingCooldownNeeded(lCode, sDetails))
        util::TimedStore::getInstance().storeData(util::TimedStoreKeys::kCooldownOneDrive, "dummy data");
}

bool OneDriveBLAdapter::apiInThrottlingCooldown()
{
    return !util::TimedStore::getInstance().isTimeToRefresh(util::TimedStoreKeys::kCooldownOneDrive,
                                                            util::TimedStoreKeys::kRefreshSeconds);
}
}  // namespace storage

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
}  // namespace

bool OneDriveBLAdapter::Store(const InputData_s& job, OutputData_s& result)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    MediaServers servers(*this, job);

    if (apiInThrottlingCooldown())
    {
        pLog->Write(2, "OneDriveBLAdapter::Store API is in cooldown. Time until next call can be done: %ld sec",
                    static_cast<long>(util::TimedStore::getInstance().getTimeUntilRefresh(keys::kCooldownOneDrive,
                                                                                          keys::kRefreshSeconds)));
        return false;
    }

    if (!servers.sessionKey())
        return false;
    DriveSettings settings;
    if (!driveSettings(servers, settings, "OneDriveStorageBLAdapter::Store FAILED to get cyphre data - backup server"))
        return false;

    const std::string sFileName = job.device + std::to_string(KolderClock::NowMs()) + job.fileSuffix;
    std::unique_ptr<AbstractStorageStrategy> pStrategy(
        StorageFactory::createOneDriveStorageStrategy(settings.sAccessToken, settings.sRefreshToken));
    if (!pStrategy)
        return false;

    std::string sReply, sDeleted, sDetails;
    long lCode = 0;
    if (!uploadJob("OneDriveStorageBLAdapter", *pStrategy, job, settings.sFolderId, sFileName, {}, CXCEData(), sReply,
                   sDeleted, lCode, sDetails))
    {
        checkThrottlingResponse(lCode, sDetails);
        return false;
    }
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

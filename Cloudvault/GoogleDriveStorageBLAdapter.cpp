#include "GoogleDriveStorageBLAdapter.h"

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

// Deletes an item that must not stay on the drive; a failure is only logged.
void deleteStored(AbstractStorageStrategy& strategy, const std::string& sItemId)
{
    if (sItemId.empty())
        return;
    long lCode = 0;
    std::string sDetails;
    if (!strategy.deleteItem(sItemId, lCode, sDetails))
        HX::LoggerWrapper::GetInstance()->Write(
            2, "GoogleDriveStorageBLAdapter::Store - FAILED to delete item from storage - err: %d, details: %s",
            static_cast<int>(lCode), sDetails.c_str());
}
}  // namespace

bool GoogleDriveStorageBLAdapter::Store(const InputData_s& job, OutputData_s& result)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    MediaServers servers(*this, job);

    if (apiInThrottlingCooldown())
    {
        pLog->Write(2,
                    "GoogleDriveStorageBLAdapter::Store API is in cooldown. Time until next call can be done: %ld sec",
                    static_cast<long>(util::TimedStore::getInstance().getTimeUntilRefresh(keys::kCooldownGDrive,
                                                                                          keys::kRefreshSeconds)));
        return false;
    }
    if (!servers.sessionKey())
        return false;
    DriveSettings settings;
    if (!driveSettings(servers, settings, "GoogleDriveStorageBLAdapter::Store FAILED to get cyphre data - backup server"))
        return false;

    const std::string sFileName = job.device + std::to_string(KolderClock::NowMs()) + job.fileSuffix;
    std::unique_ptr<AbstractStorageStrategy> pStrategy(
        StorageFactory::createGoogleDriveStorageStrategy(settings.sAccessToken, settings.sRefreshToken));
    if (!pStrategy)
        return false;

    std::string sReply, sDeleted, sDetails;
    long lCode = 0;
    if (!uploadJob("GoogleDriveStorageBLAdapter", *pStrategy, job, settings.sFolderId, sFileName, {}, CXCEData(),
                   sReply, sDeleted, lCode, sDetails))
    {
        checkThrottlingResponse(lCode, sDetails);
        return false;
    }
    const std::string sItemId = utils::json::Parser(sReply).extractKey(Constants::sc_ItemId);

    std::string sLink;
    if (!pStrategy->makePublicLink(sItemId, sLink, lCode, sDetails))
    {
        pLog->Write(1,
                    "GoogleDriveStorageBLAdapter::Store - FAILED to create public link: \n err code: %d, err details: %s",
                    static_cast<int>(lCode), sDetails.c_str());
        checkThrottlingResponse(lCode, sDetails);
        deleteStored(*pStrategy, sItemId);
        return false;
    }

    std::string sPkStore, sKey;
    const int iAccount = atoi(job.account.c_str());
    const int iDevice = atoi(job.device.c_str());
    const int iUser = atoi(job.user.c_str());
    if (!addItemInBrulo(servers.sMain, servers.sMainKey, sItemId, sReply, "", job.storageType, iAccount, iDevice, iUser,
                        sPkStore, sKey))
    {
        if (!servers.backupKey())
        {
            deleteStored(*pStrategy, sItemId);
            return false;
        }
        if (!addItemInBrulo(servers.sBackup, servers.sBackupKey, sItemId, sReply, "", job.storageType, iAccount,
                            iDevice, iUser, sPkStore, sKey))
        {
            pLog->Write(1, "GoogleDriveStorageBLAdapter::Store FAILED to add items in Brulo");
            deleteStored(*pStrategy, sItemId);
            return false;
        }
        servers.promote();
    }
    result.pkStore = sPkStore;
    result.key = sKey;
    result.server = servers.sMain;

    // The item is on the drive and registered: a thumbnail that fails from here on is logged and
    // the upload still counts, or the caller would store the item a second time. The thumbnail is
    // put on the drive once; only its registration falls back to the backup server, and a
    // thumbnail that no server registers is deleted again.
    if (job.storageType == StorageTypeImage)
    {
        std::string sUrl, sThumbnailId;
        if (!makeThumbnail(settings.sFolderId, sFileName, job.fileSuffix, sPkStore, pStrategy.get(), job.data.buffer,
                           job.data.size, sUrl, sThumbnailId))
        {
            pLog->Write(1, "GoogleDriveStorageBLAdapter::Store FAILED to add thumbnail for item %s", sPkStore.c_str());
        }
        else if (!addThumbnailInBrulo(servers.sMain, servers.sMainKey, sUrl, sPkStore) &&
                 (!servers.backupKey() || !addThumbnailInBrulo(servers.sBackup, servers.sBackupKey, sUrl, sPkStore)))
        {
            pLog->Write(1, "GoogleDriveStorageBLAdapter::handleThumbnailCreation - FAILED to add thumbnail url in brulo");
            pLog->Write(1, "GoogleDriveStorageBLAdapter::Store FAILED to add thumbnail for item %s", sPkStore.c_str());
            deleteStored(*pStrategy, sThumbnailId);
        }
    }
    return true;
}

bool GoogleDriveStorageBLAdapter::handleThumbnailCreation(const std::string& sFolderId, const std::string& sFileName,
                                                          const std::string& sSuffix, const std::string& sServer,
                                                          const std::string& sSessionKey, const std::string& sPkStore,
                                                          AbstractStorageStrategy* pStrategy,
                                                          const unsigned char* pBuffer, unsigned uSize)
{
    std::string sUrl, sThumbnailId;
    if (!makeThumbnail(sFolderId, sFileName, sSuffix, sPkStore, pStrategy, pBuffer, uSize, sUrl, sThumbnailId))
        return false;
    if (!addThumbnailInBrulo(sServer, sSessionKey, sUrl, sPkStore))
    {
        HX::LoggerWrapper::GetInstance()->Write(
            1, "GoogleDriveStorageBLAdapter::handleThumbnailCreation - FAILED to add thumbnail url in brulo");
        deleteStored(*pStrategy, sThumbnailId);
        return false;
    }
    return true;
}

bool GoogleDriveStorageBLAdapter::makeThumbnail(const std::string& sFolderId, const std::string& sFileName,
                                                const std::string& sSuffix, const std::string& sPkStore,
                                                AbstractStorageStrategy* pStrategy, const unsigned char* pBuffer,
                                                unsigned uSize, std::string& sUrl, std::string& sThumbnailId)
{
    auto* pLog = HX::LoggerWrapper::GetInstance();
    if (!pStrategy)
        return false;
    std::string sReply, sDetails;
    long lCode = 0;
    if (!uploadThumbnail("GoogleDriveStorageBLAdapter", *pStrategy, sFolderId, sFileName, sSuffix, sPkStore, pBuffer,
                         uSize, sReply, lCode, sDetails))
    {
        checkThrottlingResponse(lCode, sDetails);
        return false;
    }
    utils::json::Parser parser(sReply);
    sUrl = parser.extractKey(Constants::sc_ItemDownloadLink);
    sThumbnailId = parser.extractKey(Constants::sc_ItemId);
    if (sUrl.empty())
    {
        pLog->Write(1, "GoogleDriveStorageBLAdapter::handleThumbnailCreation - FAILED to retrieve thumbnail url");
        deleteStored(*pStrategy, sThumbnailId);
        return false;
    }
    std::string sLink;
    if (!pStrategy->makePublicLink(sThumbnailId, sLink, lCode, sDetails))
    {
        checkThrottlingResponse(lCode, sDetails);
        pLog->Write(1,
                    "GoogleDriveStorageBLAdapter::handleThumbnailCreation - FAILED to create public link: \n err "
                    "code: %d, err details: %s",
                    static_cast<int>(lCode), sDetails.c_str());
        deleteStored(*pStrategy, sThumbnailId);
        return false;
    }
    return true;
}

bool GoogleDriveStorageBLAdapter::Start()
{
    return true;
}

bool GoogleDriveStorageBLAdapter::SendData(const void*, unsigned int)
{
    return true;
}

bool GoogleDriveStorageBLAdapter::Finish()
{
    return true;
}

void GoogleDriveStorageBLAdapter::checkThrottlingResponse(long lCode, const std::string& sDetails)
{
    std::unique_ptr<AbstractStorageStrategy> pStrategy(StorageFactory::createGoogleDriveStorageStrategy("", ""));
    if (pStrategy && pStrategy->throttlingCooldownNeeded(lCode, sDetails))
        util::TimedStore::getInstance().storeData(keys::kCooldownGDrive, "dummy data");
}

bool GoogleDriveStorageBLAdapter::apiInThrottlingCooldown()
{
    return !util::TimedStore::getInstance().isTimeToRefresh(keys::kCooldownGDrive, keys::kRefreshSeconds);
}
}  // namespace storage

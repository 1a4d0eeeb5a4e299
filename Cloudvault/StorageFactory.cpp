#include "StorageFactory.h"

#include "CyphreStorageStrategy.h"
#include "GoogleDriveStorageStrategy.h"
#include "OneDriveStorageStrategy.h"

namespace storage
{
StorageFactory::StorageFactory() {}

StorageFactory::~StorageFactory() {}

AbstractStorageStrategy* StorageFactory::createGoogleDriveStorageStrategy(const std::string& sAccessToken,
                                                                          const std::string& sRefreshToken)
{
    return new GoogleDriveStorageStrategy(sAccessToken, sRefreshToken);
}

AbstractStorageStrategy* StorageFactory::createOneDriveStorageStrategy(const std::string& sAccessToken,
                                                                       const std::string& sRefreshToken)
{
    return new OneDriveStorageStrategy(sAccessToken, sRefreshToken);
}

AbstractStorageStrategy* StorageFactory::createCyphreStorageStrategy(const std::string& sCredential,
                                                                     const std::string& sBaseUrl)
{
    return new CyphreStorageStrategy(sCredential, sBaseUrl);
}

AbstractStorageStrategy* StorageFactory::createDropboxStorageStrategy()
{
    return nullptr;
}
}  // namespace storage

// storage::StorageFactory: makes the strategy of a back end. The caller owns the result and
// deletes it through AbstractStorageStrategy; a null result is a storage that cannot be used.
#ifndef CLOUDVAULT_STORAGEFACTORY_H
#define CLOUDVAULT_STORAGEFACTORY_H

#include <string>

#include "AbstractStorageStrategy.h"

namespace storage
{
class StorageFactory
{
public:
    StorageFactory();
    ~StorageFactory();

    static AbstractStorageStrategy* createGoogleDriveStorageStrategy(const std::string& sAccessToken,
                                                                     const std::string& sRefreshToken);
    static AbstractStorageStrategy* createOneDriveStorageStrategy(const std::string& sAccessToken,
                                                                  const std::string& sRefreshToken);
    // sCredential is "user:password"; sBaseUrl the storage server's base address.
    static AbstractStorageStrategy* createCyphreStorageStrategy(const std::string& sCredential,
                                                                const std::string& sBaseUrl);
    // There is no such back end: always null.
    static AbstractStorageStrategy* createDropboxStorageStrategy();
};
}  // namespace storage

#endif

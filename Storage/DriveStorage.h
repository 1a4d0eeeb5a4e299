// HX::DriveStorage: the back end that hands an upload to one of the cloud-storage library's
// drive adapters (Adapter: Google Drive for storage method 3, OneDrive for 5). The two drives
// differ only in the adapter, so they share this one class; GoogleDriveStorage and
// OneDriveStorage name its two forms.
#ifndef STORAGE_DRIVESTORAGE_H
#define STORAGE_DRIVESTORAGE_H

#include "Storage.h"

namespace storage
{
class GoogleDriveStorageBLAdapter;
class OneDriveBLAdapter;
}  // namespace storage

namespace HX
{
template <class Adapter>
class DriveStorage : public Storage
{
public:
    DriveStorage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
                 const std::string& sFormat, bool bHasHeader, int iDuration);
    ~DriveStorage() override;

    // Whole buffers only (alert snapshots): with data, the upload runs before Start returns.
    // Archives go to the Cyphre back end, which transcodes them for the drive.
    void Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>& listHeaders,
               const storage::CXCEData& cxce) override;
    // No streamed upload: these do nothing and return true.
    bool SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader) override;
    bool Finish() override;
    void Stop() override;

    // Uploads the whole buffer through the library's adapter on the caller's thread and takes
    // its result; a failed store leaves the results empty in state 6. bAlternate is not used:
    // the adapter tries the media service's backup server itself.
    void Run(bool bAlternate, const unsigned char* pData, uint32_t iLength);

private:
    static const char* const kName;  // the back end's name in log lines
};

using GoogleDriveStorage = DriveStorage<storage::GoogleDriveStorageBLAdapter>;
using OneDriveStorage = DriveStorage<storage::OneDriveBLAdapter>;

// The log names of the two forms, and both forms made once, in DriveStorage.cpp.
template <>
const char* const DriveStorage<storage::GoogleDriveStorageBLAdapter>::kName;
template <>
const char* const DriveStorage<storage::OneDriveBLAdapter>::kName;
extern template class DriveStorage<storage::GoogleDriveStorageBLAdapter>;
extern template class DriveStorage<storage::OneDriveBLAdapter>;
}  // namespace HX

#endif

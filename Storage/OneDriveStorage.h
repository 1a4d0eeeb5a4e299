// HX::OneDriveStorage: the back end that hands an upload to the cloud-storage library's OneDrive adapter.
#ifndef STORAGE_ONEDRIVESTORAGE_H
#define STORAGE_ONEDRIVESTORAGE_H

#include "Storage.h"

namespace HX
{
class OneDriveStorage : public Storage
{
public:
    OneDriveStorage(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration);
    ~OneDriveStorage() override;

    void Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>& listHeaders,
               const storage::CXCEData& cxce) override;
    bool SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader) override;
    bool Finish() override;
    void Stop() override;

    // Uploads the whole buffer through the library's adapter on the caller's thread and takes
    // its result; a failed store leaves the results empty in state 6. bAlternate is not used:
    // the adapter tries the media service's backup server itself.
    void Run(bool bAlternate, const unsigned char* pData, uint32_t iLength);
};
}  // namespace HX

#endif

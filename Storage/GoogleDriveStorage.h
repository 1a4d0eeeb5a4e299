// HX::GoogleDriveStorage: the back end that hands an upload to the cloud-storage library's Google Drive adapter.
#ifndef STORAGE_GOOGLEDRIVESTORAGE_H
#define STORAGE_GOOGLEDRIVESTORAGE_H

#include "Storage.h"

namespace HX
{
class GoogleDriveStorage : public Storage
{
public:
    GoogleDriveStorage(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration);
    ~GoogleDriveStorage() override;

    void Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>& listHeaders,
               const storage::CXCEData& cxce) override;
    bool SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader) override;
    bool Finish() override;
    void Stop() override;
};
}  // namespace HX

#endif

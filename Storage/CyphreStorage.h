// HX::CyphreStorage: the back end that hands an upload to the cloud-storage library's Cyphre adapter.
#ifndef STORAGE_CYPHRESTORAGE_H
#define STORAGE_CYPHRESTORAGE_H

#include "Storage.h"

namespace HX
{
class CyphreStorage : public Storage
{
public:
    CyphreStorage(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration);
    ~CyphreStorage() override;

    void Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>& listHeaders,
               const storage::CXCEData& cxce) override;
    bool SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader) override;
    bool Finish() override;
    void Stop() override;
};
}  // namespace HX

#endif

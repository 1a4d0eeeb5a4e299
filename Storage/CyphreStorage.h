// HX::CyphreStorage: the back end that hands an upload to the cloud-storage library's Cyphre adapter.
#ifndef STORAGE_CYPHRESTORAGE_H
#define STORAGE_CYPHRESTORAGE_H

#include "CyphreStorageBLAdapter.h"
#include "Storage.h"

namespace HX
{
class CyphreStorage : public Storage
{
public:
    CyphreStorage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration);
    ~CyphreStorage() override;

    void Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>& listHeaders,
               const storage::CXCEData& cxce) override;
    bool SendData(const unsigned char* pData, uint32_t iLength, bool bIsHeader) override;
    bool Finish() override;
    void Stop() override;

    // Uploads the whole buffer through a local adapter on the caller's thread (m_CyphreAdapter is
    // not touched); a failed store leaves the results empty in state 6.
    void Run(bool bAlternate, const unsigned char* pData, uint32_t iLength);

    // The streamed upload (archives): started by Start without data, fed by SendData, ended and
    // registered by Finish.
    storage::CyphreStorageBLAdapter m_CyphreAdapter;
};
}  // namespace HX

#endif

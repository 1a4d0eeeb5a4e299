#include "GoogleDriveStorage.h"

#include "GoogleDriveStorageBLAdapter.h"
#include "LoggerWrapper.h"

namespace HX
{
GoogleDriveStorage::GoogleDriveStorage(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration)
    : Storage(pJobHandler_Hubrix, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader, iDuration)
{
}

GoogleDriveStorage::~GoogleDriveStorage() = default;

// Whole buffers only (alert snapshots): archives go to the Cyphre back end, which transcodes them
// for the drive.
void GoogleDriveStorage::Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>&,
       const storage::CXCEData&)
{
    LoggerWrapper::GetInstance()->Write(22, "GoogleDriveStorage::Start %p", static_cast<void*>(this));
    m_eStorageState_set(Started);
    if (pData && iLength)
        Run(false, pData, iLength);
}

bool GoogleDriveStorage::SendData(const unsigned char*, uint32_t, bool)
{
    return true;
}

bool GoogleDriveStorage::Finish()
{
    return true;
}

void GoogleDriveStorage::Stop()
{
    m_eStorageState_set(Stopped);
}

void GoogleDriveStorage::Run(bool, const unsigned char* pData, uint32_t iLength)
{
    storage::GoogleDriveStorageBLAdapter adapter;
    StoreWhole(adapter, MakeJob(pData, iLength));
}
}  // namespace HX

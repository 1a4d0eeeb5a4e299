#include "OneDriveStorage.h"

#include "OneDriveBLAdapter.h"
#include "LoggerWrapper.h"

namespace HX
{
OneDriveStorage::OneDriveStorage(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration)
    : Storage(pJobHandler_Hubrix, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader, iDuration)
{
}

OneDriveStorage::~OneDriveStorage() = default;

// Whole buffers only (alert snapshots): archives go to the Cyphre back end, which transcodes them
// for the drive.
void OneDriveStorage::Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>&,
       const storage::CXCEData&)
{
    LoggerWrapper::GetInstance()->Write(22, "OneDriveStorage::Start %p", static_cast<void*>(this));
    m_eStorageState_set(Started);
    if (pData && iLength)
        Run(false, pData, iLength);
}

bool OneDriveStorage::SendData(const unsigned char*, uint32_t, bool)
{
    return true;
}

bool OneDriveStorage::Finish()
{
    return true;
}

void OneDriveStorage::Stop()
{
    m_eStorageState_set(Stopped);
}

void OneDriveStorage::Run(bool, const unsigned char* pData, uint32_t iLength)
{
    storage::OneDriveBLAdapter adapter;
    StoreWhole(adapter, MakeJob(pData, iLength));
}
}  // namespace HX

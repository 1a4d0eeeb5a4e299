#include "GoogleDriveStorage.h"

#include "LoggerWrapper.h"
#include "NotBuilt.h"

namespace HX
{
GoogleDriveStorage::GoogleDriveStorage(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration)
    : Storage(pJobHandler_Hubrix, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader, iDuration)
{
}

GoogleDriveStorage::~GoogleDriveStorage() = default;

void GoogleDriveStorage::Start(const unsigned char*, uint32_t, const std::list<std::string>&, const storage::CXCEData&)
{
    HX_NOT_BUILT("GoogleDriveStorage::Start");
}

bool GoogleDriveStorage::SendData(const unsigned char*, uint32_t, bool)
{
    HX_NOT_BUILT("GoogleDriveStorage::SendData");
    return false;
}

bool GoogleDriveStorage::Finish()
{
    HX_NOT_BUILT("GoogleDriveStorage::Finish");
    return false;
}

void GoogleDriveStorage::Stop()
{
    HX_NOT_BUILT("GoogleDriveStorage::Stop");
}
}  // namespace HX

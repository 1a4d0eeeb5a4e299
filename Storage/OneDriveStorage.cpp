#include "OneDriveStorage.h"

#include "LoggerWrapper.h"
#include "NotBuilt.h"

namespace HX
{
OneDriveStorage::OneDriveStorage(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration)
    : Storage(pJobHandler_Hubrix, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader, iDuration)
{
}

OneDriveStorage::~OneDriveStorage() = default;

void OneDriveStorage::Start(const unsigned char*, uint32_t, const std::list<std::string>&, const storage::CXCEData&)
{
    HX_NOT_BUILT("OneDriveStorage::Start");
}

bool OneDriveStorage::SendData(const unsigned char*, uint32_t, bool)
{
    HX_NOT_BUILT("OneDriveStorage::SendData");
    return false;
}

bool OneDriveStorage::Finish()
{
    HX_NOT_BUILT("OneDriveStorage::Finish");
    return false;
}

void OneDriveStorage::Stop()
{
    HX_NOT_BUILT("OneDriveStorage::Stop");
}
}  // namespace HX

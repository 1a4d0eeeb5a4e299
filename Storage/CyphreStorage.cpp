#include "CyphreStorage.h"

#include "LoggerWrapper.h"
#include "NotBuilt.h"

namespace HX
{
CyphreStorage::CyphreStorage(JobHandler_Hubrix* pJobHandler_Hubrix, Device_Basic* pDevice_Basic, int iPK_User, int iStorageType,
       const std::string& sFormat, bool bHasHeader, int iDuration)
    : Storage(pJobHandler_Hubrix, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader, iDuration)
{
}

CyphreStorage::~CyphreStorage() = default;

void CyphreStorage::Start(const unsigned char*, uint32_t, const std::list<std::string>&, const storage::CXCEData&)
{
    HX_NOT_BUILT("CyphreStorage::Start");
}

bool CyphreStorage::SendData(const unsigned char*, uint32_t, bool)
{
    HX_NOT_BUILT("CyphreStorage::SendData");
    return false;
}

bool CyphreStorage::Finish()
{
    HX_NOT_BUILT("CyphreStorage::Finish");
    return false;
}

void CyphreStorage::Stop()
{
    HX_NOT_BUILT("CyphreStorage::Stop");
}
}  // namespace HX

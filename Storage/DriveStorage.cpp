#include "DriveStorage.h"

#include "GoogleDriveStorageBLAdapter.h"
#include "LoggerWrapper.h"
#include "OneDriveBLAdapter.h"

namespace HX
{
template <>
const char* const DriveStorage<storage::GoogleDriveStorageBLAdapter>::kName = "GoogleDriveStorage";
template <>
const char* const DriveStorage<storage::OneDriveBLAdapter>::kName = "OneDriveStorage";

template <class Adapter>
DriveStorage<Adapter>::DriveStorage(NetworkHost* pHost, Device_Basic* pDevice_Basic, int iPK_User,
                                    int iStorageType, const std::string& sFormat, bool bHasHeader, int iDuration)
    : Storage(pHost, pDevice_Basic, iPK_User, iStorageType, sFormat, bHasHeader, iDuration)
{
}

template <class Adapter>
DriveStorage<Adapter>::~DriveStorage() = default;

template <class Adapter>
void DriveStorage<Adapter>::Start(const unsigned char* pData, uint32_t iLength, const std::list<std::string>&,
                                  const storage::CXCEData&)
{
    LoggerWrapper::GetInstance()->Write(22, "%s::Start %p", kName, static_cast<void*>(this));
    m_eStorageState_set(Started);
    if (pData && iLength)
        Run(false, pData, iLength);
}

template <class Adapter>
bool DriveStorage<Adapter>::SendData(const unsigned char*, uint32_t, bool)
{
    return true;
}

template <class Adapter>
bool DriveStorage<Adapter>::Finish()
{
    return true;
}

template <class Adapter>
void DriveStorage<Adapter>::Stop()
{
    m_eStorageState_set(Stopped);
}

template <class Adapter>
void DriveStorage<Adapter>::Run(bool, const unsigned char* pData, uint32_t iLength)
{
    Adapter adapter;
    StoreWhole(adapter, MakeJob(pData, iLength));
}

template class DriveStorage<storage::GoogleDriveStorageBLAdapter>;
template class DriveStorage<storage::OneDriveBLAdapter>;
}  // namespace HX

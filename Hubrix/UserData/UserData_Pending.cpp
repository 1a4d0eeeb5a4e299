// Members of HX::UserData that the engine's start-up calls and that are not built yet.
#include "KolderClock.h"
#include "NotBuilt.h"
#include "UserData/UserData.h"

namespace HX
{
UserData::UserData(JobHandler_Hubrix* pJobHandler) : m_tLoadTime(KolderClock::Now()), m_pJobHandler(pJobHandler)
{
    HX_NOT_BUILT("UserData::UserData");
}

UserData::~UserData() {}

bool UserData::Load()
{
    HX_NOT_BUILT("UserData::Load");
    return false;
}

void UserData::ParseScenes2()
{
    HX_NOT_BUILT("UserData::ParseScenes2");
}

void UserData::BuildShortData()
{
    HX_NOT_BUILT("UserData::BuildShortData");
}

void UserData::CleanupDevices()
{
    HX_NOT_BUILT("UserData::CleanupDevices");
}

void UserData::CheckDeviceSync()
{
    HX_NOT_BUILT("UserData::CheckDeviceSync");
}

void UserData::CreateStaticData()
{
    HX_NOT_BUILT("UserData::CreateStaticData");
}

void UserData::AddDownTime()
{
    HX_NOT_BUILT("UserData::AddDownTime");
}

const char* UserData::GetTag(const char* sName)
{
    HX_NOT_BUILT("UserData::GetTag");
    return nullptr;
}

void UserData::SetTag(const char* sName, const char* sValue, bool bDirty)
{
    HX_NOT_BUILT("UserData::SetTag");
}

Device_Basic* UserData::m_hxc_Device_Basic_Find(int iDevice_Num)
{
    HX_NOT_BUILT("UserData::m_hxc_Device_Basic_Find");
    return nullptr;
}
}  // namespace HX

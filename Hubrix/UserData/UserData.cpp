#include "UserData/UserData.h"

#include "NotBuilt.h"

namespace HX
{
void UserData::AlarmCallback(int iType, void* pData)
{
    HX_NOT_BUILT("UserData::AlarmCallback");
}

int UserData::m_iDataVersion_Variables_incr(const char* sReason)
{
    HX_NOT_BUILT("UserData::m_iDataVersion_Variables_incr");
    return 0;
}
}  // namespace HX

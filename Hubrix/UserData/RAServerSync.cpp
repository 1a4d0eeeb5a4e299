#include "UserData/RAServerSync.h"

#include "NotBuilt.h"

namespace HX
{
RAServerSync::RAServerSync(JobHandler_Hubrix* pJobHandler) : m_pJobHandler(pJobHandler)
{
    HX_NOT_BUILT("RAServerSync::RAServerSync");
}

RAServerSync::~RAServerSync() {}

void RAServerSync::SetAltEventServer()
{
    HX_NOT_BUILT("RAServerSync::SetAltEventServer");
}
}  // namespace HX

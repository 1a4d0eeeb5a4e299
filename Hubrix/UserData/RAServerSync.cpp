#include "UserData/RAServerSync.h"

#include "JobNotificationData.h"
#include "NotBuilt.h"
#include "UserData/Alert.h"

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

void RAServerSync::SendAlert(Alert* pAlert)
{
    HX_NOT_BUILT("RAServerSync::SendAlert");
    delete pAlert;
}

void RAServerSync::SendJobNotification(JobNotificationData* pData)
{
    HX_NOT_BUILT("RAServerSync::SendJobNotification");
    delete pData;
}

void RAServerSync::SyncDevice(bool bAlternative)
{
    HX_NOT_BUILT("RAServerSync::SyncDevice");
}

void RAServerSync::FetchPersistantVariablesNotifications()
{
    HX_NOT_BUILT("RAServerSync::FetchPersistantVariablesNotifications");
}

void RAServerSync::SyncPlugins()
{
    HX_NOT_BUILT("RAServerSync::SyncPlugins");
}

void RAServerSync::SyncPluginsROZ(bool bForce)
{
    HX_NOT_BUILT("RAServerSync::SyncPluginsROZ");
}

void RAServerSync::AddAlertsToStatus(json_object* pAnswer, int iSince)
{
    HX_NOT_BUILT("RAServerSync::AddAlertsToStatus");
}

void RAServerSync::ReadAlerts()
{
    HX_NOT_BUILT("RAServerSync::ReadAlerts");
}
}  // namespace HX

// HX::RAServerSync: alerts, job notifications, the device inventory and plug-in synchronisation
// with the servers.
//
// Only what the engine's start-up and teardown and the user data's alarms use is declared so far.
#ifndef HUBRIX_USERDATA_RASERVERSYNC_H
#define HUBRIX_USERDATA_RASERVERSYNC_H

#include <string>

#include "hxc.h"

struct json_object;
struct mg_connection;
struct mg_request_info;

namespace HX
{
class Alert;
class JobHandler_Hubrix;
struct JobNotificationData;

class RAServerSync
{
public:
    // The server sync of the engine pJobHandler (not owned).
    explicit RAServerSync(JobHandler_Hubrix* pJobHandler);
    virtual ~RAServerSync();

    RAServerSync(const RAServerSync&) = delete;
    RAServerSync& operator=(const RAServerSync&) = delete;

    // Chooses the alternative event server at start-up.
    void SetAltEventServer();
    // One send attempt; takes the alert over.
    void SendAlert(Alert* pAlert);
    // One send attempt; takes the record over.
    void SendJobNotification(JobNotificationData* pData);
    // The device inventory upload (to the second server with bAlternative).
    void SyncDevice(bool bAlternative);
    // Engine alarms 32, 33, 51 and 46: persistent-variable notifications, plug-in sync (re-armed
    // every 1,800 s), the second plug-in sync (re-armed daily) and the alerts.
    void FetchPersistantVariablesNotifications();
    void SyncPlugins();
    void SyncPluginsROZ(bool bForce);
    void ReadAlerts();

    // Adds the array "alerts" of the alerts changed after data version iSince to pAnswer (under
    // "Variable"); nothing when there are none.
    void AddAlertsToStatus(json_object* pAnswer, int iSince);

    // The requests "add_alert" and "del_alert" (the engine's request-handler form; see
    // HX::JobHandler_Hubrix).
    int AddAlert(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                 int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                 const mg_request_info* pRequest);
    int DelAlert(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                 int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                 const mg_request_info* pRequest);

    JobHandler_Hubrix* m_pJobHandler;   // the engine; not owned
    std::string m_sAltEventServer;      // the alternative event server; empty until SetAltEventServer
};
}  // namespace HX

#endif

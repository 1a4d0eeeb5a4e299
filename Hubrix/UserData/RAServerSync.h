// HX::RAServerSync: the engine's one client of the maker's event, device and storage servers.
//
// Alerts: every alert raised anywhere arrives here (user-data alarm 155), is put into the list of
// the last 10 alerts (kept in "/etc/vesk/alerts.json" and shown in the status answer) and is
// uploaded as an event. A failed upload is retried with growing delays for up to seven days; a
// pending file in "/etc/vesk/persist/" keeps it across restarts. Finished jobs that carry a
// notification number are reported the same way (alarm 159). The inventory of devices and scenes
// and the list of installed plug-ins are uploaded too, and an alternative event server may receive
// a copy of every alert and of the inventory.
//
// Freeing rule of the list: it frees an alert only once it was sent; an alert that leaves the list
// unsent gets the dropped flag, and its sender frees it when sending ends.
//
// Locking: the list, the data versions and the freeing of dropped alerts are changed only under
// the engine's "Variable" mutex; network requests are made without it. Sending and the uploads run
// on the central alarm thread, the requests on web-server workers.
#ifndef HUBRIX_USERDATA_RASERVERSYNC_H
#define HUBRIX_USERDATA_RASERVERSYNC_H

#include <stdint.h>

#include <mutex>
#include <string>

#include "hxc.h"

struct json_object;
struct mg_connection;
struct mg_request_info;
struct KolderDataBlock;

namespace HX
{
class Alert;
class Device_Basic;
class JobHandler_Hubrix;
struct JobNotificationData;

class RAServerSync
{
public:
    // The most alerts the list keeps.
    static const int kMaxAlerts = 10;
    // Failed uploads are retried until the alert or job is this old (seconds).
    static const int kMaxAge = 604800;

    // The server sync of the engine pJobHandler (not owned); reads the servers configuration.
    explicit RAServerSync(JobHandler_Hubrix* pJobHandler);
    // Frees the alerts of the list and the alerts and job notifications still waiting in the
    // engine's (stopped) alarm manager.
    virtual ~RAServerSync();

    RAServerSync(const RAServerSync&) = delete;
    RAServerSync& operator=(const RAServerSync&) = delete;

    // ---- The alert list ----

    // Puts an alert into the list (the oldest goes when 10 are there); saves the list.
    void AddAlert(Alert* pAlert);
    // Adds the array "alerts" of the alerts changed after data version iSince to pAnswer (under
    // "Variable"); nothing when there are none.
    void AddAlertsToStatus(json_object* pAnswer, int iSince);
    // Writes "/etc/vesk/alerts.json", or removes it when the list is empty. The caller does not
    // hold "Variable".
    void SaveAlerts();
    // Loads "/etc/vesk/alerts.json" (engine alarm 46); alerts never sent are queued again.
    void ReadAlerts();

    // The requests "add_alert" and "del_alert" (the engine's request-handler form; see
    // HX::JobHandler_Hubrix). Both return 1.
    int AddAlert(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                 int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                 const mg_request_info* pRequest);
    int DelAlert(const char* sParameters, hxc* pParameters, const char* sInputFormat, char*& pAnswer,
                 int& iAnswerLength, std::string& sAnswerType, mg_connection* pConnection,
                 const mg_request_info* pRequest);

    // ---- Sending ----

    // One send attempt (user-data alarms 155 and 160); takes the alert over.
    void SendAlert(Alert* pAlert);
    // Writes the alert's pending file and remembers its path.
    void PersistAlert(Alert* pAlert);
    // One attempt (user-data alarm 159); takes the record over.
    void SendJobNotification(JobNotificationData* pData);
    // Writes the record's pending file and remembers its path.
    void PersistNotification(JobNotificationData* pData);
    // Reads the pending files back and queues them (engine alarm 32).
    void FetchPersistantVariablesNotifications();

    // ---- Stored files ----

    // The file extension and storage type of a format code (1 jpg, 2 mjpg, 3 mp4, 4 tgz); both are
    // left as they are for any other code.
    static void GetExtensionAndStorageType(std::string& sExtension, int& iStorageType, int iFormat);
    // Stores a block with the account's storage service; returns its PK_Store (0 on failure) and
    // fills the server, the key and the storage method.
    uint64_t StoreFile(KolderDataBlock* pBlock, Device_Basic* pDevice, std::string sExtension, int iStorageType,
                       std::string& sServer, std::string& sKey, int& iStorageMethod, bool bFlag1, bool bFlag2);
    // How long the account's cached storage settings are used before they are fetched again.
    static constexpr unsigned long kStorageSettingsSeconds = 600;
    // Fetches the account's storage settings from sServer into the process-wide timed store
    // ("PK_StorageMethod", "AccessToken", "RefreshToken", "FolderId") and iStorageMethod; true on
    // success. An account without outside storage (404, or any other failure but authentication)
    // caches method 2 and gives false; two authentication failures give false and change nothing.
    static bool getACMData(int& iStorageMethod, const std::string& sServer, JobHandler_Hubrix* pJobHandler);
    // The account's storage method: the cached one while it is younger than 600 s, else fetched
    // from the storage server, then the second one; iStorageMethod is kept when both fail.
    static void StorageMethod_get(int& iStorageMethod, JobHandler_Hubrix* pJobHandler, const char* sWho);

    // ---- Inventory and plug-ins ----

    // Chooses the alternative event server at start-up.
    void SetAltEventServer();
    // The inventory upload (bAlternative: to the alternative event server).
    void SyncDevice(bool bAlternative);
    // The plug-in document upload (engine alarm 51, re-armed daily on failure).
    void SyncPluginsBrulo(bool bAlternative);
    // The plug-in number upload (engine alarm 33, re-armed every 1,800 s on failure).
    void SyncPlugins();

    JobHandler_Hubrix* m_pJobHandler;     // the engine; not owned
    std::string m_sEventServer;           // "Server_Event"
    std::string m_sEventServer2;          // "Server_Event_Alt"
    std::string m_sAltEventServer;        // the alternative event server; empty until SetAltEventServer
    std::string m_sStorageServer;         // "Server_Storage"
    std::string m_sStorageServer2;        // "Server_Storage_Alt"
    std::string m_sDeviceServer;          // "Server_Device"
    std::string m_sDeviceServer2;         // "Server_Device_Alt"
    hxc m_hxc_Alert{nullptr, false, kMaxAlerts};  // Alert*, oldest first, at most 10; under "Variable"
    int m_iDataVersion_Alerts = 0;        // data version of the last change to the list

private:
    // Held from building the alert file's text to writing it, so that two savers cannot write an
    // older list over a newer one. Taken before "Variable".
    std::mutex m_mutexSaveAlerts;
    // Takes slot iSlot's alert out of the list, moving the later alerts down; null for a slot
    // outside the list. The caller holds "Variable".
    Alert* TakeAlert(int iSlot);
    // A new variables data version for sReason, which becomes the list's. The caller holds "Variable".
    int NewAlertDataVersion(const char* sReason);
    // The inventory or plug-in upload of sBody to "/device/device/device/<serial>" + sPath, with
    // the primary and backup device servers or the alternative event server; returns the status.
    int UploadToDeviceServer(const char* sWhat, bool bAlternative, const std::string& sBody, const char* sPath);
};
}  // namespace HX

#endif

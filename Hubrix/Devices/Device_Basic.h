// HX::Device_Basic: one device of the engine's model: a switch, a sensor, a camera, a protocol
// network, a plug-in device or one of their children.
//
// It holds the device's identity and attributes, its place in the device tree, its services with
// their variables, its jobs and status messages, and links to the objects that give it behaviour.
// Its attributes live in its node of the user data's "devices" array: a setter called with
// persist writes the attribute there through UserData::SetDeviceAttributeInDB.
//
// Locking: the device model is guarded by the engine's recursive "Variable". Setters and lookups
// take no lock; SetDeviceAttributeInDB, SetVariable's change path and Delete take what they need.
// The lists lock "Variable" when a slot is assigned.
#ifndef HUBRIX_DEVICES_DEVICE_BASIC_H
#define HUBRIX_DEVICES_DEVICE_BASIC_H

#include <time.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "hxc.h"

struct json_object;

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Device_Hubrix;
class Device_Service;
class Device_Variable;
class ForeignQueloSlaveDevice;
class JobHandler_Hubrix;
class System_Message;
class UPnPDevice;
class UserData;

class Device_Basic
{
public:
    // Configuration state, mirrored into HaDevice1 "Configured".
    enum enumConfigured
    {
        CONFIGURED_FAILED = -3,
        CONFIGURING_WAKEUP = -2,
        CONFIGURED_WAITING_WAKEUP = -1,
        CONFIGURED_NO = 0,
        CONFIGURED_YES = 1,
        CONFIGURING = 2
    };

    // A device with number iDevice_Num and its node pJson in the user data; the handler (may be
    // null in tests) and the node are not owned. Numbers 0 except subcategory and comm-failure
    // alarm (-1), texts empty, flags false.
    Device_Basic(JobHandler_Hubrix* pJobHandler_Hubrix, int iDevice_Num, json_object* pJson);

    // Points pSlot (one of the m_pJson_ members) at pValue, taking a reference on pValue and
    // giving back the one held on the previous value. pValue may be null.
    static void HoldJson(json_object*& pSlot, json_object* pValue);

    // The engine of pDevice; null for a null device or one without engine (tests).
    static JobHandler_Hubrix* EngineOf(Device_Basic* pDevice)
    {
        return pDevice ? pDevice->m_pJobHandler_Hubrix : nullptr;
    }

    // Writes a held-back trip value into "Tripped" silently, then destroys the services. Children and
    // jobs are not deleted; the messages are.
    virtual ~Device_Basic();

    Device_Basic(const Device_Basic&) = delete;
    Device_Basic& operator=(const Device_Basic&) = delete;

    // ---- Attribute setters: a value equal to the current one changes nothing; otherwise the field
    // takes it and, with bPersist, the attribute is written into the user data (numbers in decimal).
    void m_iCategory_Num_set(int iValue, bool bPersist);
    void m_iSubCategory_Num_set(int iValue, bool bPersist);
    // With bPersist also the short-data entry's "room" (an integer).
    void m_iRoom_Num_set(int iValue, bool bPersist);
    void m_iPlugin_Num_set(int iValue, bool bPersist);
    void m_iPnpID_set(int iValue, bool bPersist);
    void m_sDeviceType_set(const std::string& sValue, bool bPersist);
    // Made unique among the devices' names ("Lamp" taken: "Lamp 1", or the next after the highest
    // "Lamp n"); with bPersist also the short-data entry's "name".
    void m_sDescription_set(const std::string& sValue, bool bPersist);
    void m_sID_set(const std::string& sValue, bool bPersist);
    void m_sManufacturer_set(const std::string& sValue, bool bPersist);
    void m_sModel_set(const std::string& sValue, bool bPersist);
    // Drops the IP request of a non-empty old address first.
    void m_sIP_set(const std::string& sValue, bool bPersist);
    // Stored upper case; drops the IP request of a non-empty old MAC first. The equality test
    // compares the text as given, so a lower-case form of the stored MAC is a change.
    void m_sMacAddress_set(const std::string& sValue, bool bPersist);
    void m_sUsername_set(const std::string& sValue, bool bPersist);
    void m_sPassword_set(const std::string& sValue, bool bPersist);
    void m_sUpnpDevFilename_set(const std::string& sValue, bool bPersist);
    // An empty text is ignored.
    void m_sDevJsonFilename_set(const std::string& sValue, bool bPersist);
    void m_sUpnpImplFilename_set(const std::string& sValue, bool bPersist);

    // ---- Lookups (no lock; callers hold "Variable" where the tree may change) ----

    // The device's IP; when empty and bInherit, the nearest ancestor's. May be empty.
    std::string m_sIP_get(bool bInherit);
    // The last ancestor, or the device itself.
    Device_Basic* m_pDevice_Basic_TopMost();
    // The first child not deleted whose altid equals sID exactly; null when none.
    Device_Basic* m_hxc_Device_Basic_children_ByID(const std::string& sID);
    // The UDN of the device's Device_Hubrix, else of its UPnP device, else null.
    const char* m_szUDN_get();
    // The service sServiceId; with bCreate a missing one is appended. Null otherwise.
    Device_Service* GetDevice_Service(const char* sServiceId, bool bCreate);
    // The variable through its service (bCreate creates both). A null service id finds the first
    // variable of that name in any service and never creates.
    Device_Variable* GetDevice_Variable(const char* sServiceId, const char* sVariable, bool bCreate);
    // The value text; a missing variable or value gives "" with bEmpty, else null. Never creates.
    const char* GetVariable(const char* sServiceId, const char* sVariable, bool bEmpty);
    // The leading number of the value; iDefault when the variable or its value is missing or empty.
    int GetVariable_int(const char* sServiceId, const char* sVariable, int iDefault);
    double GetVariable_double(const char* sServiceId, const char* sVariable, double fDefault);
    // True when this device's name sorts after pOther's, case-insensitively, each without one
    // leading underscore.
    bool GreaterThan(Device_Basic* pOther);
    // True when a service holds a restore point.
    bool HasTemporarySetting();
    // Matches every service to its description.
    void MatchupUpnpServices();
    // Appends (service id, variable, value) for every variable with a value, in list order.
    void GetStates(std::vector<std::array<std::string, 3>>& vectStates);

    // ---- Variables ----

    // Sets a variable through the change path (created unless sValue is null).
    void SetVariable(const char* sServiceID, const char* sVariable, const char* sValue);
    // Applies a variables string: lines split at newline or tab, "service,name=value"; a line with
    // an empty service id writes the device attribute "name". Existing values are replaced only
    // with bReplace; bPnp marks the states as set by a plug-and-play definition.
    void SetVariables(const char* sVariables, bool bReplace, bool bPnp);
    // Returns every service holding a restore point to it, in list order.
    void GotoRestorePoint();

    // ---- Kits ----

    // True when the device, not yet assigned to a kit slot, fits the slot's template (a MAC list,
    // or type, category, subcategory, kit-device type, network and Z-Wave product); the match is
    // recorded as the attribute "PK_KitDevice". The caller holds "Variable".
    bool MatchKit(json_object* pTemplate);

    // ---- Data versions ----
    void m_iDataVersion_Variables_set(int iVersion);
    // Takes the user data's current variables version and stores it as the short-data version.
    void m_iDataVersion_Variables_sync(const char* sReason);
    // Takes the current variables version as the version at which the jobs were listed.
    void m_iDataVersion_WithJobs_sync();

    // ---- Deletion ----

    // Marks the device (and its subtree) deleted and takes its nodes out of the user data and the
    // short data; with bPurge a device network may take over the removal (its result is returned).
    // The object stays in memory. True when deleted or handed over.
    bool Delete(bool bPurge);
    // Delete(false) for every child, in list order.
    void PurgeChildDevices();

    // ---- Sensor trips and house-mode settings of the device ----

    // Trip filter for a new value of SecuritySensor1 "Tripped" (bTripped: the value is "1"), called
    // by the change path before it stores the value; false drops the change (a duplicate, or a
    // change held back while a filter time runs). Keeps ArmedTripped, LastTrip, the automatic
    // untrip (engine alarm 49) and the filter time (engine alarm 200). bSilent sets the variables
    // without the change path and always answers false.
    bool ProcessTripAlarm(bool bTripped, bool bSilent);
    // The breach decision for an armed trip of pVariable (Tripped or ArmedTripped): alerts to the
    // monitoring service and the users of the current house mode's global part, then the breach
    // pass; or, for an intrusion sensor with a "breach_delay", engine alarm 48, which calls it
    // again with bFromDelay. True when an alert was queued or the delay started.
    bool ProcessSensorTrip(Device_Variable* pVariable, bool bFromDelay);
    // Applies sSetting, the device's part of house mode cMode (null: none), through its custom mode
    // configuration or its category's rules; every action goes through the action router. True
    // only for a sensor that this call armed while it was tripped. bDefault is only logged.
    bool SetHouseMode(uint8_t cMode, const char* sSetting, bool bDefault);
    // The device's part in a breach pass: an armed camera records, an armed siren sounds.
    // iBreachKind, sSetting and bDefault are only logged.
    void Breach(int iBreachKind, const char* sSetting, bool bDefault);

    // ---- Jobs, messages and communication state ----
    // Views of hidden or invisible devices are not refreshed by the job calls.

    // Called by the job's constructor: the job goes into m_hxc_Job under its id; then the short
    // data and the data version follow. Takes "Variable".
    void AddJob(nsJobHandler::Job* pJob);
    // Called by the job's destructor: the job's slot is cleared; views as AddJob. Takes "Variable".
    void RemoveJob(nsJobHandler::Job* pJob);
    // Called when a job's status or notes change: refreshes the short data and the data version.
    void JobChanged(nsJobHandler::Job* pJob);
    // Stores the count of commands waiting for a wake-up and raises the variables data version.
    void m_iPendingJobs_set(int iCount);
    // Puts pMessage into the device's messages (the device owns it from here on), replacing the
    // messages of the same tag pointer when sTag is given; arms user-data alarm 157 for its expiry
    // and refreshes the short data. Takes "Variable".
    void AddMessage(System_Message* pMessage, const char* sTag);
    // Merges the messages into a view: frees expired ones, merges their status into iStatus (1
    // busy, 2 error, 4 success, -1 nothing), puts their texts in front of sComment (the last
    // message first) and sets bDisplay for every remaining one. The caller holds "Variable".
    void CheckForSystemMessages(int& iStatus, std::string& sComment, bool& bDisplay);
    // Counts the listable jobs (not superseded, not done longer than their listing time, type
    // neither "POLL" nor empty). Those changed after iDataVersion (all for 0) set bChanged and,
    // when pJson is given, are added to it (appended to an array, else as "Job_<id>"). pJob gets
    // the device's main job, if any (else it is left as it was). Takes "Variable".
    int ListJobs(json_object* pJson, int iDataVersion, nsJobHandler::Job*& pJob, bool& bChanged);
    // Adds the device's part of a status answer to pJson for a client that last saw iDataVersion
    // (0: everything): "states", and with bWithJobs "Jobs", "PendingJobs", "tooltip", "status".
    // Returns the count of what it added, 0 when nothing changed. Takes "Variable".
    int AddState(json_object* pJson, int iDataVersion, bool bWithJobs);
    // Fills the short-data entry (made when the device has none) with the device's identity;
    // nothing for hidden or invisible devices. The device holds its reference to the entry.
    void CreateShortData();
    // Writes "state" and "comment" of the short-data entry from the main job and the messages;
    // nothing for a device without entry. Takes "Variable".
    void UpdateShortData();

    // ---- Reachability and configuration (Device_Basic_Health.cpp) ----

    // Appends a wake-up time to the node's "wakeup" list (50 at most; the oldest dropped becomes
    // "lastKnown"). Takes "Variable".
    void AddWakeup(time_t tWhen);
    // Rates the wake-ups since "lastKnown" against the interval (seconds) with the tolerance (a
    // fraction), counting only the time the engine ran: HaDevice1 "WakeupRatings" 0.00-5.00, and
    // no wake-up at all makes the device not responding. An interval that is not positive rates
    // nothing. Takes "Variable" and releases it before writing.
    void RateWakeups(int iInterval, float fTolerance);
    // Appends a poll result to the node's "poll" list (50 at most), marks an answered device as
    // responding, and rates the polls.
    void AddPoll(time_t tWhen, bool bAnswered);
    // HaDevice1 "PollRatings" 0.00-5.00; 25 or more polls none of which was answered make the
    // device not responding, unless its Z-Wave node ignores missed polls.
    void RatePoll();
    // True when the device's Z-Wave node says missed polls do not count; false without a node.
    bool IgnorePollFailures();
    // Sets the comm-failure state (0 responding, 1 not responding, 2 user name or password not
    // set; -1 not responding, but never over a failure). Unless bQuiet, writes HaDevice1
    // "CommFailure" and "CommFailureTime", sends or cancels the "offline" alert (a failure waits
    // an hour for a recovery) and resynchronises the devices.
    void m_iLastContactFailed_set(int iState, const char* sReason, bool bQuiet);
    // Sets the configuration state (mirrored into HaDevice1 "Configured"); unless bSilent, a change
    // resynchronises the devices, and a device that becomes configured takes the house mode.
    void m_eConfigured_set(enumConfigured eState, const char* sReason, bool bSilent);
    // Rewrites TemperatureSetpoint1 "AllSetpoints" as heat, cool and their middle (two decimals
    // each); in "AutoChangeOver" mode the middle is also the current set point.
    void FixAutoSetPoint();

    // Identity and tree.
    int m_iDevice_Num;                               // unique device number, set at construction
    int m_iDevice_Num_Parent = 0;                    // 0 for a top-level device
    Device_Basic* m_pDevice_Basic_Parent = nullptr;  // null for a top-level device
    hxc m_hxc_Device_Basic_children;                 // by device number; not owned
    JobHandler_Hubrix* m_pJobHandler_Hubrix;         // the engine; not owned
    Device_Hubrix* m_pDevice_Hubrix = nullptr;       // set by the Device_Hubrix
    Device_Basic* m_pIODevice = nullptr;             // the device its HaDevice1 "IODevice" names; set at start-up

    // Classification and texts (empty, never null, when unset).
    int m_iCategory_Num = 0;
    int m_iSubCategory_Num = -1;
    int m_iRoom_Num = 0;
    int m_iPlugin_Num = 0;
    int m_iPnpID = 0;
    std::string m_sDeviceType;               // UPnP device type
    std::string m_sDescription;              // the device's name as users see it
    std::string m_sID;                       // altid
    std::string m_sManufacturer;
    std::string m_sModel;
    std::string m_sIP;
    std::string m_sMacAddress;               // upper case
    std::string m_sUsername;
    std::string m_sPassword;
    std::string m_sUpnpDevFilename;
    std::string m_sDevJsonFilename;
    std::string m_sUpnpImplFilename;

    // Flags.
    bool m_bEmbedded = false;
    bool m_bRestricted = false;
    bool m_bInvisible = false;
    bool m_bHidden = false;
    bool m_bDisabled = false;
    bool m_bNoChildSync = false;
    bool m_bNoBulk = false;
    bool m_bDeleted = false;                 // deleted by Delete; the object stays in memory
    bool m_bSyncMark = false;
    bool m_bHasTemporarySetting = false;     // a service holds a restore point
    // Trip filter and breach state of a security sensor: set by the threads that set variables
    // and by the alarm thread, hence atomic.
    std::atomic<bool> m_bTripFiltering{false};      // a filter time runs (engine alarm 200 pending)
    std::atomic<bool> m_bTripFilterExpired{false};  // the held value was just published by alarm 200
    std::atomic<bool> m_cHiddenTrip{false};         // last trip value reported, held while filtering
    std::atomic<bool> m_bHiddenTripValid{false};
    // 0 none, 1 breach delay running (engine alarm 48), 2 untripped during the delay, 3 the
    // delay ran out without the breach conditions
    std::atomic<uint8_t> m_cBreachState{0};

    // State.
    int m_iLastContactFailed = 0;            // 0 responding, 1 not responding, 2 no credentials
    int m_iCommFailureAlarm = -1;            // pending comm-failure alert alarm, -1 for none
    int m_iListingRefreshAlarm = -1;         // last refresh posted for a finished job's listing, -1 for none
    int m_iPendingJobs = 0;
    enumConfigured m_eConfigured = CONFIGURED_NO;
    time_t m_tCreated = 0;
    unsigned m_iDataVersion_WithJobs = 0;
    unsigned m_iDataVersion_Messages = 0;    // variables data version of the last added message
    unsigned m_iDataVersion_Variables = 0;   // variables data version of the last short-data change
    int m_iStateId_Last = 0;                 // highest id of a "states" entry; a new one takes the next

    // Owned lists and links.
    hxc m_hxc_Device_Service;                // Device_Service by service id; owned
    hxc m_hxc_Job;                           // jobs by id, empty slots reused; not owned
    hxc m_hxc_System_Message;                // System_Message, empty slots reused; owned
    // Pointers into the user data and the short data. Each holds its own json-c reference
    // (HoldJson), so that no later change of the document can leave one pointing at freed
    // memory; the destructor gives them back.
    json_object* m_pJson_UserData;           // the device's node in the user data; null after Delete
    json_object* m_pJson_States = nullptr;   // its "states" array
    json_object* m_pJson_SceneList = nullptr;
    json_object* m_pJson_EventList = nullptr;
    json_object* m_pJson_ControlURLs = nullptr;
    json_object* m_pJson_ShortData = nullptr;  // its short-data entry, null when it has none
    Device_Basic* m_pDevice_Basic_IrTransmitter = nullptr;
    UPnPDevice* m_pUPnPDevice = nullptr;       // the UPnP device it stands for, or null
    ForeignQueloSlaveDevice* m_pForeignQueloSlaveDevice = nullptr;

private:
    // Writes the attribute sKey into the user data when the device has an engine with user data.
    void PersistAttribute(const char* sKey, const std::string& sValue);
    // False when the user data's rules refuse sValue as the attribute sKey
    // (UserData::AdmitDeviceAttribute): a persisting setter then changes nothing at all.
    bool AdmitsAttribute(const char* sKey, const std::string& sValue);
    void PersistAttribute(const char* sKey, int iValue);
    // Sets a key of the short-data entry, when there is one, under "Variable".
    void SetShortData(const char* sKey, json_object* pValue);
    // The step of Delete that hands a purge to the network whose node the device has, under that
    // network's own device; true when the network took the removal over, with its answer in
    // bResult. An Insteon node is only asked to drop its link: false, the deletion goes on.
    bool RemoveThroughNetwork(bool& bResult);
    // Posts the view's refresh at tWhen for a finished job leaving the listing, unless the last
    // one posted is still pending for that moment. Under "Variable".
    void PostListingRefresh(UserData* pUserData, long tWhen);
};
}  // namespace HX

#endif

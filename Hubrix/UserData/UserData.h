// HX::UserData: the installation's user data.
//
// One JSON document ("/etc/vesk/user_data.json.lzo", LZO container around the JSON text) holds the
// whole configuration; this object keeps it in memory for the life of the process together with
// the lists built from it (devices, scenes, triggers, rooms, sections, remotes, peer controllers),
// writes it back through a fresh copy and five rotated backups, keeps the tags and data versions
// that clients poll, and builds the exports for clients.
//
// Locking: everything that touches the document or the lists holds the engine's recursive mutex
// "Variable" (json-c is not thread-safe). List lookups take no lock; their callers hold it.
// Operations that change the document take it themselves.
//
// Crash safety of the file, the invariant the writer keeps (see UserData_Write.cpp): at every
// moment "/etc/vesk/user_data.json.lzo" is a whole document, the new one or the previous one. The
// fresh copy is written and flushed under ".new" and renamed over the file; the file it replaces
// is kept as ".tmp" (a second link) and then rotated into ".1", the older backups moving up to ".5".
#ifndef HUBRIX_USERDATA_USERDATA_H
#define HUBRIX_USERDATA_USERDATA_H

#include <time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "AlarmEvent.h"
#include "AlarmManager.h"
#include "hxc.h"
#include "kolder_pthread_mutex_t.h"

struct json_object;

namespace HX
{
class JobHandler_Hubrix;
class Device_Basic;
class Alert;

// Data of user-data alarm 152: one compressed document waiting to be written. Owned by whoever
// holds it; WriteUserData releases it.
struct UserDataWriteRecord
{
    char* m_pData = nullptr;   // malloc'd LZO container
    int m_iSize = 0;           // bytes of m_pData, including the 4-byte length prefix
};

// Data of user-data alarm 156: one UPnP event to send.
struct VariableNotifyRequest
{
    JobHandler_Hubrix* m_pJobHandler_Hubrix = nullptr;
    std::string m_sUDN;
    std::string m_sServiceID;
    std::string m_sVariable;
    char* m_pValue = nullptr;  // owned (malloc'd) copy
};

// Data of user-data alarm 160: a device's lasting communication failure.
struct CommFailureRecord
{
    Alert* m_pAlert = nullptr;  // the alert to send; its device is the failing device
    int m_iValue = 0;           // the failure value given to the device's comm-failure state
};

class UserData : public AlarmEvent
{
public:
    // User-data alarm types.
    enum
    {
        ALARM_COMMIT = 151,
        ALARM_WRITE = 152,
        ALARM_SEND_ALERT = 155,
        ALARM_UPNP_NOTIFY = 156,
        ALARM_MESSAGE_EXPIRED = 157,
        ALARM_RESYNC_DEVICES = 158,
        ALARM_JOB_NOTIFICATION = 159,
        ALARM_COMM_FAILURE = 160
    };

    // Empty lists and JSON objects, versions seeded from the clock, the MAC of "eth0" read. The
    // engine (not null) is not owned; its "Variable" mutex guards every list and its main alarm
    // manager runs the user-data alarms.
    explicit UserData(JobHandler_Hubrix* pJobHandler_Hubrix);

    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    // --- Alarms (UserData_Alarms.cpp) ---

    // Runs user-data alarms 151-160 on the alarm thread; the callback owns pData and releases it
    // or hands it on. Other types are ignored.
    void AlarmCallback(int iType, void* pData) override;

    // Writes a dirty document (at once when the engine quits), then releases every object.
    ~UserData() override;

    // --- Loading (UserData_Load.cpp) ---

    // Loads the file or, failing that, the newest backup that loads. False: the engine must not
    // start. Runs on the main thread before any other thread uses the object.
    virtual bool Load();

    // Writes a dirty document (or any, without bOnlyIfDirty) as a compressed copy: at once when
    // bWriteNow or the engine quits, else as alarm 152 on the alarm thread. False when there is no
    // document, nothing to write, or the write at once failed (the document then stays dirty).
    virtual bool CommitToDatabase(bool bOnlyIfDirty, bool bWriteNow);

    // Called by Load under "Variable"; does nothing.
    virtual void AfterLoad() {}

    // Replaces the file with the record's bytes and rotates the backups; releases the record. A
    // failed write leaves the file as it was, marks the document dirty again and returns false.
    virtual bool WriteUserData(UserDataWriteRecord* pRecord);

    // The full export (document, plus the static text when bWithStatic) as a malloc'd text the
    // caller frees. False with "NO_CHANGES" when iClientVersion is not 0 and equals the user-data
    // version.
    virtual bool ExportData(char** ppText, int* piLength, int iClientVersion, bool bWithStatic);

    // Reads the file of that depth (0 the file, n the backup ".n") and builds the objects; on
    // failure the next depth, up to 5.
    bool LoadUserData(int iDepth);

    // The decompressed text of the file (malloc'd, the caller frees it) or null. Guarded by the
    // "/tmp/loading" marker: a file that crashed the last decompression is skipped.
    char* GetUncompressedDataFromFile(const std::string& sPath);

    // Reads the top-level keys of pRoot and writes the load-time tags. bReload is set when the
    // document must be written and the engine restarted. True when the document holds "scenes",
    // "rooms" or "sections".
    bool LoadUserData(json_object* pRoot, bool& bReload, const std::string& sModel);

    // --- Writing (UserData_Write.cpp) ---

    // Logs the listing of "/etc/vesk/" and, with bFull, disk usage and the tails of the system and
    // kernel logs (those programs are run when present).
    void TempLogFileSystemFailure(bool bFull);

    // Cleans the "downtime" list and appends this start's entry; called once before the job loop.
    void AddDownTime();

    // --- Tags and data versions (UserData_Tags.cpp) ---

    // The member's text when it is a string or an integer, else null. Valid until the member
    // changes; the caller holds "Variable".
    const char* GetTag(const char* sName);

    // Replaces the member by the string sValue; null only deletes it. With bMarkDirty the
    // document is marked dirty with raised versions. Takes "Variable".
    void SetTag(const char* sName, const char* sValue, bool bMarkDirty);

    // Marks the document for the next write; with bIncrement raises the user-data and variables
    // versions once the engine's user data is ready.
    void DataIsDirty(const char* sReason, bool bIncrement);

    // Raises the variables version by one, wakes the clients waiting on "Variable", and returns it.
    int m_iDataVersion_Variables_incr(const char* sReason);

    // Stores the short-data version (always a current variables version).
    void m_iDataVersion_Variables_Short_set(int iVersion, const char* sReason);

    // Raises the static version, stores it as tag "DataVersion_Static", returns it.
    int m_iDataVersion_Static_incr();

    // Records that static data changed; the next CreateStaticData raises the static version.
    void DataVersion_Static_Changed();

    // True while "/tmp/.using_3g" exists.
    bool m_bUsing_2G_get();

    // 1 to 4 from the model code.
    int GetBuildType();

    // --- Exports (UserData_Export.cpp) ---

    // Builds the static text spliced into exports ("," + the static object's members + the extra
    // static data file). Raises the user-data and variables versions.
    void CreateStaticData();

    // Fills the short data (mode, sections, rooms, visible scenes, devices, used categories).
    void BuildShortData();

    // The device's object in its stored form (a new JSON object the caller owns), or null for a
    // device that is being deleted. With bWithPnp each state carries "pnp".
    json_object* OutputJSON_Device(Device_Basic* pDevice, bool bWithPnp);

    // --- Start-up steps the engine calls after it built its devices (their own components):
    // ParseScenes2, BuildShortData, CleanupDevices, CheckDeviceSync, CreateStaticData ---
    void ParseScenes2();
    void CleanupDevices();
    void CheckDeviceSync();

    // --- Device attributes and states (UserData_DeviceAttributes.cpp) ---

    // Stores the text attribute sKey of the device's node (null sValue only removes it); "mac",
    // "ip", "username" and "password" also set the device's field. Nothing for a device without a
    // node. Once the engine is ready the document is marked dirty with raised versions. Takes
    // "Variable". Values of secret keys are logged as "***".
    void SetDeviceAttributeInDB(Device_Basic* pDevice, const char* sKey, const char* sValue);

    // The text of the attribute sKey (numbers as text), "" when the device has no node or the key
    // is missing. Valid while the key is not replaced. Takes "Variable".
    const char* GetDeviceAttributeInDB(Device_Basic* pDevice, const char* sKey);

    // Adds or replaces the device's "states" entry of the variable (null sValue removes it); with
    // bPnp the entry is marked as set by a plug-and-play definition; with bOnlyIfPnp an entry
    // without that mark is left alone.
    void UpdateStateList(int iDevice_Num, const char* sServiceId, const char* sVariable, const char* sValue, bool bPnp,
                         bool bOnlyIfPnp);

    // Removes the first "ip_requests" entry with that MAC or that IP (either may be null); true
    // when one was removed.
    bool DeleteIpRequest(const char* sIp, const char* sMac);

    // True for names that speak of secrets (passwords, PINs, keys, tokens): their values are
    // logged as "***".
    static bool IsSecretName(const char* sName);

    // --- Lookups (the caller holds "Variable") ---

    // The device with that number, or null.
    Device_Basic* m_hxc_Device_Basic_Find(int iDevice_Num);

    // --- Parse steps of the document's entries (their own components) ---
    bool ParseDevices(json_object* pArray, bool& bChanged);
    void ParseStateList(Device_Basic* pDevice, json_object* pStates);
    void ParseSections(json_object* pArray);
    void ParseRooms(json_object* pArray);
    void ParseUsers(json_object* pRoot);
    void ParseScenes(json_object* pArray);
    bool ParseUpnpDevices(json_object* pArray);
    void SortSectionsRoomsDevices();
    // Binds a child device to a UPnP device of the engine (UDN = its altid) when its topmost
    // ancestor has one.
    void BindChildUPnPDevice(Device_Basic* pChild, Device_Basic* pTopmost);

    // The engine's "Variable" mutex, its main alarm manager, quit and ready flags.
    kolder_pthread_mutex_t* MutexVariable();
    AlarmManager* GetAlarmManager();
    bool EngineQuit();
    bool EngineReady();

    int32_t m_iPK_AccessPoint;
    int32_t m_iPK_Section_Next;
    int32_t m_iPK_Room_Next;
    int32_t m_iDevice_Num_Next;
    int32_t m_iDevice_Num_Max;
    int32_t m_iScene_Num_Next;
    int32_t m_iDataVersion_UserData;
    int32_t m_iDataVersion_Variables;
    int32_t m_iDataVersion_Variables_Short;
    int32_t m_iDataVersion_Static;
    int32_t m_iModel;
    int32_t m_tLoadTime;
    bool m_bZWave_Heal;
    bool m_bSecureUnit;
    uint8_t m_cHouseMode;
    hxc m_hxc_Device_Basic;     // Device_Basic* by device number; owned
    hxc m_hxc_Scene;            // Scene* by scene number; owned
    hxc m_hxc_Event;            // scene triggers
    hxc m_hxc_Room;             // key room number, name, extra the section number
    hxc m_hxc_Section;          // key section number, name
    hxc m_hxc_Remote;           // scenes with a remote page, by remote number
    hxc m_hxc_ForeignQuelo;     // peer controllers
    unsigned char m_acMAC[6];
    std::string m_sSignature_Devices, m_sSignature_Rooms, m_sSignature_Sections, m_sSignature_Scenes;
    std::string m_sUserIds;
    std::string m_sBuildVersion;
    std::string m_sSvnVersion;
    std::string m_sPlatform;
    std::string m_sBuildVersion_Prior;
    std::map<int, int> m_mapRenumber_Devices, m_mapRenumber_Rooms, m_mapRenumber_Sections, m_mapRenumber_Scenes;
    json_object* m_pJson_Root;        // the document; null before load
    json_object* m_pJson_Devices;     // its "devices" array (not owned separately)
    json_object* m_pJson_Scenes;      // its "scenes" array
    json_object* m_pJson_Static;      // {"static_data": []}
    json_object* m_pJson_StaticData;  // its "static_data" array
    json_object* m_pJson_Short;       // the short data
    bool m_bDirty;
    bool m_bFahrenheit;
    bool m_bBuildChanged;
    bool m_bNetPnP;
    bool m_bDeviceNumChanged;
    JobHandler_Hubrix* m_pJobHandler;
    float m_fLongitude, m_fLatitude;
    char* m_pStaticText;              // owned, not terminated
    int32_t m_iStaticTextLen;
    char m_acGeneratedScenes[5000];   // records of scenes to generate after the devices are parsed

private:
    // The process break now, and its distance from the one seen at construction (for log lines).
    void* MemBreak(int& iDiff);

    char* m_pMem_Start;
};
}  // namespace HX

#endif

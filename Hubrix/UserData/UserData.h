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

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AlarmEvent.h"
#include "AlarmManager.h"
#include "UserData/SaveThread.h"
#include "UserData/WriteWatch.h"
#include "hxc.h"
#include "kolder_pthread_mutex_t.h"

struct json_object;
struct lh_entry;

namespace HX
{
class JobHandler_Hubrix;
class Device_Basic;
class Alert;
class ForeignQuelo;
class Scene;
class UPnPDevice;

// Data of user-data alarm 152: one compressed document waiting to be written. Owned by whoever
// holds it; WriteUserData releases it.
struct UserDataWriteRecord
{
    char* m_pData = nullptr;   // malloc'd LZO container
    int m_iSize = 0;           // bytes of m_pData, including the 4-byte length prefix
    int64_t m_iSequence = 0;   // order of the snapshot; 0 for a record made elsewhere
    int m_iLockSeconds = -1;   // how long the write's bookkeeping waits for "Variable" (-1: as any lock)
    // How long the write waits for one under way to end (0: one try). -1: as long as it takes
    // (a write that hangs is told by the user data's write watch, which asks for the restart).
    int m_iWriteWaitMs = -1;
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

// One scene-controller shortcut found in a device's "SceneShortcuts" state.
struct GeneratedSceneRecord
{
    int32_t m_iScene;      // negative for the off event of the button
    int32_t m_iButton;     // never 0 in a record; 0 ends the list
    int32_t m_iDevice_Num;
    int32_t m_iHouseMode;  // 0 for none
};
constexpr int kMaxGeneratedSceneRecords = 5000 / int(sizeof(GeneratedSceneRecord)) - 1;

// The device type of a device created without one, by its device description file.
struct DeviceTypeByFile
{
    const char* m_sDeviceFile;
    const char* m_sDeviceType;
};
extern const DeviceTypeByFile g_DeviceType[26];

// Category and subcategory by device type.
struct DeviceCategoryByType
{
    const char* m_sDeviceType;
    int m_iCategory;
    int m_iSubCategory;
};
extern const DeviceCategoryByType g_DeviceCategories[44];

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
        ALARM_COMM_FAILURE = 160,
        ALARM_COMMIT_RETRY = 161,
        ALARM_COMMIT_SOON = 162,
        ALARM_FREE_RETIRED_SCENES = 170
    };

    // Empty lists and JSON objects, versions seeded from the clock, the MAC of "eth0" read. The
    // engine (not null) is not owned; its "Variable" mutex guards every list and its main alarm
    // manager runs the user-data alarms.
    explicit UserData(JobHandler_Hubrix* pJobHandler_Hubrix);

    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    // --- Alarms (UserData_Alarms.cpp) ---

    // Runs user-data alarms 151-162 on the alarm thread (the saves of 151, 152, 161 and 162 on the
    // save thread, SaveOffAlarmThread); the callback owns pData and releases it or hands it on.
    // Other types are ignored.
    void AlarmCallback(int iType, void* pData) override;

    // Writes a dirty document (at once when the engine quits), then releases every object.
    ~UserData() override;

    // --- Loading (UserData_Load.cpp) ---

    // Loads the file or, failing that, the newest backup that loads. False: the engine must not
    // start. Runs on the main thread before any other thread uses the object.
    virtual bool Load();

    // After a Load that failed: why the file itself (not a backup) was passed over ("missing",
    // "not valid JSON", ...); "" when it was not.
    std::string LoadRefusal() const;

    // Writes a dirty document (or any, without bOnlyIfDirty) as a compressed copy: at once when
    // bWriteNow or the engine quits, else as alarm 152 (written on the save thread). False when there is no
    // document, nothing to write, or the write at once failed (the document then stays dirty).
    virtual bool CommitToDatabase(bool bOnlyIfDirty, bool bWriteNow);

    // Writes the document at once for a request that stores a change. False when it did not reach
    // the flash: sError then says why ("cannot save the user data: No space left on device"). The
    // change stays in memory, the document dirty, and the next save that works writes it. bRetry:
    // a try again of a save that failed already (no second alert).
    bool SaveNow(std::string& sError, bool bRetry = false);

    // Why the last save failed; empty while saves work.
    std::string SaveError();

    // True from a failed save until a save works again.
    bool SaveFailing() const { return m_bSaveFailing; }

    // True while a change is not on flash: the document is dirty, or a snapshot taken for a write
    // has not been written yet (queued, or waiting for a write under way that does not end).
    bool Unsaved() const { return m_bDirty || m_iWrittenSequence < m_iCommitSequence; }

    // The save of an orderly stop: a dirty document is written at once, tried again for a short
    // while when the flash refuses it; what could not be saved is logged at level 1.
    void SaveForStop();

    // The save of a reload: the document written at once, "Variable" waited for at most
    // iLockSeconds (0: taken only when free) and a write under way (a flash that does not answer)
    // for at most iWriteWaitMs, so that neither a stuck lock nor a stuck write can hold the
    // restart. True when it reached the flash; otherwise sBusy names what did not come ("" when
    // the flash refused the save). bRetry as for SaveNow. A thread that the kernel holds in the
    // file steps themselves is not bounded here: the watchdog, started before, ends the process.
    bool SaveForReload(int iLockSeconds, int iWriteWaitMs, bool bRetry, std::string& sBusy);

    // Logs at level 1 the changes that sWho leaves unsaved and why (sBusy: what did not come,
    // else the save's error). Takes no lock a stuck thread could hold.
    void LogUnsaved(const char* sWho, const std::string& sBusy);

    // A write of the user data still under way this long after it began hangs (a flash that
    // stopped answering holds it in the kernel; a sound one takes milliseconds, a busy one a
    // second or two): the write watch logs it, edits are refused with kWriteBusy from then on
    // (EditRefusal) and the engine is restarted (the critical reload kReloadWriteHangs).
    static constexpr int kWriteHangSeconds = 10;
    static constexpr const char* kReloadWriteHangs = "UserData write hangs";
    // How long the alarm thread waits for a save it hands to the save thread: long enough for any
    // sound write, so the save is done when its alarm returns; a write that hangs holds the alarm
    // thread this long once, and every other alarm runs meanwhile.
    static constexpr int kAlarmSaveWaitMs = 1000;
    // How long each save of a stop waits for a write under way: the stop's watchdog runs, and a
    // flash that stopped answering would hold the write for good.
    static constexpr int kStopWriteWaitMs = 1000;
    // What SaveForReload names in sBusy when a write under way does not end in time.
    static constexpr const char* kWriteBusy = "a write under way does not end (the flash does not answer)";

    // Tests: holds the write mutex from now on (a write under way for the write watch), as a write
    // whose flash stopped answering would.
    void HoldWriteForTests();

    // The watchdog's last words before its kill: logs at level 1 the changes that the live user
    // data (the one made last) has not saved, when it can do so without waiting for a lock. For a
    // save stuck in the flash's driver, whose own thread can log nothing any more. Never blocks.
    static void LogUnsavedAtKill();

    // An edit of the house (a scene, room or device changed, a merge) is saved soon and a burst of
    // them in one write: the commit runs a moment later (alarm 162, on the save thread), and the
    // request does not wait for the flash.
    void SaveSoon();

    // Why an edit of the house must be refused before anything changes: the flash is known to
    // refuse the saves ("cannot save the user data: No space left on device"). Empty while saves
    // work; then the edit is applied and saved soon.
    std::string EditRefusal();

    // Called by Load under "Variable"; does nothing.
    virtual void AfterLoad() {}

    // Replaces the file with the record's bytes and rotates the backups; releases the record. A
    // failed write leaves the file as it was, marks the document dirty again and returns false.
    virtual bool WriteUserData(UserDataWriteRecord* pRecord);

    // The full export (document, plus the static text when bWithStatic) as a malloc'd text the
    // caller frees, secrets shown as "***" (SecretSwap): the one export for every client, the
    // request interface and the gateway alike. False with "NO_CHANGES" when iClientVersion is
    // not 0 and equals the user-data version.
    // The export of one state of the document is built once and shared by every export of the
    // same form (with or without the static text) until the document changes (HeldExport).
    virtual bool ExportData(char** ppText, int* piLength, int iClientVersion, bool bWithStatic);

    // The held export of the form itself (ExportData's text, without the copy): shared, never
    // changed, and freed with its last holder, so a caller may send it as it stands for as long as
    // the write takes while changes drop it from the held slot.
    std::shared_ptr<const std::string> SharedExport(bool bWithStatic);

    // The document changed in a way a client sees in the export: the held exports are dropped
    // and never handed out again. Called by every change path (DataIsDirty, SetTag, a raised
    // variables version); safe with or without "Variable".
    void ExportOutdated();

    // Reads the file of that depth (0 the file, n the backup ".n") and builds the objects; on
    // failure the next depth, up to 5.
    bool LoadUserData(int iDepth);

    // Called by Load before the file is read: a whole copy left under F.new by a write that never
    // got to its rename (a flash that stopped answering held the write until the process was
    // killed) is put in place as that write would have, the file it replaces becoming the newest
    // backup. True when it was; a copy that is not whole is left for the next write to replace.
    bool FinishInterruptedWrite();

    // Deletes the devices and scenes, empties the rooms, sections and remotes, resets the
    // numbering, and releases the document. Called with "Variable" held before a file is parsed.
    void DiscardLoadedDocument();

    // The decompressed text of the file (malloc'd, the caller frees it) or null. Guarded by the
    // "/tmp/loading" marker: a file that crashed the last decompression is skipped.
    char* GetUncompressedDataFromFile(const std::string& sPath);

    // Writes a document repaired at load and restarts the engine (true). When the flash does not
    // take it, false: the engine starts on the repaired document, saved when the flash takes it.
    bool SaveRepaired(const char* sReason);

    // The start found the newest files damaged and loaded an older backup: the log names it and
    // why the newer ones were refused, the damaged files are set aside (".damaged") and the good
    // backup becomes the file, so no later save rotates it out; an alert and a system message tell
    // the user.
    void ReportRollback();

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
    // document is marked dirty with raised versions. Takes "Variable". A member that holds an
    // object or an array is not a tag: it is left as it is (logged), and false is returned, as for
    // a text that AdmitText refuses.
    bool SetTag(const char* sName, const char* sValue, bool bMarkDirty);

    // True when pObject has a member sKey whose value is an object or an array: the structures
    // the model is built from, which no text setter may replace or delete.
    static bool HoldsStructure(json_object* pObject, const char* sKey);

    // False (logged at level 1) when setting sKey to sValue could make the document longer than a
    // reader accepts (LZO::kMaxDecodedLength once serialised). A value no longer than the
    // iOldLength bytes it replaces always fits, so that a document over the limit can be brought
    // back under it. Takes "Variable".
    bool RoomForText(const char* sKey, const char* sValue, size_t iOldLength = 0);

    // What a refused change answers its caller (the reason; requests answer it in their error
    // form). A change that would break the document's shape is refused with a text naming the
    // member (UserDataShape), "error: " and, for instance, "rooms must be an array".
    static constexpr const char* kRefusedUtf8 = "error: invalid UTF-8";
    static constexpr const char* kRefusedTooBig = "error: user data too big";
    static constexpr const char* kRefusedNul = "error: a text holds a NUL byte";
    static constexpr const char* kRefusedSurrogate = "error: a text holds a lone surrogate";
    static constexpr const char* kRefusedMalformed = "error: malformed JSON";
    static constexpr const char* kRefusedNotObject = "error: not a JSON object";
    static constexpr const char* kRefusedNotATag = "error: not a tag";
    static constexpr const char* kRefusedHouseMode = "error: Mode must be an integer from 1 to 255";

    // The rules every text written into the document keeps, checked by the setters themselves
    // (SetTag, SetDeviceAttributeInDB, the variables' change path, MergeUpdates) so that no caller
    // can bypass them: valid UTF-8 (one other byte makes the whole document unreadable JSON), then
    // room under the loader's limit (RoomForText). Null when sKey may be set to sValue; else the
    // refusal's text, which is also kept for TakeRefusal. Takes "Variable" for the size.
    const char* AdmitText(const char* sWhere, const char* sKey, const char* sValue, size_t iOldLength);
    // The UTF-8 rule alone, for names that become members (a new variable or service): false when
    // one of the texts (null ones pass) is not UTF-8; the refusal is kept for TakeRefusal.
    static bool AdmitNames(const char* sWhere, const char* sFirst, const char* sSecond);
    // The text of the last refusal of a setter on the calling thread, then forgotten; null for none.
    // Callers clear it before they call a setter that answers nothing, and read it after. The text
    // stays valid until the next call on the same thread.
    static const char* TakeRefusal();
    // Records sRefusal (copied) as the calling thread's last refusal, logs it at level 1 after
    // sWhere, and returns the kept copy.
    static const char* Refuse(const char* sWhere, const std::string& sRefusal);

    // Parses a client's JSON text the way the document's rules allow: null, with the refusal kept
    // (and logged after sWhere), for a text that does not parse, that escapes a lone UTF-16
    // surrogate (the parser would store U+FFFD in its place) or whose tree AdmitTree refuses.
    static json_object* ParseClientJson(const char* sWhere, const char* sText);

    // Names users give rooms, sections, scenes and devices: longer ones are refused, not stored.
    static constexpr size_t kMaxNameLength = 255;
    static constexpr const char* kRefusedNameTooLong = "error: name too long (at most 255 bytes)";
    // The rule for such a name: AdmitText's rules, then at most kMaxNameLength bytes. Null when
    // admitted, else the refusal's text (also kept for TakeRefusal). iOldLength as for AdmitText.
    const char* AdmitName(const char* sWhere, const char* sName, size_t iOldLength = 0);
    // The rules for a JSON tree about to enter the document whole (a scene, a plug-in record, the
    // kit slots, a merge): AdmitTree, then room for its written text next to the document, where
    // pOld (may be null) is what it replaces. Null when admitted, else the refusal's text.
    const char* AdmitJson(const char* sWhere, json_object* pTree, json_object* pOld);
    // AdmitJson without the size: the tree as written is UTF-8 (keys and texts alike: json-c
    // takes any bytes into them), and every member "name" in it keeps the name length.
    static const char* AdmitTree(const char* sWhere, json_object* pTree);
    // The rule for the attribute sKey of a device's node (AdmitName for "name", else AdmitText),
    // with the attribute's current length as what it replaces. Takes "Variable".
    const char* AdmitDeviceAttribute(Device_Basic* pDevice, const char* sKey, const char* sValue);
    // The rules for the texts of a device about to be made (AdmitName for its name, AdmitText for
    // the rest, the variables text included); null ones pass. Null when admitted, else the refusal.
    const char* AdmitNewDevice(const char* sWhere, const char* sDeviceType, const char* sAltID, const char* sName,
                               const char* sDeviceFile, const char* sDeviceJson, const char* sImplFile,
                               const char* sIP, const char* sMac, const char* sVariables);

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
    // ParseScenes2, BuildShortData, CheckDeviceSync, CreateStaticData ---
    void ParseScenes2();

    // --- Merging client updates (UserData_Merge.cpp) ---

    // What a merge does with the value it is given.
    enum EJsonMergeAction
    {
        JSON_MERGE_ADD = 0,
        JSON_MERGE_DELETE = 1,
        JSON_MERGE_MERGE = 2
    };

    // Merges a partial document (JSON text of one object) into the document member by member,
    // renumbers with bRenumber, marks the document dirty and schedules its write. False, with
    // nothing changed and the refusal kept (TakeRefusal), for a text that ParseClientJson refuses,
    // that is not a JSON object, that AdmitJson refuses (no room next to the document) or that
    // would break the document's shape (UserDataShape::CheckMerge). A part that finds nothing to
    // act on (a deletion of what is not there, a value where an element must be an object) is
    // logged and skipped and the rest merged; *psSkipped (may be null) then names each such part
    // with why, "; " between them. When parts were skipped and nothing else was stored, the
    // result is false with the same text as the refusal, and nothing is written. Takes "Variable".
    bool MergeUpdates(const char* sText, bool bRenumber, std::string* psSkipped = nullptr);

    // Merges the value pValue of the member pEntry (its key addresses the target: a member of an
    // object, or in an array the element whose "id" is the number after the key's first "_") into
    // pTarget. The document takes its own references to what it keeps; the caller still releases
    // pValue's tree. False when a deletion or a member found nothing to act on. Every part stored
    // and every part skipped, at any depth, is counted in the running merge (m_merge). The caller
    // holds "Variable".
    bool MergeUpdates(json_object* pValue, lh_entry* pEntry, json_object* pTarget, EJsonMergeAction eAction);

    // Removes every "json_action" member from an object tree (arrays are not searched). With
    // bDeleteMarked, objects marked "del" are removed from their parent object instead, and true
    // says that pObject itself is so marked (it is then left as it is).
    static bool StripActionTags(json_object* pObject, bool bDeleteMarked);

    // --- Numbering and inventory texts (UserData_Numbering.cpp) ---

    // Gives every section, room, device and scene of the document a unique number and rewrites
    // the references to renumbered ones (the maps keep every renumbering since the user data was
    // made). Changes only the document; the caller marks it dirty. Nothing on batteries. Takes
    // "Variable".
    void FixupPrimaryKeyNumbers();

    // Posts the inventory upload (alarm 158) in 30 s unless the tags of the last upload equal the
    // device, room and scene inventory texts. Called once at start-up.
    void CheckDeviceSync();

    // Empties the tag "device_sync" (not marked dirty) and posts the inventory upload after
    // iSeconds.
    void ResyncDevices(int iSeconds);

    // Posts the inventory upload (alarm 158) at lWhen: seconds from now, or a wall-clock time when
    // bAbsolute. One upload is pending at a time: one due later than lWhen is replaced, and when
    // one is due no later, nothing is posted, since that one sends the inventory as it is then.
    // Posted side by side, every change of a device would upload the same inventory again and
    // leave one more weekly upload behind.
    void PostResync(long lWhen, bool bAbsolute);

    // --- Device attributes and states (UserData_DeviceAttributes.cpp) ---

    // Stores the text attribute sKey of the device's node (null sValue only removes it); "mac",
    // "ip", "username" and "password" also set the device's field. Nothing for a device without a
    // node. Once the engine is ready the document is marked dirty with raised versions. Takes
    // "Variable". Values of secret keys are logged as "***". A key that holds an object or an
    // array (the states, the control URLs) is left as it is and false is returned, as is a text that
    // AdmitText refuses; true otherwise.
    bool SetDeviceAttributeInDB(Device_Basic* pDevice, const char* sKey, const char* sValue);

    // The text of the attribute sKey (numbers as text), "" when the device has no node or the key
    // is missing. Valid while the key is not replaced. Takes "Variable".
    const char* GetDeviceAttributeInDB(Device_Basic* pDevice, const char* sKey);

    // Adds or replaces the device's "states" entry of the variable (null sValue removes it); with
    // bPnp the entry is marked as set by a plug-and-play definition; with bOnlyIfPnp an entry
    // without that mark is left alone.
    void UpdateStateList(int iDevice_Num, const char* sServiceId, const char* sVariable, const char* sValue, bool bPnp,
                         bool bOnlyIfPnp);

    // --- Log of IP requests (UserData_IpRequests.cpp) ---

    // Logs one address request of a device of the home network in "ip_requests" and brings the
    // devices in line: the device with that MAC moves to the IP (the engine then restarts), a
    // device known only by this IP learns the MAC, another device that claimed the IP loses it.
    // *ptPrevious (may be null) receives the "date" of the MAC's earlier request, when there was
    // one. Returns the last device in list order with that MAC that is not deleted, or null. Only
    // a dotted IPv4 address and six hexadecimal pairs are taken; anything else changes nothing
    // and gives null. Takes "Variable" (released before the restart is asked for).
    Device_Basic* LogIpRequest(const char* sIp, const char* sMac, time_t* ptPrevious);

    // Removes the first "ip_requests" entry with that MAC or that IP (either may be null); true
    // when one was removed. Does not mark the document dirty. Takes "Variable".
    bool DeleteIpRequest(const char* sIp, const char* sMac);

    // True for names that speak of secrets (passwords, PINs, keys, tokens): their values are
    // logged and sent to clients as "***". The engine's one rule, SecretMask::IsSecretName.
    static bool IsSecretName(const char* sName);

    // The same for the device with that number; nothing when there is none.
    void SetDeviceAttributeInDB(int iDevice_Num, const char* sKey, const char* sValue);

    // Stores the attribute sKey as an integer; never touches the device's fields. Otherwise as
    // SetDeviceAttributeInDB.
    void SetDeviceAttributeInDB_int(Device_Basic* pDevice, const char* sKey, int iValue);

    // --- Device entries (UserData_Devices.cpp) ---

    // Builds a device from every element of the "devices" array; elements without a usable "id"
    // are removed from the array. bChanged is set when an entry was converted from an older form:
    // the document must then be written and the engine restarted. Runs inside the loader's lock.
    bool ParseDevices(json_object* pArray, bool& bChanged);

    // Builds, registers and returns the device of one entry (owned by the device list); null when
    // the entry has no non-zero "id". Loading writes nothing into the entry, except that an older
    // key is converted (bChanged set, the device returned before its other keys are read).
    Device_Basic* ParseDevice(json_object* pEntry, bool& bChanged);

    // Creates a device with the next number and its entry in "devices"; texts may be null, numbers
    // 0 mean none. Null when the document has no "devices" array. Takes "Variable" (released
    // before it returns) and marks the document dirty.
    virtual Device_Basic* CreateDevice(const char* sDeviceType, const char* sAltID, const char* sName,
                                       const char* sDeviceFile, const char* sDeviceJson, const char* sImplFile,
                                       const char* sIP, const char* sMac, int iDevice_Num_Parent, int iRoom_Num,
                                       int iPlugin_Num, const char* sVariables, int iPnp);

    // Sets category and subcategory (fields and entry, as integers) from g_DeviceCategories; a
    // device type missing from the table changes nothing. The caller holds "Variable".
    void UpdateCategory(Device_Basic* pDevice);

    // Gives a new serial-port device without IO port (HaDevice1 "IOPort" 0 or missing) the next
    // free one.
    void FixupNewlyCreatedDevice(Device_Basic* pDevice);

    // The smallest IO port from 3481 up that no device (other than deleted ones) holds in its
    // HaDevice1 "IOPort". The caller holds "Variable".
    int GetIOPort(Device_Basic* pDevice);

    // Records the control and event URLs of one UPnP service of the device in the entry's
    // "ControlURLs" (the foreign URLs and service type of an earlier record of that service are
    // kept). Nothing for a device without entry. Takes "Variable".
    void SetControlURLs(Device_Basic* pDevice, int iServiceNum, const char* sServiceId, const char* sServiceType,
                        const char* sControlURL, const char* sEventURL);

    // The repair pass once the engine is ready: IO device cross-references and port paths, peer
    // controller records, embedded children moved into their parent's room. Takes "Variable".
    void CleanupDevices();

    // Builds the peer-controller record of a gateway device and of the devices under it.
    void BuildForeignQuelo(Device_Basic* pGateway);

    // --- Lookups (the caller holds "Variable"); the first match in list order, or null ---

    // The device with that number, or null.
    Device_Basic* m_hxc_Device_Basic_Find(int iDevice_Num);
    // The device whose UPnP device has exactly this UDN.
    Device_Basic* m_hxc_Device_Basic_FindByUdn(const char* sUdn);
    // The device whose MAC equals sMac in upper case; null for a null or empty text.
    Device_Basic* m_hxc_Device_Basic_FindByMac(const char* sMac);
    // The device whose own IP (never a parent's) is exactly sIp.
    Device_Basic* m_hxc_Device_Basic_FindByIp(const char* sIp);
    // The device of exactly this device type.
    Device_Basic* m_hxc_Device_Basic_FindByType(const char* sDeviceType);

    // --- State lists (UserData_StateList.cpp) ---

    // Recreates the device's variables from its "states" node (array, or the older object form)
    // without events and without writing back; drops duplicate entries from the array and appends
    // the "SceneShortcuts" records to m_acGeneratedScenes. Runs on the main thread at start-up.
    void ParseStateList(Device_Basic* pDevice, json_object* pStates);

    // Removes the first entry of the device's loaded "states" array with that service and
    // variable. No lock and no dirty mark: the caller holds "Variable" and marks the data.
    void RemoveState(Device_Basic* pDevice, const char* sServiceId, const char* sVariable);

    // --- Rooms and sections (UserData_Rooms.cpp) ---

    // Read the document's "sections" and "rooms" into the lists; a node that is not an array is
    // ignored. Run inside the loader's lock.
    void ParseSections(json_object* pArray);
    void ParseRooms(json_object* pArray);

    // The number of the room given by number ("7") or by name (exact), 0 for none or "0". With
    // bCreate a room not found is created (its name sRoom, its section sSection or else the first
    // section) in the document and the short data; 0 when it may not or cannot be. Takes "Variable".
    int FetchOrCreateRoom(const char* sRoom, const char* sSection, bool bCreate);

    // Stable sorts of the sections and rooms by name, the devices by Device_Basic::GreaterThan and
    // the scenes by name. The caller holds "Variable".
    void SortSectionsRoomsDevices();

    // --- Scene list and remote pages (UserData_Scenes.cpp); the caller holds "Variable" ---

    // The scene with that number, or null.
    Scene* m_hxc_Scene_Find(int iScene_Num);
    // Creates one unparsed scene per element of the "scenes" array; elements without "id" are
    // removed, and so are nulls (what a deleted scene left in older documents). Runs inside the
    // loader's lock.
    void ParseScenes(json_object* pArray);
    // Takes a scene that a request replaces or deletes out of the scene list, the remotes and the
    // trigger list and disarms it (Scene::Disarm). The object, its triggers and its JSON object
    // (one reference held here, so that the caller may drop the node from the document) stay
    // until nothing holds the scene any more (Scene::IsIdle), at the latest until the next load.
    // The caller holds "Variable".
    void RetireScene(Scene* pScene);
    // The short object of a scene: "id" and, when given, "name" and "room" (whose reference it
    // takes over).
    static json_object* NewShortScene(int iScene_Num, const char* sName, json_object* pRoom);
    // Puts pScene, made on its object in the document's "scenes" array, into service at once: it
    // takes pShort as its short object (a reference of its own), which takes the place of
    // pOldShort (the short object of the scene it replaces, which the caller retired first) in the
    // short data's "scenes" or is added at its end; the scene joins the scene list and is parsed.
    // The caller holds "Variable".
    void ServeScene(Scene* pScene, json_object* pShort, json_object* pOldShort);
    // Posts ALARM_FREE_RETIRED_SCENES: the retired scenes are freed on the main alarm thread,
    // after any alarm of theirs that was already being delivered. Takes no lock of its own.
    void FreeRetiredScenesSoon();
    // Frees the retired scenes that nothing holds; the number still retired (under "Variable").
    int FreeIdleRetiredScenes();
    // The number of scenes retired and not freed yet (under "Variable").
    size_t RetiredSceneCount();
    // Adds one generated trigger for a scene-controller button to the scene (the house mode's
    // scene when iHouseMode is not 0), with its stamp from pTimestamps when one was remembered.
    void ParseScenes2(int iScene_Num, int iHouseMode, int iButton, int iDevice_Num, bool bOff, hxc* pTimestamps);
    // Writes "/etc/vesk-hxdl/PK_Remote_<remote>_<page>.html" for every complete page of the
    // scene's remote; pZones holds the zone parameters by zone number.
    void GenerateRemote(Scene* pScene, hxc* pZones);
    // The HTML areas of one page's zones.
    std::string GenerateZones(Scene* pScene, json_object* pZoneObject, hxc* pZones);

    // --- Users, presence and house mode (UserData_Users.cpp); each takes "Variable" ---

    // Rebuilds the document's "users" from "/etc/vesk/users.conf" (one object per line, in the
    // reader's key order; empty for a line without a usable "|" or with user id 0), rebuilds
    // m_sUserIds, and drops the "users_settings" elements of users that are not in the file.
    void ParseUsers(json_object* pRoot);

    // The user's element of "users_settings" (created as {"id": n}, and the array with it, when
    // missing); null only before a document is loaded. Marks nothing dirty: the caller does.
    json_object* GetUser(int iUser);

    // The geotag iGeoTag of the user's first "usergeofences" element, or null.
    json_object* GetGeoFence(int iUser, int iGeoTag);

    // True when "users_settings" is a non-empty array whose every element has "ishome" equal to
    // bHome: AllUsersHome(false) means everybody is away.
    bool AllUsersHome(bool bHome);

    // Stores the house mode (tag "Mode", short data "mode") and marks the document dirty.
    void m_cHouseMode_set(uint8_t cMode);

    // The first scene from the index *piPosition on (from 0 when piPosition is null) whose
    // template is iTemplate; its index is stored in *piPosition. Null when there is none.
    Scene* m_hxc_Scene_ByTemplate(int iTemplate, int* piPosition);

    // The hidden scene that switches to that house mode, created (in the document and the scene
    // list, parsed at once) when missing.
    Scene* FindSceneForHouseMode(int iHouseMode);

    // Stores the Z-Wave heal marker (tag and short data "zwave_heal"); marks nothing dirty.
    void m_iZWave_Heal_set(int iValue);

    // --- Peer controllers and discovered UPnP devices (UserData_Peers.cpp) ---

    // Registers a network UPnP device in the engine's list for every element of "upnp_devices";
    // drops stale and incomplete elements. False when the list was too long and was emptied: the
    // loader must then write the document and restart. Runs inside the loader's lock.
    bool ParseUpnpDevices(json_object* pArray);

    // Enters or refreshes the device's element of "upnp_devices" (the element becomes the
    // device's node; the engine's list then owns the device). False when the list is full.
    // Takes "Variable".
    bool AddUPnPDevice(UPnPDevice* pDevice);

    // Binds a child device to the engine's UPnP device whose UDN is its altid, made (and entered
    // with AddUPnPDevice) when missing; called for children whose topmost ancestor has one.
    void BindChildUPnPDevice(Device_Basic* pChild, Device_Basic* pTopmost);

    // The peer record whose gateway device's network UPnP device has exactly this UDN, or null.
    // The caller holds "Variable".
    ForeignQuelo* m_hxc_ForeignQuelo_getByUdn(const char* sUdn);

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
    hxc m_hxc_ForeignQuelo;     // ForeignQuelo* by gateway device number, named by its UDN; owned
    unsigned char m_acMAC[6];
    // Inventory texts: the device, room and scene records the inventory upload compares with the
    // tags "device_sync", "room_sync" and "scene_sync" (sections have none).
    std::string m_sSignature_Devices, m_sSignature_Rooms, m_sSignature_Sections, m_sSignature_Scenes;
    std::string m_sUserIds;
    std::string m_sIrTransmitters;    // device numbers of the IR transmitters, each followed by ","
    std::string m_sBuildVersion;
    std::string m_sSvnVersion;
    std::string m_sPlatform;
    std::string m_sBuildVersion_Prior;
    // Old number -> new number of every renumbering since the user data was made.
    std::map<int, int> m_mapRenumber_Devices, m_mapRenumber_Rooms, m_mapRenumber_Sections, m_mapRenumber_Scenes;
    json_object* m_pJson_Root;        // the document; null before load
    json_object* m_pJson_Devices;     // its "devices" array; holds a reference of its own
    json_object* m_pJson_Scenes;      // its "scenes" array; holds a reference of its own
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
    // Records of scenes to generate after the devices are parsed (GeneratedSceneRecord, copied in
    // and out with memcpy); a record whose button is 0 ends the list. At most
    // kMaxGeneratedSceneRecords, so that the ending record always fits.
    char m_acGeneratedScenes[5000];

private:
    // Deletes the peer records and the network UPnP devices built from the document (those that
    // keep one of its elements or are bound to one of its devices). Before its devices go.
    void DeletePeersAndLoadedUPnPDevices();

    // The process break now, and its distance from the one seen at construction (for log lines).
    void* MemBreak(int& iDiff);

    // Deletes the retired scenes and gives back their JSON objects; with the scene list.
    void DeleteRetiredScenes();
    // Deletes every device and scene (the retired ones too) and empties their lists; the caller
    // holds "Variable".
    void DeleteDevicesAndScenes();
    // Deletes one retired scene with its triggers and gives back its JSON object.
    static void DeleteRetiredScene(std::pair<Scene*, json_object*>& retired);

    char* m_pMem_Start;
    // The last export of each form (0 without the static text, 1 with it) with the state it was
    // built from. One is handed out only while that state is still the document's; a change
    // (ExportOutdated) drops both, so at most two are held, and none once the document moved on.
    // Guarded by m_mutexExports, a leaf lock (taken under "Variable", never the other way).
    struct HeldExport
    {
        uint64_t iChanges = 0;  // m_iExportChanges when the build began
        int32_t iVersion = 0;   // the user-data version it carries
        bool bUsing2G = false;
        std::shared_ptr<const std::string> pText;
    };
    std::shared_ptr<const std::string> HeldExportText(bool bWithStatic);
    std::mutex m_mutexExports;
    HeldExport m_aHeldExports[2];
    std::atomic<uint64_t> m_iExportChanges{0};
    // Snapshots are numbered under "Variable" as they are taken; a deferred write whose snapshot is
    // older than the one last written is dropped, so that it never replaces a newer document.
    std::atomic<int64_t> m_iCommitSequence{0};
    std::atomic<int64_t> m_iWrittenSequence{0};
    // An upper estimate of the serialised document's length: measured at each commit and when
    // RoomForText needs certainty, plus what RoomForText admitted since; 0 before any measurement.
    // It spares serialising the whole document at every request.
    size_t m_iTextSizeEstimate = 0;
    // The document outgrew the limit and cannot be written: a system message says so, a level-1
    // line (at most once a minute) names the largest values, and every change retries the commit
    // at once (one retry pending at a time). Set under "Variable", read by any change.
    std::atomic<bool> m_bTooBig{false};
    std::atomic<bool> m_bCommitRetryPending{false};
    uint64_t m_iTooBigLogged = 0;  // KolderClock milliseconds of the last such line ("Variable")
    // The same for a document that would not parse back (not UTF-8, not JSON): it is not written,
    // the last good file stays, the system message "User data invalid" says so and the level-1 line
    // names where the fault is. Cleared by the first commit that writes again.
    std::atomic<bool> m_bInvalid{false};
    uint64_t m_iInvalidLogged = 0;
    // The load refuses a document whose lists of the house have the wrong type while one of its
    // backups may hold them (m_bShapeChecked); when every file was refused or failed, the first
    // pass's refusals are taken back and the files are read as they are (a list of the wrong type
    // reads as empty), so that the engine still starts. Main thread, during Load.
    bool m_bShapeChecked = true;
    // The merge under way ("Variable"): the path of the member being merged ("rooms.rooms_3"),
    // how many parts it stored, and the parts it skipped with why.
    struct MergeProgress
    {
        std::string sPath;
        int iStored = 0;
        std::vector<std::string> vectSkipped;
    } m_merge;
    // One member of a request on its way into the document: its value, its key, the object or
    // array it goes into, and its path as the request spells it (for what was skipped).
    struct MergeMember
    {
        json_object* pValue;
        const char* sKey;
        json_object* pTarget;
        bool bArray;
        std::string sPath;
    };
    // The parts of MergeUpdates (one member), each under the caller's "Variable". Skip records the
    // member as skipped with why and gives false; Stored counts it and gives true.
    bool MergeSkip(const MergeMember& member, const char* sWhy);
    bool MergeStored();
    // The scene whose object pNode is, when the member's target is the scene list, leaves service
    // and the short data; its short object is given back (null when no scene left).
    json_object* RetireSceneOf(const MergeMember& member, json_object* pNode);
    bool MergeAddNew(const MergeMember& member);
    // "add" of a device: the engine makes the device and the document keeps its own form of it.
    bool MergeAddDevice(const MergeMember& member);
    // An object merged into the existing member pExisting (element iIndex of an array target).
    bool MergeObject(const MergeMember& member, int iIndex, json_object* pExisting);
    bool MergeReplaceScene(const MergeMember& member, int iIndex, json_object* pExisting);
    // A device that a merge changed in more than its name, room, dashboard, polling or wake-up is
    // marked to be configured again.
    void MergeReconfigureDevice(const MergeMember& member);
    bool m_bShapeRefused = false;
    std::string m_sShapeRefusal;  // why the last document was refused for its shape, for the log
    void ReportInvalid(const std::string& sCulprit);
    // Saves that fail (the flash is full or read-only, a rename refused): the system message "User
    // data not saved" shows the reason until a save works, each failed save of a change raises the
    // write alert, and the save is tried again with a growing pause (m_iSaveRetrySeconds, up to a
    // minute) so that the data reaches flash as soon as it can. m_sSaveError and the retry pause
    // are under "Variable"; m_sSaveError and the reasons of the changes not saved yet (for the log
    // of a stop that cannot save them) also under m_mutexUnsaved, so a stop reads them without
    // "Variable".
    // The load: the depth of the file that loaded (-1 before), each file passed over with why,
    // and why GetUncompressedDataFromFile gave no text.
    int m_iLoadedDepth = -1;
    std::vector<std::string> m_vectRefusedFiles;
    std::string m_sLoadFailure;
    std::atomic<bool> m_bSaveFailing{false};
    uint64_t m_iSaveFailLogged = 0;
    std::string m_sSaveError;
    int m_iSaveRetrySeconds = 0;
    std::mutex m_mutexUnsaved;
    std::set<std::string, std::less<>> m_setUnsaved;  // looked up without a copy of the text
    static constexpr size_t kMaxUnsavedReasons = 32;  // a handful tells what was lost
    // Writes the document at once (only a dirty one with bOnlyIfDirty); bRetry marks a try again of
    // a save that failed, which raises no alert of its own. True when it reached the flash.
    bool SaveOnce(bool bOnlyIfDirty, bool bRetry);
    // CommitToDatabase with "Variable" waited for at most iLockSeconds (-1: as any lock; 0: one
    // try) and a write under way for iWriteWaitMs (as UserDataWriteRecord); *pBusy (when given)
    // names what did not come.
    bool Commit(bool bOnlyIfDirty, bool bWriteNow, int iLockSeconds, int iWriteWaitMs, std::string* pBusy);
    // The file steps of the writes, one at a time, without "Variable": the requests go on while the
    // flash is written. Never held while waiting for "Variable" (it may be taken inside it).
    std::timed_mutex m_mutexWrite;
    // Takes m_mutexWrite as the record says (m_iWriteWaitMs); false when it did not come in time.
    bool LockWrite(std::unique_lock<std::timed_mutex>& write, int iWaitMs);
    // Watches every holder of m_mutexWrite (WriteUserData's file steps): a write that hangs is told
    // from the watch's thread (WriteHangs), which waits for no write.
    void WriteHangs(uint64_t iMs);
    void WriteEnded(uint64_t iMs);
    WriteWatch m_writeWatch{uint64_t(kWriteHangSeconds) * 1000, [this](uint64_t iMs) { WriteHangs(iMs); },
                            [this](uint64_t iMs) { WriteEnded(iMs); }};
    // The saves of the alarms 151, 152, 161 and 162, off the central alarm thread.
    SaveThread m_saveThread;
    // Hands a save of an alarm to m_saveThread (see kAlarmSaveWaitMs).
    void SaveOffAlarmThread(std::function<void()> save);
    // Makes pUserData the one LogUnsavedAtKill reads (bLive), or forgets it.
    static void SetLive(UserData* pUserData, bool bLive);
    std::atomic<bool> m_bSaveSoonPending{false};
    std::atomic<uint64_t> m_iEditRetryMs{0};  // KolderClock ms of the last try a refused edit asked for
    // Called by WriteUserData under "Variable" after each write.
    void SaveFailed(const std::string& sReason);
    void SaveWorked();
    // Posts the write alert ("cannot write user data") for upload.
    void PostWriteAlert();
    // Sets bFlag and shows the system message sTag (its text, or sText when given) once; true when
    // the level-1 line saying why is due (at most once a minute, iLogged keeps the time). Under
    // "Variable".
    bool ShowUnwritable(std::atomic<bool>& bFlag, uint64_t& iLogged, const char* sTag, const std::string& sText = "");
    // The document is written again: clears bFlag, logs sLine, removes the message, tells clients.
    void EndUnwritable(std::atomic<bool>& bFlag, uint64_t& iLogged, const char* sTag, const std::string& sLine);
    // Scenes taken out of service by RetireScene, each with its JSON object (one reference held).
    std::vector<std::pair<Scene*, json_object*>> m_vectRetiredScenes;
};
}  // namespace HX

#endif

// HX::Scene: a scene of the user data.
//
// A scene is a named set of actions on devices, arranged in groups that each run a number of
// seconds after the start of the run; triggers and timers may start it. The user data creates one
// scene per element of its "scenes" array at load and lets each parse its object once, after the
// devices exist. The object stays the user data's: the scene keeps a pointer to it and only adds,
// replaces and removes members in it (under "Variable"), so that what it writes at run time
// reaches the stored document.
//
// Jobs started by one of the scene's entries join the scene's job list, report their changes to
// it and leave it when deleted.
#ifndef HUBRIX_USERDATA_SCENE_H
#define HUBRIX_USERDATA_SCENE_H

#include <stdint.h>
#include <time.h>

#include <atomic>
#include <string>

#include "hxc.h"

struct json_object;

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Device_Basic;
class Device_Variable;
class Event;
class JobHandler_Hubrix;
class Scene_Entry;

class Scene
{
public:
    // A scene with no engine and no JSON, for callers that fill the fields themselves.
    Scene();
    // The scene numbered iScene_Num for its object pJson (not owned) in the engine's user data;
    // fields at their initial values and an empty short object. Parses nothing.
    Scene(JobHandler_Hubrix* pJobHandler_Hubrix, int iScene_Num, json_object* pJson);
    // Deletes the entries and timers, releases the lists and the short object; triggers (the user
    // data's) and jobs (their own) stay.
    ~Scene();

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // --- The scene's JSON (Scene.cpp) ---

    // Reads the scene's object once; the caller holds "Variable". pTimestamps (may be null)
    // receives the stamps of the generated triggers. An object of the older form is converted in
    // place instead, the user data marked dirty and the engine asked to reload.
    void ParseScene(hxc* pTimestamps);
    // Builds the entries of a "groups" array (anything else is ignored).
    void ParseGroups(json_object* pGroups);
    // Builds the entries of one group's "actions"; invalid actions are removed from the array.
    void ParseGroup(json_object* pActions, int iDelay);
    // AND when the text is exactly "AND", else OR.
    void SetTriggerOperator(const char* sOperator);

    // --- Triggers (Scene_Triggers.cpp) and timers (Scene_Timers.cpp); the caller holds "Variable" ---

    // Builds the triggers of a "triggers" array. Triggers of devices that no longer exist are
    // removed from the array; generated ones ("autogen") are removed too, their stamps kept in
    // pTimestamps (may be null) for the scene list that makes them again.
    void ParseTriggers(json_object* pTriggers, hxc* pTimestamps);
    // Builds the trigger pTrigger on pDevice from the device's event template it names; nothing
    // when it names none.
    void ParseTrigger(Device_Basic* pDevice, json_object* pTrigger);
    // Builds the trigger from its template pTemplate (pTrigger and pTrigger2 are the same object).
    void ParseTrigger(Device_Basic* pDevice, json_object* pTrigger, json_object* pTrigger2, json_object* pTemplate);
    // Builds and arms the timers of a "timers" array.
    void ParseTimers(json_object* pTimers);
    // Builds one timer and arms it as engine alarm 6, or drops it (disabled, incomplete, no future
    // time, clock not set at start-up). The object stays in the document in every case.
    void ParseTimer(json_object* pTimer);
    // Timer::KeepNextRunOnClock for each of the scene's timers; true when one wrote its "next_run".
    // The caller holds "Variable".
    bool KeepIntervalTimersOnClock();

    // --- Conversion of the older scene form (Scene_Convert.cpp); the caller holds "Variable" ---

    // Rewrites the whole object into the current form (groups, triggers, timers).
    void ConvertLumo4Scene();
    // Moves the actions of an older "advanced" array into groups by their running delay.
    void ConvertAdvancedScene(json_object* pAdvanced);
    // Converts the group settings of one "Device_Num_" member by the device's scene list.
    void ConvertSceneEntry(Device_Basic* pDevice, json_object* pDeviceObject);
    // Appends one action: the command's template filled with pValues, in the group of iDelay;
    // command 0 makes a revert action.
    void ConvertSceneEntry(Device_Basic* pDevice, json_object* pDeviceObject, json_object* pValues,
                           json_object* pTemplate, int iDelay, int iGroup, int iCommand);
    // Turns the "event_" members of one "Device_Num_" member into triggers.
    void ConvertEventEntry(Device_Basic* pDevice, json_object* pDeviceObject);
    void ConvertEventEntry(Device_Basic* pDevice, json_object* pDeviceObject, json_object* pEvent, const char* sName,
                           json_object* pTriggers);
    // Appends the "PK_Timer_" members of an older "Timer" object to "timers".
    void ConvertTimer(json_object* pTimer);
    // The element of "groups" with that delay (no "delay" counts as 0), appended when missing.
    json_object* GetGroup(int iDelay);
    // The codeset of an older infrared plug-in number, 0 when it has none.
    static int ConvertPluginToCodeset(int iPlugin_Num);

    // --- Running (Scene_Run.cpp) ---
    //
    // A run starts on the thread of its cause (a request, a trigger's variable change, the alarm
    // thread for timers and RunAsync) and takes no lock of its own; each action takes what it needs
    // inside the action router. Delayed entries and revert entries are posted as engine alarm 2
    // (absolute, at their due time) and restored pending records as alarm 3; both hold plain
    // pointers to entries, and every entry that watches a variable sits in that variable's hooks.
    // Whoever deletes a scene at run time (the scene request replacing one) must first cancel the
    // scene's pending alarms 2, 3, 50 and 54 and take its entries out of the variables' hooks.

    // Takes the scene out of service for good (a request replaced or deleted it), the object
    // itself staying allocated: pauses it, so that a run already on its way is refused, cancels
    // its pending alarms (2 and 3 of its entries, 6 of its timers, 50 and 54 of the scene), and
    // takes its triggers and entries out of the variables' hooks. The caller holds "Variable".
    void Disarm();

    // What keeps a retired scene allocated: a run in progress on any thread (counted from where
    // the scene was found under "Variable" to the end of the run) and the jobs its entries
    // started. Hold counts one more holder; Release counts one less and, when that was the last
    // holder of a retired scene, asks the user data to free it. Neither takes a lock.
    void Hold();
    void Release();
    // One holder for the life of the object; a null scene holds nothing.
    class Held
    {
    public:
        explicit Held(Scene* pScene) : m_pScene(pScene)
        {
            if (m_pScene)
                m_pScene->Hold();
        }
        ~Held()
        {
            if (m_pScene)
                m_pScene->Release();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        Scene* m_pScene;
    };
    // True while nothing holds the scene and no job of its entries exists (under "Variable").
    bool IsIdle();

    // Starts a run: the users are told (user-data alarm 155), the scene's Lua may refuse it, "last
    // run" is written, then the entries run. pTrigger, pVariable and sValue describe the cause
    // (null when run by hand). 1 when the actions were started, 0 when refused (paused, Lua false,
    // no global Lua interface for a scene with Lua).
    int RunScene(bool bSkipDoorLocks, Event* pTrigger, Device_Variable* pVariable, const char* sValue);
    // Runs the entries from position iFrom on: undelayed ones at once on this thread, delayed ones
    // as alarm 2 at now + delay. 0 when the scene is paused, else 1.
    int RunScene(int iFrom, Event* pTrigger, bool bSkipDoorLocks);
    // Runs one entry; true when its action succeeded or it is a revert entry. A delayed entry
    // before its due time, or whose device was operated directly after the run started, does not
    // run. bSkipDoorLocks skips door locks (category 7).
    bool RunSceneEntry(Scene_Entry* pEntry, bool bRestore, Event* pTrigger, bool bSkipDoorLocks);
    // The two halves of a revert entry: remember the device's level and post alarm 2 for the
    // group's delay; at that time return to the remembered level. pTrigger is not used.
    void PrepareRestorePoint(Scene_Entry* pEntry, Event* pTrigger);
    void DoRestorePoint(Scene_Entry* pEntry, Event* pTrigger);
    // Switches off the switches and dimmers of the undelayed entries.
    void SceneOff();
    // The scene counts as succeeded for iSeconds; engine alarm 50 (iSeconds + 1 later) ends it.
    void ForceSuccess(int iSeconds);
    // The force-success window ended: the scene's data version moves on so clients look again.
    void ForceSuccessExpired();
    // True when the current house mode is one of the scene's modes (or it has none).
    bool IsHouseModeValid();
    // With the AND operator: true when every other trigger of the scene last evaluated true and
    // the geofence conditions hold; always true without it. pTrigger may be null.
    bool CheckAndOperator(Event* pTrigger);
    // True unless an enabled geofence condition names a geotag whose status differs.
    bool CheckAndGeofences();
    // A user's geofence event: runs the scene for every enabled condition it matches while the
    // AND condition holds. The result means nothing.
    int SetGeofence(int iUser, const char* sEvent, int iGeofence);
    // True when an entry's device has a category of the comma list ("7,4.3": category, optionally
    // "." and subcategory); false for null.
    bool ContainsCategories(const char* sList);
    // Arms again, as engine alarm iType (2 or 3), the delayed entry saved at the last stop; sRecord
    // is the whole saved entry: the type, "," and the record Scene_Entry::ToString wrote. A record
    // that does not read as seven decimal numbers is logged and ignored.
    void SetDelayedSceneEntry(int iType, const std::string& sRecord);

    // --- Jobs and state (Scene_State.cpp) ---

    // Adds the job to the scene's job list (under "Variable").
    void AddJob(nsJobHandler::Job* pJob);
    // Removes the job from the scene's job list (under "Variable").
    void RemoveJob(nsJobHandler::Job* pJob);
    // Told on every status or note change of one of the scene's jobs; takes no lock of its own.
    void JobChanged(nsJobHandler::Job* pJob);
    // Counts the jobs still listed (under "Variable"); those changed after iDataVersion (all for 0)
    // go into pJson (an array, or an object as "Job_<id>"; may be null) and set *pbListed. *ppJob
    // becomes the job that decides the status (busy before failed before succeeded), unchanged
    // when there is none.
    int ListJobs(json_object* pJson, unsigned iDataVersion, nsJobHandler::Job** ppJob, bool* pbListed);
    // Adds the scene's state and jobs to its object of the status answer (only jobs changed after
    // iDataVersion, everything for 0); returns the job count.
    int AddState(json_object* pJson, int iDataVersion);
    // Writes "state" and "comment" into the short object.
    void UpdateShortData();
    // Recomputes the active state after pEntry's current flag changed (under "Variable"); a change
    // moves the data versions on and tells the device networks.
    void UpdateIsActive(Scene_Entry* pEntry);

    int m_iScene_Num = 0;      // the scene number ("id")
    int m_iRoom_Num = 0;       // its room ("room"), 0 for none
    int m_iRemote = 0;         // "PK_Remote" of its "Remote", 0 for none
    int m_iPage = 0;           // "StartPage" of its "Remote"
    unsigned m_iDataVersion = 0;           // variables data version of its last visible state change
    int m_iTemplate = 0;       // "template"; house-mode scenes carry their mode here
    std::string m_sName;       // "name"
    std::string m_sUsers;      // "users": who is told when the scene runs
    std::string m_sModes;      // "modeStatus": house modes the scene runs in; "" or "0" for all
    std::string m_sInventory;  // "number,name," and "device," per entry with a device
    hxc m_hxc_Scene_Entry{nullptr, false, 5};  // Scene_Entry*, group order then array order; owned
    hxc m_hxc_Timer{nullptr, false, 5};        // Timer*; owned
    hxc m_hxc_Event{nullptr, false, 5};        // Event*, its triggers; the user data owns them
    hxc m_hxc_Job{nullptr, true, 5};           // Job*, key the entry's position or -1; not owned
    JobHandler_Hubrix* m_pJobHandler_Hubrix = nullptr;  // the engine; null for a scene without one
    bool m_bContainsLua = false;   // non-empty "lua"
    bool m_bHidden = false;        // "hidden" 1, "notification_only" 1 or more, or "invisible" 1
    bool m_bActive = false;        // its devices are in the states its actions set
    bool m_bActiveOnAny = false;   // "active_on_any" 1: active when any entry is current
    bool m_bPaused = false;        // "paused" not 0: the scene does not run
    int32_t m_tLastRun = 0;        // start of the last run; not read from the JSON
    int32_t m_tTimestamp = 0;      // "Timestamp", the creation stamp
    time_t m_tForceSuccess = 0;    // until when a scene without jobs reports success
    json_object* m_pJson = nullptr;            // its object in the user data; not owned
    json_object* m_pJson_ShortData = nullptr;  // its short-data object (one reference held)
    unsigned m_iDataVersion_WithJobs = 0;      // variables data version at which its jobs were listed
    bool m_bAndOperator = false;               // "triggers_operator" "AND"
    unsigned m_iDataVersion_Short = 0;         // variables data version of its last short-data change
    std::atomic<int> m_iHolders{0};            // runs in progress (Hold/Release)
    std::atomic<bool> m_bRetired{false};       // taken out of service (UserData::RetireScene)

private:
    // The "Remote" member: registers the remote and writes its pages when new or edited.
    void ParseRemote(json_object* pRemote);
};
}  // namespace HX

#endif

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

    // --- Running, jobs and state, each with their own component ---

    // Adds the job to the scene's job list (under "Variable").
    void AddJob(nsJobHandler::Job* pJob);

    // Removes the job from the scene's job list (under "Variable").
    void RemoveJob(nsJobHandler::Job* pJob);

    // Arms again, as engine alarm iType (2 or 3), the delayed entry saved at the last stop; sRecord
    // is the whole saved entry: the type, "," and the record Scene_Entry::ToString wrote.
    void SetDelayedSceneEntry(int iType, const std::string& sRecord);

    // Told on every status or note change of one of the scene's jobs.
    void JobChanged(nsJobHandler::Job* pJob);

    // Runs one entry (engine alarm 2); true when its action succeeded or it is a revert entry.
    bool RunSceneEntry(Scene_Entry* pEntry, bool bRestore, Event* pTrigger, bool bSkipDoorLocks);
    // Starts a run (engine alarms 6 and 54); 1 when the actions were started, 0 when refused.
    int RunScene(bool bSkipDoorLocks, Event* pTrigger, Device_Variable* pVariable, const char* sValue);
    // Runs the entries from position iFrom (engine alarm 3); 0 when the scene is paused, else 1.
    int RunScene(int iFrom, Event* pTrigger, bool bSkipDoorLocks);
    // The scene's house-mode condition and AND condition (timers and triggers test them).
    bool IsHouseModeValid();
    bool CheckAndOperator(Event* pTrigger);
    // Switches the scene's lights (entries without delay on dimmers and switches) off.
    void SceneOff();
    // A user's geofence event: starts the scene when one of its enabled geofence conditions
    // matches. The result carries no meaning.
    int SetGeofence(int iUser, const char* sEvent, int iGeofence);
    // True when an entry's device matches an item of the comma list of categories or
    // category.subcategory pairs; false for null.
    bool ContainsCategories(const char* sList);
    // The force-success window ended (engine alarm 50).
    void ForceSuccessExpired();
    // The scene counts as succeeded for iSeconds (engine alarm 50 ends it).
    void ForceSuccess(int iSeconds);

    // Adds the scene's state and jobs to its object of the status answer (only what changed after
    // iDataVersion, everything for 0); the count of what it added, 0 or less when nothing.
    int AddState(json_object* pJson, int iDataVersion);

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

private:
    // The "Remote" member: registers the remote and writes its pages when new or edited.
    void ParseRemote(json_object* pRemote);
};
}  // namespace HX

#endif

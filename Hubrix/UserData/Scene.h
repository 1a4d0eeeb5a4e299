// HX::Scene: a scene of the user data.
//
// Only the scene's identity and job list are declared so far: jobs started by one of the
// scene's entries join it, report their changes to it and leave it when deleted.
#ifndef HUBRIX_USERDATA_SCENE_H
#define HUBRIX_USERDATA_SCENE_H

#include <string>

#include "hxc.h"

struct json_object;

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Device_Variable;
class Event;
class Scene_Entry;

class Scene
{
public:
    // Adds the job to the scene's job list (under "Variable").
    void AddJob(nsJobHandler::Job* pJob);

    // Removes the job from the scene's job list (under "Variable").
    void RemoveJob(nsJobHandler::Job* pJob);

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
    // The force-success window ended (engine alarm 50).
    void ForceSuccessExpired();

    // Adds the scene's state and jobs to its object of the status answer (only what changed after
    // iDataVersion, everything for 0); the count of what it added, 0 or less when nothing.
    int AddState(json_object* pJson, int iDataVersion);

    hxc m_hxc_Scene_Entry{nullptr, false, 5};  // the scene's entries in run order; owned by the scene
    std::string m_sModes;                      // house modes the scene runs in; "" or "0" for all

    // Used by the engine's start-up.
    int m_iScene_Num = 0;   // the scene number ("id")
    int m_iRoom_Num = 0;    // its room, 0 for none
    unsigned m_iDataVersion = 0;           // variables data version of its last state change
    unsigned m_iDataVersion_WithJobs = 0;  // variables data version at which its jobs were listed
    unsigned m_iDataVersion_Short = 0;     // variables data version of its last short-data change
    json_object* m_pJson_ShortData = nullptr;  // its short-data entry, null when it has none
    std::string m_sName;
    bool m_bHidden = false;
    bool m_bPaused = false;  // the scene does not run
    int m_iRemote = 0;       // its remote number, 0 for none
    int m_iPage = 0;         // its page on that remote
};
}  // namespace HX

#endif

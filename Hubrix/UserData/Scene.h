// HX::Scene: a scene of the user data.
//
// Only the scene's identity and job list are declared so far: jobs started by one of the
// scene's entries join it, report their changes to it and leave it when deleted.
#ifndef HUBRIX_USERDATA_SCENE_H
#define HUBRIX_USERDATA_SCENE_H

#include <string>

namespace nsJobHandler
{
class Job;
}

namespace HX
{
class Scene
{
public:
    // Adds the job to the scene's job list (under "Variable").
    void AddJob(nsJobHandler::Job* pJob);

    // Removes the job from the scene's job list (under "Variable").
    void RemoveJob(nsJobHandler::Job* pJob);

    // Told on every status or note change of one of the scene's jobs.
    void JobChanged(nsJobHandler::Job* pJob);

    // Used by the engine's start-up.
    int m_iScene_Num = 0;   // the scene number ("id")
    int m_iRoom_Num = 0;    // its room, 0 for none
    std::string m_sName;
};
}  // namespace HX

#endif

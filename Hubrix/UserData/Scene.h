// HX::Scene: a scene of the user data.
//
// Only the scene's job list is declared so far: jobs started by one of the scene's entries join
// it, report their changes to it and leave it when deleted.
#ifndef HUBRIX_USERDATA_SCENE_H
#define HUBRIX_USERDATA_SCENE_H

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
};
}  // namespace HX

#endif

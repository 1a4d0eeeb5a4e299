#include "UserData/Scene.h"

#include "NotBuilt.h"

namespace HX
{
void Scene::AddJob(nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("Scene::AddJob");
}

void Scene::RemoveJob(nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("Scene::RemoveJob");
}

void Scene::JobChanged(nsJobHandler::Job* pJob)
{
    HX_NOT_BUILT("Scene::JobChanged");
}
}  // namespace HX

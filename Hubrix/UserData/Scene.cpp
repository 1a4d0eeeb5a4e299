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

bool Scene::RunSceneEntry(Scene_Entry* pEntry, bool bRestore, Event* pTrigger, bool bSkipDoorLocks)
{
    HX_NOT_BUILT("Scene::RunSceneEntry");
    return false;
}

int Scene::RunScene(bool bSkipDoorLocks, Event* pTrigger, Device_Variable* pVariable, const char* sValue)
{
    HX_NOT_BUILT("Scene::RunScene");
    return 0;
}

int Scene::RunScene(int iFrom, Event* pTrigger, bool bSkipDoorLocks)
{
    HX_NOT_BUILT("Scene::RunScene from");
    return 0;
}

bool Scene::IsHouseModeValid()
{
    HX_NOT_BUILT("Scene::IsHouseModeValid");
    return true;
}

bool Scene::CheckAndOperator(Event* pTrigger)
{
    HX_NOT_BUILT("Scene::CheckAndOperator");
    return true;
}

int Scene::AddState(json_object* pJson, int iDataVersion)
{
    HX_NOT_BUILT("Scene::AddState");
    return 0;
}

void Scene::ForceSuccessExpired()
{
    HX_NOT_BUILT("Scene::ForceSuccessExpired");
}
}  // namespace HX

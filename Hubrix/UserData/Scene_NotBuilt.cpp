// Running scenes: the parts that come with their own component.
#include "NotBuilt.h"
#include "UserData/Scene.h"

namespace HX
{
void Scene::SceneOff()
{
    HX_NOT_BUILT("Scene::SceneOff");
}

int Scene::SetGeofence(int iUser, const char* sEvent, int iGeofence)
{
    HX_NOT_BUILT("Scene::SetGeofence");
    return 0;
}

bool Scene::ContainsCategories(const char* sList)
{
    HX_NOT_BUILT("Scene::ContainsCategories");
    return false;
}
}  // namespace HX

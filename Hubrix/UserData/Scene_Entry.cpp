#include "UserData/Scene_Entry.h"

#include "NotBuilt.h"

namespace HX
{
void Scene_Entry::RegisteredVariableChanged(Device_Variable* pVariable, const char* sNewValue)
{
    HX_NOT_BUILT("Scene_Entry::RegisteredVariableChanged");
}
}  // namespace HX

// HX::Scene_Entry: one action of a scene.
//
// Only what the job framework and the device model use is declared so far: the scene the entry
// belongs to and the scene-state hook (kind 4) of a watched variable.
#ifndef HUBRIX_USERDATA_SCENE_ENTRY_H
#define HUBRIX_USERDATA_SCENE_ENTRY_H

namespace HX
{
class Device_Variable;
class Scene;

class Scene_Entry
{
public:
    // Updates the entry's "current" flag and the scene's active state after pVariable changed to
    // sNewValue; called with "Variable" held.
    void RegisteredVariableChanged(Device_Variable* pVariable, const char* sNewValue);

    Scene* m_pScene = nullptr;  // the owning scene
};
}  // namespace HX

#endif

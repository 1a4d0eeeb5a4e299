// HX::Scene_Entry: one action of a scene.
//
// Only the link the job framework reads is declared so far: the scene the entry belongs to.
#ifndef HUBRIX_USERDATA_SCENE_ENTRY_H
#define HUBRIX_USERDATA_SCENE_ENTRY_H

namespace HX
{
class Scene;

class Scene_Entry
{
public:
    Scene* m_pScene = nullptr;  // the owning scene
};
}  // namespace HX

#endif

// Engine-internal plumbing shared by the engine's own .cpp files. Not for use outside engine/.
#pragma once

#include "engine/scene_object.h"
#include "engine/task.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class Scene;
namespace detail {

// Frames begun so far (the index of the current frame while Tick runs).
int64_t FrameIndex();

// Components in creation order; destroyed ones leave a null slot until Compact().
struct ComponentEntry {
    uint64_t order;
    Component* component;
};
std::vector<ComponentEntry>& ComponentList();
void RegisterComponent(Component* c);
void UnregisterComponent(Component* c);
void CompactComponents();

enum class Phase { FixedStep, Start, Update, LatePhase };

// Calls into components, catching and logging what escapes.
struct Lifecycle {
    static void Register(Component* c);
    static void Unregister(Component* c);
    static bool Eligible(const Component* c, int64_t frame);
    static SceneObject* New(std::string name, bool withRect);
    // Takes the object out of its parent's children or its scene's roots.
    static std::unique_ptr<SceneObject> Detach(SceneObject* o);
    // Places a detached object last under `parent`, or last among `scene`'s roots.
    static void Attach(std::unique_ptr<SceneObject> o, Transform* parent, Scene* scene);
    static std::vector<SceneObject*> Roots(Scene* scene);
    static void MarkUnloaded(Scene* scene);
    static void RunPhase(Phase phase);
    static void RefreshActive(SceneObject* object);
    static void DestroyComponent(Component* c);
    static void DestroyObject(SceneObject* o);
    static void BroadcastPause(bool paused);
    static void BroadcastFocus(bool focused);
    static void BroadcastQuit();
    // OnRectDimensionsChanged on the enabled components of an active object (a snapshot: handlers may
    // add, remove or destroy components and objects).
    static void NotifyRectDimensionsChanged(SceneObject* o);
    // Calls `notice` on the awake, enabled components of `o` other than its transform, taken as a
    // snapshot; stops when the object goes, or with `whileActive` when it leaves the active hierarchy.
    template <class F>
    static void NotifyComponents(SceneObject* o, bool whileActive, const char* callback, F notice);
    static std::string Describe(const Component* c);
    template <class F>
    static void Call(Component* c, const char* callback, F&& f);
};

// Transform change notices, implemented by the UI layout (engine/ui/layout_rebuild.cpp), which raises
// the dimensions notice and turns both into layout rebuild marks.
// rect() of `rect` changed; its size went from `oldSize` to `newSize` (equal when only the pivot moved it).
void RectDimensionsChanged(RectTransform* rect, const glm::vec2& oldSize, const glm::vec2& newSize);
// `parent` gained, lost or reordered a child, or a child became active or inactive in the hierarchy.
void TransformChildrenChanged(Transform* parent);

// Tasks.
void RunFrameTaskPass();
void RunFixedTaskPass();
void RunEndOfFrameTaskPass();
void StopEveryTask();
void CompactTasks();

// Time.
void TimeReset();
void TimeBeginFrame(float unscaledDt);
bool TimeBeginFixedStep();
void TimeEndFixedStep();
void TimeEndFrame();
double TimeSinceLastTick();  // clock seconds since the previous frame began

// Destroy queue.
void ProcessDestroys();
void ClearDestroys();

// Scenes.
Scene* ActiveScene();
Scene* KeptScene();
std::vector<Scene*> LoadedScenes();
void ProcessPendingSceneLoads();
void DestroyAllSceneObjects();
void ResetScenes();

// Other static state.
void ResetApplication();
void ResetPreferences();

}  // namespace detail
}  // namespace engine

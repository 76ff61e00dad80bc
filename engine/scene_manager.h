// Scenes and scene loads.
//
//   engine::SceneManager::RegisterScene(0, "Launch", [](engine::Scene& s) {
//       engine::SceneObject::Create("SelvaneStarter")->AddComponent<Starter>();
//   });
//   engine::SceneManager::LoadScene(0);                 // the app builds the start-up scene
//   auto id = engine::SceneManager::sceneLoaded().Connect([](engine::Scene& s, int buildIndex) { ... });
//   auto op = engine::SceneManager::LoadSceneAsync("Battle");   // completes in the next frame
//
// A load destroys every object of the previous scene (disable and destroy calls included) except those
// kept across scene loads, then runs the new scene's builder with the new scene active, then sends the
// scene-loaded notice. A sync load requested inside a frame happens at the start of the next frame (so
// the caller is not destroyed under its own feet); outside a frame it happens at once. Unknown scenes
// are a console error and change nothing.
#pragma once

#include "engine/signal.h"
#include "engine/task.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class SceneObject;
namespace detail {
struct Lifecycle;
}

class Scene {
public:
    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }  // -1 for the scenes not built from a registration
    bool isLoaded() const { return loaded_; }
    int rootCount() const { return static_cast<int>(roots_.size()); }
    std::vector<SceneObject*> RootObjects() const;

    Scene(std::string name, int buildIndex);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

private:
    friend class SceneObject;
    friend class Transform;
    friend class SceneManager;
    friend struct detail::Lifecycle;

    std::string name_;
    int buildIndex_;
    bool loaded_ = true;
    std::vector<std::unique_ptr<SceneObject>> roots_;
};

using SceneBuilder = std::function<void(Scene&)>;

class SceneManager {
public:
    // Registers (or replaces) the scene with this build index and name.
    static void RegisterScene(int buildIndex, std::string name, SceneBuilder builder);
    static int sceneCountInBuildSettings();

    // The scene new root objects go to. Before any load, an empty scene named "Untitled".
    static Scene* GetActiveScene();
    // The scene holding the objects kept across loads ("KeptAcrossSceneLoads").
    static Scene* GetKeptScene();

    static void LoadScene(int buildIndex);
    static void LoadScene(std::string_view name);
    // Null (with a console error) for an unknown scene.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name);

    static Signal<Scene&, int>& sceneLoaded();
};

}  // namespace engine

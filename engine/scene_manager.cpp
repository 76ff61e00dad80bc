/*
 * Keeps the table of scene builders and two live scenes, the active one and the kept one, in a
 * single state object reached through State(). A load request is checked against the table, then
 * either run at once by DoLoad or queued until ProcessPendingSceneLoads is called. DoLoad empties
 * the old scene, swaps in a fresh one, runs the builder and reports the result, in that order, so
 * builders and handlers find the new scene active. Destroy callbacks run before the swap and still
 * see the old one.
 */
#include "engine/scene_manager.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/internal.h"
#include "engine/scene_object.h"

#include <map>

namespace engine {

namespace {
struct Registration {
    std::string name;
    SceneBuilder builder;
};

// `op` is null for a synchronous load that was put off to the queue; DoLoad then has no operation
// to complete.
struct PendingLoad {
    int buildIndex;
    std::shared_ptr<AsyncOperation> op;
};

struct SceneState {
    std::map<int, Registration> registrations;
    // Both start-up scenes carry index -1, which RegisterScene refuses, so no registration can
    // share it.
    std::unique_ptr<Scene> kept = std::make_unique<Scene>("KeptAcrossSceneLoads", -1);
    std::unique_ptr<Scene> active = std::make_unique<Scene>("Untitled", -1);
    std::vector<PendingLoad> pending;
    Signal<Scene&, int> sceneLoaded;
};

SceneState& State() {
    // Never destroyed: tearing scenes down during static destruction would call components after the
    // registries they use are gone. Engine::Shutdown is the orderly way out.
    static SceneState* state = new SceneState;
    return *state;
}

// Each round works on a copy of the root list, because destroying a root takes it out of the
// scene's own vector. The limit of 64 rounds ends the loop when callbacks keep creating new roots.
void DestroyRoots(Scene* scene) {
    // Callbacks may create objects meanwhile; those go as well.
    for (int round = 0; round < 64; ++round) {
        auto roots = detail::Lifecycle::Roots(scene);
        if (roots.empty()) return;
        for (SceneObject* r : roots) {
            Ref<SceneObject> ref(r);
            if (ref) Object::DestroyImmediate(r);
        }
    }
}

void DoLoad(int buildIndex, const std::shared_ptr<AsyncOperation>& op) {
    auto& s = State();
    auto it = s.registrations.find(buildIndex);
    if (it == s.registrations.end()) return;  // checked when requested; re-registration may have removed it
    Scene* old = s.active.get();
    DestroyRoots(old);
    auto fresh = std::make_unique<Scene>(it->second.name, buildIndex);
    std::unique_ptr<Scene> previous = std::exchange(s.active, std::move(fresh));
    // `previous` lives to the end of this function, so a pointer to the old scene still holds,
    // with isLoaded() false, while the builder and the handlers run.
    detail::Lifecycle::MarkUnloaded(previous.get());
    // Whatever the old scene's callbacks created in their last moments moves over instead of leaking.
    for (SceneObject* r : detail::Lifecycle::Roots(previous.get())) {
        detail::Lifecycle::Attach(detail::Lifecycle::Detach(r), nullptr, s.active.get());
    }
    // Copied, because the builder may register its own index again, which would replace the
    // function while it runs.
    SceneBuilder builder = it->second.builder;
    if (builder) {
        // A builder that throws leaves the scene active with whatever it had built so far; the
        // notice and the completion still go out.
        try {
            builder(*s.active);
        } catch (const std::exception& e) {
            Debug::LogException(e, "while building scene \"" + s.active->name() + "\"");
        }
    }
    // A failing handler must not leave the load half-reported to the others or the waiting tasks.
    try {
        s.sceneLoaded.Invoke(*s.active, buildIndex);
    } catch (const std::exception& e) {
        Debug::LogException(e, "in a scene-loaded handler");
    }
    if (op) {
        try {
            op->Complete();
        } catch (const std::exception& e) {
            Debug::LogException(e, "in a scene-load completion handler");
        }
    }
}

// The map is walked in index order, so when two scenes share a name the lowest index wins.
int ResolveName(std::string_view name) {
    for (auto& [index, reg] : State().registrations) {
        if (reg.name == name) return index;
    }
    return -1;
}

bool Known(int buildIndex) { return State().registrations.count(buildIndex) != 0; }

void ReportUnknown(const std::string& what) {
    Debug::LogError("Scene " + what + " couldn't be loaded because it has not been registered");
}
}  // namespace

Scene::Scene(std::string name, int buildIndex) : name_(std::move(name)), buildIndex_(buildIndex) {}
Scene::~Scene() = default;

std::vector<SceneObject*> Scene::RootObjects() const {
    std::vector<SceneObject*> out;
    out.reserve(roots_.size());
    for (auto& r : roots_) out.push_back(r.get());
    return out;
}

void SceneManager::RegisterScene(int buildIndex, std::string name, SceneBuilder builder) {
    if (buildIndex < 0) throw std::invalid_argument("A scene's build index must be 0 or more");
    State().registrations[buildIndex] = Registration{std::move(name), std::move(builder)};
}

int SceneManager::sceneCountInBuildSettings() { return static_cast<int>(State().registrations.size()); }
Scene* SceneManager::GetActiveScene() { return State().active.get(); }
Scene* SceneManager::GetKeptScene() { return State().kept.get(); }

void SceneManager::LoadScene(int buildIndex) {
    if (!Known(buildIndex)) return ReportUnknown("with build index " + std::to_string(buildIndex));
    // Two requests in one frame are both queued and run in the order made, so the scene asked for
    // last ends up active.
    if (Engine::InFrame()) {
        State().pending.push_back({buildIndex, nullptr});
    } else {
        DoLoad(buildIndex, nullptr);
    }
}

void SceneManager::LoadScene(std::string_view name) {
    int index = ResolveName(name);
    if (index < 0) return ReportUnknown("'" + std::string(name) + "'");
    LoadScene(index);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex) {
    if (!Known(buildIndex)) {
        ReportUnknown("with build index " + std::to_string(buildIndex));
        return nullptr;
    }
    auto op = std::make_shared<AsyncOperation>();
    State().pending.push_back({buildIndex, op});
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name) {
    int index = ResolveName(name);
    if (index < 0) {
        ReportUnknown("'" + std::string(name) + "'");
        return nullptr;
    }
    return LoadSceneAsync(index);
}

Signal<Scene&, int>& SceneManager::sceneLoaded() { return State().sceneLoaded; }

namespace detail {

Scene* ActiveScene() { return State().active.get(); }
Scene* KeptScene() { return State().kept.get(); }
std::vector<Scene*> LoadedScenes() { return {State().active.get(), State().kept.get()}; }

void ProcessPendingSceneLoads() {
    // The queue is emptied before the loop, so a load queued by a callback during these loads
    // waits for the next call instead of changing the list being walked.
    auto pending = std::exchange(State().pending, {});
    for (auto& load : pending) DoLoad(load.buildIndex, load.op);
}

void DestroyAllSceneObjects() {
    DestroyRoots(State().active.get());
    DestroyRoots(State().kept.get());
}

void ResetScenes() {
    auto& s = State();
    // Objects go first, while the active scene still exists for their callbacks. Clearing the
    // queue afterwards also drops loads those callbacks asked for.
    DestroyAllSceneObjects();
    s.registrations.clear();
    s.pending.clear();
    s.sceneLoaded.DisconnectAll();
    s.active = std::make_unique<Scene>("Untitled", -1);
    s.kept = std::make_unique<Scene>("KeptAcrossSceneLoads", -1);
}

}  // namespace detail
}  // namespace engine

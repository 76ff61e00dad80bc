#include "engine/engine.h"

#include "engine/application.h"
#include "engine/asset_async.h"
#include "engine/bundle_cache.h"
#include "engine/crash_report.h"
#include "engine/direct_asset.h"
#include "engine/input/input.h"
#include "engine/java_bridge.h"
#include "engine/physics/physics.h"
#include "engine/internal.h"
#include "engine/render/render_internal.h"
#include "engine/scene_manager.h"
#include "engine/text/font.h"
#include "engine/time.h"
#include "engine/tween/tween.h"
#include "engine/ui/layout_rebuild.h"
#include "engine/ui/ui_rebuild.h"

#include <cmath>
#include <stdexcept>

namespace engine {

namespace {
int64_t frameIndex = 0;
bool inFrame = false;

struct PendingDestroy {
    Ref<Object> object;
    double due;  // game time
};
std::vector<PendingDestroy>& DestroyQueue() {
    static auto* queue = new std::vector<PendingDestroy>;
    return *queue;
}

struct FrameScope {
    FrameScope() { inFrame = true; }
    ~FrameScope() { inFrame = false; }
};
}  // namespace

namespace detail {

int64_t FrameIndex() { return frameIndex; }

void ProcessDestroys() {
    auto& queue = DestroyQueue();
    // Destroy calls made by OnDestroy handlers here are due too: keep going until nothing due is left.
    for (int round = 0; round < 64; ++round) {
        double now = Time::time();
        std::vector<Ref<Object>> due;
        std::erase_if(queue, [&](PendingDestroy& p) {
            if (!p.object) return true;
            if (p.due <= now) {
                due.push_back(p.object);
                return true;
            }
            return false;
        });
        if (due.empty()) return;
        for (auto& ref : due) {
            if (Object* o = ref.get()) Object::DestroyImmediate(o);
        }
    }
}

void ClearDestroys() { DestroyQueue().clear(); }

}  // namespace detail

void Object::Destroy(Object* object, float delay) {
    if (!object || !object->IsAlive()) return;
    double due = static_cast<double>(Time::time()) + (delay > 0.0f && std::isfinite(delay) ? delay : 0.0f);
    auto& queue = DestroyQueue();
    for (auto& p : queue) {
        if (p.object.get() == object) {
            if (due < p.due) p.due = due;
            return;
        }
    }
    queue.push_back({Ref<Object>(object), due});
}

void Object::DestroyImmediate(Object* object) {
    if (!object || !object->IsAlive()) return;
    object->DestroyNow();
}

bool Engine::InFrame() { return inFrame; }

void Engine::Tick(float unscaledDt) {
    if (inFrame) throw std::logic_error("Engine::Tick called from inside a frame");
    FrameScope scope;
    ++frameIndex;
    Application::FlushPendingLogMessages();
    detail::TimeBeginFrame(unscaledDt);
    detail::ProcessPendingSceneLoads();
    // Bundle loads, asset loads and web requests finished in the background complete here, and
    // messages from the Java layer reach their scene objects.
    PlatformServices::PollMainThread();
    JavaBridge::PollMainThread();
    // Touches and the mouse are sampled once for the frame, and the current event system delivers
    // the pointer events, before any fixed step, Start or Update reads them.
    detail::RunInputStep();
    bool fixedStepRan = false;
    while (detail::TimeBeginFixedStep()) {
        detail::Lifecycle::RunPhase(detail::Phase::FixedStep);
        detail::RunFixedTaskPass();
        detail::TimeEndFixedStep();
        fixedStepRan = true;
    }
    // Trigger and collision contacts follow game time: none while it stands still.
    if (fixedStepRan) detail::StepPhysicsContacts();
    detail::Lifecycle::RunPhase(detail::Phase::Start);
    detail::Lifecycle::RunPhase(detail::Phase::Update);
    detail::RunFrameTaskPass();
    detail::RunDelayedCalls();
    detail::StepTweens();
    detail::Lifecycle::RunPhase(detail::Phase::LatePhase);
    // UI rebuilds: canvases take their place, layout, then the graphics' meshes, so that the frame
    // draws settled rectangles; then the canvases submit what they draw.
    detail::PlaceCanvases();
    detail::RunUiRebuildPhase();
    // Glyph textures that grew or were cleared since the last frame tell their texts now, so that
    // those are laid out again in this step (never from inside another text's layout).
    DeliverFontTextureRebuilds();
    detail::RunUiGraphicsStep();
    detail::RenderFrame();
    detail::RunEndOfFrameTaskPass();
    detail::ProcessDestroys();
    detail::TimeEndFrame();
    detail::CompactComponents();
    detail::CompactTasks();
}

void Engine::Tick() { Tick(static_cast<float>(detail::TimeSinceLastTick())); }

int64_t Engine::Run(int64_t maxFrames) {
    Clock& clock = Time::clock();
    int64_t frames = 0;
    double next = clock.Now();
    while (!Application::isQuitting() && (maxFrames <= 0 || frames < maxFrames)) {
        Tick();
        ++frames;
        if (Application::isQuitting()) break;
        int fps = Application::targetFrameRate();
        double period = 1.0 / (fps > 0 ? fps : 30);
        next += period;
        double now = clock.Now();
        if (next < now - period) next = now;  // far behind: do not rush to catch up
        clock.SleepUntil(next);
    }
    return frames;
}

void Engine::Shutdown() {
    PlatformServices::Shutdown();
    detail::ClearTweens();
    detail::StopEveryTask();
    detail::DestroyAllSceneObjects();
    detail::ClearDestroys();
    detail::CompactComponents();
}

void ResetForTests() {
    if (inFrame) throw std::logic_error("ResetForTests called from inside a frame");
    Application::SetMainThreadToCurrent();
    Debug::SetPrintEnabled(false);
    Engine::Shutdown();
    detail::ResetScenes();
    detail::TimeReset();
    frameIndex = 0;
    detail::ResetApplication();
    detail::ResetPreferences();
    CrashReport::Reset();
    BundleCache::ResetSettings();
    DirectAssetSource::SetRoot("");
    detail::ResetInput();
    detail::ResetRenderForTests();
    detail::ResetLayoutForTests();
    detail::ResetUiCoreForTests();
    detail::ClearPhysicsContacts();
}

}  // namespace engine

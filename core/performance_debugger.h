#pragma once
// An on-screen frame-rate and memory panel for developers. Off until a script (or a tool) adds it:
//
//   auto* debugger = Framework::PerformanceDebugger::Get(someObject);   // added once
//   debugger->isShow = true;                                            // open the panel
//   Framework::PerformanceDebugger::Remove(someObject);
//
// While `bRun` it measures every frame: the frame rate (a ring of the last kRingSize rates), the
// script heap (its allocation, peak, growth every 0.3 s, and its collections), and the process's
// allocated and reserved memory; every 5 s it takes the averages. Its GUI pass, called after the
// frame's updates, draws the panel (when `isShow`, rebuilt at most every 0.5 s) with an "X" button
// that closes it, or a "Show Profiler" button that opens it, through the immediate overlay GUI.
//
// What the counters are here: the process's allocated and reserved bytes come from the C heap
// (glibc's allocator statistics); the "managed" heap is the script state's heap; a collection is
// counted whenever that heap is smaller than at the frame before (a collector step freed memory).
// Periods are real time; frame rates use the unscaled frame time. Main thread only.

#include <array>
#include <cstdint>
#include <string>

#include "engine/scene_object.h"

namespace Framework {

class PerformanceDebugger : public engine::Behaviour {
    SELVANE_OBJECT(PerformanceDebugger, engine::Behaviour, "Framework.PerformanceDebugger")

public:
    static constexpr int kRingSize = 200;
    static inline const std::string Key = "PerformanceDebugger";

    // The object's debugger, added when it has none; null for no object.
    static PerformanceDebugger* Get(engine::SceneObject* object);
    // Destroys the object's debugger, if any.
    static void Remove(engine::SceneObject* object);

    void StartRecord() { bRun = true; }
    void StopRecord() { bRun = false; }

    // Draws the panel or its button; the debugger calls it once per frame after the updates.
    void OnGUI();

    bool bRun = true;
    bool isShow = false;
    bool showFPS = true;
    bool showMemProfile = true;
    int yOffset = 30;

    // What one frame reads of the counters.
    struct Counters {
        int64_t totalAllocated = 0;  // bytes the process has allocated
        int64_t totalReserved = 0;   // bytes the allocator holds from the system
        int64_t managedHeap = 0;     // the script heap's size
        int collectionCount = 0;     // collections so far
    };

    // The measurements, for the panel and for tests.
    int64_t allocMem = 0;
    int64_t peakAlloc = 0;
    int64_t collectAlloc = 0;
    int64_t allocRate = 0;
    int64_t lastAllocMemory = 0;
    int lastCollectNum = 0;
    float lastCollect = 0.0f;
    float delta = 0.0f;
    float lastDeltaTime = 0.0f;
    float delayedDeltaTime = 1.0f;
    float lastAllocSet = -9999.0f;
    float lastUpdate = -999.0f;
    float lastAvgUpdate = -999.0f;
    int avgFrameCount = 0;
    double memory_TotalAllocatedAddByTime = 0;
    double memory_TotalReservedAddByTime = 0;
    double memory_MonoAddByTime = 0;
    double allocMenAddByTime = 0;
    std::array<float, kRingSize> fpsDrops{};
    std::string cachedText;
    std::string cachedAvgText;

    int screenScaler() const { return screenScaler_; }
    // 1 below a screen width of 1000 pixels, else the whole thousands of the width.
    static int ScreenScalerFor(int screenWidth);
    // The lowest rate of the ring.
    float LowestFps() const;

protected:
    void Start() override;
    void Update() override;
    void LatePhase() override { OnGUI(); }

    // The counters now (tests replace them).
    virtual Counters ReadCounters();

private:
    void Measure(float now, float frameTime);
    void RebuildText(float now);

    int screenScaler_ = 1;
    int64_t previousFrameAlloc_ = 0;
    int64_t previousHeap_ = -1;
    int collectionsSeen_ = 0;
    Counters last_;
};

}  // namespace Framework

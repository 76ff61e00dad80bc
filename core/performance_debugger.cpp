/*
 * Samples the frame rate, the C heap and the Lua heap, and draws the results as a text panel.
 * Update has Measure take one reading per frame and fold it into the members: peaks, samples, the
 * ring of rates and the running sums. OnGUI then turns those members into text through RebuildText
 * and draws it. Samples, averages and text are refreshed on separate periods, so a figure on
 * screen can be older than the latest reading. Clearing bRun stops both halves: nothing is
 * measured, and neither panel nor button is drawn.
 */
#include "core/performance_debugger.h"

#include <lua.hpp>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/lua_client.h"
#include "core/scene_object_util.h"
#include "engine/application.h"
#include "engine/time.h"
#include "engine/ui/immediate_gui.h"

SELVANE_REGISTER(Framework::PerformanceDebugger);

namespace Framework {

namespace {

constexpr float kSampleSeconds = 0.3f;
constexpr float kTextSeconds = 0.5f;
constexpr float kAverageSeconds = 5.0f;
const char* const kAverageLine = "----------\xE5\xB9\xB3\xE5\x9D\x87\xE5\x80\xBC----------------------";

std::string Format(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string Mb(double bytes, const char* format = "%.1f MB") { return Format(format, bytes / (1024.0 * 1024.0)); }

// A label padded to one width, so that the values line up.
std::string Row(const std::string& label, const std::string& value) {
    // "FPS" gets 19 spaces; a label of 22 bytes or more gets none.
    std::string row = label;
    if (row.size() < 22) row.append(22 - row.size(), ' ');
    return row + ": " + value + "\n";
}

std::string Red(const std::string& text) { return "<color=red>" + text + "</color>"; }

}  // namespace

PerformanceDebugger* PerformanceDebugger::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<PerformanceDebugger>(object);
}

void PerformanceDebugger::Remove(engine::SceneObject* object) {
    if (!object) return;
    if (auto* debugger = object->GetComponent<PerformanceDebugger>()) engine::Object::Destroy(debugger);
}

// Integer division drops the rest: 999 gives 1, 1999 gives 1 and 2560 gives 2.
int PerformanceDebugger::ScreenScalerFor(int screenWidth) { return screenWidth < 1000 ? 1 : screenWidth / 1000; }

float PerformanceDebugger::LowestFps() const { return *std::min_element(fpsDrops.begin(), fpsDrops.end()); }

PerformanceDebugger::Counters PerformanceDebugger::ReadCounters() {
    Counters c;
    const struct mallinfo2 info = mallinfo2();
    // Blocks that glibc maps directly are counted in hblkhd and not in arena or uordblks, so they
    // are added to both sums.
    c.totalAllocated = static_cast<int64_t>(info.uordblks + info.hblkhd);
    c.totalReserved = static_cast<int64_t>(info.arena + info.hblkhd);
    if (LuaClient* host = LuaClient::Instance(); host && host->luaState() && !host->luaState()->IsDisposed()) {
        lua_State* L = host->luaState()->L();
        // Lua reports whole kilobytes and the remaining bytes separately: 512 and 100 make 524388
        // bytes. Without a live Lua state the heap stays 0.
        c.managedHeap = static_cast<int64_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    }
    // previousHeap_ starts at -1, so the first reading has nothing to be compared with and counts
    // no collection.
    if (previousHeap_ >= 0 && c.managedHeap < previousHeap_) ++collectionsSeen_;
    previousHeap_ = c.managedHeap;
    c.collectionCount = collectionsSeen_;
    return c;
}

void PerformanceDebugger::Start() {
    const float dt = engine::Time::unscaledDeltaTime();
    // Every slot starts at the first frame's rate; left at zero, unused slots would make LowestFps
    // report 0 until the ring had filled.
    fpsDrops.fill(dt > 0.0f ? 1.0f / dt : std::numeric_limits<float>::infinity());
    screenScaler_ = ScreenScalerFor(engine::Screen::width());
}

void PerformanceDebugger::Update() {
    if (!bRun) return;
    Measure(engine::Time::realtimeSinceStartup(), engine::Time::unscaledDeltaTime());
}

void PerformanceDebugger::Measure(float now, float frameTime) {
    last_ = ReadCounters();
    if (last_.collectionCount != lastCollectNum) {
        lastCollectNum = last_.collectionCount;
        delta = now - lastCollect;
        lastCollect = now;
        lastDeltaTime = frameTime;
        // The heap as it was one frame earlier, before the fall, so it has to be read before
        // previousFrameAlloc_ is overwritten below. A heap going from 40 MB to 30 MB leaves 40 MB
        // here.
        collectAlloc = previousFrameAlloc_;
    }
    allocMem = last_.managedHeap;
    peakAlloc = std::max(peakAlloc, allocMem);
    previousFrameAlloc_ = allocMem;
    if (now - lastAllocSet > kSampleSeconds) {
        // Bytes gained since the last sample, not per second. Going from 10 MB to 12 MB gives 2
        // MB; a fall to 8 MB keeps that figure, and the next growth is counted from 8 MB.
        const int64_t growth = allocMem - lastAllocMemory;
        lastAllocMemory = allocMem;
        lastAllocSet = now;
        if (growth >= 0) allocRate = growth;
        delayedDeltaTime = frameTime;
    }
    // Frame 405 writes slot 5, replacing the rate of frame 205. A zero frame time is stored as
    // infinity, which never becomes the lowest rate while a finite one is present.
    fpsDrops[static_cast<size_t>(engine::Time::frameCount() % kRingSize)] =
        frameTime > 0.0f ? 1.0f / frameTime : std::numeric_limits<float>::infinity();

    memory_TotalAllocatedAddByTime += static_cast<double>(last_.totalAllocated);
    memory_TotalReservedAddByTime += static_cast<double>(last_.totalReserved);
    memory_MonoAddByTime += static_cast<double>(last_.managedHeap);
    allocMenAddByTime += static_cast<double>(allocMem);
    ++avgFrameCount;
    if (now - lastAvgUpdate >= kAverageSeconds) {
        // The starting value -999 marks that no window has begun: the first pass only clears the
        // sums and sets the time. After that, 300 frames in 5 seconds give 60 fps.
        if (lastAvgUpdate > -999.0f) {
            const double n = avgFrameCount;
            const double fps = n / (now - lastAvgUpdate);
            std::string avg = std::string(kAverageLine) + "\n";
            avg += Row("avg Total allocated", Mb(memory_TotalAllocatedAddByTime / n));
            avg += Row("avg Total reserved", Mb(memory_TotalReservedAddByTime / n));
            avg += Row("avg Managed heap", Mb(memory_MonoAddByTime / n));
            avg += Row("avg Currently allocated", Mb(allocMenAddByTime / n));
            const std::string fpsText = Format("%.1f", fps);
            avg += Row("avg FPS", fps < 30.0 ? Red(fpsText) : fpsText);
            avg += std::string(kAverageLine) + "\n";
            cachedAvgText = avg;
        }
        lastAvgUpdate = now;
        avgFrameCount = 0;
        memory_TotalAllocatedAddByTime = memory_TotalReservedAddByTime = memory_MonoAddByTime = allocMenAddByTime = 0;
    }
}

void PerformanceDebugger::RebuildText(float now) {
    if (now - lastUpdate < kTextSeconds) return;
    lastUpdate = now;
    std::string text = "Performance Debugger\n" + std::string(32, '_') + "\n";
    if (showMemProfile) {
        text += Row("Total allocated", Mb(static_cast<double>(last_.totalAllocated)));
        text += Row("Total reserved", Mb(static_cast<double>(last_.totalReserved)));
        text += Row("Managed heap", Mb(static_cast<double>(last_.managedHeap)));
        text += Row("Currently allocated", Mb(static_cast<double>(allocMem), "%.0f MB"));
        text += Row("Peak allocated", Mb(static_cast<double>(peakAlloc), "%.0f MB"));
        text += Row("Last collect peak", Mb(static_cast<double>(collectAlloc), "%.0f MB"));
        text += Row("Allocation rate", Mb(static_cast<double>(allocRate), "%.0f MB"));
        text += Row("Collection frequency", Format("%.2f", delta) + " s");
        text += Row("Last collect fps", Format("%.1f", lastDeltaTime > 0 ? 1.0 / lastDeltaTime : 0.0) + " (" +
                                            Format("%.3f", lastDeltaTime) + " s)");
    }
    if (showFPS) {
        // Uses the frame time picked up at the last 0.3 s sample, so the figure is one frame's
        // rate, not a mean.
        text += Row("FPS", Format("%.1f", delayedDeltaTime > 0 ? 1.0 / delayedDeltaTime : 0.0));
        const float lowest = LowestFps();
        const std::string lowText = Format("%.1f", lowest);
        text += Row("Lowest fps (last " + std::to_string(kRingSize) + ")", lowest < 10.0f ? Red(lowText) : lowText);
    }
    cachedText = text + cachedAvgText;
}

void PerformanceDebugger::OnGUI() {
    if (!bRun) return;
    const float scale = static_cast<float>(screenScaler_);
    engine::GuiStyle button;
    button.fontSize = static_cast<int>(20 * scale);
    button.alignment = engine::TextAlignment::MiddleCenter;
    if (isShow) {
        RebuildText(engine::Time::realtimeSinceStartup());
        engine::GuiStyle panel;
        panel.fontSize = static_cast<int>(16 * scale);
        panel.alignment = engine::TextAlignment::UpperLeft;
        const engine::Rect box{0.0f, static_cast<float>(yOffset), 300.0f * scale, 480.0f * scale};
        engine::ImmediateGui::Box(box, panel);
        engine::ImmediateGui::Label(box, cachedText, panel);
        // At scale 2 the button spans 520 to 592 of the panel's 600 pixels. A press shows at the
        // next pass, since the panel is already drawn.
        if (engine::ImmediateGui::Button({260.0f * scale, yOffset + 3.0f, 36.0f * scale, 30.0f * scale}, "X", button)) {
            isShow = false;
        }
    } else if (engine::ImmediateGui::Button({10.0f, static_cast<float>(yOffset), 160.0f * scale, 36.0f * scale},
                                            "Show Profiler", button)) {
        isShow = true;
    }
}

}  // namespace Framework

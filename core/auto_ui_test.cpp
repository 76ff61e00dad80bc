/*
 * Walks a list of screen points and sends a left click to clickable UI objects found under them, a
 * few points per frame. Awake builds the points and the pointer data, and must run first because
 * ClickTest dereferences that data. Update decides whether to stop, wait or try points; ClickTest
 * raycasts, filters and clicks. currentIndex, failCount and hitCacheTable carry the walk from
 * frame to frame. Clicks and script chunks can destroy the component while it is still running, so
 * the code after them checks a weak handle before it touches members.
 */
#include "core/auto_ui_test.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <random>

#include "core/lua_client.h"
#include "core/multi_click.h"
#include "engine/application.h"
#include "engine/input/event_handlers.h"
#include "engine/input/event_system.h"
#include "engine/input/input.h"
#include "engine/time.h"
#include "engine/ui/immediate_gui.h"

SELVANE_REGISTER(Framework::AutoUITestIgnoreNameAsset);
SELVANE_REGISTER(Framework::AutoUITest);

namespace Framework {

namespace {

// Shared by all instances and null until a source is installed. Constant initialisation ensures
// that a source set while other files' statics are being built is not overwritten later.
constinit AutoUITest::OriginalResolutionSource originalResolution = nullptr;

constexpr float kRowHeight = 35.0f;
constexpr float kPanelWidth = 300.0f;

// Lets the target take a click whatever the number of touches: its button adapter, or else its click
// trigger (both live in the UI layer, found here by name).
void AllowMultiClick(engine::SceneObject* target) {
    // The first component that is a MultiClickSwitch wins and ends the search. dynamic_cast turns
    // a null pointer into null, so an empty lookup just moves on to the next type.
    for (const char* type : {"Framework.ButtonAdapter", "Framework.UIClickTrigger"}) {
        if (auto* sw = dynamic_cast<MultiClickSwitch*>(target->GetComponent(std::string_view(type)))) {
            sw->SetMultiClickEnable(true);
            return;
        }
    }
}

}  // namespace

bool AutoUITestIgnoreNameAsset::isIgnoreName(std::string_view name) const {
    for (const std::string& n : ignoreNames) {
        if (n == name) return true;
    }
    return false;
}

void AutoUITest::SetOriginalResolutionSource(OriginalResolutionSource source) { originalResolution = source; }

AutoUITest::OriginalResolutionSource AutoUITest::originalResolutionSource() { return originalResolution; }

void AutoUITest::Shuffle(std::vector<glm::vec2>& points) {
    // Seeded with the millisecond part of a date, which is always 0: every shuffle is the same.
    std::mt19937 random(0);
    // Fisher-Yates from the back: with 3 points, i is 2 and then 1, and j falls in 0 to i. An
    // empty list never enters the loop. The permutation is applied to the current order, not to
    // the original grid, so successive passes can still differ.
    for (size_t i = points.size(); i-- > 1;) {
        const size_t j = static_cast<size_t>(random() % (i + 1));
        std::swap(points[i], points[j]);
    }
}

void AutoUITest::Awake() {
    float w = 0.0f, h = 0.0f;
    if (originalResolution && originalResolution(w, h) && w > 0.0f && h > 0.0f) {
        screenWidth = w;
        screenHeight = h;
    } else {
        screenWidth = static_cast<float>(engine::Screen::width());
        screenHeight = static_cast<float>(engine::Screen::height());
    }
    sceneObject()->SetName("UI\xE7\x82\xB9\xE5\x87\xBB\xE6\xB5\x8B\xE8\xAF\x95");
    pointData = std::make_shared<engine::PointerEventData>();

    // Only these local copies are clamped; the public fields keep their values. The isfinite test
    // also catches NaN, which would otherwise reach the cast to int below.
    const float cw = std::isfinite(cellWidth) && cellWidth >= 1.0f ? cellWidth : 1.0f;
    const float ch = std::isfinite(cellHeight) && cellHeight >= 1.0f ? cellHeight : 1.0f;
    // Rounding up gives a partly visible last cell its own column: 1930 / 20 = 96.5 becomes 97. A
    // screen size that is not positive and finite gives 0, hence an empty list.
    const int columns = std::isfinite(screenWidth) && screenWidth > 0 ? static_cast<int>(std::ceil(screenWidth / cw)) : 0;
    const int rows = std::isfinite(screenHeight) && screenHeight > 0 ? static_cast<int>(std::ceil(screenHeight / ch)) : 0;
    pointList.clear();
    pointList.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // With 20 x 20 cells the points run (10, 10), (30, 10) and so on, then (10, 30) for
            // the next row.
            pointList.push_back({cw * 0.5f + cw * column, ch * 0.5f + ch * row});
        }
    }
}

// The try block covers fetching the main state as well as running the chunk. Being virtual, it
// lets a subclass handle the chunks differently.
void AutoUITest::RunChunk(const std::string& chunk) {
    try {
        LuaClient::GetMainState().DoString(chunk);
    } catch (...) {
        // A tester's script hook that fails must not stop the test.
    }
}

void AutoUITest::Update() {
    // Clicks and the tester's scripts may destroy this component at once: a weak handle tells.
    const engine::Ref<AutoUITest> self(this);
    if (engine::Input::GetMouseButtonDown(1) || engine::Input::touchCount() > 3) {
        RunChunk(TestStopLuaScript);
        if (self) engine::Object::Destroy(sceneObject());
        return;
    }
    // Only a hit resets this timer. After a frame of misses the next frame goes on searching at
    // once, while a hit imposes the full hitInternal wait.
    hitSuccessPassTime += engine::Time::unscaledDeltaTime();
    if (hitSuccessPassTime < hitInternal) return;
    // The check budget plus one, but never more than one pass over the grid: a huge budget (the
    // overlay accepts any number) must not stall the frame, and INT_MAX + 1 must not overflow.
    const int64_t wanted = static_cast<int64_t>(frameMaxCheckCount < 0 ? 0 : frameMaxCheckCount) + 1;
    // With the default 200 and a 1600 x 900 screen there are 3600 points and 201 tries per frame,
    // so a full pass without hits takes 18 frames. An empty list gives a budget of 0, which keeps
    // the indexing below from being reached.
    const int64_t budget = std::min<int64_t>(wanted, static_cast<int64_t>(pointList.size()));
    for (int64_t tried = 0; tried < budget; ++tried) {
        // Both the index and the list are public and may have been changed from outside, so the
        // index is brought back into range before use.
        if (currentIndex < 0 || currentIndex >= static_cast<int>(pointList.size())) currentIndex = 0;
        const bool hit = ClickTest(pointList[static_cast<size_t>(currentIndex)]);
        if (!self) return;  // a click or a script destroyed the test
        // The index moves on before the hit is handled, so the next frame starts at the following
        // point instead of repeating this one.
        if (++currentIndex >= static_cast<int>(pointList.size())) {
            Shuffle(pointList);
            currentIndex = 0;
        }
        if (hit) {
            failCount = 0;
            hitSuccessPassTime = 0.0f;
            return;
        }
        // failCount is not reset here, so further misses clear the table again until a hit sets
        // the count to 0.
        if (++failCount > static_cast<int>(pointList.size())) hitCacheTable.clear();
    }
}

bool AutoUITest::ClickTest(const glm::vec2& point) {
    const engine::Ref<AutoUITest> self(this);
    // Stored before any early return, so the overlay marks misses as well as hits.
    lastPoint_ = point;
    engine::EventSystem* events = engine::EventSystem::current();
    if (!events) return false;
    engine::PointerEventData& data = *pointData;
    data.Reset();
    data.button = engine::PointerButton::Left;
    data.position = point;
    data.pressPosition = point;
    data.delta = {0.0f, 0.0f};
    data.eligibleForClick = true;
    data.clickCount = 1;
    raycastResults.clear();
    events->RaycastAll(data, raycastResults);
    const engine::RaycastResult* first = nullptr;
    // Only the first result that has an object counts. If it leads to no click handler the point
    // is a miss, even when something clickable lies behind it.
    for (const engine::RaycastResult& r : raycastResults) {
        if (r.object) {
            first = &r;
            break;
        }
    }
    if (!first) return false;
    engine::SceneObject* target = engine::FindEventReceiver(first->object.get(), engine::EventKind::PointerClick);
    if (!target) return false;
    // Copied now because the click may destroy the target, and the name is still needed for the
    // overlay afterwards.
    const std::string name = target->name();
    if (ignoreNameAsset && ignoreNameAsset->IsAlive() && ignoreNameAsset->isIgnoreName(name)) return false;
    const int id = target->GetInstanceID();
    if (hitCacheTable.count(id)) return false;
    // Recorded before any script or click runs, so the object counts as used whatever they do. The
    // key is the instance id: two objects with the same name are clicked separately.
    hitCacheTable[id] = true;
    engine::Ref<engine::SceneObject> held(target);
    if (!isInitLuaScript) {
        // Set before the chunk runs, so a chunk that fails is not run again at the next target.
        isInitLuaScript = true;
        RunChunk(TestInitLuaScript);
        if (!self) return false;
    }
    // The init chunk may have destroyed the target, in which case the weak handle is empty and no
    // event is sent.
    if (held) {
        data.pointerCurrentRaycast = *first;
        data.pointerEnter = held;
        data.pointerPress = held;
        data.rawPointerPress = held;
        data.pointerClick = held;
        data.pointerDrag = held;
        AllowMultiClick(held.get());
        engine::SendEvent(held.get(), data, engine::EventKind::PointerClick);
    }
    if (!self) return true;
    RunChunk(TestSuccessLuaScript);
    if (self) currentHitTarget = name;
    return true;
}

void AutoUITest::EditHitInternal(std::string_view text) {
    float value = 0.0f;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse: "0.1" is taken, while "0.1s", an empty text and "inf" leave the
    // old value. A negative number is accepted and simply means no wait.
    if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(value)) hitInternal = value;
}

void AutoUITest::EditFrameMaxCheckCount(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size()) frameMaxCheckCount = value;
}

void AutoUITest::OnGUI() {
    engine::GuiStyle style;  // white, size 20, padding 5, middle-left
    auto row = [&](int index) { return engine::Rect{0.0f, kRowHeight * index, kPanelWidth, kRowHeight}; };
    auto number = [](double v, const char* format) {
        char buf[48];
        std::snprintf(buf, sizeof buf, format, v);
        return std::string(buf);
    };
    totalRowIndex = 6;
    engine::ImmediateGui::Box({0.0f, 0.0f, kPanelWidth, kRowHeight * totalRowIndex}, style);
    // The label is built from the state before this call, so a toggle shows its new text on the
    // next frame.
    isShowHitPoint = engine::ImmediateGui::Toggle(row(0), isShowHitPoint,
                                                  std::string("ShowHitPoint:") + (isShowHitPoint ? "ON" : "OFF"), style);
    engine::ImmediateGui::Label(row(1), "Internal:" + number(hitInternal, "%g"), style);
    engine::ImmediateGui::Label(row(2), "FCheckCount:" + std::to_string(frameMaxCheckCount), style);
    engine::ImmediateGui::Label(row(3), "ScreenWidth:" + number(screenWidth, "%g"), style);
    engine::ImmediateGui::Label(row(4), "ScreenHeight:" + number(screenHeight, "%g"), style);
    engine::ImmediateGui::Label(row(5), currentHitTarget, style);
    if (isShowHitPoint) {
        const float h = static_cast<float>(engine::Screen::height());
        // Pointer positions count up from the bottom while the overlay counts down from the top,
        // so y is flipped. With a height of 900, a point at y = 10 and 20-pixel cells, the square
        // starts at 900 - 10 - 10 = 880.
        engine::ImmediateGui::FillRect({lastPoint_.x - cellWidth * 0.5f, h - lastPoint_.y - cellHeight * 0.5f, cellWidth, cellHeight},
                                       engine::Color{1.0f, 0.0f, 0.0f, 1.0f});
    }
}

}  // namespace Framework

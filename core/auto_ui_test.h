#pragma once
// The automatic UI click test: taps the whole screen, grid cell by grid cell, clicking every UI object
// that handles clicks once, and reports each click to the scripts.
//
//   auto* test = engine::SceneObject::Create()->AddComponent<Framework::AutoUITest>();
//   // ... runs every frame; the right mouse button or more than three touches stop it
//
// It exists only when a tester or a script adds it; it clicks only through the client's own event
// system (the objects its raycasters find), nothing outside the client.
//
// When created: the grid covers the screen size the scene's render scale recorded at start-up (when
// that service is installed and gives positive sizes), else the current screen; one point at the centre
// of every cellWidth x cellHeight cell, row by row from the bottom; the object is renamed "UI点击测试".
// Fields set before it wakes (add it to an inactive object, then activate) shape the grid.
//
// Each frame: stop (the stop chunk runs and the object is destroyed) when the right mouse button went
// down or more than three touches are on the screen. Otherwise, once hitInternal seconds of unscaled
// time have passed since the last successful click, try up to frameMaxCheckCount + 1 points from where
// it left off: a point is a hit when the first UI object under it that has a scene object leads, from
// it upwards, to an object that handles clicks, whose name is not ignored and which was not clicked
// yet. The hit is clicked (its button adapter or click trigger first accepts clicks whatever the
// touches) and the success chunk runs; the frame ends there. At the end of the list the points are
// shuffled (always by the same permutation) and the walk starts again. After more misses in a row than
// there are points, every target may be clicked again. The script chunks run in the main script state;
// their errors are swallowed.
//
// Guards against bad settings: cells smaller than one pixel count as one pixel, a negative check
// budget as 0, and a frame tries at most every point once, so the test cannot build an endless grid
// or stall a frame.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/asset.h"
#include "engine/input/event_data.h"
#include "engine/scene_object.h"

namespace Framework {

// Names of click targets the test never clicks (a data asset authored in the editor).
class AutoUITestIgnoreNameAsset : public engine::Asset {
    SELVANE_OBJECT(AutoUITestIgnoreNameAsset, engine::Asset, "Framework.AutoUITestIgnoreNameAsset")
public:
    std::vector<std::string> ignoreNames;
    // True when one entry equals the name exactly.
    bool isIgnoreName(std::string_view name) const;
};

class AutoUITest : public engine::Behaviour {
    SELVANE_OBJECT(AutoUITest, engine::Behaviour, "Framework.AutoUITest")

public:
    static inline std::string TestInitLuaScript = "HackToolUtil.initAutoUITest()";
    static inline std::string TestStopLuaScript = "HackToolUtil.stopAutoUITest()";
    static inline std::string TestSuccessLuaScript = "HackToolUtil.hitSuccessOfUITest()";

    // Where the scene's render scale keeps the screen size it recorded at start-up: installed by the
    // scene layer (false when it has none).
    using OriginalResolutionSource = bool (*)(float& width, float& height);
    static void SetOriginalResolutionSource(OriginalResolutionSource source);
    static OriginalResolutionSource originalResolutionSource();

    float cellWidth = 20.0f;
    float cellHeight = 20.0f;
    float hitInternal = 0.05f;
    int frameMaxCheckCount = 200;
    std::shared_ptr<AutoUITestIgnoreNameAsset> ignoreNameAsset;
    float screenWidth = 0.0f;
    float screenHeight = 0.0f;
    std::unordered_map<int, bool> hitCacheTable;
    std::vector<glm::vec2> pointList;
    std::vector<engine::RaycastResult> raycastResults;
    bool isInitLuaScript = false;
    float hitSuccessPassTime = 0.0f;
    int currentIndex = 0;
    int failCount = 0;
    std::shared_ptr<engine::PointerEventData> pointData;
    bool isShowHitPoint = false;
    int totalRowIndex = 0;
    std::string currentHitTarget;

    // The overlay's edit fields: a text that parses replaces the value, any other keeps it.
    void EditHitInternal(std::string_view text);
    void EditFrameMaxCheckCount(std::string_view text);
    // Draws the overlay panel (and the last point tried); called once per frame after the updates.
    void OnGUI();

    // The same permutation every time (the generator is seeded with 0 for each shuffle).
    static void Shuffle(std::vector<glm::vec2>& points);

protected:
    void Awake() override;
    void Update() override;
    void LatePhase() override { OnGUI(); }

    // Runs a script chunk in the main script state; errors are swallowed.
    virtual void RunChunk(const std::string& chunk);

private:
    bool ClickTest(const glm::vec2& point);

    glm::vec2 lastPoint_{0.0f};
};

}  // namespace Framework

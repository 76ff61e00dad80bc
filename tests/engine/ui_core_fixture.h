// Shared pieces of the UI core tests: an overlay canvas on a small screen and graphics on it.
#pragma once

#include "engine_fixture.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_renderer.h"
#include "engine/ui/graphic.h"

#include <string>

class UiCoreTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::Screen::SetResolution(64, 48);
        root = engine::SceneObject::CreateWithRect("Canvas");
        canvas = root->AddComponent<engine::Canvas>();
    }

    // A graphic of `size` centred at `center` (canvas pixels from the lower-left corner).
    template <class G = engine::Graphic>
    G* AddGraphic(const std::string& name, glm::vec2 center, glm::vec2 size, engine::Transform* parent = nullptr) {
        auto* o = engine::SceneObject::CreateWithRect(name, parent ? parent : root->transform());
        auto* rt = o->rectTransform();
        // Anchored at the parent's lower-left corner, so positions read as pixels.
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 0});
        rt->SetSizeDelta(size);
        rt->SetAnchoredPosition(center);
        return o->AddComponent<G>();
    }

    void Frame() { engine::Engine::Tick(1.0f / 30.0f); }

    engine::SceneObject* root = nullptr;
    engine::Canvas* canvas = nullptr;
};

// Shared fixture of the lighting tests: a fresh engine with the scene fog, the highlight manager, the
// stage light, the curved ground and the ground link reset, a main character with two mesh renderers, and a frame driver.
#pragma once

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/render/material.h"
#include "engine/render/render_pass.h"
#include "engine/render/render_settings.h"
#include "engine/render/shader.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "scene/curve_surface.h"
#include "scene/highlight_source.h"
#include "scene/planar_shadow_caster.h"
#include "scene/scene_fog_setter.h"

class LightingTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        engine::ResetForTests();
        Framework::SceneFogSetter::ResetForTests();
        Framework::HighlightSourceMgr::ResetForTests();
        Framework::ShadowGroundLink::ResetForTests();
        Framework::CurveSurface::Instance() = Framework::CurveSurface();
        Framework::PlanarShadowCaster::SetMainRoleBehavior(nullptr);
        Framework::SceneStageLight::ClearCurrent();
        Framework::SceneStageLight::_curSkyRotation = nullptr;
    }

    // A character: a mesh renderer on the object and one on a child, then its caster.
    Framework::PlanarShadowCaster* MakeCharacter(const char* name = "Hero") {
        auto* hero = engine::SceneObject::Create(name);
        hero->AddComponent<engine::MeshRenderer>();
        auto* body = engine::SceneObject::Create("Body");
        body->transform()->SetParent(hero->transform());
        body->AddComponent<engine::MeshRenderer>();
        return Framework::PlanarShadowCaster::Get(hero);
    }

    // What a renderer's block holds for a property.
    static glm::vec4 BlockVector(const engine::Renderer* r, const char* name) {
        engine::MaterialPropertyBlock b;
        r->GetPropertyBlock(b);
        return b.GetVector(engine::Shader::PropertyToID(name));
    }
    static float BlockFloat(const engine::Renderer* r, const char* name) {
        engine::MaterialPropertyBlock b;
        r->GetPropertyBlock(b);
        return b.GetFloat(engine::Shader::PropertyToID(name));
    }
    static bool BlockHas(const engine::Renderer* r, const char* name) {
        engine::MaterialPropertyBlock b;
        r->GetPropertyBlock(b);
        const int id = engine::Shader::PropertyToID(name);
        return b.HasVector(id) || b.HasFloat(id);
    }

    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::Engine::Tick(1.0f / 30);
    }
};

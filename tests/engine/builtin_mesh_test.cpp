// Built-in meshes named by templates: their faces point outward (so back-face culling keeps the ones
// a camera faces), and a template's mesh and material fields make an object the frame draws.
#include "engine/render/builtin_meshes.h"

#include "engine/asset_prefab.h"
#include "engine/render/render_pass.h"
#include "engine/scene_object.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(BuiltinMeshTest, EveryTriangleFacesOutwardWithClockwiseWinding) {
    for (const char* name : {"Cube", "Quad", "Plane"}) {
        auto mesh = engine::BuiltinMesh(name);
        ASSERT_TRUE(mesh) << name;
        const auto& v = mesh->vertices();
        const auto tri = mesh->triangles();
        ASSERT_FALSE(tri.empty()) << name;
        const glm::vec3 centre = mesh->bounds().center;
        for (size_t i = 0; i + 2 < tri.size(); i += 3) {
            const glm::vec3 a = v[tri[i]], b = v[tri[i + 1]], c = v[tri[i + 2]];
            const glm::vec3 n = glm::cross(b - a, c - a);
            const glm::vec3 normal = mesh->normals()[tri[i]];
            EXPECT_GT(glm::dot(n, normal), 0.0f) << name << " triangle " << i / 3;
            if (std::string(name) == "Cube") {
                EXPECT_GT(glm::dot(normal, a - centre), 0.0f) << "triangle " << i / 3;
            }
        }
    }
    EXPECT_EQ(engine::BuiltinMesh("Sphere"), nullptr);
}

class BuiltinMeshFrameTest : public EngineTest {};

TEST_F(BuiltinMeshFrameTest, TemplateFieldsPutAMeshAndMaterialOnTheFrame) {
    engine::Screen::SetResolution(32, 32);
    auto prefab = engine::PrefabAsset::FromJson(R"({"name": "Box", "components": [
        {"type": "Engine.MeshFilter", "fields": {"mesh": "Cube"}},
        {"type": "Engine.MeshRenderer", "fields": {"material": {"shader": "Selvane/Unlit/Color", "color": [1, 0, 0, 1]}}}]})");
    ASSERT_TRUE(prefab);
    engine::SceneObject* box = prefab->Instantiate();
    ASSERT_TRUE(box);
    box->transform()->SetLocalScale({4, 4, 4});
    auto* cam = engine::SceneObject::Create("Camera")->AddComponent<engine::Camera>();
    cam->transform()->SetPosition({0, 0, -10});
    engine::Engine::Tick(1.0f / 30);
    // The camera sees the -z face, shaded 0.8 in its vertex colours, times the red material.
    const glm::u8vec4 px = engine::ScreenBuffer::buffer().GetPixel(16, 16);
    EXPECT_EQ(px.r, 204);
    EXPECT_EQ(px.g, 0);
    EXPECT_EQ(px.b, 0);

    // A name that is not a built-in mesh is reported and skipped: the filter stays empty.
    auto odd = engine::PrefabAsset::FromJson(R"({"name": "X", "components": [
        {"type": "Engine.MeshFilter", "fields": {"mesh": "Teapot"}}]})");
    ASSERT_TRUE(odd);
    engine::SceneObject* x = odd->Instantiate();
    ASSERT_TRUE(x);
    EXPECT_EQ(x->GetComponent<engine::MeshFilter>()->sharedMesh(), nullptr);
}

}  // namespace

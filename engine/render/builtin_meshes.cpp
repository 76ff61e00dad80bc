/*
 * Builds three meshes in code and registers the functions that carry a mesh, a material and a
 * sorting order between template JSON and components. The builders grow parallel vertex, colour,
 * UV and index arrays one quad at a time, then pack them into meshes that BuiltinMesh keeps and
 * shares. Each field setter checks its JSON and throws std::invalid_argument before it touches the
 * component, so a refused value leaves the component as it was.
 */
#include "engine/render/builtin_meshes.h"

#include "engine/asset_prefab.h"
#include "engine/render/render_pass.h"

#include <glm/gtc/quaternion.hpp>

#include <array>
#include <mutex>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

// Appends one quad (a, b, c, d around its edge) with both triangles facing `outward`.
void AddQuad(std::vector<glm::vec3>& v, std::vector<Color>& c, std::vector<glm::vec2>& uv, std::vector<int>& tri,
             const std::array<glm::vec3, 4>& q, const glm::vec3& outward, const Color& shade) {
    // Indices count from the start of the whole mesh, so the vertex count is read before the four
    // corners go in. A second quad has base 4, and its 0, 1, 2, 2, 3, 0 become 4, 5, 6, 6, 7, 4.
    const int base = static_cast<int>(v.size());
    static constexpr glm::vec2 kUv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        v.push_back(q[static_cast<size_t>(i)]);
        c.push_back(shade);
        uv.push_back(kUv[i]);
    }
    // A front face is clockwise seen from outside, which makes cross(b - a, c - a) point outward.
    const bool keep = glm::dot(glm::cross(q[1] - q[0], q[2] - q[0]), outward) > 0.0f;
    // The other order walks the same corners backwards, so callers may list them in either
    // direction as long as they follow the edge.
    const std::array<int, 6> order = keep ? std::array<int, 6>{0, 1, 2, 2, 3, 0} : std::array<int, 6>{0, 3, 2, 2, 1, 0};
    for (int i : order) tri.push_back(base + i);
}

// A null `normal` leaves the normals to the caller; otherwise every vertex gets that one.
std::shared_ptr<Mesh> Finish(std::string name, std::vector<glm::vec3> v, const std::vector<Color>& c,
                             const std::vector<glm::vec2>& uv, std::vector<int> tri, const glm::vec3* normal) {
    auto mesh = std::make_shared<Mesh>(std::move(name));
    // Counted before the move below, after which the size of `v` can't be relied on.
    const size_t n = v.size();
    mesh->SetVertices(std::move(v));
    mesh->SetColors(c);
    mesh->SetUVs(0, uv);
    if (normal) mesh->SetNormals(std::vector<glm::vec3>(n, *normal));
    mesh->SetTriangles(std::move(tri));
    return mesh;
}

// Each face gets its own four corners, 24 vertices in all, because a corner shared by three faces
// could not hold three normals and three shades.
std::shared_ptr<Mesh> MakeCube() {
    std::vector<glm::vec3> v;
    std::vector<Color> c;
    std::vector<glm::vec2> uv;
    std::vector<int> tri;
    std::vector<glm::vec3> normals;
    struct Face {
        glm::vec3 normal;
        float shade;
    };
    static constexpr Face kFaces[6] = {{{0, 1, 0}, 1.0f},  {{0, -1, 0}, 0.45f}, {{0, 0, -1}, 0.8f},
                                       {{0, 0, 1}, 0.7f},  {{-1, 0, 0}, 0.62f}, {{1, 0, 0}, 0.9f}};
    for (const Face& f : kFaces) {
        // Two axes across the face, then its corners around the edge.
        const glm::vec3 n = f.normal;
        // u must not be parallel to n, or the cross product would be zero and the face would
        // collapse to a line.
        const glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        const glm::vec3 w = glm::cross(n, u);
        const glm::vec3 centre = n * 0.5f;
        // V grows along u and U along w, so V points up on the four side faces. For n = (0, 0,
        // -1), u is (0, 1, 0) and w is (1, 0, 0), and the first two corners are (-0.5, -0.5, -0.5)
        // and (-0.5, 0.5, -0.5).
        const std::array<glm::vec3, 4> q = {centre - u * 0.5f - w * 0.5f, centre + u * 0.5f - w * 0.5f,
                                            centre + u * 0.5f + w * 0.5f, centre - u * 0.5f + w * 0.5f};
        AddQuad(v, c, uv, tri, q, n, Color(f.shade, f.shade, f.shade, 1.0f));
        for (int i = 0; i < 4; ++i) normals.push_back(n);
    }
    // Finish can give only one normal to the whole mesh, so the cube passes null and sets its
    // per-face normals itself.
    auto mesh = Finish("Cube", std::move(v), c, uv, std::move(tri), nullptr);
    mesh->SetNormals(std::move(normals));
    return mesh;
}

std::shared_ptr<Mesh> MakeQuad() {
    std::vector<glm::vec3> v;
    std::vector<Color> c;
    std::vector<glm::vec2> uv;
    std::vector<int> tri;
    AddQuad(v, c, uv, tri, {glm::vec3(-0.5f, -0.5f, 0), {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}},
            {0, 0, -1}, Color::white());
    const glm::vec3 n(0, 0, -1);
    return Finish("Quad", std::move(v), c, uv, std::move(tri), &n);
}

// Neighbouring cells don't share vertices: 100 cells make 400 vertices and 600 indices.
std::shared_ptr<Mesh> MakePlane() {
    std::vector<glm::vec3> v;
    std::vector<Color> c;
    std::vector<glm::vec2> uv;
    std::vector<int> tri;
    constexpr int kCells = 10;
    for (int z = 0; z < kCells; ++z) {
        for (int x = 0; x < kCells; ++x) {
            const float x0 = -5.0f + static_cast<float>(x), z0 = -5.0f + static_cast<float>(z);
            AddQuad(v, c, uv, tri, {glm::vec3(x0, 0, z0), {x0, 0, z0 + 1}, {x0 + 1, 0, z0 + 1}, {x0 + 1, 0, z0}},
                    {0, 1, 0}, Color::white());
        }
    }
    // Texture coordinates over the whole plane rather than per cell.
    for (size_t i = 0; i < v.size(); ++i) uv[i] = {(v[i].x + 5.0f) / 10.0f, (v[i].z + 5.0f) / 10.0f};
    const glm::vec3 n(0, 1, 0);
    return Finish("Plane", std::move(v), c, uv, std::move(tri), &n);
}

// Alpha stays 1 when left out: [0.4, 0.7, 0.3] gives (0.4, 0.7, 0.3, 1). Values are not clamped to
// 0..1.
glm::vec4 ColorField(const nlohmann::json& j) {
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) throw std::invalid_argument("expected 3 or 4 numbers");
    glm::vec4 out(1.0f);
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) throw std::invalid_argument("expected 3 or 4 numbers");
        out[static_cast<int>(i)] = j[i].get<float>();
    }
    return out;
}

}  // namespace

// The first call builds all three meshes, whichever name it asks for. Names match exactly, so
// "cube" gives null.
std::shared_ptr<Mesh> BuiltinMesh(std::string_view name) {
    // Made once and shared; built lazily so a program that never names one pays nothing.
    static const std::shared_ptr<Mesh> cube = MakeCube();
    static const std::shared_ptr<Mesh> quad = MakeQuad();
    static const std::shared_ptr<Mesh> plane = MakePlane();
    if (name == "Cube") return cube;
    if (name == "Quad") return quad;
    if (name == "Plane") return plane;
    return nullptr;
}

namespace detail {

void RegisterRenderTemplateFields() {
    static std::once_flag once;
    std::call_once(once, [] {
        ComponentFields::Register<MeshFilter>(
            "mesh",
            [](const MeshFilter& f) { return f.sharedMesh() ? nlohmann::json(f.sharedMesh()->name()) : nlohmann::json(); },
            [](MeshFilter& f, const nlohmann::json& j) {
                if (!j.is_string()) throw std::invalid_argument("expected the name of a built-in mesh");
                auto mesh = BuiltinMesh(j.get<std::string>());
                if (!mesh) throw std::invalid_argument("no built-in mesh named \"" + j.get<std::string>() + "\"");
                f.SetSharedMesh(std::move(mesh));
            });
        ComponentFields::Register<Renderer>(
            "material",
            [](const Renderer& r) {
                auto m = r.sharedMaterial();
                // Without a shader there is no name to write, so the field comes out as null.
                if (!m || !m->shader()) return nlohmann::json();
                const Color col = m->color();
                return nlohmann::json{{"shader", m->shader()->name()}, {"color", {col.r, col.g, col.b, col.a}}};
            },
            [](Renderer& r, const nlohmann::json& j) {
                // The contains test must come before the lookup: indexing a const nlohmann::json
                // object with a missing key is undefined.
                if (!j.is_object() || !j.contains("shader") || !j["shader"].is_string()) {
                    throw std::invalid_argument("expected {\"shader\": name, \"color\": [r, g, b, a]}");
                }
                auto shader = Shader::Find(j["shader"].get<std::string>());
                if (!shader) throw std::invalid_argument("no shader named \"" + j["shader"].get<std::string>() + "\"");
                // Each read makes a new material, so renderers filled from the same template text
                // can be recoloured separately.
                auto material = std::make_shared<Material>(shader);
                if (j.contains("color")) material->SetColor("_Color", Color(ColorField(j["color"])));
                r.SetSharedMaterial(std::move(material));
            });
        ComponentFields::Register<Renderer>(
            "sortingOrder", [](const Renderer& r) { return nlohmann::json(r.sortingOrder()); },
            [](Renderer& r, const nlohmann::json& j) {
                // A number written as a float is refused even when it is whole: 2 passes, 2.0 does
                // not.
                if (!j.is_number_integer()) throw std::invalid_argument("expected a whole number");
                r.SetSortingOrder(j.get<int>());
            });
    });
}

}  // namespace detail

}  // namespace engine

/*
 * Turns a camera's transform and settings into matrices, point conversions and rays, and keeps the
 * list from which the rendering cameras are picked and ordered. Settings are stored as given and
 * made usable by the Safe helpers at each use; matrices are recomputed on every call, so there is
 * no cache to refresh. Screen conversions go through viewport space and pixelRect, so a change
 * there moves picking and projection together.
 */
#include "engine/render/camera.h"

#include "engine/application.h"
#include "engine/render/render_pass.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace engine {

SELVANE_REGISTER(Camera);

namespace {

// The list is never deleted, so a camera destroyed during program exit can still remove itself.
std::vector<Camera*>& Cameras() {
    static auto* cameras = new std::vector<Camera*>;
    return *cameras;
}
uint64_t nextOrder = 0;

// Cameras stay listed until their destructor runs, so destroyed and disabled ones have to be
// filtered out here.
bool Renders(const Camera* c) { return c->IsAlive() && c->isActiveAndEnabled(); }

float SafeNear(float n) { return std::isfinite(n) && n > 1e-5f ? n : 1e-5f; }
// The least gap grows with near so that it survives float rounding: at n = 1000 it is 0.01,
// whereas adding 1e-5 would give 1000 again and the projection would divide by zero.
float SafeFar(float n, float f) {
    const float minFar = n + std::max(1e-5f, std::fabs(n) * 1e-5f);
    return std::isfinite(f) && f > minFar ? f : minFar;
}
float SafeFov(float fov) { return std::isfinite(fov) ? std::clamp(fov, 0.001f, 179.9f) : 60.0f; }
// A negative size passes through and mirrors the view in x and y; only sizes near zero and
// non-finite ones are replaced.
float SafeSize(float s) { return std::isfinite(s) && std::fabs(s) > 1e-12f ? s : 1e-12f; }

}  // namespace

Camera::Camera() : order_(nextOrder++) { Cameras().push_back(this); }

Camera::~Camera() { std::erase(Cameras(), this); }

std::shared_ptr<RenderTexture> Camera::targetTexture() const {
    return target_ && target_->IsAlive() ? target_ : nullptr;
}

int Camera::targetWidth() const {
    auto t = targetTexture();
    return t ? t->width() : Screen::width();
}

int Camera::targetHeight() const {
    auto t = targetTexture();
    return t ? t->height() : Screen::height();
}

// Rounds the edges rather than the width, so viewports that share an edge meet without a gap or
// overlap. On a target 1281 wide, halves split at 640.5, which rounds to 640: the left gets 640
// pixels and the right 641. A rect with negative width or height comes out empty.
RectInt Camera::pixelRect() const {
    const float w = static_cast<float>(targetWidth()), h = static_cast<float>(targetHeight());
    auto clamp01 = [](float v) { return std::isfinite(v) ? Clamp01(v) : 0.0f; };
    const float x0 = clamp01(rect_.x), y0 = clamp01(rect_.y);
    const float x1 = clamp01(rect_.x + rect_.width), y1 = clamp01(rect_.y + rect_.height);
    const int px0 = RoundToInt(x0 * w), py0 = RoundToInt(y0 * h);
    const int px1 = RoundToInt(x1 * w), py1 = RoundToInt(y1 * h);
    return {px0, py0, std::max(0, px1 - px0), std::max(0, py1 - py0)};
}

float Camera::aspect() const {
    RectInt r = pixelRect();
    return r.width > 0 && r.height > 0 ? static_cast<float>(r.width) / static_cast<float>(r.height) : 1.0f;
}

glm::mat4 Camera::cameraToWorldMatrix() const {
    Transform* t = transform();
    if (!t) return glm::mat4(1.0f);
    return glm::translate(glm::mat4(1.0f), t->position()) * glm::mat4_cast(t->rotation());
}

// The inverse of cameraToWorldMatrix, built without a general matrix inverse: undo the
// translation, then the rotation. The two must change together.
glm::mat4 Camera::worldToCameraMatrix() const {
    Transform* t = transform();
    if (!t) return glm::mat4(1.0f);
    return glm::mat4_cast(glm::conjugate(t->rotation())) * glm::translate(glm::mat4(1.0f), -t->position());
}

glm::mat4 Camera::projectionMatrix() const {
    const float a = aspect();
    if (orthographic_) {
        const float s = SafeSize(orthographicSize_);
        // Orthographic near may be zero or negative, since nothing divides by it; only perspective
        // needs SafeNear.
        const float n = std::isfinite(near_) ? near_ : 0.0f;
        return glm::orthoLH_ZO(-s * a, s * a, -s, s, n, SafeFar(n, far_));
    }
    const float n = SafeNear(near_);
    return glm::perspectiveLH_ZO(glm::radians(SafeFov(fieldOfView_)), a, n, SafeFar(n, far_));
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    const glm::vec4 view = worldToCameraMatrix() * glm::vec4(world, 1.0f);
    glm::vec4 clip = projectionMatrix() * view;
    float w = clip.w;
    // In perspective w is the view depth, which is 0 in the camera's own plane. Points behind the
    // camera have negative w and come out mirrored, so check that the returned z is positive
    // before using x and y.
    if (std::fabs(w) < 1e-20f) w = 1e-20f;
    return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, view.z};
}

glm::vec3 Camera::ViewportToScreenPoint(const glm::vec3& v) const {
    const RectInt r = pixelRect();
    return {static_cast<float>(r.x) + v.x * static_cast<float>(r.width),
            static_cast<float>(r.y) + v.y * static_cast<float>(r.height), v.z};
}

glm::vec3 Camera::ScreenToViewportPoint(const glm::vec3& s) const {
    const RectInt r = pixelRect();
    // An empty pixel rectangle counts as one pixel here to avoid dividing by zero.
    const float w = static_cast<float>(std::max(r.width, 1)), h = static_cast<float>(std::max(r.height, 1));
    return {(s.x - static_cast<float>(r.x)) / w, (s.y - static_cast<float>(r.y)) / h, s.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

glm::vec3 Camera::ViewportToWorldPoint(const glm::vec3& v) const {
    const float a = aspect();
    const float nx = v.x * 2.0f - 1.0f, ny = v.y * 2.0f - 1.0f;
    glm::vec3 view;
    if (orthographic_) {
        const float s = SafeSize(orthographicSize_);
        view = {nx * s * a, ny * s, v.z};
    } else {
        // Half the view's height at depth z: with a 60 degree field of view and z = 10 it is about
        // 5.77. At z = 0 every viewport point lands on the camera's position.
        const float half = std::tan(glm::radians(SafeFov(fieldOfView_)) * 0.5f) * v.z;
        view = {nx * half * a, ny * half, v.z};
    }
    return glm::vec3(cameraToWorldMatrix() * glm::vec4(view, 1.0f));
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& s) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(s));
}

Ray Camera::ViewportPointToRay(const glm::vec3& v) const {
    const float n = orthographic_ ? (std::isfinite(near_) ? near_ : 0.0f) : SafeNear(near_);
    Ray ray;
    ray.origin = ViewportToWorldPoint({v.x, v.y, n});
    Transform* t = transform();
    if (orthographic_ || !t) {
        ray.direction = t ? t->forward() : kVectorForward;
    } else {
        const glm::vec3 d = ray.origin - t->position();
        const float len = glm::length(d);
        // Far from the world origin a small near distance can vanish in rounding, leaving d zero;
        // forward stands in then.
        ray.direction = len > 0.0f && std::isfinite(len) ? d / len : t->forward();
    }
    return ray;
}

Ray Camera::ScreenPointToRay(const glm::vec3& s) const { return ViewportPointToRay(ScreenToViewportPoint(s)); }

// Points outside the pixel rectangle get a ray too; eventScreenRect gives the bounds to test
// against.
bool Camera::ScreenPointToEventRay(const glm::vec2& screenPoint, glm::vec3& origin, glm::vec3& direction) const {
    const Ray ray = ScreenPointToRay({screenPoint, 0.0f});
    origin = ray.origin;
    direction = ray.direction;
    return true;
}

Rect Camera::eventScreenRect() const {
    const RectInt r = pixelRect();
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width), static_cast<float>(r.height)};
}

// Depth plays no part in the choice: the oldest matching camera wins.
Camera* Camera::main() {
    Camera* best = nullptr;
    for (Camera* c : Cameras()) {
        if (!Renders(c) || !c->CompareTag("MainCamera")) continue;
        if (!best || c->order_ < best->order_) best = c;
    }
    return best;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> out;
    for (Camera* c : Cameras()) {
        if (Renders(c)) out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) {
        // A NaN depth would break the ordering std::stable_sort relies on, so non-finite depths
        // sort as 0.
        const float da = std::isfinite(a->depth_) ? a->depth_ : 0.0f;
        const float db = std::isfinite(b->depth_) ? b->depth_ : 0.0f;
        if (da != db) return da < db;
        return a->order_ < b->order_;
    });
    return out;
}

Signal<Camera&>& Camera::anyWillRender() {
    static auto* signal = new Signal<Camera&>;
    return *signal;
}

void Camera::Render() { RenderPass::RenderCamera(*this); }

}  // namespace engine

/*
 * Answers ray casts and finds contacts by walking the list of live colliders and asking each
 * participating one for its world shape. The public ray casts all end in Cast, which gathers hits
 * in a shared buffer, sorts the nearest to the front and copies them out. The contact pass builds
 * a fresh table of touching pairs, swaps it for the one kept from the previous pass and compares
 * the two to decide which notices to send. Receivers run in the middle of that pass and may change
 * the scene, so pairs and receivers are held by Ref and checked again before each call.
 */
#include "engine/physics/physics.h"

#include "engine/application.h"
#include "engine/math.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace engine {

namespace {

using engine::Finite;  // the vector forms

// One NaN or infinity in a transform or a size spreads into the shape; such a shape is skipped by
// casts and contacts alike, since NaN distances and bounds cannot be sorted.
bool Finite(const physics::Shape& s) {
    return Finite(s.center) && Finite(s.half) && std::isfinite(s.radius) && Finite(s.a) && Finite(s.b) &&
           Finite(s.axes[0]) && Finite(s.axes[1]) && Finite(s.axes[2]);
}

bool InMask(const Collider& c, int layerMask) {
    // The cast makes -1 a word of 32 set bits and keeps the shift free of sign bits. A mask of 1
    // << 8 shifted right by layer 8 leaves 1, by layer 7 leaves 2, whose low bit is 0. The layer
    // must lie in 0 to 31 for the shift to be defined.
    return (static_cast<uint32_t>(layerMask) >> c.sceneObject()->layer()) & 1u;
}

struct Candidate {
    RaycastHit hit;
    uint64_t order;
};

// Reused by every cast (main thread only), so a cast allocates only while the scene grows.
std::vector<Candidate>& Scratch() {
    static auto* scratch = new std::vector<Candidate>;
    return *scratch;
}

int Cast(const Ray& ray, float maxDistance, int layerMask, std::span<RaycastHit> out) {
    // Written as a negated comparison so that a NaN distance is refused along with the negative
    // ones.
    if (out.empty() || !(maxDistance >= 0.0f) || !Finite(ray.origin) || !Finite(ray.direction)) return 0;
    float len = glm::length(ray.direction);
    // Finite components can still give an unusable length: squares of 1e30 overflow to infinity,
    // and very small ones vanish to 0.
    if (!(len > 0.0f) || !std::isfinite(len)) return 0;
    glm::vec3 dir = ray.direction / len;
    auto& found = Scratch();
    found.clear();
    for (Collider* c : detail::AllColliders()) {
        if (!c->Participates() || !InMask(*c, layerMask)) continue;
        physics::Shape shape = c->WorldShape();
        if (!Finite(shape)) continue;
        float distance;
        glm::vec3 normal;
        if (!physics::IntersectRay(shape, ray.origin, dir, maxDistance, distance, normal)) continue;
        found.push_back({{ray.origin + dir * distance, normal, distance, Ref<Collider>(c)}, c->creationOrder()});
    }
    size_t n = std::min(out.size(), found.size());
    // Only the first n places need to be in order, so a cast for one hit does not sort the rest.
    // The sort is not stable, hence the explicit tie-break on creation order.
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), found.end(),
                      [](const Candidate& x, const Candidate& y) {
                          return x.hit.distance != y.hit.distance ? x.hit.distance < y.hit.distance : x.order < y.order;
                      });
    for (size_t i = 0; i < n; ++i) out[i] = found[i].hit;
    // Releases the Refs the candidates hold but keeps the buffer's capacity for the next cast.
    found.clear();
    return static_cast<int>(n);
}

// ---- contacts ----

struct Contact {
    Ref<Collider> a;  // the one created first
    Ref<Collider> b;
    bool trigger = false;
};
using ContactKey = std::pair<uint64_t, uint64_t>;
using ContactMap = std::map<ContactKey, Contact>;  // ordered by creation: the order notices go out in

ContactMap& Contacts() {
    static auto* contacts = new ContactMap;
    return *contacts;
}

enum class Notice { Enter, Stay, Exit, CollisionEnter };

const char* NoticeName(Notice n) {
    switch (n) {
        case Notice::Enter: return "OnTriggerEnter";
        case Notice::Stay: return "OnTriggerStay";
        case Notice::Exit: return "OnTriggerExit";
        case Notice::CollisionEnter: return "OnCollisionEnter";
    }
    return "";
}

// Tells the enabled receivers on `self`'s object, while `self` still takes part.
void Notify(const Ref<Collider>& self, Notice notice, Collider* other) {
    if (!self || !self->Participates()) return;
    // Receivers are gathered before the first is called, because a call may add or destroy
    // components of the object being walked.
    std::vector<Ref<Component>> receivers;
    for (Component* c : self->sceneObject()->GetComponents()) {
        // A cross-cast: ContactReceiver is unrelated to Component, so it takes a runtime check to
        // find the components that derive from both.
        if (dynamic_cast<ContactReceiver*>(c)) receivers.emplace_back(c);
    }
    for (const Ref<Component>& ref : receivers) {
        Component* c = ref.get();
        // An earlier receiver may have disabled or destroyed this one, or this collider.
        if (!c || !c->isActiveAndEnabled() || !self || !self->Participates()) continue;
        auto* receiver = dynamic_cast<ContactReceiver*>(c);
        try {
            switch (notice) {
                case Notice::Enter: receiver->OnTriggerEnter(other); break;
                case Notice::Stay: receiver->OnTriggerStay(other); break;
                case Notice::Exit: receiver->OnTriggerExit(other); break;
                case Notice::CollisionEnter: receiver->OnCollisionEnter(other); break;
            }
        } catch (const std::exception& e) {
            Debug::LogException(e.what(), std::string(e.what()) + "\n  in " + NoticeName(notice) + " of \"" +
                                              self->sceneObject()->name() + "\"");
        } catch (...) {
            Debug::LogException("unknown exception", std::string("unknown exception\n  in ") + NoticeName(notice));
        }
    }
}

void NotifyBoth(const Contact& c, Notice notice) {
    Notify(c.a, notice, c.b.get());
    // c.a is read again after the first side's receivers have run, so if they destroyed that
    // collider the second side gets null.
    Notify(c.b, notice, c.a.get());
}

}  // namespace

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask) {
    return Cast(ray, maxDistance, layerMask, std::span<RaycastHit>(&hit, 1)) == 1;
}

bool Physics::Raycast(const Camera& camera, const glm::vec3& screenPoint, RaycastHit& hit, float maxDistance,
                      int layerMask) {
    return Raycast(camera.ScreenPointToRay(screenPoint), hit, maxDistance, layerMask);
}

int Physics::RaycastNonAlloc(const Ray& ray, std::span<RaycastHit> results, float maxDistance, int layerMask) {
    return Cast(ray, maxDistance, layerMask, results);
}

int Physics::RaycastNonAlloc(const Camera& camera, const glm::vec3& screenPoint, std::span<RaycastHit> results,
                             float maxDistance, int layerMask) {
    return Cast(camera.ScreenPointToRay(screenPoint), maxDistance, layerMask, results);
}

namespace detail {

void StepPhysicsContacts() {
    struct Live {
        Collider* collider;
        physics::Shape shape;
        glm::vec3 min, max;
    };
    std::vector<Live> live;
    for (Collider* c : AllColliders()) {
        if (!c->Participates()) continue;
        physics::Shape s = c->WorldShape();
        if (!Finite(s)) continue;
        live.push_back({c, s, s.AabbMin(), s.AabbMax()});
    }
    // Sweep along x: only pairs whose boxes overlap on x are tested further.
    std::sort(live.begin(), live.end(), [](const Live& x, const Live& y) { return x.min.x < y.min.x; });
    ContactMap now;
    for (size_t i = 0; i < live.size(); ++i) {
        // Sorted by min.x, the first box that starts beyond this one's end rules out the rest too.
        // With x ranges 0 to 2, 1 to 3 and 5 to 6, the first is paired with the second and stops
        // at the third.
        for (size_t j = i + 1; j < live.size() && live[j].min.x <= live[i].max.x; ++j) {
            const Live& p = live[i];
            const Live& q = live[j];
            if (p.collider->sceneObject() == q.collider->sceneObject()) continue;
            // Strict comparisons let boxes that merely touch go on to the exact test.
            if (p.min.y > q.max.y || q.min.y > p.max.y || p.min.z > q.max.z || q.min.z > p.max.z) continue;
            if (!physics::Overlap(p.shape, q.shape)) continue;
            // The sweep meets a pair in order of position, which changes as objects move. Ordering
            // by creation gives the pair the same key on each pass; otherwise it would seem to end
            // and begin again when the two swap places.
            bool pFirst = p.collider->creationOrder() < q.collider->creationOrder();
            Collider* a = pFirst ? p.collider : q.collider;
            Collider* b = pFirst ? q.collider : p.collider;
            now.emplace(ContactKey{a->creationOrder(), b->creationOrder()},
                        Contact{Ref<Collider>(a), Ref<Collider>(b), a->isTrigger() || b->isTrigger()});
        }
    }
    // The table is replaced before any notice, so a receiver sees a consistent state.
    ContactMap before = std::move(Contacts());
    // A copy, not a move: the loops below walk the local tables, so a receiver that causes the
    // stored one to be cleared does not invalidate their iterators.
    Contacts() = now;
    auto continues = [&](const ContactKey& key, const Contact& c) {
        auto it = before.find(key);
        // A pair whose trigger flag has changed counts as a new contact. Going from trigger to
        // collision sends an exit and then OnCollisionEnter; the other way round sends just
        // OnTriggerEnter, as collisions have no exit notice.
        return it != before.end() && it->second.trigger == c.trigger;
    };
    for (const auto& [key, c] : before) {
        auto it = now.find(key);
        bool lasts = it != now.end() && it->second.trigger == c.trigger;
        if (!lasts && c.trigger) NotifyBoth(c, Notice::Exit);
    }
    for (const auto& [key, c] : now) {
        if (continues(key, c)) {
            // A collision that lasts is silent; it was told once when it began.
            if (c.trigger) NotifyBoth(c, Notice::Stay);
        } else {
            NotifyBoth(c, c.trigger ? Notice::Enter : Notice::CollisionEnter);
        }
    }
}

// Pairs still touching at the next pass then count as new and are told of an enter again.
void ClearPhysicsContacts() { Contacts().clear(); }

}  // namespace detail

}  // namespace engine

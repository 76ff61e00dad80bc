/*
 * Keeps a mutex-guarded table of types by full name, filled as StaticType() calls register them,
 * and gives each object its number and the shared handle through which Refs see it die.
 */
#include "engine/object.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace engine {

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, const TypeInfo*, std::less<>> byName;
};
Registry& GetRegistry() {
    // Built on first use, because static registrars in other .cpp files may run before this file's
    // own statics.
    static Registry registry;
    return registry;
}
std::atomic<int32_t> nextInstanceId{1};
}  // namespace

std::string_view TypeInfo::ShortName() const {
    std::string_view name = fullName;
    auto dot = name.rfind('.');
    // The view points into fullName: "Engine.Object" has its dot at 6, giving "Object".
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

bool TypeInfo::IsA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->base) {
        // Compares addresses, so a copied TypeInfo would not match.
        if (t == &other) return true;
    }
    return false;
}

const TypeInfo* TypeInfo::Find(std::string_view fullName) {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(fullName);
    return it == r.byName.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeInfo::All() {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    std::vector<const TypeInfo*> out;
    out.reserve(r.byName.size());
    for (auto& [name, type] : r.byName) out.push_back(type);
    return out;
}

void TypeInfo::Register(const TypeInfo* type) {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    // emplace keeps an existing entry, so the first type registered under a name stays.
    r.byName.emplace(type->fullName, type);
}

const TypeInfo& Object::StaticType() {
    static const TypeInfo info{"Engine.Object", nullptr, nullptr};
    static const detail::TypeRegistrar registrar{&info};
    return info;
}

Object::Object()
    : handle_(std::make_shared<detail::ObjectHandle>()), instanceId_(nextInstanceId.fetch_add(1)) {
    handle_->object = this;
}

// Runs after derived destructors; until then Refs read non-null unless MarkDead came earlier.
Object::~Object() { MarkDead(); }

}  // namespace engine

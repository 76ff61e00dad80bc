// Shared owners of engine assets crossing to and from scripts: of one a script passed, for exports that
// keep what they are given; and the holder of the ones made for scripts.
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"

namespace script {

// Nil gives null; an asset the engine does not share (none made through a shared pointer) is an error
// naming `operation`.
template <class T>
std::shared_ptr<T> SharedAsset(T* asset, std::string_view operation) {
    if (!asset) return nullptr;
    auto shared = asset->weak_from_this().lock();
    if (!shared) {
        throw std::invalid_argument(std::string(operation) + ": the " + asset->GetType().fullName +
                                    " is not a shared asset");
    }
    return std::static_pointer_cast<T>(std::move(shared));
}

// The same for an engine object that must be a T; another type is an error naming `operation`.
template <class T>
std::shared_ptr<T> SharedAsset(engine::Object* object, std::string_view operation) {
    if (!object) return nullptr;
    auto* asset = dynamic_cast<T*>(object);
    if (!asset) {
        throw std::invalid_argument(std::string(operation) + ": " + object->GetType().fullName + " is not of type " +
                                    T::StaticType().fullName);
    }
    return SharedAsset<T>(asset, operation);
}

// An asset made for the scripts, held by the engine until it is destroyed (a script reference alone
// does not keep it); the dead ones are dropped as new ones come. Main thread only.
template <class T>
T* HoldForScripts(std::shared_ptr<T> asset) {
    static std::vector<std::shared_ptr<T>> held;
    std::erase_if(held, [](const std::shared_ptr<T>& a) { return !a->IsAlive(); });
    T* raw = asset.get();
    held.push_back(std::move(asset));
    return raw;
}

}  // namespace script

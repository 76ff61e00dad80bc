// The shared owner of an engine asset a script passed, for exports that keep what they are given.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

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

}  // namespace script

/*
 * Each wrapper keeps the live container in target, and the dictionary and bit array wrappers also
 * keep a storable mirror of it. OnBeforeSerialize rebuilds the mirror from target and
 * OnAfterDeserialize rebuilds target from the mirror, so an edit to keys, values or flags is lost
 * at the next save unless the load step runs first. The To methods return copies, so changing a
 * result leaves the wrapper as it was.
 */
#pragma once
// Wrappers that let the serializer store a list, a dictionary and a bit array: it stores the plain
// fields and calls OnBeforeSerialize / OnAfterDeserialize around them.

#include <algorithm>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Framework {

template <class... Ts>
class Serialization;

template <class T>
class Serialization<T> {
public:
    Serialization() = default;
    explicit Serialization(std::vector<T> list) : target(std::move(list)) {}
    std::vector<T> ToList() const { return target; }

    std::vector<T> target;
};

template <class TKey, class TValue>
class Serialization<TKey, TValue> {
public:
    using Dictionary = std::map<TKey, TValue>;

    Serialization() = default;
    explicit Serialization(Dictionary dictionary) : target(std::move(dictionary)) {}
    Dictionary ToDictionary() const { return target; }

    void OnBeforeSerialize() {
        // Without the clearing, a second save would append to the pairs of the last one.
        keys.clear();
        values.clear();
        for (const auto& [k, v] : target) {
            keys.push_back(k);
            values.push_back(v);
        }
    }

    // Pairs up to the shorter list; a repeated key throws std::invalid_argument.
    void OnAfterDeserialize() {
        // Built aside, so that a throw on a repeated key leaves the old target in place.
        Dictionary result;
        std::size_t n = std::min(keys.size(), values.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!result.emplace(keys[i], values[i]).second)
                throw std::invalid_argument("An item with the same key has already been added.");
        }
        target = std::move(result);
    }

    std::vector<TKey> keys;
    std::vector<TValue> values;
    Dictionary target;
};

class SerializationBitArray {
public:
    SerializationBitArray() = default;
    explicit SerializationBitArray(std::vector<bool> bits) : target(std::move(bits)) {}
    std::vector<bool> ToBitArray() const { return target; }

    // Highest bit first, bit 0 last.
    void OnBeforeSerialize() {
        // Three bits with only bit 0 set give "001".
        flags.assign(target.size(), '0');
        for (std::size_t k = 0; k < target.size(); ++k)
            if (target[target.size() - 1 - k]) flags[k] = '1';
    }

    void OnAfterDeserialize() {
        std::vector<bool> bits(flags.size(), false);
        for (std::size_t k = 0; k < flags.size(); ++k)
            if (flags[k] == '1') bits[flags.size() - 1 - k] = true;
        target = std::move(bits);
    }

    std::string flags;
    std::vector<bool> target;
};

}  // namespace Framework

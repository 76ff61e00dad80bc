/*
 * Keeps two process-wide tables, a growing list of tags and an array of layer names, and searches
 * both linearly with exact comparison. Each table is created on first use and is not freed. The
 * tag functions hold the table's mutex while they read or write, Require by way of Contains. The
 * layer functions take no lock, so a rename must not overlap other layer calls on another thread.
 */
#include "engine/tags.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>

namespace engine {

namespace {

// Scene code reads it on the main thread; the lock only makes an Add from elsewhere (a game's set-up
// code) safe, at the price of an uncontended lock per tag check.
struct TagTable {
    std::mutex mutex;
    std::vector<std::string> tags{"Untagged",   "Respawn", "Finish",         "EditorOnly",
                                  "MainCamera", "Player",  "GameController", "HighlightSource"};
};

TagTable& Table() {
    static auto* table = new TagTable;  // outlives every scene object
    return *table;
}

// The lambda runs once, while the static is initialised, so callers find slot 0 already filled.
// The other slots start empty, which means unnamed.
std::array<std::string, Layers::kCount>& LayerNames() {
    static auto* names = [] {
        auto* n = new std::array<std::string, Layers::kCount>;
        (*n)[0] = "Default";
        return n;
    }();
    return *names;
}

}  // namespace

void Tags::Add(std::string_view tag) {
    if (tag.empty()) throw std::invalid_argument("Tags.Add: a tag cannot be empty");
    TagTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Search and insertion share one lock; otherwise two threads adding the same tag could both
    // append it.
    if (std::find(t.tags.begin(), t.tags.end(), tag) == t.tags.end()) t.tags.emplace_back(tag);
}

bool Tags::Contains(std::string_view tag) {
    TagTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return std::find(t.tags.begin(), t.tags.end(), tag) != t.tags.end();
}

void Tags::Require(std::string_view tag, std::string_view what) {
    if (!Contains(tag)) {
        throw std::invalid_argument(std::string(what) + ": tag \"" + std::string(tag) + "\" is not defined");
    }
}

std::vector<std::string> Tags::All() {
    TagTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.tags;
}

int Layers::NameToLayer(std::string_view name) {
    // Unnamed layers hold an empty string, so an empty name would otherwise match the first of
    // them.
    if (name.empty()) return -1;
    const auto& names = LayerNames();
    for (int i = 0; i < kCount; ++i) {
        if (names[static_cast<size_t>(i)] == name) return i;
    }
    return -1;
}

std::string Layers::LayerToName(int layer) {
    if (layer < 0 || layer >= kCount) return {};
    return LayerNames()[static_cast<size_t>(layer)];
}

void Layers::SetName(int layer, std::string name) {
    if (layer < 0 || layer >= kCount) throw std::invalid_argument("Layers.SetName: a layer must be between 0 and 31");
    auto& names = LayerNames();
    if (!name.empty()) {
        // Clearing first keeps names unique: with "UI" on layer 5, SetName(8, "UI") empties 5 and
        // then fills 8.
        for (auto& n : names) {
            if (n == name) n.clear();
        }
    }
    names[static_cast<size_t>(layer)] = std::move(name);
}

void Layers::ResetNames() {
    auto& names = LayerNames();
    names.fill({});
    names[0] = "Default";
}

}  // namespace engine

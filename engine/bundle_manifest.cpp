/*
 * Turns the manifest's JSON into a list of entries and back, and answers name lookups over that
 * list. FromJson checks the entries as it collects them and builds the manifest last, so one bad
 * bundle yields null rather than a partial result. The entries keep the document's order, while a
 * map from name to position serves the lookups; the two must change together.
 */
#include "engine/bundle_manifest.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace engine {

SELVANE_REGISTER(BundleManifest);

std::string Hash128::ToString() const {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return buf;
}

std::optional<Hash128> Hash128::Parse(std::string_view text) {
    if (text.size() != 32) return std::nullopt;
    // Digits 0 to 15 build the high half and 16 to 31 the low one. Each digit first shifts its
    // half left by four bits, so a half ending in "1f" ends in 1 * 16 + 15 = 31. Sixteen digits
    // fill 64 bits exactly.
    uint64_t halves[2] = {0, 0};
    for (size_t i = 0; i < 32; ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        uint64_t& h = halves[i / 16];
        h = (h << 4) | static_cast<uint64_t>(digit);
    }
    return Hash128{halves[0], halves[1]};
}

BundleManifest::BundleManifest(std::vector<Entry> entries) : entries_(std::move(entries)) {
    // emplace keeps the first position when a name repeats, so lookups find the earlier entry,
    // though GetAllAssetBundles lists both.
    for (size_t i = 0; i < entries_.size(); ++i) byName_.emplace(entries_[i].name, i);
}

std::shared_ptr<BundleManifest> BundleManifest::FromJson(std::string_view json) {
    // The false argument makes a syntax error come back as a discarded value instead of an
    // exception.
    auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array()) {
        return nullptr;
    }
    std::vector<Entry> entries;
    // An absent list counts as empty and succeeds; a value that is no array, or an item that is no
    // string, fails the whole manifest.
    auto names = [](const nlohmann::json& j, const char* key, std::vector<std::string>& out) {
        if (!j.contains(key)) return true;
        if (!j[key].is_array()) return false;
        for (auto& n : j[key]) {
            if (!n.is_string()) return false;
            out.push_back(n.get<std::string>());
        }
        return true;
    };
    for (auto& b : doc["bundles"]) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string()) return nullptr;
        Entry e;
        e.name = b["name"].get<std::string>();
        if (!names(b, "dependencies", e.dependencies) || !names(b, "allDependencies", e.allDependencies)) {
            return nullptr;
        }
        // A missing hash stays zero, which isValid reports as not valid; a malformed one rejects
        // the manifest.
        if (b.contains("hash")) {
            if (!b["hash"].is_string()) return nullptr;
            auto h = Hash128::Parse(b["hash"].get<std::string>());
            if (!h) return nullptr;
            e.hash = *h;
        }
        entries.push_back(std::move(e));
    }
    return std::make_shared<BundleManifest>(std::move(entries));
}

std::string BundleManifest::ToJson() const {
    nlohmann::json bundles = nlohmann::json::array();
    for (auto& e : entries_) {
        bundles.push_back({{"name", e.name},
                           {"dependencies", e.dependencies},
                           {"allDependencies", e.allDependencies},
                           {"hash", e.hash.ToString()}});
    }
    return nlohmann::json{{"bundles", bundles}}.dump(1);
}

const BundleManifest::Entry* BundleManifest::FindEntry(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

std::vector<std::string> BundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto& e : entries_) out.push_back(e.name);
    return out;
}

std::vector<std::string> BundleManifest::GetDirectDependencies(std::string_view bundleName) const {
    const Entry* e = FindEntry(bundleName);
    return e ? e->dependencies : std::vector<std::string>{};
}

std::vector<std::string> BundleManifest::GetAllDependencies(std::string_view bundleName) const {
    const Entry* e = FindEntry(bundleName);
    return e ? e->allDependencies : std::vector<std::string>{};
}

Hash128 BundleManifest::GetAssetBundleHash(std::string_view bundleName) const {
    const Entry* e = FindEntry(bundleName);
    return e ? e->hash : Hash128{};
}

// Cleared together, since positions in byName_ would otherwise point past the emptied entries_.
// Lookups then answer as for an unknown bundle.
void BundleManifest::ReleasePayload() {
    entries_.clear();
    byName_.clear();
}

}  // namespace engine

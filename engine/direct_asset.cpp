/*
 * Loads loose project files as assets and hands out the same object again while it lives. A
 * request passes the path check, then a table of weak pointers, and only when that gives no live
 * object is the file read and decoded by its extension. The type check comes last, for found and
 * fresh objects alike. SetRoot has to supply a folder before any of this can succeed.
 */
#include "engine/direct_asset.h"

#include "engine/asset_prefab.h"

#include <fstream>
#include <map>
#include <span>

namespace engine {

namespace {

struct SourceState {
    std::string root;
    // Keyed by path and requested kind, so a texture and the sprite over it are separate objects.
    std::map<std::pair<std::string, bool>, std::weak_ptr<Asset>> handedOut;
};

SourceState& State() {
    static SourceState s;
    return s;
}

// Changes ASCII letters only, whatever the locale. The result serves just the extension tests; the
// table key and the file name keep the caller's case.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool EndsWith(const std::string& s, std::string_view suffix) {
    // The length test comes first because the unsigned subtraction would wrap for a short string.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Judges the text of the path, one segment at a time: "a/../b" is refused although it would
// resolve inside, while "a..b" passes.
bool StaysInside(std::string_view p) {
    if (p.empty() || p.front() == '/' || p.front() == '\\' || p.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = p.size();
        if (p.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

void DirectAssetSource::SetRoot(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    State().root = std::move(folder);
    // Keys do not contain the root, so old entries would otherwise answer for files of the new
    // folder.
    State().handedOut.clear();
}

std::string DirectAssetSource::root() { return State().root; }

bool DirectAssetSource::available() { return !State().root.empty(); }

std::shared_ptr<Asset> DirectAssetSource::LoadAssetAtPath(std::string_view path, const TypeInfo* type) {
    SourceState& st = State();
    if (st.root.empty() || !StaysInside(path)) return nullptr;
    bool wantSprite = type && type->IsA(Sprite::StaticType());
    auto key = std::make_pair(std::string(path), wantSprite);
    std::shared_ptr<Asset> asset;
    if (auto it = st.handedOut.find(key); it != st.handedOut.end()) {
        asset = it->second.lock();
        // A caller may still hold an object that has been destroyed; it is treated as absent and
        // its entry is replaced below.
        if (asset && !asset->IsAlive()) asset.reset();
    }
    if (!asset) {
        std::ifstream in(st.root + "/" + std::string(path), std::ios::binary);
        if (!in) return nullptr;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name(path);
        std::string lower = Lower(path);
        if (EndsWith(lower, ".png") || EndsWith(lower, ".jpg") || EndsWith(lower, ".jpeg") || EndsWith(lower, ".tga")) {
            auto tex = Texture2D::Decode(bytes, name);
            if (tex && wantSprite) {
                // A 64 by 32 image gives the rectangle 0, 0, 64, 32. The texture decoded here is
                // not entered under its own key, so a later texture request reads the file again.
                asset = Sprite::Create(tex, Rect{0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())},
                                       glm::vec2(0.5f, 0.5f), 100.0f);
            } else {
                asset = tex;
            }
        } else if (EndsWith(lower, ".wav")) {
            asset = AudioClip::DecodeWav(bytes, name);
        } else if (EndsWith(lower, ".prefab")) {
            asset = DecodePrefabAsset(name, bytes);
        } else {
            asset = std::make_shared<TextAsset>(name, std::move(bytes));
        }
        // Failures are not recorded, so the next request tries the file again.
        if (!asset) return nullptr;
        st.handedOut[key] = asset;
    }
    // The key separates only sprite requests from the rest, so an object found in the table can
    // still be of the wrong type.
    if (type && !asset->GetType().IsA(*type)) return nullptr;
    return asset;
}

}  // namespace engine

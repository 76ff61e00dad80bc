/*
 * Turns a JSON description into bundles, which are zip files with a JSON index, and on request a
 * manifest bundle that lists their dependencies and content hashes. LoadDescription reads the
 * description and all asset bytes into memory; WriteBuild then checks and packs everything through
 * BuildManifestEntries, BuildBundle and ZipToBytes before it writes the first file. The functions
 * share no state beyond the descriptions passed in. Mistakes in a description are thrown as
 * std::invalid_argument, file and zip failures as std::runtime_error.
 */
#include "tools/bundle_builder.h"

#include "engine/asset.h"
#include "engine/asset_prefab.h"
#include "engine/bundle_format.h"
#include "engine/text/font.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace tools {

namespace fmt = engine::bundle_format;

namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of other UTF-8 characters pass
// through unchanged.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool EndsWith(const std::string& s, std::string_view suffix) {
    // The length is compared first, because the subtraction would wrap around for a string shorter
    // than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The cache's bundle file naming: resource path P is loaded from P + ".data".
constexpr std::string_view kBundleExtension = ".data";

// A relative path that stays inside its folder: not empty, not absolute, no ".." part, no backslash.
bool IsContainedPath(const std::string& p) {
    // The colon is refused for drive prefixes such as "C:x", which do not begin with a slash.
    if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos || p.find(':') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    // The bound includes size() so that a trailing slash is seen: for "a/" the second round starts
    // at 2 and finds an empty part, which is refused.
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string_view part(p.data() + start, end - start);
        if (part == ".." || part == "." || part.empty()) return false;
        start = end + 1;
    }
    return true;
}

// FNV-1a over 128 bits.
class Hasher {
public:
    void Add(const void* data, size_t size) {
        auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            state_ ^= p[i];
            state_ *= kPrime;
        }
    }
    // The length goes in before the bytes, so that "ab" followed by "c" does not feed the same
    // stream as "a" followed by "bc".
    void Add(const std::string& s) {
        uint64_t n = s.size();
        Add(&n, sizeof n);
        Add(s.data(), s.size());
    }
    void Add(const std::vector<uint8_t>& v) {
        uint64_t n = v.size();
        Add(&n, sizeof n);
        Add(v.data(), v.size());
    }
    engine::Hash128 Value() const {
        return engine::Hash128{static_cast<uint64_t>(state_ >> 64), static_cast<uint64_t>(state_)};
    }

private:
    // C++ has no 128-bit literals, so this prime and the start value below are each put together
    // from two parts. The unsigned type makes the multiplication wrap at 128 bits, as the hash
    // requires.
    static constexpr unsigned __int128 kPrime =
        (static_cast<unsigned __int128>(1) << 88) | static_cast<unsigned __int128>(0x13B);
    unsigned __int128 state_ = (static_cast<unsigned __int128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
};

// Throws at the first rule the asset breaks. Binary types are checked by decoding them with the
// engine's own classes, and the decoded result is then dropped; the bundle gets the original
// bytes.
void CheckAsset(const std::string& bundle, const AssetDesc& a) {
    // This always throws, so the code after a failed check does not run and may rely on the
    // condition, as the rect check does on tex.
    auto bad = [&](const std::string& why) {
        throw std::invalid_argument("bundle \"" + bundle + "\", asset \"" + a.name + "\": " + why);
    };
    if (a.name.empty()) bad("empty asset name");
    // The zip holds the index under this name, and an asset of the same name would clash with it.
    if (Lower(a.name) == fmt::kIndexEntry) bad("the name is reserved for the bundle index");
    // BuildBundle adds the name and type as keys to a copy of the fields, which an array or a
    // number could not take.
    if (!a.fields.is_object()) bad("fields must be an object");
    // Text may hold any bytes; this is also where files with an unknown extension end up by
    // default.
    if (a.type == fmt::kTypeText) return;
    if (a.type == fmt::kTypeTexture || a.type == fmt::kTypeSprite) {
        auto tex = engine::Texture2D::Decode(a.data);
        if (!tex) bad("not a PNG or JPEG image");
        if (a.type == fmt::kTypeSprite) {
            for (const char* key : {"rect", "pivot", "border"}) {
                // Each of these keys may be left out; only a key that is present has to have the
                // right shape.
                if (!a.fields.contains(key)) continue;
                const auto& v = a.fields[key];
                size_t want = std::string(key) == "pivot" ? 2 : 4;
                if (!v.is_array() || v.size() != want ||
                    !std::all_of(v.begin(), v.end(), [](auto& x) { return x.is_number(); })) {
                    bad(std::string("\"") + key + "\" must be " + std::to_string(want) + " numbers");
                }
            }
            if (a.fields.contains("rect")) {
                const auto& r = a.fields["rect"];
                // The loop above has already shown that rect holds four numbers, so these
                // conversions cannot fail.
                float x = r[0], y = r[1], w = r[2], h = r[3];
                // The far edge may touch the border: in an image 32 wide, x 16 with width 16
                // passes and width 17 does not.
                if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > tex->width() || y + h > tex->height()) {
                    bad("\"rect\" lies outside the image");
                }
            }
            // Written as not greater than zero, so that NaN is refused as well.
            if (a.fields.contains("pixelsPerUnit") &&
                (!a.fields["pixelsPerUnit"].is_number() || !(a.fields["pixelsPerUnit"].get<float>() > 0))) {
                bad("\"pixelsPerUnit\" must be a positive number");
            }
        }
        return;
    }
    if (a.type == fmt::kTypeAudioClip) {
        if (!engine::AudioClip::DecodeWav(a.data)) bad("not a WAV file");
        return;
    }
    if (a.type == fmt::kTypeFont) {
        int face = 0;
        if (a.fields.contains("faceIndex")) {
            const auto& v = a.fields["faceIndex"];
            // The range is tested on the 64-bit value; cut to an int first, 4294967296 would turn
            // into face 0.
            if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 0xFFFF) {
                bad("\"faceIndex\" must be a whole number from 0 to 65535");
            }
            face = v.get<int>();
        }
        // Opening the chosen face also catches an index that is in range but not in this font
        // file.
        if (!engine::Font::FromBytes(a.data, a.name, face)) bad("not a font (or face) FreeType can read");
        return;
    }
    if (a.type == fmt::kTypeManifest) {
        std::string_view text(reinterpret_cast<const char*>(a.data.data()), a.data.size());
        if (!engine::BundleManifest::FromJson(text)) bad("not a bundle manifest");
        return;
    }
    if (a.type == fmt::kTypePrefab) {
        std::string why;
        std::string_view text(reinterpret_cast<const char*>(a.data.data()), a.data.size());
        // The parser puts its reason into why, which becomes part of the message.
        if (!engine::PrefabAsset::FromJson(text, a.name, &why)) bad("not a prefab: " + why);
        return;
    }
    bad("unknown asset type \"" + a.type + "\"");
}

void CheckBundle(const BundleDesc& b) {
    if (!IsContainedPath(b.name)) {
        throw std::invalid_argument("bundle name \"" + b.name + "\" must be a relative path inside the output folder");
    }
    std::set<std::string> names;
    for (auto& a : b.assets) {
        CheckAsset(b.name, a);
        // Names are compared in lower case, so "Icon.png" and "icon.png" count as the same asset.
        if (!names.insert(Lower(a.name)).second) {
            throw std::invalid_argument("bundle \"" + b.name + "\": asset name \"" + a.name + "\" given twice");
        }
    }
}

// Packs the files into a zip held in memory. The list has pointers only, and libzip does not copy
// the buffers either, so the data must stay alive and unchanged until zip_close has read it.
std::vector<uint8_t> ZipToBytes(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& files) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!out) throw std::runtime_error(std::string("zip: ") + zip_error_strerror(&err));
    // An extra reference: zip_close gives up the archive's own one, and the source is still needed
    // afterwards to read the result.
    zip_source_keep(out);
    zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    if (!za) {
        zip_source_free(out);
        throw std::runtime_error(std::string("zip: ") + zip_error_strerror(&err));
    }
    zip_error_fini(&err);
    // A fixed time stamp keeps the output the same from build to build.
    const time_t stamp = 1577836800;  // 2020-01-01
    for (auto& [name, data] : files) {
        // An empty file is passed as a null pointer with length 0, which libzip accepts as an
        // empty source.
        zip_source_t* src = zip_source_buffer(za, data->empty() ? nullptr : data->data(), data->size(), 0);
        zip_int64_t idx = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // libzip takes over the source only when the add succeeds; after a failed add it still
            // has to be freed here.
            if (src) zip_source_free(src);
            // The text belongs to the archive, so it is copied before zip_discard destroys it.
            std::string why = zip_strerror(za);
            zip_discard(za);
            zip_source_free(out);
            throw std::runtime_error("zip: cannot add \"" + name + "\": " + why);
        }
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), stamp, 0);
    }
    // The entries are read and the archive is written to the memory source only now. When this
    // fails, the archive is still open and has to be discarded.
    if (zip_close(za) != 0) {
        std::string why = zip_strerror(za);
        zip_discard(za);
        zip_source_free(out);
        throw std::runtime_error("zip: " + why);
    }
    std::vector<uint8_t> bytes;
    if (zip_source_open(out) == 0) {
        zip_source_seek(out, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(out);
        zip_source_seek(out, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            zip_int64_t got = zip_source_read(out, bytes.data(), bytes.size());
            // A short read is treated like no read at all. Any failure in this block leaves bytes
            // empty, and the one check below reports it; a finished archive is never empty, since
            // it has at least the index.
            if (got != size) bytes.clear();
        }
        zip_source_close(out);
    }
    zip_source_free(out);
    if (bytes.empty()) throw std::runtime_error("zip: could not read back the archive");
    return bytes;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    // Binary mode keeps line ends as they are. An empty file gives an empty vector, not an error.
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read \"" + p.string() + "\"");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string ManifestFileName(const std::string& manifestName) {
    // Both "main" and "main.data" give "main.data".
    return EndsWith(manifestName, kBundleExtension) ? manifestName : manifestName + std::string(kBundleExtension);
}

// For example, "UI/Icon.png" becomes "assets/gameassets/ui/icon.png".
std::string DefaultAssetName(const std::string& relativePath) { return Lower("assets/gameassets/" + relativePath); }

std::string DefaultAssetType(const std::string& relativePath) {
    // The extension is matched in any case, so "Logo.PNG" is a texture. Sprites and manifests are
    // never guessed; their type has to be given in the description.
    std::string p = Lower(relativePath);
    if (EndsWith(p, ".png") || EndsWith(p, ".jpg") || EndsWith(p, ".jpeg")) return fmt::kTypeTexture;
    if (EndsWith(p, ".wav")) return fmt::kTypeAudioClip;
    if (EndsWith(p, ".ttf") || EndsWith(p, ".otf") || EndsWith(p, ".ttc")) return fmt::kTypeFont;
    if (EndsWith(p, ".prefab")) return fmt::kTypePrefab;
    return fmt::kTypeText;
}

std::vector<uint8_t> BuildBundle(const BundleDesc& bundle) {
    CheckBundle(bundle);
    nlohmann::json assets = nlohmann::json::array();
    for (auto& a : bundle.assets) {
        nlohmann::json entry = a.fields;
        // Set after the fields are copied, so a field called "name" or "type" cannot replace the
        // real one.
        entry["name"] = a.name;
        entry["type"] = a.type;
        assets.push_back(std::move(entry));
    }
    // The json type keeps its keys sorted, so equal input gives equal text and the bundle stays
    // the same from build to build.
    std::string index = nlohmann::json{{"format", fmt::kVersion}, {"assets", assets}}.dump(1);
    // Must live until ZipToBytes returns, because files points at it.
    std::vector<uint8_t> indexBytes(index.begin(), index.end());
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> files;
    files.emplace_back(fmt::kIndexEntry, &indexBytes);
    for (auto& a : bundle.assets) files.emplace_back(a.name, &a.data);
    return ZipToBytes(files);
}

// Covers the assets in their given order, with names, types, fields and bytes. The bundle's own
// name and its dependencies are left out, so renaming a bundle keeps its hash.
engine::Hash128 ContentHash(const BundleDesc& bundle) {
    Hasher h;
    for (auto& a : bundle.assets) {
        h.Add(a.name);
        h.Add(a.type);
        h.Add(a.fields.dump());
        h.Add(a.data);
    }
    return h.Value();
}

std::vector<engine::BundleManifest::Entry> BuildManifestEntries(const std::vector<BundleDesc>& bundles) {
    std::unordered_map<std::string, const BundleDesc*> byName;
    for (auto& b : bundles) {
        CheckBundle(b);
        if (!byName.emplace(b.name, &b).second) {
            throw std::invalid_argument("bundle \"" + b.name + "\" given twice");
        }
    }
    // A second pass, once all names are known, so a bundle may depend on one that comes later in
    // the list.
    for (auto& b : bundles) {
        for (auto& d : b.dependencies) {
            if (!byName.count(d)) {
                throw std::invalid_argument("bundle \"" + b.name + "\" depends on \"" + d +
                                            "\", which is not part of the build");
            }
        }
    }
    std::vector<engine::BundleManifest::Entry> entries;
    for (auto& b : bundles) {
        engine::BundleManifest::Entry e;
        e.name = b.name;
        e.dependencies = b.dependencies;
        // Starting with the bundle's own name keeps it out of its own list, and the set as a whole
        // ends the walk when dependencies form a circle.
        std::set<std::string> seen{b.name};
        // Goes depth first, with each name listed once, before its own dependencies: if A needs B
        // and C, and B needs D, A gets B, D, C. It is a std::function because the lambda calls
        // itself.
        std::function<void(const BundleDesc&)> visit = [&](const BundleDesc& from) {
            for (auto& d : from.dependencies) {
                if (!seen.insert(d).second) continue;
                e.allDependencies.push_back(d);
                // The name is sure to be found, since the pass above refused unknown dependencies.
                visit(*byName.at(d));
            }
        };
        visit(b);
        e.hash = ContentHash(b);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<uint8_t> BuildManifestBundle(const std::vector<BundleDesc>& bundles) {
    engine::BundleManifest manifest(BuildManifestEntries(bundles));
    std::string json = manifest.ToJson();
    BundleDesc desc;
    // Used only in error messages; WriteBuild chooses the file name.
    desc.name = "manifest";
    desc.assets.push_back(AssetDesc{fmt::kManifestAssetName, fmt::kTypeManifest,
                                    std::vector<uint8_t>(json.begin(), json.end())});
    return BuildBundle(desc);
}

BuildDescription LoadDescription(const std::filesystem::path& descriptionFile) {
    auto raw = ReadFile(descriptionFile);
    // With exceptions turned off, bad JSON comes back as a discarded value, which is reported
    // below together with the file name.
    auto doc = nlohmann::json::parse(raw.begin(), raw.end(), nullptr, false);
    auto where = descriptionFile.string();
    if (doc.is_discarded() || !doc.is_object()) throw std::invalid_argument(where + ": not a JSON object");
    auto text = [&](const nlohmann::json& j, const char* key, const std::string& context) -> std::string {
        // A missing key gives an empty string, and each caller decides whether that is an error or
        // calls for a default. A value that is present but not text is an error.
        if (!j.contains(key)) return {};
        if (!j[key].is_string()) throw std::invalid_argument(where + ": " + context + "\"" + key + "\" must be text");
        return j[key].get<std::string>();
    };
    std::filesystem::path root = descriptionFile.parent_path();
    if (auto r = text(doc, "root", ""); !r.empty()) {
        // A relative root starts at the description's folder, not the working directory: "art" in
        // "in/build.json" means "in/art".
        root = std::filesystem::path(r).is_absolute() ? std::filesystem::path(r) : root / r;
    }

    BuildDescription build;
    build.manifestName = text(doc, "manifest", "");
    if (!build.manifestName.empty() && !IsContainedPath(build.manifestName)) {
        throw std::invalid_argument(where + ": \"manifest\" must be a relative path inside the output folder");
    }
    if (!doc.contains("bundles") || !doc["bundles"].is_array()) {
        throw std::invalid_argument(where + ": \"bundles\" must be a list");
    }
    for (auto& jb : doc["bundles"]) {
        if (!jb.is_object()) throw std::invalid_argument(where + ": every bundle must be an object");
        BundleDesc b;
        b.name = text(jb, "name", "bundle: ");
        if (b.name.empty()) throw std::invalid_argument(where + ": a bundle has no \"name\"");
        if (!EndsWith(b.name, kBundleExtension)) {
            throw std::invalid_argument(where + ": bundle \"" + b.name +
                                        "\" must end with \".data\": the cache loads a resource path from that "
                                        "path + \".data\"");
        }
        std::string context = "bundle \"" + b.name + "\": ";
        if (jb.contains("dependencies")) {
            if (!jb["dependencies"].is_array()) throw std::invalid_argument(where + ": " + context + "\"dependencies\" must be a list");
            for (auto& d : jb["dependencies"]) {
                if (!d.is_string()) throw std::invalid_argument(where + ": " + context + "dependencies must be text");
                b.dependencies.push_back(d.get<std::string>());
            }
        }
        if (!jb.contains("assets") || !jb["assets"].is_array()) {
            throw std::invalid_argument(where + ": " + context + "\"assets\" must be a list");
        }
        for (auto& ja : jb["assets"]) {
            if (!ja.is_object()) throw std::invalid_argument(where + ": " + context + "every asset must be an object");
            std::string file = text(ja, "file", context);
            // Also catches an asset without a "file", since the empty path is refused. The check
            // must come before the read below, where joining an absolute path would replace the
            // root.
            if (!IsContainedPath(file)) {
                throw std::invalid_argument(where + ": " + context + "asset file \"" + file +
                                            "\" must be a relative path inside the root folder");
            }
            AssetDesc a;
            a.name = text(ja, "name", context);
            if (a.name.empty()) a.name = DefaultAssetName(file);
            a.type = text(ja, "type", context);
            if (a.type.empty()) a.type = DefaultAssetType(file);
            // Only these keys are carried over, and their values are not checked until CheckAsset
            // sees them; other keys in the description are ignored.
            for (const char* key : {"rect", "pivot", "border", "pixelsPerUnit", "faceIndex"}) {
                if (ja.contains(key)) a.fields[key] = ja[key];
            }
            a.data = ReadFile(root / file);
            b.assets.push_back(std::move(a));
        }
        build.bundles.push_back(std::move(b));
    }
    return build;
}

std::vector<std::filesystem::path> WriteBuild(const BuildDescription& build, const std::filesystem::path& outDir) {
    // Everything is built before anything is written, so a mistake leaves no half build behind.
    std::vector<std::pair<std::filesystem::path, std::vector<uint8_t>>> outputs;
    // Called for its checks alone, so that a repeated bundle or an unknown dependency is an error
    // even when no manifest is asked for.
    auto entries = BuildManifestEntries(build.bundles);
    (void)entries;
    for (auto& b : build.bundles) outputs.emplace_back(outDir / b.name, BuildBundle(b));
    if (!build.manifestName.empty()) {
        const std::string file = ManifestFileName(build.manifestName);
        for (auto& b : build.bundles) {
            // Compared with the extension added, so a manifest "main" collides with a bundle
            // "main.data".
            if (b.name == file) {
                throw std::invalid_argument("the manifest \"" + build.manifestName + "\" has the name of a bundle");
            }
        }
        outputs.emplace_back(outDir / file, BuildManifestBundle(build.bundles));
    }
    std::vector<std::filesystem::path> written;
    for (auto& [path, bytes] : outputs) {
        std::filesystem::create_directories(path.parent_path());
        auto tmp = path;
        // Appends to the file name, so "ui.data" is written as "ui.data.tmp" in the same folder,
        // where a rename can put it in place without copying.
        tmp += ".tmp";
        {
            // The stream lives in its own block, so the file is closed before it is renamed.
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
                throw std::runtime_error("cannot write \"" + tmp.string() + "\"");
            }
        }
        // Replaces a file left by an earlier build, and the final name never shows a partly
        // written file.
        std::filesystem::rename(tmp, path);
        written.push_back(path);
    }
    // Bundles come in the order of the description, with the manifest last when there is one.
    return written;
}

}  // namespace tools

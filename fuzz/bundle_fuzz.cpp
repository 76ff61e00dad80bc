// A bundle from memory, as a downloaded or cached bundle file reaches the reader: its zip directory and
// its index, then every asset it lists, loaded by name, then all of them at once.
//
// Input: [mode] [...]. Mode 0: the rest is the bundle file as it is. Any other mode: the rest describes a
// bundle whose zip this target writes itself, entries stored with their right checksums, so that the
// index and the asset decoders meet the fuzzed bytes rather than a checksum failure:
//   [index length (2 bytes)] [index text, the "bundle.json" entry] then entries
//   [name length (1 byte)] [name] [data length (2 bytes)] [data] ... to the end of the input.
// A bundle that opens must list only assets it can be asked for, loading one twice must give the same
// object, and an unloaded bundle lists nothing.
#include <zip.h>

#include "engine/asset.h"
#include "engine/bundle.h"
#include "engine/bundle_format.h"
#include "fuzz/fuzz_support.h"

namespace {

// A zip of stored entries, or nothing when libzip refuses one of them (a name it cannot take).
std::optional<std::vector<uint8_t>> StoredZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_error_fini(&err);
    if (!out) return std::nullopt;
    zip_source_keep(out);
    zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, nullptr);
    if (!za) {
        zip_source_free(out);
        return std::nullopt;
    }
    bool ok = true;
    for (const auto& [name, data] : entries) {
        zip_source_t* src = zip_source_buffer(za, data.empty() ? nullptr : data.data(), data.size(), 0);
        const zip_int64_t idx = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            if (src) zip_source_free(src);
            ok = false;
            break;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    if (!ok || zip_close(za) != 0) {
        zip_discard(za);
        zip_source_free(out);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    if (zip_source_open(out) == 0) {
        zip_source_seek(out, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(out);
        zip_source_seek(out, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            if (zip_source_read(out, bytes.data(), bytes.size()) != size) bytes.clear();
        }
        zip_source_close(out);
    }
    zip_source_free(out);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<std::vector<uint8_t>> Described(fuzz::Reader& in) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    const auto index = in.Take(in.U16());
    entries.emplace_back(engine::bundle_format::kIndexEntry, fuzz::Vector(index));
    while (!in.Empty()) {
        const auto name = in.Take(in.Byte());
        const auto data = in.Take(in.U16());
        // NUL ends a C name; a name libzip already holds would be refused.
        std::string text(name.begin(), name.end());
        if (text.empty() || text.find('\0') != std::string::npos) continue;
        bool repeated = false;
        for (const auto& e : entries) repeated = repeated || e.first == text;
        if (!repeated) entries.emplace_back(std::move(text), fuzz::Vector(data));
    }
    return StoredZip(entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    fuzz::Reader in(data, size);
    std::optional<std::vector<uint8_t>> file;
    if (in.Byte() == 0) {
        file = fuzz::Vector(in.Rest());
    } else {
        file = Described(in);
    }
    if (!file) return 0;

    auto bundle = engine::AssetBundle::LoadFromMemory(std::move(*file));
    if (!bundle) return 0;
    const std::vector<std::string> names = bundle->GetAllAssetNames();
    for (const std::string& name : names) {
        FUZZ_CHECK(bundle->Contains(name), "a listed asset is not in its bundle: " + name);
        auto first = bundle->LoadAsset(name);
        auto again = bundle->LoadAsset(name);
        FUZZ_CHECK(first == again, "loading " + name + " twice gave two objects");
    }
    (void)bundle->LoadAllAssets();
    bundle->Unload(true);
    FUZZ_CHECK(bundle->GetAllAssetNames().empty(), "an unloaded bundle still lists assets");
    return 0;
}

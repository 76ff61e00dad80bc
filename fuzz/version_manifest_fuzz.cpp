// The version texts of the update: the version manifest a server sends (also the layout of the local
// version file and of the package's built-in version text), the local-cache version file, and the
// "major.minor.revision" text inside them.
//
// Input: the JSON text. A text that is not such a record fails with the documented exceptions only; a
// record that reads writes a text that reads back as the same record.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "resources/manifests.h"

using namespace Framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    const std::string text = fuzz::Text(data, size);
    try {
        const ResponseVersionManifestData v = ResponseVersionManifestData::FromJson(text);
        const std::string written = v.ToJson();
        const ResponseVersionManifestData back = ResponseVersionManifestData::FromJson(written);
        FUZZ_CHECK(back.ToJson() == written, "the version manifest did not read back: " + written);
        BaseVersionData version;
        try {
            version.SetVersion(v.version);
            FUZZ_CHECK(version.Version() == v.version, "the version text was not kept");
        } catch (const std::invalid_argument&) {
            FUZZ_CHECK(version.Version() == std::optional<std::string>("0.0.0"), "a refused version changed the record");
        }
    } catch (const nlohmann::json::exception&) {
    } catch (const std::invalid_argument&) {
    }
    try {
        const LocalCacheVersionData c = LocalCacheVersionData::FromJson(text);
        const std::string written = c.ToJson();
        FUZZ_CHECK(LocalCacheVersionData::FromJson(written).ToJson() == written,
                   "the local-cache version did not read back: " + written);
    } catch (const nlohmann::json::exception&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}

// The project manifest a server sends: its addresses, search paths, version and the files of the
// update, each with a path that must stay inside the download folder.
//
// Input: the JSON text. A text that is not a project manifest fails with the documented exceptions
// only; a manifest that reads lists only safe relative paths and writes a text that reads back as the
// same manifest; the version record takes it whole or not at all.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "resources/file_utils.h"
#include "resources/manifests.h"

using namespace Framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    const std::string text = fuzz::Text(data, size);
    try {
        const ResponseProjectManifestData m = ResponseProjectManifestData::FromJson(text);
        for (const DownloadFileInfo& f : m.assets) FUZZ_CHECK(FileUtils::IsSafeRelativePath(f.path), "an unsafe path was read: " + f.path);
        const std::string written = m.ToJson();
        FUZZ_CHECK(ResponseProjectManifestData::FromJson(written).ToJson() == written,
                   "the project manifest did not read back: " + written);
    } catch (const nlohmann::json::exception&) {
    } catch (const std::invalid_argument&) {
    }
    RemoteVersionData remote;
    try {
        remote.Init(text);
        FUZZ_CHECK(remote.mainifestData.has_value(), "an accepted manifest was not kept");
    } catch (const nlohmann::json::exception&) {
        FUZZ_CHECK(!remote.mainifestData, "a refused manifest was kept");
    } catch (const std::invalid_argument&) {
        FUZZ_CHECK(!remote.mainifestData, "a refused manifest was kept");
    }
    return 0;
}

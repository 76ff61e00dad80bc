// The load-mode settings text shipped in the package ("IgnorePreferences/ResourceLoadMode"): "key=value;"
// items that choose where resources come from.
//
// Input: the text. Reading never fails; the mode and the flags give a value whatever the text says; the
// pairs written back read back as the same pairs.
#include "fuzz/fuzz_support.h"
#include "resources/resource_cache.h"

using Framework::ResourceLoadModeParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    ResourceLoadModeParser parser;
    parser.Parse(fuzz::Text(data, size));
    (void)parser.resLoadMode();
    (void)parser.isLuaBundle();
    (void)parser.Get(ResourceLoadModeParser::kRemoteRootKey);
    const std::string written = parser.ToString();
    parser.Parse(written);
    FUZZ_CHECK(parser.ToString() == written, "the pairs did not read back: " + written);
    ResourceLoadModeParser::Pairs().clear();
    return 0;
}

// A bundle from memory, as a downloaded or cached bundle file reaches the reader: its zip directory and
// its index, then every asset it lists, loaded by name, then all of them at once.
//
// Input: the bundle file's bytes. A bundle that opens must list only assets it can be asked for, and
// loading one twice must give the same object.
#include "engine/asset.h"
#include "engine/bundle.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    auto bundle = engine::AssetBundle::LoadFromMemory(std::vector<uint8_t>(data, data + size));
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

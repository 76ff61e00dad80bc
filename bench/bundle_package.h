// A throwaway package folder in bundle mode for the benchmarks that load through the resource cache:
// bundles are written where the cache looks for them, then the cache is started on their manifest.
//
//   bench::BundlePackage package("selvane-cache-bench");
//   for (auto& desc : descs) package.Write(desc.name, tools::BuildBundle(desc));
//   package.Start(descs, "bench/manifest");      // the cache is running and has read the manifest
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "core/clogger.h"
#include "engine/application.h"
#include "engine/asset_async.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/web_request.h"
#include "resources/asset_bundle_loader.h"
#include "resources/file_utils.h"
#include "resources/resource_cache.h"
#include "tools/bundle_builder.h"

namespace bench {

class BundlePackage {
public:
    // A fresh engine, logging off, and a new folder under the system's temporary folder named after
    // `name` holding the package and the persistent data.
    explicit BundlePackage(const std::string& name) {
        engine::ResetForTests();
        Framework::CLogger::enableLog = false;
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        engine::Application::SetPersistentDataPath(root + "/persistent");
        engine::Application::SetDataPath(root + "/package");
        Framework::FileUtils::Instance().Init();
        Framework::FileUtils::SetResourceLoadMode(Framework::ResourceLoadMode::AssetBundle);
    }
    ~BundlePackage() {
        Framework::ResourceCache::Instance().ResetForTests();
        engine::PlatformServices::Shutdown();
        engine::ResetForTests();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    BundlePackage(const BundlePackage&) = delete;
    BundlePackage& operator=(const BundlePackage&) = delete;

    // Writes a bundle file where the cache loads `bundleName` from; returns the file's path.
    std::string Write(const std::string& bundleName, const std::vector<uint8_t>& bytes) const {
        const std::string url = Framework::FileUtils::Instance().FullPathForFile(bundleName);
        const std::string file = *engine::WebRequest::LocalPathOfUrl(url);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    // Writes the manifest of `descs` as `manifest` + ".data", starts the cache in bundle mode on the
    // start-up object and runs frames until the manifest is read.
    void Start(const std::vector<tools::BundleDesc>& descs, const std::string& manifest) {
        Write(manifest + ".data", tools::BuildManifestBundle(descs));
        Framework::ResourceCache::Instance().ResetForTests();
        host = engine::SceneObject::Create("SelvaneStarter");
        Framework::ResourceCache::Instance().Init(host, Framework::ResourceLoadMode::AssetBundle, false);
        Framework::ResourceCache::Instance().LoadMainManifest(manifest);
        while (!Framework::AssetBundleDependency::Instance().MainManifest()) Frame();
    }

    // One frame: the main thread's hand-overs, then the engine's tick.
    static void Frame() {
        engine::PlatformServices::PollMainThread();
        engine::Engine::Tick(1.0f / 60);
    }

    std::string root;
    engine::SceneObject* host = nullptr;
};

}  // namespace bench

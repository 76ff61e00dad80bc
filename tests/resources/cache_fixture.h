// Fixture of the resource cache and pipeline tests: a started cache on a host object, bundles built
// with the bundle builder into the package folder, and a frame loop on a fake clock.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clogger.h"
#include "core/scheduler.h"
#include "engine/asset_async.h"
#include "engine/direct_asset.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/web_request.h"
#include "resources/asset_async_loader.h"
#include "resources/asset_bundle_loader.h"
#include "resources/resource_cache.h"
#include "resources_fixture.h"
#include "tools/bundle_builder.h"

class CacheTest : public ResourcesTest {
protected:
    using ResourcePtr = Framework::ResourcePtr;
    using ResourceType = Framework::ResourceType;
    using ResourceLoadMode = Framework::ResourceLoadMode;

    void SetUp() override {
        ResourcesTest::SetUp();
        Framework::ResourceCache::Instance().ResetForTests();
        clock = std::make_shared<engine::FakeClock>();
        engine::Time::SetClock(clock);
        host = engine::SceneObject::Create("SelvaneStarter");
    }

    void TearDown() override {
        Framework::ResourceCache::Instance().ResetForTests();
        engine::DirectAssetSource::SetRoot("");
        engine::PlatformServices::Shutdown();
        ResourcesTest::TearDown();
    }

    Framework::ResourceCache& Cache() { return Framework::ResourceCache::Instance(); }

    void Start(ResourceLoadMode mode) { Cache().Init(host, mode, false); }

    // One text asset named after the path (the main asset of a one-asset bundle).
    static tools::BundleDesc TextBundle(const std::string& path, std::vector<std::string> deps = {},
                                        const std::string& text = "x") {
        tools::BundleDesc desc;
        desc.name = path + ".data";
        for (auto& d : deps) desc.dependencies.push_back(d + ".data");
        desc.assets.push_back({"assets/gameassets/" + path, "TextAsset", {text.begin(), text.end()}});
        return desc;
    }

    // The file that a resource path maps to in the package.
    std::string PackageFile(const std::string& path, int type = ResourceType::ASSET_BUNDLE) {
        const std::string url = Framework::FileUtils::Instance().FullPathForFile(path, type);
        return *engine::WebRequest::LocalPathOfUrl(url);
    }

    void WriteBundles(const std::vector<tools::BundleDesc>& descs, const std::string& manifestPath = {}) {
        for (const auto& desc : descs) {
            auto bytes = tools::BuildBundle(desc);
            WriteBytes(PackageFile(desc.name), bytes);
        }
        if (!manifestPath.empty()) WriteBytes(PackageFile(manifestPath), tools::BuildManifestBundle(descs));
    }

    static void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
        Write(file, std::string(bytes.begin(), bytes.end()));
    }

    void Frame() {
        engine::PlatformServices::PollMainThread();
        clock->Advance(1.0 / 30);
        engine::Engine::Tick(1.0f / 30);
    }

    // Runs frames until the condition holds; the background work gets real time between frames.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Frame();
            if (engine::PlatformServices::PendingMainThreadCount() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }

    // Loads the main manifest from the package and waits for the table.
    void LoadManifest(const std::string& path) {
        Cache().LoadMainManifest(path);
        ASSERT_TRUE(RunUntil([] { return Framework::AssetBundleDependency::Instance().MainManifest() != nullptr; }));
    }

    static std::string TextOf(const ResourcePtr& res) {
        auto asset = std::dynamic_pointer_cast<engine::TextAsset>(res->GetMainAsset());
        return asset ? asset->text() : std::string("<none>");
    }

    // A recording native handler.
    Framework::ResourceListener::CompleteHandler Recorder(std::vector<std::string>& log) {
        return Framework::ResourceListener::CompleteHandler(
            [&log](ResourcePtr r) { log.push_back(r->ResPath() + (r->IsSuccess() ? "" : "!")); });
    }

    std::shared_ptr<engine::FakeClock> clock;
    engine::SceneObject* host = nullptr;
};

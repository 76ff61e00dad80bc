// Fixture of the picture tests: the resource cache in bundle mode with icon bundles of one texture
// each (a solid colour, so that copies and resizes can be checked by any pixel).
#pragma once

#include "cache_fixture.h"
#include "engine/asset.h"

class PictureTest : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        Start(ResourceLoadMode::AssetBundle);
    }

    static std::vector<uint8_t> Png(int w, int h, glm::u8vec4 colour) {
        engine::Texture2D t(w, h);
        t.SetPixels32(std::vector<glm::u8vec4>(static_cast<size_t>(w) * h, colour));
        return t.EncodeToPNG();
    }

    // An icon bundle at `path` whose main asset is a w x h texture of one colour.
    void WriteIcon(const std::string& path, int w, int h, glm::u8vec4 colour = {255, 0, 0, 255}) {
        tools::BundleDesc desc;
        desc.name = path + ".data";
        desc.assets.push_back({"assets/gameassets/" + path, "Texture2D", Png(w, h, colour)});
        WriteBundles({desc});
    }

    // Loads the path through the cache and keeps it (a later request finds it done).
    ResourcePtr Preload(const std::string& path) {
        auto res = Cache().GetResource(path, Framework::ResourceListener::CompleteHandler());
        EXPECT_TRUE(RunUntil([&] { return res->IsDone(); }));
        res->Retain();
        return res;
    }

    ResourcePtr Handle(const std::string& path) { return Cache().GetResourceNoLoadIfNotExists(path); }
};

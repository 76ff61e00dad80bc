/*
 * Exercises asset bundles from building to unloading: descriptions go through the builder into zip
 * data, and the data is opened from memory or a file, synchronously or asynchronously.
 * Asynchronous requests finish while PollUntil pumps the main-thread completions, so a test has to
 * poll before it reads a result. Damaged input is expected to give null bundles or assets, while a
 * bad build description throws. Further tests cover the manifest with its dependencies and hashes,
 * background jobs that fail, and the settings of the cache.
 */
#include "engine/bundle.h"
#include "engine/bundle_cache.h"
#include "engine/bundle_manifest.h"
#include "engine/bundle_reader.h"
#include "tools/bundle_builder.h"

#include "asset_test_util.h"
#include "zip_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using asset_test::Bytes;
using asset_test::PollUntil;

// Provides a sample bundle description and a loader for it, and shuts the platform services down
// after each test, since many tests leave work to the background.
class BundleTest : public ::testing::Test {
protected:
    void TearDown() override { engine::PlatformServices::Shutdown(); }

    // Four assets of four kinds; the asset names are given in mixed case on purpose.
    static tools::BundleDesc Sample(const std::string& name = "ui/panel.prefab.data") {
        tools::BundleDesc b;
        b.name = name;
        b.assets.push_back({"assets/gameassets/ui/readme.txt", "TextAsset", Bytes("hello\0bundle")});
        b.assets.push_back({"assets/gameassets/ui/Icon.png", "Texture2D", asset_test::TinyPng()});
        // The parameters cover just the lower row of the 2x2 image and differ from one another, so
        // a mix-up between them shows when they are read back.
        b.assets.push_back({"assets/gameassets/ui/frame.png", "Sprite", asset_test::TinyPng(),
                            {{"rect", {0, 0, 2, 1}}, {"pivot", {0, 0}}, {"border", {1, 0, 0, 0}}, {"pixelsPerUnit", 50}}});
        b.assets.push_back({"assets/gameassets/ui/click.wav", "AudioClip",
                            asset_test::MakeWav(1, 1, 8000, 16, asset_test::Pcm16({100, -100, 200}))});
        return b;
    }

    // Builds and loads anew on each call, so two calls give two separate bundles with equal
    // content.
    static std::shared_ptr<engine::AssetBundle> OpenSample() {
        auto bundle = engine::AssetBundle::LoadFromMemory(tools::BuildBundle(Sample()));
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a pointer. Callers that depend on the bundle stop at the first use
        // of a null one.
        EXPECT_TRUE(bundle);
        return bundle;
    }
};

TEST_F(BundleTest, RoundTripThroughTheBuilderKeepsNamesOrderAndContent) {
    // Declared before the bundle, so the folder is removed after the test has let go of its
    // pointer to the bundle.
    asset_test::TempDir dir;
    auto path = dir.Write("ui/panel.prefab.data", tools::BuildBundle(Sample()));
    auto bundle = engine::AssetBundle::LoadFromFile(path.string());
    ASSERT_TRUE(bundle);
    // The listing keeps the order and the letter case given to the builder, although lookups
    // ignore case.
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"assets/gameassets/ui/readme.txt", "assets/gameassets/ui/Icon.png",
                                        "assets/gameassets/ui/frame.png", "assets/gameassets/ui/click.wav"}));

    auto text = std::dynamic_pointer_cast<engine::TextAsset>(bundle->LoadAsset("assets/gameassets/ui/readme.txt"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bytes(), Bytes("hello\0bundle"));
    // Names compare without regard to case; the same object comes back while it lives.
    auto tex = bundle->LoadAsset("ASSETS/GAMEASSETS/UI/ICON.PNG", &engine::Texture2D::StaticType());
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex, bundle->LoadAsset("assets/gameassets/ui/icon.png"));
    // The static cast is valid because the load above asked for Texture2D. The red pixel is the
    // upper-left one, since row 0 is at the bottom.
    EXPECT_EQ(std::static_pointer_cast<engine::Texture2D>(tex)->GetPixel32(0, 1), glm::u8vec4(255, 0, 0, 255));

    auto sprite = std::dynamic_pointer_cast<engine::Sprite>(bundle->LoadAsset("assets/gameassets/ui/frame.png"));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 2, 1}));
    EXPECT_EQ(sprite->pivot(), glm::vec2(0, 0));
    EXPECT_EQ(sprite->border(), glm::vec4(1, 0, 0, 0));
    EXPECT_EQ(sprite->pixelsPerUnit(), 50.0f);
    // A sprite answers a request for its texture.
    EXPECT_EQ(bundle->LoadAsset("assets/gameassets/ui/frame.png", &engine::Texture2D::StaticType()), sprite->texture());

    auto clip = std::dynamic_pointer_cast<engine::AudioClip>(bundle->LoadAsset("assets/gameassets/ui/click.wav"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samples(), 3);

    // Wrong type or unknown name: null, no exception.
    EXPECT_FALSE(bundle->LoadAsset("assets/gameassets/ui/readme.txt", &engine::AudioClip::StaticType()));
    EXPECT_FALSE(bundle->LoadAsset("assets/gameassets/ui/missing.txt"));
    // The index entry lives in the same zip but does not count as an asset.
    EXPECT_FALSE(bundle->Contains("bundle.json"));

    auto all = bundle->LoadAllAssets();
    ASSERT_EQ(all.size(), 4u);
    // Loading everything follows the bundle's order and hands out the object already loaded, so
    // the icon sits at index 1 as the same pointer.
    EXPECT_EQ(all[1], tex);
    auto textures = bundle->LoadAllAssets(&engine::Texture2D::StaticType());
    EXPECT_EQ(textures.size(), 2u);  // the texture and the sprite's texture
}

TEST_F(BundleTest, AsyncLoadsCompleteInALaterPollWithTheSameObjects) {
    auto data = tools::BuildBundle(Sample());
    auto create = engine::AssetBundle::LoadFromMemoryAsync(data);
    bool called = false;
    // Becomes true only when the callback receives the very operation it was connected to.
    create->completed().Connect([&](engine::AsyncOperation& op) { called = &op == create.get(); });
    // A request is not done right after it starts, which leaves the caller time to connect a
    // handler before the completion is delivered.
    EXPECT_FALSE(create->isDone());
    ASSERT_TRUE(PollUntil([&] { return create->isDone(); }));
    EXPECT_TRUE(called);
    auto bundle = create->assetBundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(create->progress(), 1.0f);

    auto one = bundle->LoadAssetAsync("assets/gameassets/ui/icon.png");
    // Two requests for one asset are under way together. Both have to end with one shared object,
    // the same that a synchronous load returns.
    auto twin = bundle->LoadAssetAsync("assets/gameassets/ui/icon.png");
    // An unknown name still ends its request, with a null asset, so a caller that waits for isDone
    // is not left hanging.
    auto missing = bundle->LoadAssetAsync("nothing");
    auto all = bundle->LoadAllAssetsAsync(&engine::AudioClip::StaticType());
    EXPECT_FALSE(one->isDone());
    // Waits for the four requests together, so the test assumes nothing about the order in which
    // they finish.
    ASSERT_TRUE(PollUntil([&] { return one->isDone() && twin->isDone() && missing->isDone() && all->isDone(); }));
    ASSERT_TRUE(one->asset());
    EXPECT_EQ(one->asset(), twin->asset());
    EXPECT_EQ(one->asset(), bundle->LoadAsset("assets/gameassets/ui/icon.png"));
    EXPECT_FALSE(missing->asset());
    ASSERT_EQ(all->allAssets().size(), 1u);
    EXPECT_TRUE(all->allAssets()[0]->Is<engine::AudioClip>());

    asset_test::TempDir dir;
    auto fromFile = engine::AssetBundle::LoadFromFileAsync(dir.Write("b.data", data).string());
    ASSERT_TRUE(PollUntil([&] { return fromFile->isDone(); }));
    EXPECT_TRUE(fromFile->assetBundle());
}

TEST_F(BundleTest, UnloadIsIdempotentAndWithAssetsKillsThem) {
    // Two bundles with the same content are open at once, and unloading one must not touch the
    // other.
    auto keep = OpenSample();
    auto kill = OpenSample();
    auto kept = keep->LoadAsset("assets/gameassets/ui/icon.png");
    auto killed = kill->LoadAsset("assets/gameassets/ui/icon.png");
    engine::Ref<engine::Asset> killedRef(killed.get());
    engine::Ref<engine::AssetBundle> bundleRef(kill.get());
    EXPECT_EQ(engine::AssetBundle::GetAllLoadedAssetBundles().size(), 2u);

    // Unload(false) closes the bundle and leaves its loaded assets alive, while Unload(true)
    // destroys them too.
    keep->Unload(false);
    kill->Unload(true);
    kill->Unload(true);
    keep->Unload(true);  // a second unload does nothing, so the kept asset lives on
    EXPECT_TRUE(keep->isUnloaded());
    EXPECT_TRUE(kill->isUnloaded());
    EXPECT_FALSE(bundleRef);
    EXPECT_TRUE(kept->IsAlive());
    EXPECT_EQ(std::static_pointer_cast<engine::Texture2D>(kept)->width(), 2);
    EXPECT_FALSE(killedRef);
    // The shared_ptr keeps the C++ object readable after it was destroyed for the engine, so its
    // width can be read as 0.
    EXPECT_EQ(std::static_pointer_cast<engine::Texture2D>(killed)->width(), 0);

    // An unloaded bundle can still be called through a held pointer: it lists no names, loads
    // nothing and is gone from the list of loaded bundles.
    EXPECT_TRUE(keep->GetAllAssetNames().empty());
    EXPECT_FALSE(keep->LoadAsset("assets/gameassets/ui/icon.png"));
    EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
    // A request made after the unload also has to end, with no asset, rather than stay pending.
    auto late = keep->LoadAssetAsync("assets/gameassets/ui/icon.png");
    ASSERT_TRUE(PollUntil([&] { return late->isDone(); }));
    EXPECT_FALSE(late->asset());
}

TEST_F(BundleTest, AnAsyncLoadThatEndsAfterTheUnloadGivesNothing) {
    auto bundle = OpenSample();
    auto request = bundle->LoadAssetAsync("assets/gameassets/ui/click.wav");
    // The unload comes before the first poll, so the request cannot have completed yet, however
    // far the background work has got.
    bundle->Unload(true);
    ASSERT_TRUE(PollUntil([&] { return request->isDone(); }));
    EXPECT_FALSE(request->asset());
}

TEST_F(BundleTest, UnloadUnusedAssetsDropsOnlyWhatNobodyHolds) {
    auto bundle = OpenSample();
    auto held = bundle->LoadAsset("assets/gameassets/ui/icon.png");
    // The temporary shared_ptr is gone at the end of this statement. The Ref observes the asset
    // without counting as a holder, so the asset becomes unused.
    engine::Ref<engine::Asset> dropped(bundle->LoadAsset("assets/gameassets/ui/readme.txt").get());
    ASSERT_TRUE(dropped);
    auto op = engine::UnloadUnusedAssets();
    EXPECT_TRUE(dropped);  // nothing happens before the next poll
    ASSERT_TRUE(PollUntil([&] { return op->isDone(); }));
    EXPECT_FALSE(dropped);
    // The same pointer comes back, so the asset the test holds went through the cleanup untouched.
    EXPECT_EQ(bundle->LoadAsset("assets/gameassets/ui/icon.png"), held);
    EXPECT_TRUE(bundle->LoadAsset("assets/gameassets/ui/readme.txt"));  // loads again
}

TEST_F(BundleTest, CorruptOrTruncatedDataIsANullBundle) {
    auto good = tools::BuildBundle(Sample());
    // A zip keeps its central directory at the end, so the first half of the file has lost it.
    auto truncated = std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    auto flipped = good;
    flipped[flipped.size() / 3] ^= 0xFF;  // inside the data: the zip opens, the entry fails its checksum
    tools::BundleDesc noIndexDesc;  // a plain zip without the index entry
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"text", Bytes("definitely not a zip")},
        {"truncated", truncated},
    };
    for (auto& [what, data] : cases) {
        EXPECT_FALSE(engine::AssetBundle::LoadFromMemory(data)) << what;
        // The asynchronous path has to end as well when the data cannot be opened, with a null
        // bundle instead of an endless wait.
        auto op = engine::AssetBundle::LoadFromMemoryAsync(data);
        ASSERT_TRUE(PollUntil([&] { return op->isDone(); })) << what;
        EXPECT_FALSE(op->assetBundle()) << what;
    }
    EXPECT_FALSE(engine::AssetBundle::LoadFromFile("/nonexistent/bundle.data"));

    // Damage inside an entry: either the bundle does not open or that asset does not load.
    auto damaged = engine::AssetBundle::LoadFromMemory(flipped);
    if (damaged) {
        auto assets = damaged->LoadAllAssets();
        EXPECT_LT(assets.size(), 4u);
    }
}

TEST_F(BundleTest, DirectoryClaimsAreCheckedBeforeAnythingIsRead) {
    using zip_test::RawEntry;
    // The index is right in each case, so a refusal comes from what the zip headers claim and not
    // from the list of assets.
    const auto index = zip_test::Index({{"a.txt", "TextAsset"}});
    const auto text = Bytes("hello");
    // 2^62 is far beyond the size of the data, so a claim like this can be refused by comparing it
    // with the bytes at hand.
    constexpr uint64_t kHuge = uint64_t{1} << 62;
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        bool opens;
    };
    // After the name and the data, an entry can override the claimed size, the checksum and the
    // name in its local header. The fourth case claims 1,048,576 bytes for the 5 of "hello". One
    // bad entry refuses the whole bundle.
    const std::vector<Case> cases = {
        {"well formed, stored", {{"bundle.json", index}, {"a.txt", text}}, true},
        {"the index claims 2^62 bytes", {{"bundle.json", index, kHuge}, {"a.txt", text}}, false},
        {"an asset claims 2^62 bytes", {{"bundle.json", index}, {"a.txt", text, kHuge}}, false},
        {"a stored asset claims more than its data", {{"bundle.json", index}, {"a.txt", text, 1u << 20}}, false},
        {"a local header names another entry",
         {{"bundle.json", index}, {"a.txt", text, std::nullopt, std::nullopt, "b.txt"}},
         false},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to failures below, including those from the ASSERT lines that
        // carry no text of their own.
        SCOPED_TRACE(c.what);
        const auto data = zip_test::StoredZip(c.entries);
        auto bundle = engine::AssetBundle::LoadFromMemory(data);
        EXPECT_EQ(bundle != nullptr, c.opens);
        if (bundle) {
            auto asset = std::dynamic_pointer_cast<engine::TextAsset>(bundle->LoadAsset("a.txt"));
            ASSERT_TRUE(asset);
            EXPECT_EQ(asset->bytes(), text);
        }
        // The asynchronous open ends as well, with the same answer.
        auto op = engine::AssetBundle::LoadFromMemoryAsync(data);
        ASSERT_TRUE(PollUntil([&] { return op->isDone(); }));
        EXPECT_EQ(op->assetBundle() != nullptr, c.opens);
    }
}

TEST_F(BundleTest, AnAssetWhoseDataIsDamagedDoesNotLoad) {
    // Stored with a checksum that does not match, and deflated with a damaged byte: the bundle opens,
    // those assets give nothing, the others load.
    const auto index = zip_test::Index({{"bad.txt", "TextAsset"}, {"good.txt", "TextAsset"}});
    // The third field stays unset, so the size is honest and the checksum alone is wrong. The
    // bundle therefore opens and the fault appears when the asset is loaded.
    const auto stored = zip_test::StoredZip(
        {{"bundle.json", index}, {"bad.txt", Bytes("hello"), std::nullopt, 0x12345678u}, {"good.txt", Bytes("fine")}});
    tools::BundleDesc desc;
    desc.name = "d.data";
    // Long runs of one letter compress well, so the entry has a deflated body to damage.
    desc.assets.push_back({"bad.txt", "TextAsset", Bytes(std::string(4000, 'a') + std::string(4000, 'b'))});
    desc.assets.push_back({"good.txt", "TextAsset", Bytes("fine")});
    auto deflated = tools::BuildBundle(desc);
    std::vector<engine::bundle_reader::ZipEntry> entries;
    // The directory tells where the compressed bytes of an entry lie, so the test does not depend
    // on a fixed offset in the builder's output.
    ASSERT_TRUE(engine::bundle_reader::ReadZipDirectory(deflated, entries));
    for (auto& e : entries) {
        // XOR with a non-zero value is certain to change the byte. It hits the middle of the
        // compressed data, so the directory and the index stay intact.
        if (e.name == "bad.txt") deflated[e.dataOffset + e.compressedSize / 2] ^= 0x55;
    }
    for (const auto& [what, data] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{{"stored", stored},
                                                                                            {"deflated", deflated}}) {
        SCOPED_TRACE(what);
        auto bundle = engine::AssetBundle::LoadFromMemory(data);
        ASSERT_TRUE(bundle);
        EXPECT_FALSE(bundle->LoadAsset("bad.txt"));
        auto later = bundle->LoadAssetAsync("bad.txt");
        ASSERT_TRUE(PollUntil([&] { return later->isDone(); }));
        EXPECT_FALSE(later->asset());
        // Loaded from the same bundle after both failures, which shows that a damaged asset does
        // not spoil the bundle for the others.
        auto good = std::dynamic_pointer_cast<engine::TextAsset>(bundle->LoadAsset("good.txt"));
        ASSERT_TRUE(good);
        EXPECT_EQ(good->text(), "fine");
    }
}

TEST_F(BundleTest, AFailingBackgroundJobStillEndsItsRequest) {
    // A job that throws hands its failure to the main thread; the worker goes on with the next job.
    std::vector<std::string> failures;
    bool laterRan = false;
    auto record = [&](const std::string& what) { failures.push_back(what); };
    // The message of a std::exception is what reaches the failure callback.
    engine::PlatformServices::RunInBackground([](std::stop_token) { throw std::runtime_error("out of memory"); }, record);
    // An int is not a std::exception and has no message, so a fixed text is reported in its place.
    engine::PlatformServices::RunInParallel([](std::stop_token) { throw 42; }, record);
    engine::PlatformServices::RunInBackground([&](std::stop_token) {
        // The flag is set through the main thread instead of in the job, so it is written and read
        // on one thread and needs no lock.
        engine::PlatformServices::PostToMainThread([&] { laterRan = true; });
    });
    // Waiting for the three outcomes also keeps the locals alive until the jobs that refer to them
    // have reported.
    ASSERT_TRUE(PollUntil([&] { return failures.size() == 2 && laterRan; }));
    // The two jobs can fail in either order, so the texts are sorted before they are compared.
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<std::string>{"an unknown exception", "out of memory"}));
}

TEST_F(BundleTest, ManifestListsDependenciesAndContentHashes) {
    // The dependencies form a diamond: a needs b and x, and both of those need c.
    tools::BundleDesc c = Sample("c.data");
    tools::BundleDesc b{"b.data", {"c.data"}, {{"assets/gameassets/b.txt", "TextAsset", Bytes("b")}}};
    tools::BundleDesc a{"a.data", {"b.data", "x.prefab.data"}, {{"assets/gameassets/a.txt", "TextAsset", Bytes("a")}}};
    tools::BundleDesc x{"x.prefab.data", {"c.data"}, {{"assets/gameassets/x.txt", "TextAsset", Bytes("x")}}};
    auto manifestBundle = engine::AssetBundle::LoadFromMemory(tools::BuildManifestBundle({a, b, c, x}));
    ASSERT_TRUE(manifestBundle);
    ASSERT_EQ(manifestBundle->GetAllAssetNames(), std::vector<std::string>{"assetbundlemanifest"});
    auto manifest = std::dynamic_pointer_cast<engine::BundleManifest>(manifestBundle->LoadAsset("assetbundlemanifest"));
    ASSERT_TRUE(manifest);

    EXPECT_EQ(manifest->GetAllAssetBundles(), (std::vector<std::string>{"a.data", "b.data", "c.data", "x.prefab.data"}));
    EXPECT_EQ(manifest->GetDirectDependencies("a.data"), (std::vector<std::string>{"b.data", "x.prefab.data"}));
    // The full list follows dependencies of dependencies. c is reached through b and through x but
    // appears once, a itself is left out, and the result is in name order.
    EXPECT_EQ(manifest->GetAllDependencies("a.data"), (std::vector<std::string>{"b.data", "c.data", "x.prefab.data"}));
    EXPECT_TRUE(manifest->GetAllDependencies("c.data").empty());
    // Unlike asset names, bundle names are matched with regard to case, and an unknown one gives
    // an empty list.
    EXPECT_TRUE(manifest->GetDirectDependencies("A.data").empty());  // exact names only

    auto hashA = manifest->GetAssetBundleHash("a.data");
    EXPECT_TRUE(hashA.isValid());
    EXPECT_EQ(hashA, tools::ContentHash(a));
    EXPECT_NE(hashA, manifest->GetAssetBundleHash("b.data"));
    // An unknown bundle gives a hash that reports itself invalid instead of an exception, so
    // callers have to check isValid.
    EXPECT_FALSE(manifest->GetAssetBundleHash("unknown.data").isValid());
    // Parse returns an optional, so the comparison also fails if the text cannot be parsed.
    EXPECT_EQ(engine::Hash128::Parse(hashA.ToString()), hashA);
    // 128 bits at 4 bits per hex digit make 32 characters.
    EXPECT_EQ(hashA.ToString().size(), 32u);

    // The hash follows the content: one changed byte changes it.
    auto a2 = a;
    a2.assets[0].data = Bytes("A");
    EXPECT_NE(tools::ContentHash(a2), hashA);
    // And the build is reproducible.
    EXPECT_EQ(tools::BuildBundle(a), tools::BuildBundle(a));
}

TEST_F(BundleTest, Hash128TextForms) {
    // The first 16 digits become high and the last 16 low. Both letter cases are read, but lower
    // case is written.
    auto h = engine::Hash128::Parse("0123456789ABCDEFfedcba9876543210");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->high, 0x0123456789abcdefULL);
    EXPECT_EQ(h->low, 0xfedcba9876543210ULL);
    EXPECT_EQ(h->ToString(), "0123456789abcdeffedcba9876543210");
    // These include a text that is too short, one of 32 characters ending in a non-hex "g" and one
    // with 33 digits. Parsing needs the exact length and does not cut off the excess.
    for (const char* bad : {"", "0123", "0123456789abcdeffedcba987654321g", "0123456789abcdeffedcba98765432100"}) {
        EXPECT_FALSE(engine::Hash128::Parse(bad)) << bad;
    }
}

TEST_F(BundleTest, BuilderRefusesBadInputWithAClearMessage) {
    auto png = asset_test::TinyPng();
    struct Case {
        const char* what;
        std::vector<tools::BundleDesc> bundles;
        // Just a fragment of the expected message, so the text around it can change without
        // breaking the test.
        const char* message;
    };
    // "x" and "X" count as one asset because lookups ignore case. The sprite rect is 3 wide on an
    // image of 2 pixels. The last two rows keep bundle names from pointing outside the output
    // folder.
    std::vector<Case> cases = {
        {"unknown dependency", {{"a.data", {"b.data"}, {}}}, "not part of the build"},
        {"same bundle twice", {{"a.data", {}, {}}, {"a.data", {}, {}}}, "given twice"},
        {"same asset twice",
         {{"a.data", {}, {{"x", "TextAsset", {}}, {"X", "TextAsset", {}}}}},
         "given twice"},
        {"bad image", {{"a.data", {}, {{"i.png", "Texture2D", Bytes("no")}}}}, "not a PNG or JPEG"},
        {"bad wav", {{"a.data", {}, {{"s.wav", "AudioClip", Bytes("no")}}}}, "not a WAV"},
        {"unknown type", {{"a.data", {}, {{"m", "Mesh", {}}}}}, "unknown asset type"},
        {"sprite rect", {{"a.data", {}, {{"s", "Sprite", png, {{"rect", {0, 0, 3, 1}}}}}}}, "outside the image"},
        {"index name", {{"a.data", {}, {{"bundle.json", "TextAsset", {}}}}}, "reserved"},
        {"escaping name", {{"../a.data", {}, {}}}, "relative path"},
        {"absolute name", {{"/tmp/a.data", {}, {}}}, "relative path"},
    };
    for (auto& c : cases) {
        try {
            tools::BuildManifestEntries(c.bundles);
            // Reached when nothing was thrown. It records a failure without leaving the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST_F(BundleTest, DescriptionFileBuildsBundlesAndManifest) {
    asset_test::TempDir src;
    src.Write("art/ui/Icon.png", asset_test::TinyPng());
    src.Write("art/text/hello.txt", Bytes("hi"));
    // The root is taken relative to the description's own folder. An asset without a name gets one
    // from its file path, in lower case and below "assets/gameassets/", while an explicit name is
    // used as given. One file can serve two assets, here as a texture and as a sprite.
    std::string description = R"({
        "root": "art",
        "manifest": "Android",
        "bundles": [
            {"name": "ui/icon.png.data", "dependencies": ["text/hello.txt.data"],
             "assets": [{"file": "ui/Icon.png"},
                        {"file": "ui/Icon.png", "name": "icon_sprite", "type": "Sprite", "pivot": [0, 0]}]},
            {"name": "text/hello.txt.data", "assets": [{"file": "text/hello.txt"}]}
        ]})";
    src.Write("build.json", Bytes(description));
    asset_test::TempDir out;
    auto written = tools::WriteBuild(tools::LoadDescription(src.path() / "build.json"), out.path());
    // Two bundles and the manifest.
    ASSERT_EQ(written.size(), 3u);

    auto icon = engine::AssetBundle::LoadFromFile((out.path() / "ui/icon.png.data").string());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->GetAllAssetNames(), (std::vector<std::string>{"assets/gameassets/ui/icon.png", "icon_sprite"}));
    EXPECT_TRUE(icon->LoadAsset("assets/gameassets/ui/icon.png", &engine::Texture2D::StaticType()));
    auto sprite = std::dynamic_pointer_cast<engine::Sprite>(icon->LoadAsset("icon_sprite"));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->pivot(), glm::vec2(0, 0));

    // The manifest is named by its resource path and written under the cache's bundle naming.
    EXPECT_EQ(written.back(), out.path() / "Android.data");
    // A name that already has the ending does not get it twice.
    EXPECT_EQ(tools::ManifestFileName("Android.data"), "Android.data");
    auto manifestBundle = engine::AssetBundle::LoadFromFile((out.path() / "Android.data").string());
    ASSERT_TRUE(manifestBundle);
    // at() throws on an empty list, so a manifest that fails to load ends the test instead of
    // reading past the end.
    auto manifest = std::dynamic_pointer_cast<engine::BundleManifest>(manifestBundle->LoadAllAssets().at(0));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->GetDirectDependencies("ui/icon.png.data"), std::vector<std::string>{"text/hello.txt.data"});

    // A file outside the root is refused before anything is read.
    src.Write("bad.json", Bytes(R"({"bundles": [{"name": "a.data", "assets": [{"file": "../secret"}]}]})"));
    EXPECT_THROW(tools::LoadDescription(src.path() / "bad.json"), std::invalid_argument);
    src.Write("missing.json", Bytes(R"({"bundles": [{"name": "a.data", "assets": [{"file": "nope.txt"}]}]})"));
    // The two exception types separate a description that is wrong in itself from one that names a
    // file missing on disk.
    EXPECT_THROW(tools::LoadDescription(src.path() / "missing.json"), std::runtime_error);
    // A bundle the cache could never load by any resource path.
    src.Write("unnamed.json", Bytes(R"({"bundles": [{"name": "ui/icon", "assets": []}]})"));
    // "ui/icon" lacks the ".data" ending that the accepted names have, and it is refused even
    // though its asset list is empty.
    EXPECT_THROW(tools::LoadDescription(src.path() / "unnamed.json"), std::invalid_argument);
}

TEST_F(BundleTest, CacheReportsItsSettings) {
    // The settings are static and shared by the whole process, so they are reset before the test
    // and again after it.
    engine::BundleCache::ResetSettings();
    // 2^40 does not fit in 32 bits, so a setting narrowed on the way would not read back equal.
    engine::BundleCache::SetMaximumAvailableStorageSpace(int64_t{1} << 40);
    EXPECT_EQ(engine::BundleCache::maximumAvailableStorageSpace(), int64_t{1} << 40);
    // With nothing occupied, the free space equals the maximum.
    EXPECT_EQ(engine::BundleCache::spaceFree(), int64_t{1} << 40);
    EXPECT_EQ(engine::BundleCache::spaceOccupied(), 0);
    engine::BundleCache::SetExpirationDelay(3600);
    EXPECT_EQ(engine::BundleCache::expirationDelay(), 3600);
    engine::BundleCache::SetCompressionEnabled(false);
    EXPECT_FALSE(engine::BundleCache::compressionEnabled());
    engine::BundleCache::SetPath("/tmp/cache");
    EXPECT_EQ(engine::BundleCache::path(), "/tmp/cache");
    // Clearing a version answers true even though the cache reports no occupied space.
    EXPECT_TRUE(engine::BundleCache::ClearCachedVersion("a_data", engine::Hash128{1, 2}));
    engine::BundleCache::ResetSettings();
    // Compression was switched off above, so reading true here shows that the reset restores the
    // default.
    EXPECT_TRUE(engine::BundleCache::compressionEnabled());
}

}  // namespace

// Zones streamed from real bundles through the resource cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/dyn_zone_mgr.h"
#include "tests/resources/cache_fixture.h"

namespace {

using Framework::DynZoneMgr;

// Builds real bundles for two prefabs, a manifest and a description of zone 1, then leaves the
// loading to each test. House has x + z = 1 and tower 2, so element 0 is house and its request
// goes out first.
class ZoneCacheTest : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        Start(ResourceLoadMode::AssetBundle);
        std::vector<tools::BundleDesc> descs;
        for (const char* name : {"house", "tower"}) {
            // The root's name is what the tests later look for, both on the placed instance and
            // through SceneObject::Find.
            const std::string json = std::string(R"({"name":")") + name + R"(","children":[{"name":"door"}]})";
            tools::BundleDesc desc;
            desc.name = std::string("z/") + name + ".data";
            desc.assets.push_back({std::string("assets/gameassets/z/") + name, "Prefab", {json.begin(), json.end()}});
            descs.push_back(desc);
        }
        WriteBundles(descs, "z/manifest.data");
        LoadManifest("z/manifest");
        mgr = DynZoneMgr::Get(engine::SceneObject::Create("Zones"));
        // Interval 0 leaves no idle steps between two requests, and false means that the
        // description is read, not restored from kept zones.
        mgr->SetSceneInfo(std::string("z/"), 0, false);
        mgr->SetSceneDynInfo(std::string(R"(<r><z index="1">
            <e path="house" pos="1_0_0" rotation="0_0_0"/><e path="tower" pos="2_0_0" rotation="0_0_0"/></z></r>)"));
        container = engine::SceneObject::Create("Zone1");
    }

    // The result refers into the zone held by the manager, so it may only be used while zone 1 is
    // in its tables.
    const std::vector<std::shared_ptr<Framework::DynElemInfo>>& Elems() { return mgr->zones().Find(1)->dynElemes(); }

    DynZoneMgr* mgr = nullptr;
    engine::SceneObject* container = nullptr;
};

TEST_F(ZoneCacheTest, ElementsComeFromTheirBundlesAndLetGoOnDestroy) {
    // One bundle already loaded without its asset: the zone's request waits for the asset preload.
    ResourcePtr house = Cache().GetResource(std::string("z/house"), Framework::ResourceListener::CompleteHandler());
    ASSERT_TRUE(RunUntil([&] { return house->IsDone(); }));
    // Measured after loading, so it already counts the cache's and this test's own holds; only the
    // difference matters below.
    const int houseRefs = house->RefCount();

    mgr->LoadZoneDynElems(1, container, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return Elems()[0]->go && Elems()[1]->go; }));
    EXPECT_EQ(Elems()[0]->go->name(), "house");
    EXPECT_EQ(Elems()[1]->go->transform()->parent(), container->transform());
    // The placed element holds its bundle once, and the destroy below has to give back exactly
    // that one.
    EXPECT_EQ(house->RefCount(), houseRefs + 1);

    mgr->DestroyZoneDynElems(1);
    EXPECT_EQ(house->RefCount(), houseRefs);
    EXPECT_EQ(container->transform()->childCount(), 2);  // the instances stay with the container
}

TEST_F(ZoneCacheTest, AZoneGivenUpBeforeItsBundlesArriveInstantiatesNothing) {
    mgr->LoadZoneDynElems(1, container, 0, 0);
    Frame();  // the first request goes out
    mgr->DestroyZoneDynElems(1);
    // This lookup starts no load, so a null result would show that the request had never gone out.
    ResourcePtr house = Cache().GetResourceNoLoadIfNotExists("z/house");
    ASSERT_TRUE(house);
    ASSERT_TRUE(RunUntil([&] { return house->IsDone(); }));
    // The extra frames give a late completion time to place something, which a check right at
    // IsDone could miss.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(container->transform()->childCount(), 0);
    EXPECT_EQ(engine::SceneObject::Find("house"), nullptr);
    EXPECT_FALSE(Logged(engine::LogType::Exception, "z/house"));
}

TEST_F(ZoneCacheTest, AZoneGivenUpWhileALoadedBundlesAssetIsPreloadingTakesNoReference) {
    ResourcePtr house = Cache().GetResource(std::string("z/house"), Framework::ResourceListener::CompleteHandler());
    ASSERT_TRUE(RunUntil([&] { return house->IsDone(); }));
    const int houseRefs = house->RefCount();
    mgr->LoadZoneDynElems(1, container, 0, 0);
    // Stepping the manager directly, without a whole frame, keeps the preload in flight for the
    // destroy that follows.
    mgr->StepZones();  // the request for the loaded bundle: its asset preload starts
    ASSERT_TRUE(house->IsDone());
    mgr->DestroyZoneDynElems(1);
    // The asset loader holds the bundle while it loads the asset, then lets go; the zone takes nothing.
    ASSERT_TRUE(RunUntil([&] { return house->AssetObject() && house->RefCount() == houseRefs; }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(house->RefCount(), houseRefs);
    EXPECT_EQ(container->transform()->childCount(), 0);
    EXPECT_EQ(engine::SceneObject::Find("house"), nullptr);
}

}  // namespace

// The picture helpers driven from Lua through the real binding layer.

#include <gtest/gtest.h>

#include "http_stub.h"
#include "picture_fixture.h"
#include "resources/dyn_image_cache.h"
#include "resources/www_image_cache.h"
#include "script/class.h"
#include "script/lua_state.h"
#include "tests/script_fixture.h"

// Runs Lua snippets against the bound picture classes and reads the results back as C++ values
// through Eval. Scripts leave their state in Lua globals, the test pumps frames until those
// globals change, and then checks them. Native caches can hold Lua functions as callbacks, so
// teardown empties the caches and destroys the host before it disposes of the state.
class PicturesBindingsTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        Framework::DynImageCache::Instance().ResetForTests();
        script::BindAll(state);
    }
    void TearDown() override {
        Framework::DynImageCache::Instance().ResetForTests();
        Cache().ResetForTests();  // drops the script handlers before the state goes
        if (host) engine::Object::DestroyImmediate(host);
        state.Dispose();
        PictureTest::TearDown();
    }
    template <class T>
    T Eval(const std::string& expr) {
        return EvalAs<T>(state, expr);
    }
    script::LuaState state;
};

TEST_F(PicturesBindingsTest, AtlasHolderAndIconCacheFromScripts) {
    WriteIcon("icon/a", 30, 20);
    state.DoString(R"(
        owner = { packed = 0 }
        function owner.OnPacked(self) self.packed = self.packed + 1 end
        atlas = Framework.DynamicSpriteAtlas.Create(1, 1)
        atlas:AddIcon("icon/a", 8, 8)
        atlas:AddIcon("icon/a")
        atlas:Pack(owner.OnPacked, owner)

        go = Engine.SceneObject.Create("holder")
        holder = Framework.SpriteHolder.Get(go)
        holder:SetSpriteUrl("icon/a")

        image = Engine.SceneObject.Create("image"):AddComponent("Engine.Image")
        sizes = {}
        Framework.DynImageCache.Instance:SetImage(image, "icon/a", function(w, h) sizes[#sizes + 1] = w .. "x" .. h end)
    )");
    // Packing and the image callback finish independently, so the wait covers both counters, and
    // exactly one call of each is expected.
    ASSERT_TRUE(RunUntil([&] { return Eval<int>("owner.packed") == 1 && Eval<int>("#sizes") == 1; }));
    EXPECT_TRUE(Eval<bool>("atlas:GetSprite('icon/a', 8, 8) ~= nil and atlas:GetSprite('icon/a') ~= nil"));
    // The requested size is part of the lookup: 8x8 and the size-less form were added, 16x16 was
    // not, so it gives nil.
    EXPECT_TRUE(Eval<bool>("atlas:GetSprite('icon/a', 16, 16) == nil"));
    EXPECT_EQ(Eval<std::string>("sizes[1]"), "30x20");
    EXPECT_TRUE(Eval<bool>("image.enabled"));
    state.DoString("w, h = holder:GetSize()");
    // The holder reports world units: 30x20 pixels at 100 pixels per unit make 0.3 by 0.2.
    EXPECT_FLOAT_EQ(Eval<float>("w"), 0.3f);
    EXPECT_FLOAT_EQ(Eval<float>("h"), 0.2f);
    state.DoString("holder:SetFlipX(true) atlas:Destroy()");
    EXPECT_TRUE(Eval<bool>("holder.spriteRenderer.flipX and atlas:GetSprite('icon/a', 8, 8) == nil"));
}

TEST_F(PicturesBindingsTest, PictureDownloadsWithScriptHandlers) {
    HttpStub server;
    // The lambda is called on the spot, so that begin and end come from the same named vector; two
    // separate Png calls would give iterators of different containers.
    server.Set("/p.png", [&] {
        auto png = Png(3, 2, {0, 0, 0, 255});
        return std::string(png.begin(), png.end());
    }());
    host->AddComponent<Framework::WWWImageCache>();
    state.SetGlobal("url", server.Url("/p.png"));
    state.DoString(R"(
        calls = {}
        local cache = Framework.WWWImageCache.Instance
        function Removed(res) calls[#calls + 1] = "removed" end
        res = cache:GetResource(url, function(r) calls[#calls + 1] = tostring(r.IsSuccess) .. ":" .. r.tex2D.name end)
        cache:GetResource(url, Removed)
        cache:RemoveListener(url, Removed)
    )");
    ASSERT_TRUE(RunUntil([&] { return Eval<bool>("res.IsDone"); }));
    // The single entry shows that the handler ran once with IsSuccess true, that the texture is
    // named after its address, and that Removed was matched as the same Lua function and never
    // called.
    EXPECT_EQ(Eval<std::string>("table.concat(calls, ',')"), "true:" + server.Url("/p.png"));
    state.DoString("res:Retain()");
    // The script's Retain adds one to the hold the cache keeps after the download has ended.
    EXPECT_EQ(Eval<int>("res.RefCount"), 2);
    EXPECT_TRUE(Eval<bool>("Framework.WWWImageCache.Instance:IsLoading(res) == false"));
}

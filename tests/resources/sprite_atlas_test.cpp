// The texture packer, the sprite renderer's quad, the runtime sprite atlas, the sprite holder and the
// sprite colour helpers.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/application.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture_packer.h"
#include "engine/tween/tween.h"
#include "picture_fixture.h"
#include "resources/dynamic_sprite_atlas.h"
#include "resources/sprite_holder.h"
#include "resources/sprite_util.h"

using Framework::DynamicSpriteAtlas;
using Framework::SpriteHolder;
using Framework::SpriteUtil;

namespace {

// Follows pictures from raw pixels to the screen: packing textures into one, building and drawing
// a sprite's quad, then loading icons into an atlas or onto a scene object. The renderer tests
// reset the engine themselves and build their textures with Solid. The tests based on PictureTest
// write icon files, run frames until loading is done and read reference counts through Handle. In
// those counts the cache's own reference is one and a holder adds another, so 2 means held and 1
// means given back.
std::shared_ptr<engine::Texture2D> Solid(int w, int h, glm::u8vec4 c) {
    auto t = std::make_shared<engine::Texture2D>(w, h);
    // Width is widened before the multiplication, so the product is computed as size_t. A size of
    // 0 x 0 gives an empty pixel list, which one packing case relies on.
    t->SetPixels32(std::vector<glm::u8vec4>(static_cast<size_t>(w) * h, c));
    return t;
}

}  // namespace

// Packs with a padding of 2, turns the returned rectangles back into pixels and checks their size,
// bounds, content and distance from one another.
TEST(TexturePacker, PlacesEveryTextureApartOrRefuses) {
    struct Case {
        const char* name;
        std::vector<glm::ivec2> sizes;
        int maxSize;
        glm::ivec2 atlas;  // (0, 0): refused
    };
    // The expected sides are powers of two. For 64 and 32 stacked, 64 + 2 + 32 = 98 grows to 128.
    // For 30 and 32 stacked, 30 + 2 + 32 = 64 fits exactly, while padding at the edges would
    // overflow it. Two 3000 squares need 6002 pixels along one side, more than 4096.
    const std::vector<Case> cases = {
        {"one", {{64, 64}}, 4096, {64, 64}},
        {"two shelves beat a wide row of equal area", {{64, 64}, {32, 32}}, 4096, {64, 128}},
        {"an empty texture takes no room", {{0, 0}, {16, 8}}, 4096, {16, 8}},
        {"padding counts between, not at the edges", {{30, 30}, {32, 32}}, 4096, {32, 64}},
        {"too large for the limit", {{3000, 3000}, {3000, 3000}}, 4096, {0, 0}},
        {"wider than the limit", {{100, 10}}, 64, {0, 0}},
        {"nothing to pack", {}, 4096, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<engine::Texture2D>> textures;
        // The red value marks the texture: 40 for the first, 80 for the second. It fits a byte for
        // up to six textures, since 40 * 7 = 280 would wrap.
        for (size_t i = 0; i < c.sizes.size(); ++i)
            textures.push_back(Solid(c.sizes[i].x, c.sizes[i].y, {uint8_t(40 * (i + 1)), 0, 0, 255}));
        engine::Texture2D atlas(1, 1);
        const auto rects = engine::PackTextures(atlas, textures, 2, c.maxSize);
        // Refusal shows as an empty result, and the atlas keeps the 1 pixel width it was created
        // with.
        if (c.atlas == glm::ivec2(0)) {
            EXPECT_TRUE(rects.empty());
            EXPECT_EQ(atlas.width(), 1);
            continue;
        }
        ASSERT_EQ(rects.size(), textures.size());
        EXPECT_EQ(glm::ivec2(atlas.width(), atlas.height()), c.atlas);
        std::vector<engine::RectInt> px;
        for (size_t i = 0; i < rects.size(); ++i) {
            // Rectangles come back as fractions of the atlas. With sides that are powers of two
            // the fractions are exact, so the cast to int loses nothing: 30 / 32 = 0.9375, and
            // 0.9375 * 32 = 30.
            const engine::RectInt r{int(rects[i].x * atlas.width()), int(rects[i].y * atlas.height()),
                                    int(rects[i].width * atlas.width()), int(rects[i].height * atlas.height())};
            EXPECT_EQ(glm::ivec2(r.width, r.height), c.sizes[i]);
            EXPECT_LE(r.xMax(), atlas.width());
            EXPECT_LE(r.yMax(), atlas.height());
            // Sampling the centre shows that the texture's pixels were copied into its own
            // rectangle, not just that room was reserved. An empty rectangle has no pixel to
            // sample.
            if (!r.empty()) EXPECT_EQ(atlas.GetPixel32(r.x + r.width / 2, r.y + r.height / 2).r, 40 * (i + 1));
            for (const engine::RectInt& other : px) {
                if (r.empty() || other.empty()) continue;
                // A gap of 2 on one axis is enough. A rectangle 30 high at y 0 lets the next start
                // at y 32, even if both share the same x range.
                const bool apart = r.x >= other.xMax() + 2 || other.x >= r.xMax() + 2 || r.y >= other.yMax() + 2 ||
                                   other.y >= r.yMax() + 2;
                EXPECT_TRUE(apart) << "rectangles " << px.size() << " and " << i << " touch";
            }
            px.push_back(r);
        }
    }
}

// Collects the render item for the four flip combinations and compares the quad's bounds and
// texture corners, without drawing a frame.
TEST(SpriteRendererQuad, FlipsMirrorAboutThePivotAndKeepTheOtherAxis) {
    engine::ResetForTests();
    auto* go = engine::SceneObject::Create("s");
    auto* r = go->AddComponent<engine::SpriteRenderer>();
    auto* cam = engine::SceneObject::Create("cam")->AddComponent<engine::Camera>();
    // 200 x 100 pixels at 100 per unit, pivot at the bottom centre: x -1..1, y 0..1.
    auto tex = Solid(200, 100, {255, 255, 255, 255});
    r->SetSprite(engine::Sprite::Create(tex, {0, 0, 200, 100}, {0.5f, 0.0f}));
    r->SetColor({1, 0, 0, 0.5f});
    struct Case {
        bool flipX, flipY;
        glm::vec2 min, max;
        glm::vec2 uvAtMin;  // the texture corner drawn at the quad's lower-left
    };
    // The pivot is centred in x, so flipX leaves the bounds at -1..1 and only swaps the u
    // coordinate. It sits at the bottom in y, so flipY moves the quad from 0..1 to -1..0.
    const Case cases[] = {
        {false, false, {-1, 0}, {1, 1}, {0, 0}},
        {true, false, {-1, 0}, {1, 1}, {1, 0}},
        {false, true, {-1, -1}, {1, 0}, {0, 1}},
        {true, true, {-1, -1}, {1, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flipX " << c.flipX << " flipY " << c.flipY);
        r->SetFlipX(c.flipX);
        r->SetFlipY(c.flipY);
        EXPECT_EQ(r->flipX(), c.flipX);
        std::vector<engine::RenderItem> items;
        r->Collect(*cam, items);
        ASSERT_EQ(items.size(), 1u);
        const auto& mesh = *items[0].mesh;
        EXPECT_EQ(glm::vec2(mesh.bounds().min()), c.min);
        EXPECT_EQ(glm::vec2(mesh.bounds().max()), c.max);
        for (int i = 0; i < mesh.vertexCount(); ++i) {
            // Exact float comparison works here because the corners lie on whole units.
            if (glm::vec2(mesh.vertices()[i]) == c.min) EXPECT_EQ(mesh.uv()[i], c.uvAtMin);
        }
        // The tint travels in the vertex colours; alpha 0.5 becomes 127.5 of 255 and rounds to
        // 128.
        EXPECT_EQ(mesh.colors32()[0], engine::Color32(255, 0, 0, 128));
        EXPECT_EQ(items[0].properties->GetTexture(engine::Material::MainTexId()), tex);
    }
    // Both flips are still on from the last case, yet the size stays positive: 200 / 100 by 100 /
    // 100.
    EXPECT_EQ(r->size(), glm::vec2(2, 1));
    // A destroyed sprite reads as none: nothing is drawn.
    engine::Object::DestroyImmediate(r->sprite().get());
    std::vector<engine::RenderItem> items;
    r->Collect(*cam, items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(r->sprite(), nullptr);
    EXPECT_EQ(r->size(), glm::vec2(0));
    engine::ResetForTests();
}

// Renders real frames into a 40 x 20 screen buffer and reads single pixels back, which covers the
// camera, texture sampling and blending together.
TEST(SpriteRendererFrame, DrawsTheSpriteTintedAndFlippedThroughTheCamera) {
    engine::ResetForTests();
    engine::Screen::SetResolution(40, 20);
    auto* cam = engine::SceneObject::Create("cam")->AddComponent<engine::Camera>();
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(1.0f);  // 10 pixels per unit
    cam->SetBackgroundColor({0, 0, 0, 1});
    // Moves the camera back along z so that the sprite at the origin lies in front of it.
    cam->transform()->SetLocalPosition({0, 0, -10});
    // Left texel red, right texel green, one unit each: the quad covers pixels 10..30 x 5..15.
    auto tex = std::make_shared<engine::Texture2D>(2, 1);
    tex->SetPixels32({{255, 0, 0, 255}, {0, 255, 0, 255}});
    // Point filtering keeps the two texels pure; blending between red and green would break the
    // exact colour checks.
    tex->SetFilterMode(engine::FilterMode::Point);
    tex->Apply();
    auto* r = engine::SceneObject::Create("s")->AddComponent<engine::SpriteRenderer>();
    // At 1 pixel per unit the 2 x 1 texture becomes 2 x 1 units, centred on the screen by its
    // middle pivot.
    r->SetSprite(engine::Sprite::Create(tex, {0, 0, 2, 1}, {0.5f, 0.5f}, 1.0f));
    struct Case {
        bool flipX;
        float alpha;
        glm::u8vec4 left, right;  // pixels (15, 10) and (25, 10)
    };
    // With alpha 0 the sprite adds nothing, so the black background shows at both points.
    const Case cases[] = {
        {false, 1.0f, {255, 0, 0, 255}, {0, 255, 0, 255}},
        {true, 1.0f, {0, 255, 0, 255}, {255, 0, 0, 255}},
        {false, 0.0f, {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flipX " << c.flipX << " alpha " << c.alpha);
        r->SetFlipX(c.flipX);
        r->SetColor({1, 1, 1, c.alpha});
        // The buffer shows the new flip and colour only after a frame has been rendered.
        engine::Engine::Tick(0.02f);
        const auto& fb = engine::ScreenBuffer::buffer();
        // Must hold before the lookups below, which compute the index as row * 40 + column: pixel
        // (15, 10) is 10 * 40 + 15 = 415.
        ASSERT_EQ(fb.width(), 40);
        EXPECT_EQ(fb.colors()[10 * 40 + 15], c.left);
        EXPECT_EQ(fb.colors()[10 * 40 + 25], c.right);
        EXPECT_EQ(fb.colors()[2 * 40 + 15], glm::u8vec4(0, 0, 0, 255));  // outside the quad
    }
    engine::ResetForTests();
}

// ---------------------------------------------------------------------------------------------------

class SpriteAtlasTest : public PictureTest {};

// Adds the same paths at several sizes and checks that loading is shared per path while sprites
// are kept per path and size.
TEST_F(SpriteAtlasTest, OneRequestPerPathAndOneSpritePerSize) {
    WriteIcon("icon/a", 100, 50, {0, 255, 0, 255});
    WriteIcon("icon/b", 20, 10, {0, 0, 255, 255});
    auto atlas = DynamicSpriteAtlas::Create(1, 1);
    atlas->AddIcon("icon/a", 64, 64);
    atlas->AddIcon("icon/a", 32, 32);
    atlas->AddIcon("icon/a", 64, 64);
    atlas->AddIcon("icon/b");
    atlas->AddIcon("icon/b", 5000, 8);  // wider than any atlas: refused, the others still packed
    // Counts paths, not sizes: five AddIcon calls over two paths give 2.
    ASSERT_TRUE(RunUntil([&] { return atlas->LoadedIconCount() == 2; }));
    EXPECT_EQ(Handle("icon/a")->RefCount(), 2);  // the cache's and the atlas's: one request, one hold
    EXPECT_EQ(atlas->GetSprite("icon/a", 64, 64), nullptr);  // before packing
    int called = 0;
    atlas->Pack([&] { ++called; });  // everything loaded: packs at once
    EXPECT_EQ(called, 1);
    // icon/a at 64 x 64 and 32 x 32 plus icon/b at its own size. The repeated 64 x 64 and the
    // refused 5000 x 8 add nothing.
    EXPECT_EQ(atlas->SpriteCount(), 3u);

    struct Want {
        int w, h;
        glm::ivec2 size;
        uint8_t green;
    };
    // The icon is 100 x 50, so both wanted sizes also show that it is stretched to the exact size
    // without keeping its proportions.
    for (const Want& want : {Want{64, 64, {64, 64}, 255}, Want{32, 32, {32, 32}, 255}}) {
        auto s = atlas->GetSprite("icon/a", want.w, want.h);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name(), DynamicSpriteAtlas::SpriteName("icon/a", want.w, want.h));
        EXPECT_EQ(glm::ivec2(s->rect().width, s->rect().height), want.size);
        // Both sizes share the one packed texture; only their rectangles differ.
        EXPECT_EQ(s->texture(), atlas->SpriteAltas());
        EXPECT_EQ(s->pivot(), glm::vec2(0));
        EXPECT_EQ(atlas->SpriteAltas()->GetPixel32(int(s->rect().center().x), int(s->rect().center().y)).g, want.green);
    }
    EXPECT_EQ(DynamicSpriteAtlas::SpriteName("icon/a", 32, 32), "icon/a_32_32");
    auto own = atlas->GetSprite("icon/b", 0, 0);  // 0 x 0 keeps the texture's size
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->rect().size(), glm::vec2(20, 10));
    EXPECT_EQ(atlas->GetSprite("icon/b", 16, 16), nullptr);  // never added
    EXPECT_EQ(atlas->GetSprite("icon/b", 5000, 8), nullptr);
    // The refused size is reported under its sprite name, so the log tells which request was too
    // wide.
    EXPECT_TRUE(Logged(engine::LogType::Error, "icon/b_5000_8 is larger than 4096 pixels"));
    EXPECT_EQ(atlas->Width(), atlas->SpriteAltas()->width());
    // Packed: the icons' references are given back.
    EXPECT_EQ(Handle("icon/a")->RefCount(), 1);
    EXPECT_EQ(Handle("icon/b")->RefCount(), 1);
}

// Asks for packing first and adds the icons afterwards, one still loading and one already in the
// cache.
TEST_F(SpriteAtlasTest, AnIconLoadedAlreadyDoesNotPackAheadOfOneStillLoading) {
    WriteIcon("icon/slow", 8, 8);
    WriteIcon("icon/ready", 4, 4);
    // Keeping the returned handle adds the test's own reference, which the final count includes.
    auto ready = Preload("icon/ready");
    auto atlas = DynamicSpriteAtlas::Create(1, 1);
    int called = 0;
    // With no icon added yet there is nothing to pack, so the request stays pending and the
    // callback does not run.
    atlas->Pack([&] { ++called; });
    atlas->AddIcon("icon/slow");
    atlas->AddIcon("icon/ready");  // completes inside the call
    // The ready icon finished inside AddIcon, but packing now would leave out icon/slow.
    EXPECT_EQ(called, 0);
    ASSERT_TRUE(RunUntil([&] { return called > 0; }));
    EXPECT_NE(atlas->GetSprite("icon/slow"), nullptr);
    EXPECT_NE(atlas->GetSprite("icon/ready"), nullptr);
    EXPECT_EQ(ready->RefCount(), 2);  // ours and the cache's: the atlas gave its hold back
}

// Icons that finish inside AddIcon do not set off a pending pack by themselves; without a load
// finishing later, a new Pack call is needed.
TEST_F(SpriteAtlasTest, IconsAllLoadedAlreadyWaitForTheNextPack) {
    WriteIcon("icon/p", 4, 4);
    WriteIcon("icon/q", 4, 4);
    Preload("icon/p");
    Preload("icon/q");
    auto atlas = DynamicSpriteAtlas::Create(1, 1);
    int called = 0;
    atlas->Pack([&] { ++called; });  // nothing to pack yet
    atlas->AddIcon("icon/p");
    atlas->AddIcon("icon/q");
    // Gives a delayed pack several frames to appear before the test concludes that none is coming.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(called, 0);
    EXPECT_EQ(atlas->SpriteCount(), 0u);
    atlas->Pack([&] { ++called; });
    // Both callbacks raise the same counter, so 1 shows that the callback of the first Pack did
    // not run as well.
    EXPECT_EQ(called, 1);
    EXPECT_EQ(atlas->SpriteCount(), 2u);
}

// Calls Destroy in two states, first while a pack is waiting on a failed icon and then after a
// finished pack, and uses the same atlas in between.
TEST_F(SpriteAtlasTest, DestroyUndoesPackingAndWaitingAndTheAtlasIsReusable) {
    WriteIcon("icon/a", 4, 4);
    auto atlas = DynamicSpriteAtlas::Create(1, 1);
    atlas->AddIcon("icon/a");
    atlas->AddIcon("icon/missing");  // fails: packing waits for ever
    int called = 0;
    atlas->Pack([&] { ++called; });
    // Done covers failure as well, so this waits until one icon has loaded and the other has
    // failed.
    ASSERT_TRUE(RunUntil([&] { return Handle("icon/missing")->IsDone() && Handle("icon/a")->IsDone(); }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(called, 0);
    EXPECT_EQ(Handle("icon/a")->RefCount(), 2);
    EXPECT_EQ(Handle("icon/missing")->RefCount(), 2);  // the atlas holds the failed one too
    atlas->Destroy();
    // Destroy gives back the holds of the loaded and the failed icon at once, without a frame in
    // between.
    EXPECT_EQ(Handle("icon/a")->RefCount(), 1);
    EXPECT_EQ(Handle("icon/missing")->RefCount(), 1);
    EXPECT_FALSE(atlas->IsPacking());

    // The counter is still 0 here, so the wait below ends when the reused atlas has packed.
    atlas->AddIcon("icon/a", 2, 2);
    atlas->Pack([&] { ++called; });
    ASSERT_TRUE(RunUntil([&] { return called == 1; }));
    // These handles outlive the atlas's own, so the checks below can still ask the objects whether
    // they are alive. Destroy ends the sprite and texture even though the test refers to them.
    auto sprite = atlas->GetSprite("icon/a", 2, 2);
    auto texture = atlas->SpriteAltas();
    ASSERT_NE(sprite, nullptr);
    atlas->Destroy();
    EXPECT_EQ(atlas->GetSprite("icon/a", 2, 2), nullptr);
    EXPECT_FALSE(sprite->IsAlive());
    EXPECT_FALSE(texture->IsAlive());
    EXPECT_EQ(atlas->SpriteAltas(), nullptr);
}

// ---------------------------------------------------------------------------------------------------

class SpriteHolderTest : public PictureTest {};

// Walks one holder through show, repeat, clear and repeat. The remembered path decides whether
// SetSpriteUrl does anything, not what is currently visible.
TEST_F(SpriteHolderTest, ShowsThePathOnceAndKeepsItRememberedAfterClear) {
    WriteIcon("prop/flag", 50, 200);
    auto* go = engine::SceneObject::Create("flag");
    SpriteHolder* holder = SpriteHolder::Get(go);
    ASSERT_NE(holder, nullptr);
    // Get creates the holder once and then returns the same one, so the object ends up with a
    // single renderer.
    EXPECT_EQ(SpriteHolder::Get(go), holder);
    EXPECT_EQ(go->GetComponents<engine::SpriteRenderer>().size(), 1u);
    auto* renderer = holder->Renderer();

    holder->SetSpriteUrl("prop/flag");
    ASSERT_TRUE(RunUntil([&] { return renderer->sprite() != nullptr; }));
    EXPECT_EQ(renderer->sprite()->pivot(), glm::vec2(0.5f, 0.0f));
    float w = 0, h = 0;
    holder->GetSize(w, h);
    // 50 x 200 pixels at 100 per unit give 0.5 x 2 units.
    EXPECT_EQ(glm::vec2(w, h), glm::vec2(0.5f, 2.0f));
    EXPECT_EQ(Handle("prop/flag")->RefCount(), 2);

    // Kept to prove that the second call leaves the same sprite in place instead of building an
    // equal one.
    auto shown = renderer->sprite();
    holder->SetSpriteUrl("prop/flag");  // the same path: nothing
    EXPECT_EQ(renderer->sprite(), shown);
    EXPECT_EQ(Handle("prop/flag")->RefCount(), 2);

    holder->Clear();
    EXPECT_EQ(renderer->sprite(), nullptr);
    // Clear drops the sprite and the holder's reference, leaving the cache's, but Url still
    // returns the path.
    EXPECT_EQ(Handle("prop/flag")->RefCount(), 1);
    EXPECT_EQ(holder->Url(), "prop/flag");
    holder->SetSpriteUrl("prop/flag");  // still remembered: nothing, also later
    // Runs a frame so that a load started by the repeated call would have a chance to show.
    Frame();
    EXPECT_EQ(renderer->sprite(), nullptr);
    EXPECT_EQ(Handle("prop/flag")->RefCount(), 1);

    // A pivot that is not a number is rejected before anything is stored, so the earlier pivot is
    // still there afterwards.
    EXPECT_THROW(holder->SetPivot(std::nanf(""), 0.0f), std::invalid_argument);
    EXPECT_EQ(holder->Pivot(), glm::vec2(0.5f, 0.0f));
    holder->SetFlipY(true);
    EXPECT_TRUE(renderer->flipY());
    EXPECT_FALSE(renderer->flipX());
}

// Covers the two ways a holder lets go of a resource without Clear: the load fails, or its scene
// object is destroyed.
TEST_F(SpriteHolderTest, AFailedPathClearsAndDestroyingTheObjectReleases) {
    WriteIcon("prop/a", 4, 4);
    auto* go = engine::SceneObject::Create("a");
    SpriteHolder* holder = SpriteHolder::Get(go);
    holder->SetSpriteUrl("prop/missing");
    // Waits until the failed path no longer has a handle, so neither the holder nor the cache
    // keeps it.
    ASSERT_TRUE(RunUntil([&] { return Handle("prop/missing") == nullptr; }));
    EXPECT_EQ(holder->HeldResource(), nullptr);
    EXPECT_EQ(holder->Renderer()->sprite(), nullptr);

    // A failure does not block the holder; the next path loads and shows normally.
    holder->SetSpriteUrl("prop/a");
    ASSERT_TRUE(RunUntil([&] { return holder->Renderer()->sprite() != nullptr; }));
    EXPECT_EQ(Handle("prop/a")->RefCount(), 2);
    engine::Object::DestroyImmediate(go);
    // The count falls from 2 to 1 inside DestroyImmediate, with no frame needed.
    EXPECT_EQ(Handle("prop/a")->RefCount(), 1);
}

// Checks the helpers on an object without a renderer first, then how setting a colour interacts
// with running tweens.
TEST_F(SpriteHolderTest, ColourHelpersNeedARendererAndSettingStopsTweens) {
    auto* bare = engine::SceneObject::Create("bare");
    SpriteUtil::SetAlpha(bare, 0.5f);
    SpriteUtil::DOFade(bare, 0.0f, 1.0f);
    SpriteUtil::SetSpriteColor(bare, engine::Color(1, 0, 0, 1));
    // The helpers neither add the missing renderer nor leave a tween behind.
    EXPECT_EQ(bare->GetComponent<engine::SpriteRenderer>(), nullptr);
    EXPECT_EQ(engine::Tweens::ActiveCount(), 0);

    auto* r = engine::SceneObject::Create("lit")->AddComponent<engine::SpriteRenderer>();
    // Ten seconds is far longer than the frames run here, so the tweens cannot end by themselves
    // before SetAlpha stops them.
    SpriteUtil::DOColor(r->sceneObject(), engine::Color(0, 0, 1, 1), 10.0f);
    SpriteUtil::DOFade(r->sceneObject(), 0.0f, 10.0f);  // alongside, not instead
    EXPECT_EQ(engine::Tweens::ActiveCount(), 2);
    Frame();
    // Completing the colour tween would put red at 0, and completing the fade would put alpha at
    // 0, so the values below tell stopping from completing.
    SpriteUtil::SetAlpha(r->sceneObject(), 0.25f);  // stops both without completing them
    EXPECT_EQ(engine::Tweens::ActiveCount(), 0);
    const engine::Color now = r->color();
    EXPECT_FLOAT_EQ(now.a, 0.25f);
    EXPECT_GT(now.r, 0.5f);  // the colour tween had only begun
    // A tween that was still running would change the colour during these frames.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(r->color(), now);

    SpriteUtil::DOFade(r->sceneObject(), 1.0f, 0.1f);
    // This fade may run out by itself, and its end value must then be reached: from 0.25 to 1.
    ASSERT_TRUE(RunUntil([&] { return engine::Tweens::ActiveCount() == 0; }));
    EXPECT_FLOAT_EQ(r->color().a, 1.0f);
    // Colour texts as the core reads them; setting one stops a running tween.
    SpriteUtil::DOFade(r->sceneObject(), 0.0f, 10.0f);
    SpriteUtil::SetSpriteColor(r->sceneObject(), std::string("#00FF0080"));
    EXPECT_EQ(engine::Tweens::ActiveCount(), 0);
    // The text holds two hex digits per channel, with alpha last: 00, FF, 00 and 80 give 0, 255, 0
    // and 128.
    EXPECT_EQ(engine::ToColor32(r->color()), engine::Color32(0, 255, 0, 128));
}

/*
 * Checks loading of loose asset files by their path under a project root. Each test gets a
 * temporary project with good and broken files; loads go through static functions that pick the
 * asset from the extension or a requested type, and give null on failure instead of throwing.
 */
#include "engine/direct_asset.h"

#include "asset_test_util.h"

#include <gtest/gtest.h>

namespace {

using engine::DirectAssetSource;

class DirectAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        project_.Write("Assets/GameAssets/ui/icon.png", asset_test::TinyPng());
        project_.Write("Assets/GameAssets/config/a.txt", asset_test::Bytes("alpha"));
        project_.Write("Assets/GameAssets/audio/hit.wav", asset_test::MakeWav(1, 1, 8000, 16, asset_test::Pcm16({5})));
        project_.Write("Assets/GameAssets/ui/broken.png", asset_test::Bytes("not png"));
        project_.Write("secret.txt", asset_test::Bytes("outside"));
        DirectAssetSource::SetRoot(project_.path().string() + "/");
    }
    // The root is static state that outlives the fixture, so it is reset here to keep this
    // project's path from reaching the next test.
    void TearDown() override { DirectAssetSource::SetRoot(""); }

    asset_test::TempDir project_;
};

TEST_F(DirectAssetTest, LoadsLooseFilesByProjectPathAndExtension) {
    auto tex = DirectAssetSource::LoadAssetAtPath("Assets/GameAssets/ui/icon.png");
    ASSERT_TRUE(tex);
    EXPECT_TRUE(tex->Is<engine::Texture2D>());
    EXPECT_EQ(tex, DirectAssetSource::LoadAssetAtPath("Assets/GameAssets/ui/icon.png"));  // same object while alive

    auto sprite = DirectAssetSource::LoadAssetAtPath("Assets/GameAssets/ui/icon.png", &engine::Sprite::StaticType());
    ASSERT_TRUE(sprite);
    EXPECT_EQ(std::static_pointer_cast<engine::Sprite>(sprite)->rect(), (engine::Rect{0, 0, 2, 2}));

    auto text = std::dynamic_pointer_cast<engine::TextAsset>(DirectAssetSource::LoadAssetAtPath("Assets/GameAssets/config/a.txt"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "alpha");
    EXPECT_TRUE(DirectAssetSource::LoadAssetAtPath("Assets/GameAssets/audio/hit.wav", &engine::AudioClip::StaticType()));

    // A destroyed asset is read again.
    engine::Object::DestroyImmediate(text.get());
    // The variable text still holds the destroyed object, so its address can't be reused and the
    // comparison below really shows that a new object was made.
    auto again = DirectAssetSource::LoadAssetAtPath("Assets/GameAssets/config/a.txt");
    ASSERT_TRUE(again);
    EXPECT_NE(again, text);
    EXPECT_TRUE(again->IsAlive());
}

TEST_F(DirectAssetTest, MissingEscapingOrMistypedPathsGiveNull) {
    // The third path resolves to secret.txt in the root, which loads below when named directly, so
    // it is the climb through ".." that is refused, not the target.
    for (const char* path : {"Assets/GameAssets/ui/none.png", "Assets/GameAssets/ui/broken.png",
                             "Assets/GameAssets/../../secret.txt", "../secret.txt", "/etc/hostname", ""}) {
        EXPECT_FALSE(DirectAssetSource::LoadAssetAtPath(path)) << path;
    }
    EXPECT_TRUE(DirectAssetSource::LoadAssetAtPath("secret.txt"));  // inside the root is fine
    // This file loads as a TextAsset in the test above, so the null comes from the mismatched
    // type.
    EXPECT_FALSE(DirectAssetSource::LoadAssetAtPath("Assets/GameAssets/config/a.txt", &engine::Texture2D::StaticType()));

    DirectAssetSource::SetRoot("");
    EXPECT_FALSE(DirectAssetSource::available());
    EXPECT_FALSE(DirectAssetSource::LoadAssetAtPath("Assets/GameAssets/config/a.txt"));
}

}  // namespace

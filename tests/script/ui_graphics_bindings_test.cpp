// The UI graphics as the scripts see them: texts cross as UTF-8 (bad bytes become U+FFFD), the
// constants name the enumerations, and values that name nothing are script errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/asset.h"
#include "engine/scene_object.h"
#include "engine/ui/ui_text.h"
#include "script/class.h"
#include "tests/script_fixture.h"

using ::testing::HasSubstr;

// Checks UI texts, images and sprites from both sides: Lua writes a property, and the test reads
// it back through Lua or straight from the C++ component. SetUp binds the state and gives the
// scripts two objects with rects, as the globals label and icon, to which a case adds its own
// components. No frame is ticked, so what is checked takes effect at once.
class UiGraphicsBindingsTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        script::BindAll(*state);
        labelObject = engine::SceneObject::CreateWithRect("Label");
        state->SetGlobal("label", labelObject);
        state->SetGlobal("icon", engine::SceneObject::CreateWithRect("Icon"));
    }
    // The object behind the label global, kept so that a case can fetch the C++ component a script
    // has added.
    engine::SceneObject* labelObject = nullptr;
};

TEST_F(UiGraphicsBindingsTest, TextsCrossAsUtf8) {
    state->DoString(R"(
        t = label:AddComponent("Engine.Text")
        t.text = "a\255b\233\135\145"
        t.alignment = Engine.TextAlignment.MiddleCenter
        t.fontStyle = Engine.FontStyle.Bold
    )");
    auto* text = labelObject->GetComponent<engine::UiText>();
    // An assertion that ends the case, because the pointer is used below.
    ASSERT_NE(text, nullptr);
    // The lone byte 255 becomes one U+FFFD, and the letters around it are kept.
    EXPECT_EQ(text->text(), u"a\uFFFDb\u91D1");
    // The backslashes are doubled so that Lua, not C++, reads the decimal escapes.
    EXPECT_EQ(Eval("t.text == 'a\\239\\191\\189b\\233\\135\\145'"), "true");
    EXPECT_EQ(text->alignment(), engine::TextAlignment::MiddleCenter);
    EXPECT_EQ(Eval("t.font == Engine.Font.Default()"), "true") << "a new text has the default font";
    state->DoString("t.font = nil");
    // Setting nil really clears the font; the default does not come back.
    EXPECT_EQ(text->font(), nullptr);
}

TEST_F(UiGraphicsBindingsTest, ValuesThatNameNothingAreErrors) {
    state->DoString(R"(
        t = label:AddComponent("Engine.Text")
        img = icon:AddComponent("Engine.Image")
        img.fillMethod = Engine.FillMethod.Horizontal
    )");
    struct Case {
        const char* code;
        const char* message;
    };
    // The fill origin is judged against the current fill method: TopRight is 2, which Horizontal,
    // set above, does not have.
    const Case cases[] = {
        {"img.type = 4", "not an image type"},
        {"img.fillMethod = 9", "not a fill method"},
        {"img.fillOrigin = Engine.Origin90.TopRight", "fill origin 2"},
        {"t.alignment = 9", "not a text alignment"},
        {"t.verticalOverflow = 2", "not a vertical overflow"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(ErrorOf(c.code), HasSubstr(c.message)) << c.code;
    }
    // The refused assignment left the old origin in place.
    EXPECT_EQ(Eval("img.fillOrigin"), "0");
    // Without a sprite the image draws the white texture, and says so.
    EXPECT_EQ(Eval("img.mainTexture.width"), "4");
    EXPECT_EQ(Eval("img.sprite"), "nil");
}

TEST_F(UiGraphicsBindingsTest, SpritesCrossAsEngineObjectsTheImageKeeps) {
    auto tex = std::make_shared<engine::Texture2D>(32, 16);
    auto sprite = engine::Sprite::Create(tex, {0, 0, 32, 16}, {0.5f, 0.5f}, 100.0f, {2, 2, 2, 2});
    state->SetGlobal("s", sprite.get());
    state->DoString(R"(
        img = icon:AddComponent("Engine.Image")
        img.sprite = s
        img.type = Engine.ImageType.Sliced
        s = nil
    )");
    std::weak_ptr<engine::Sprite> weak = sprite;
    // Drops the test's own reference; the script's global is already nil.
    sprite.reset();
    ASSERT_FALSE(weak.expired()) << "the image holds the sprite it was given";
    // The sprite was made with a border of 2 on each side.
    EXPECT_EQ(Eval("img.hasBorder"), "true");
    EXPECT_EQ(Eval("img.mainTexture.width"), "32");
    // The locked pointer lives until the end of this statement, so the sprite stays valid during
    // the call.
    engine::Object::DestroyImmediate(weak.lock().get());
    EXPECT_EQ(Eval("img.sprite == nil and img.mainTexture.width == 4"), "true") << "a destroyed sprite reads as nil";
}

// The language widgets as a script fetches them by type name, and as the language setter hands them
// to the scripts.
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "script/class.h"
#include "script/lua_state.h"

namespace {

using UiGraphicsScriptFetchTest = ScriptEngineTest;

TEST_F(UiGraphicsScriptFetchTest, LanguageWidgetsComeBackAsThemselves) {
    script::BindAll(*state);
    state->DoString(R"lua(
        local SO = Engine.SceneObject
        SO.Create("SelvaneStarter")
        setter = Framework.GameLangSetter.Instance
        images = {}
        setter:SetLangImageCallBack(function(target, path) images[#images + 1] = {target, path} end)
        picture = SO.Create("Picture")
        image = Framework.SceneObjectUtil.AddComponentOnce(picture, "Framework.KIRNLangImage")
        image.Path = "ui/flag"
        label = SO.Create("Label"):AddComponent("Framework.KIRNLangText")
        label.langKey = "title"
    )lua");
    engine::Engine::Tick(0.02f);  // the picture asks for itself when it starts
    state->DoString("setter:SetLangImage(picture:GetComponent('Framework.KIRNLangImage'))");
    EXPECT_EQ(Eval("getmetatable(image).__name"), "Framework.KIRNLangImage");
    EXPECT_EQ(Eval("getmetatable(label).__name .. ':' .. label.langKey"), "Framework.KIRNLangText:title");
    EXPECT_EQ(Eval("#images"), "2");
    // The picture the widget fills is its ImageBigBG, the same userdata each time.
    EXPECT_EQ(Eval("getmetatable(images[1][1]).__name .. ':' .. images[1][2]"), "Framework.ImageBigBG:ui/flag");
    EXPECT_EQ(Eval("rawequal(images[1][1], images[2][1]) and rawequal(images[1][1], image.ImageBigBig)"), "true");
    EXPECT_EQ(Eval("rawequal(picture:GetComponent('Framework.ImageBigBG'), image.ImageBigBig)"), "true");
    state->DoString("label:Refresh(); setter:SetLangImageCallBack(nil)");
}

}  // namespace

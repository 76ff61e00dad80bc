#pragma once
// Where the language-dependent widgets hand their work to the scripts: the scripts set one picture
// callback and one text callback, and decide what each widget shows for the current language.
//
//   Framework::GameLangSetter::Instance()->SetLangTextCallBack(fn, self);   // fn(self, text, key)
//
// Each callback has an optional handler table, passed first when set; setting only the function keeps
// the earlier table. Without a callback the widgets keep what they show. Main thread only.

#include <string>

#include "engine/scene_object.h"
#include "script/lua_ref.h"

namespace Framework {

// What a language-dependent picture widget hands over: the picture component to fill and the path set
// on its template. The picture widgets of the UI graphics implement it.
class LangImageSource {
public:
    virtual ~LangImageSource() = default;
    virtual engine::Component* LangImageTarget() = 0;
    virtual const std::string& LangImagePath() const = 0;
};

class GameLangSetter : public engine::Behaviour {
    SELVANE_OBJECT(GameLangSetter, engine::Behaviour, "Framework.GameLangSetter")

public:
    script::LuaFunction langImageCallBack;
    script::LuaTable langImageHandler;
    script::LuaFunction langTextCallBack;
    script::LuaTable langTextHandler;

    // The setter on the scene object "SelvaneStarter", added there when missing; null without that
    // object.
    static GameLangSetter* Instance();
    // The setter already known or on "SelvaneStarter", without adding one; null when there is none.
    static GameLangSetter* Existing();

    // Drops both hooks (functions and tables): the script host that set them is going away.
    void ClearCallBacks();

    void SetLangImageCallBack(script::LuaFunction callBack, script::LuaTable handler);
    void SetLangImageCallBack(script::LuaFunction callBack);
    void SetLangTextCallBack(script::LuaFunction callBack, script::LuaTable handler);
    void SetLangTextCallBack(script::LuaFunction callBack);

    // callBack([handler,] the widget's picture, the widget's path); nothing for null.
    void SetLangImage(LangImageSource* langImage);
    // callBack([handler,] text, key).
    void SetLangText(engine::Component* text, const std::string& key);

protected:
    void OnDestroy() override;

private:
    static inline engine::Ref<GameLangSetter> instance;
};

}  // namespace Framework

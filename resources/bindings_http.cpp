// Script exports of the HTTP request component. A script passes the form as a table of field names and
// values (texts or numbers), or nil for a GET.

#include <lua.hpp>

#include <optional>
#include <stdexcept>
#include <string>

#include "resources/http_connnection.h"
#include "script/class.h"

namespace {

using Framework::HttpConnnection;

std::optional<engine::WebForm> FormOf(const script::LuaRef& table) {
    if (table.IsNull() || table.Type() == LUA_TNIL) return std::nullopt;
    if (table.Type() != LUA_TTABLE) throw std::invalid_argument("the form must be a table of fields or nil");
    lua_State* L = table.MainState();
    script::detail::StackGuard guard(L);
    table.Push(L);
    const int t = lua_gettop(L);
    engine::WebForm form;
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        // Keys and values are read as copies: lua_tolstring on the key itself would confuse lua_next.
        if (lua_type(L, -2) != LUA_TSTRING || (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER))
            throw std::invalid_argument("form fields must be text names with text or number values");
        size_t nameLen = 0;
        size_t valueLen = 0;
        lua_pushvalue(L, -2);
        const char* name = lua_tolstring(L, -1, &nameLen);
        std::string fieldName(name, nameLen);
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        const char* value = lua_tolstring(L, -1, &valueLen);
        std::string fieldValue(value, valueLen);
        lua_pop(L, 2);
        form.AddField(std::move(fieldName), std::move(fieldValue));
    }
    return form;
}

void BindHttp(script::LuaState& state) {
    script::Class<HttpConnnection>(state, "Framework.HttpConnnection")
        .StaticProperty("Instance", [] { return HttpConnnection::Instance(); })
        .Method(
            "RequestWithForm",
            [](HttpConnnection& http, std::string url, script::LuaRef form, Framework::HttpConnCallback callback,
               float timeout) { http.RequestWithForm(std::move(url), FormOf(form), std::move(callback), timeout); },
            script::Defaults(Framework::HttpConnCallback(), HttpConnnection::kDefaultTimeOut));
}

script::BindRegistration httpBindings("resources.http", &BindHttp);

}  // namespace


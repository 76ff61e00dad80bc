// A bare Lua state for the module tests: the standard libraries plus the modules under test, reachable
// by require. Scripts report failures with error(); Run returns the error text or "" on success.
#pragma once

#include <lua.hpp>

#include <string>

class ModuleLua {
public:
    ModuleLua() : L_(luaL_newstate()) { luaL_openlibs(L_); }
    ~ModuleLua() { lua_close(L_); }
    ModuleLua(const ModuleLua&) = delete;
    ModuleLua& operator=(const ModuleLua&) = delete;

    void Preload(const char* name, lua_CFunction entry) {
        lua_getglobal(L_, "package");
        lua_getfield(L_, -1, "preload");
        lua_pushcfunction(L_, entry);
        lua_setfield(L_, -2, name);
        lua_pop(L_, 2);
    }

    void SetBytes(const char* global, const std::string& bytes) {
        lua_pushlstring(L_, bytes.data(), bytes.size());
        lua_setglobal(L_, global);
    }

    std::string Run(const std::string& code) {
        lua_getglobal(L_, "debug");
        lua_getfield(L_, -1, "traceback");
        lua_remove(L_, -2);
        std::string error;
        if (luaL_loadbuffer(L_, code.data(), code.size(), "=test") != 0 || lua_pcall(L_, 0, 0, -2) != 0) {
            error = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(non-string error)";
            lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
        return error;
    }

private:
    lua_State* L_;
};

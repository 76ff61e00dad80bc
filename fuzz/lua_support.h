// A bare Lua state for the script-module targets: the standard libraries, the modules a target names
// reachable by require, and a call that turns a script error into a broken property.
//
// The state allocates through malloc rather than LuaJIT's own mmap-based allocator, so that the leak
// checker sees into Lua memory: a module's C++ objects held by a live userdata are then reachable, and
// only real leaks are reported. The JIT compiler is off for the same reason.
#pragma once

#include <lua.hpp>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"

namespace fuzz {

class LuaScript {
public:
    LuaScript() : L_(lua_newstate(&Allocate, nullptr)) {
        if (!L_) Fail("no Lua state", __FILE__, __LINE__);
        luaL_openlibs(L_);
        // Compiled traces keep references in machine code the leak checker cannot read; the modules under
        // test are C code either way.
        luaL_dostring(L_, "if jit then jit.off() end");
    }
    ~LuaScript() { lua_close(L_); }
    LuaScript(const LuaScript&) = delete;
    LuaScript& operator=(const LuaScript&) = delete;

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

    // Runs set-up code; a failure is a broken harness, reported like a broken property.
    void Run(const std::string& code) {
        if (luaL_loadbuffer(L_, code.data(), code.size(), "=fuzz") != 0 || lua_pcall(L_, 0, 0, 0) != 0) {
            const std::string error = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(non-string error)";
            lua_pop(L_, 1);
            Fail("set-up script: " + error, __FILE__, __LINE__);
        }
    }

    // Calls the global function with the strings as arguments. The function raises an error only for a
    // broken property (it checks what the module answers with pcall itself).
    template <typename... Texts>
    void Call(const char* function, const Texts&... args) {
        lua_getglobal(L_, function);
        (lua_pushlstring(L_, args.data(), args.size()), ...);
        if (lua_pcall(L_, static_cast<int>(sizeof...(args)), 0, 0) != 0) {
            const std::string error = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(non-string error)";
            lua_pop(L_, 1);
            Fail(std::string(function) + ": " + error, __FILE__, __LINE__);
        }
    }

    lua_State* state() const { return L_; }

private:
    static void* Allocate(void*, void* block, size_t, size_t size) {
        if (size == 0) {
            std::free(block);
            return nullptr;
        }
        return std::realloc(block, size);
    }

    lua_State* L_;
};

}  // namespace fuzz

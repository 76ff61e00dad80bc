// A fresh engine and a fresh script state per case, for tests that run Lua against the production
// bindings (call script::BindAll(*state) first), with a one-line evaluator and the error of a chunk; and
// a typed evaluator for any state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/engine.h"
#include "script/error.h"
#include "script/lua_state.h"
#include "script/values.h"

// A Lua expression's value read back as T.
template <class T>
T EvalAs(script::LuaState& state, const std::string& expr) {
    state.DoString("__r = " + expr);
    lua_State* L = state.L();
    lua_getglobal(L, "__r");
    T v = script::Value<T>::Get(L, -1);
    lua_pop(L, 1);
    return v;
}

class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override { engine::ResetForTests(); }
    void TearDown() override {
        state.reset();
        engine::ResetForTests();
    }
    // tostring of a Lua expression.
    std::string Eval(const std::string& expr) {
        state->DoString("__r = tostring(" + expr + ")");
        return state->Call<std::string>("tostring", state->GetGlobal("__r"));
    }
    // The message of the error a chunk raises; empty when it runs.
    std::string ErrorOf(const std::string& code) {
        try {
            state->DoString(code);
            return "";
        } catch (const script::ScriptError& e) {
            return e.message();
        }
    }
    std::unique_ptr<script::LuaState> state = std::make_unique<script::LuaState>();
};

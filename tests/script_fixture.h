// A fresh engine and a fresh script state per case, for tests that run Lua against the production
// bindings (call script::BindAll(*state) first), with a one-line evaluator.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/engine.h"
#include "script/lua_state.h"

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
    std::unique_ptr<script::LuaState> state = std::make_unique<script::LuaState>();
};

// Shared test fixture: every case starts from a freshly reset engine on a fake clock.
#pragma once

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/time.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Base for the engine's test cases. A case acts on the engine, then reads console to see what was
// logged.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        clock = std::make_shared<engine::FakeClock>();
        engine::Time::SetClock(clock);
        // Connected after the reset, so the hook is attached to the engine the case will use.
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& message, const std::string& stack, engine::LogType type) {
                console.push_back({message, stack, type});
            });
    }
    void TearDown() override { engine::ResetForTests(); }

    struct Message {
        std::string message;
        std::string stack;
        engine::LogType type;
    };
    // Counts what is in console now, so a case that clears console starts again from zero.
    int CountOf(engine::LogType type) const {
        int n = 0;
        for (auto& m : console) n += m.type == type;
        return n;
    }

    // Time holds the same object, so a case and the engine share one clock.
    std::shared_ptr<engine::FakeClock> clock;
    std::vector<Message> console;  // what reached the main-thread console hook
    engine::ConnectionId hook = 0;
};

#pragma once
// What the connection threads use so that nothing escapes them: the text of the exception being
// handled, and a log call whose own failure (no memory left for the line) is swallowed.
//
//   catch (...) { Quietly([&] { CLogger::LogError("receive failed: " + CurrentErrorText()); }); }

#include <exception>
#include <string>

namespace Framework {

// Inside a catch block: the handled exception's message, or "unknown error" for one of another kind.
inline std::string CurrentErrorText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

template <typename F>
void Quietly(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace Framework

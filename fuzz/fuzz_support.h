// What the fuzz targets share: a scratch folder for the engine's paths, quiet logging, a reader that
// takes values off the front of an input, and FUZZ_CHECK for the properties a target asserts.
//
// Each target is one <name>_fuzz.cpp with LLVMFuzzerTestOneInput. The fuzz build links it with libFuzzer;
// the replay test compiles the same file with the normal compiler (SELVANE_FUZZ_REPLAY, and the entry
// renamed per target) and runs the committed corpus through it. A broken property aborts a fuzz run (a
// finding) and throws in the replay test (a test failure that names the input).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/clogger.h"
#include "engine/application.h"
#include "engine/engine.h"

namespace fuzz {

// A property of the code under test that an input broke.
class CheckFailed : public std::exception {
public:
    explicit CheckFailed(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

[[noreturn]] inline void Fail(const std::string& what, const char* file, int line) {
    const std::string text = std::string(file) + ":" + std::to_string(line) + ": " + what;
#ifdef SELVANE_FUZZ_REPLAY
    throw CheckFailed(text);
#else
    std::fprintf(stderr, "FUZZ_CHECK failed: %s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
#endif
}

#define FUZZ_CHECK(cond, what)                                         \
    do {                                                               \
        if (!(cond)) ::fuzz::Fail(std::string(#cond) + ": " + (what), __FILE__, __LINE__); \
    } while (0)

// The process's scratch folder: under $TMPDIR (or /tmp), removed when the process exits normally.
inline const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/selvane-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Once per process, on the thread that runs the inputs (it becomes the engine's main thread): engine
// state as at start-up with printing muted, the package and persistent folders inside the scratch
// folder (the log files land there too), and the logger's switches off so a long run writes no logs.
inline void Prepare() {
    static const bool done = [] {
        engine::ResetForTests();
        const auto data = ScratchDir() / "data";
        const auto persistent = ScratchDir() / "persistent";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(persistent);
        engine::Application::SetDataPath(data.string());
        engine::Application::SetPersistentDataPath(persistent.string());
        Framework::CLogger::enableLog = false;
        Framework::CLogger::enableWarnLog = false;
        Framework::CLogger::enableErrorLog = false;
        return true;
    }();
    (void)done;
}

inline std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Takes values off the front of an input; past the end every read gives zeros and empty spans, so a
// target never has to check the length before reading.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    size_t Remaining() const { return size_ - at_; }

    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() {
        const uint16_t lo = Byte();
        return static_cast<uint16_t>(lo | (Byte() << 8));
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | (static_cast<uint32_t>(U16()) << 16);
    }
    // Up to n bytes.
    std::span<const uint8_t> Take(size_t n) {
        const size_t k = n < Remaining() ? n : Remaining();
        std::span<const uint8_t> out(data_ + at_, k);
        at_ += k;
        return out;
    }
    std::span<const uint8_t> Rest() { return Take(Remaining()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

inline std::vector<uint8_t> Vector(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace fuzz

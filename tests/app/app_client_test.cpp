// The client executable against bad input and hung scripts: failed start-ups end the process with one
// line on standard error, unwritable data is a failure, stop signals reach a looping script, options
// are checked whole, and the console shows colours only on a terminal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client_run.h"
#include "tools/bundle_builder.h"

namespace fs = std::filesystem;

namespace {

using client_run::ClientRun;
using client_run::ReadText;
using client_run::RunOptions;
using client_run::RunSelvane;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The temporary stream is destroyed at the end of its statement, which flushes and closes it, so
// the file is complete when this returns and a client started next can read it.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Counts newline characters, so an unfinished last line is not counted: "a\nb" gives 1, and so
// does "a\n".
size_t Lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Counts occurrences that do not overlap, since each search resumes after the last match: "aa" in
// "aaaa" is found at 0 and 2, giving 2. The part must not be empty, or the search would never
// advance.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Gives each test its own temporary folder for packages, data folders and mounts, so no state
// passes from one test to another. Tests build a package first, then run the client on it with a
// data folder beside it.
class AppClient : public ::testing::Test {
protected:
    void SetUp() override {
        // FAIL returns from SetUp and keeps the test body from running; TearDown still runs, with
        // an empty root and no mounts.
        if (!fs::exists(client_run::BuildDir() / "app" / "selvane")) FAIL() << "build the selvane target first";
        std::string pattern = (fs::temp_directory_path() / "selvane-client-XXXXXX").string();
        // mkdtemp replaces the six X characters inside the string itself, so the pattern must be
        // writable and root can only be set afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // Mounts go before the folder is removed, newest first, because a mount point cannot be
        // deleted while something is mounted on it. MNT_DETACH takes the mount out of the tree
        // even if it is still in use.
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        std::error_code ec;
        // With an error code, a failed removal does not throw out of TearDown.
        fs::remove_all(root, ec);
    }

    // A package whose bootstrap bundle holds `start` as the start script, both bundles named as the
    // bundle builder names assets by default (with their project folders).
    fs::path Package(const std::string& name, const std::string& start) {
        const fs::path dir = root / name;
        const fs::path scripts = dir / "assets" / "Android" / "luascripts" / "64";
        WriteBytes(scripts / "runtime.data",
                   tools::BuildBundle({"luascripts/64/runtime.data", {},
                                       {{tools::DefaultAssetName("runtime/class.lua"), "TextAsset", Bytes("return {}")}}}));
        WriteBytes(scripts / "bootstrap.data",
                   tools::BuildBundle({"luascripts/64/bootstrap.data", {},
                                       {{tools::DefaultAssetName("bootstrap/starter_lua.lua"), "TextAsset", Bytes(start)}}}));
        return dir;
    }
    static fs::path BootstrapBundle(const fs::path& package) {
        return package / "assets" / "Android" / "luascripts" / "64" / "bootstrap.data";
    }

    // The extra options follow the package and data folders on the command line. The log is read
    // only after the run has returned, so it holds everything this run wrote; a data folder used
    // again may also hold traces of earlier runs.
    ClientRun Run(const fs::path& package, const fs::path& data, std::vector<std::string> extra = {},
                  RunOptions options = {}) {
        std::vector<std::string> args = {"--package", package.string(), "--data", data.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        ClientRun run = RunSelvane(args, options);
        run.log = ReadText(data / "selvane.log");
        return run;
    }

    // A small tmpfs over `dir` (read-only when asked), or false where mounting is not allowed.
    bool Mount(const fs::path& dir, const std::string& size, bool readOnly = false) {
        fs::create_directories(dir);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, ("size=" + size).c_str()) != 0) return false;
        // Only mounts that succeeded are recorded, so TearDown never unmounts a folder that was
        // not mounted here.
        mounts.push_back(dir.string());
        return true;
    }

    fs::path root;
    std::vector<std::string> mounts;
};

// The logged line proves that the script ran. As the script then quits by itself, a failure in a
// test using it comes from what the test broke, not from the script.
constexpr const char* kQuitsAtOnce = R"lua(
  Framework.CLogger.ForceLog("start script ran")
  Engine.Application.Quit()
)lua";

TEST_F(AppClient, AFailedStartUpEndsTheProcessWithOneLineOnStandardError) {
    struct Case {
        // Also names the package and data folders, so it must differ between cases and hold no
        // slash.
        const char* what;
        const char* start;             // the start script; null: an empty package folder
        const char* bundle = nullptr;  // replaces the bootstrap bundle's bytes: "garbage" or "half"
        const char* line;              // a part of the one stderr line
        const char* logged = nullptr;  // a part of the log, twice (first failure and final line)
    };
    const Case cases[] = {
        {"an empty package", nullptr, nullptr, "start-up failed at loading the script bundle luascripts/64/"},
        {"a Lua syntax error", "x = = 1", nullptr,
         "start-up failed at StartLua: bootstrap/starter_lua.lua:1: unexpected symbol near '='"},
        {"an error on the start script's first line", "error('boom at line one')", nullptr,
         "start-up failed at StartLua: bootstrap/starter_lua.lua:1: boom at line one"},
        {"a corrupt script bundle", kQuitsAtOnce, "garbage",
         "start-up failed at loading the script bundle luascripts/64/bootstrap: out of retry times",
         "Cannot open the bundle data"},
        {"a truncated script bundle", kQuitsAtOnce, "half",
         "start-up failed at loading the script bundle luascripts/64/bootstrap: out of retry times",
         "Cannot open the bundle data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a start script no bundle is written, and the create_directories call below makes
        // the bare folder. For the other cases that call changes nothing.
        const fs::path package = c.start ? Package(c.what, c.start) : root / c.what;
        fs::create_directories(package);
        if (c.bundle) {
            std::string bytes = ReadText(BootstrapBundle(package));
            // "half" keeps the first half of a valid bundle, so its beginning is still sound while
            // the rest is missing; the other value replaces the whole bundle with 4096 equal
            // bytes.
            bytes = std::string(c.bundle) == "half" ? bytes.substr(0, bytes.size() / 2) : std::string(4096, '\x5a');
            WriteBytes(BootstrapBundle(package), Bytes(bytes));
        }
        // No frame limit: the process must end by itself.
        ClientRun run = Run(package, root / (std::string(c.what) + " data"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
        // rfind with position 0 can only match at the very start, so this tests for a prefix; any
        // other text gives npos. The same form is used throughout the tests below.
        EXPECT_EQ(run.err.rfind(std::string("selvane: ") + c.line, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "") << "nothing on the console without --log-console";
        if (c.logged) {
            EXPECT_EQ(Count(run.log, c.logged), 2u) << run.log;
            // Shows that the load was retried before the client gave up, not refused at the first
            // error.
            EXPECT_NE(run.log.find("trying 4 more times"), std::string::npos) << run.log;
        }
    }
}

TEST_F(AppClient, OnlyAStartUpThatFinishedIsASuccess) {
    // Still loading a bundle (whose retries take seconds) when the frames run out.
    const fs::path pending = Package("pending", kQuitsAtOnce);
    WriteBytes(BootstrapBundle(pending), Bytes(std::string(4096, '\x5a')));
    ClientRun cut = Run(pending, root / "pending data", {"--frames", "3"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err.rfind("selvane: start-up did not finish within 3 frames: still at loading the script bundles", 0), 0u)
        << cut.err;
    EXPECT_EQ(Lines(cut.err), 1u) << cut.err;

    // A start script that fails but asked for a reload first: the reloaded host starts and quits cleanly.
    const fs::path recovers = Package("recovers", R"lua(
      local store = Framework.LocalStorage.Instance
      if store:GetInt("tries", 0) == 0 then
        store:SetInt("tries", 1)
        Framework.StarterExtention.ReloadLuaClient()
        error("the first start fails")
      end
      Engine.Application.Quit()
    )lua");
    // The first pass reads 0 for "tries", stores 1, asks for the reload and fails. The second pass
    // reads 1, skips that block and quits, so this works only if the stored value is visible after
    // the reload.
    ClientRun recovered = Run(recovers, root / "recovers data");
    EXPECT_EQ(recovered.status, 0) << recovered.err;
    // Without this check, a run whose first start never failed would pass too.
    EXPECT_NE(recovered.log.find("the first start fails"), std::string::npos);
    EXPECT_EQ(recovered.err.rfind("selvane: quit after ", 0), 0u) << recovered.err;
}

TEST_F(AppClient, DataThatCannotBeWrittenIsAFailure) {
    const fs::path package = Package("package", kQuitsAtOnce);

    // The preferences file cannot be replaced (a folder with content took its place).
    const fs::path blocked = root / "blocked";
    // The inner folder keeps Preferences.txt from being empty, so it can be neither replaced by a
    // file nor removed by a plain remove. Unlike permission bits, this also holds when the tests
    // run as root.
    fs::create_directories(blocked / "Preferences.txt" / "keep");
    ClientRun lost = Run(package, blocked);
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.err.rfind("selvane: the quit did not finish cleanly: the preferences could not be saved in " +
                                 blocked.string(), 0),
              0u)
        << lost.err;
    // The script did run, so the failure belongs to the quit and not to the start-up.
    EXPECT_NE(lost.log.find("start script ran"), std::string::npos);

    // A read-only or full data folder is refused before anything runs.
    const fs::path readOnly = root / "read-only";
    const fs::path full = root / "full";
    // The checks above have already run by now; skipping only drops the part that needs mounts. If
    // just the first mount succeeded, TearDown still removes it.
    if (!Mount(readOnly, "64k", true) || !Mount(full, "64k")) GTEST_SKIP() << "no tmpfs mount here";
    {
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Flushing after each block brings the write error to the stream at once instead of
        // leaving it in the buffer. A 64k mount holds at most 16 blocks of 4096 bytes, so the loop
        // soon ends.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    struct Case {
        // A reference to one of the two paths above, which outlive the loop.
        const fs::path& data;
        const char* why;
    };
    for (const Case& c : {Case{readOnly, "Read-only file system"}, Case{full, "No space left on device"}}) {
        SCOPED_TRACE(c.data.string());
        ClientRun run = Run(package, c.data);
        EXPECT_EQ(run.status, 1);
        // Compares the whole of standard error, so any additional output fails the test.
        EXPECT_EQ(run.err, "selvane: the data folder " + c.data.string() + " cannot be written: " + c.why + "\n");
        EXPECT_FALSE(fs::exists(c.data / "selvane.log"));
    }
}

TEST_F(AppClient, StopSignalsReachLoopingScripts) {
    struct Case {
        const char* what;
        const char* start;
        int signals;         // how many SIGTERMs, a moment apart, once "looping" is in the log
        // 128 + SIGTERM is 143, the shell's convention for a process ended by signal 15.
        int status;          // the exit status
        const char* err;     // a part of standard error
        const char* logged;  // a part of the log; null: none
    };
    // jit.off() keeps a loop in the interpreter, where the interrupt is expected to reach it;
    // without it the loop would be like the compiled one in the fourth case. The start script's
    // own loop gives status 1 because start-up never finished, while the task waits two frames
    // first, so its interruption still ends in a clean quit with 0. Its outer loop restarts after
    // each caught error, so one ordinary error would not stop it.
    const Case cases[] = {
        {"an idle client quits cleanly", "Framework.CLogger.ForceLog('looping')", 1, 0, "selvane: quit after ",
         "selvane: stop signal received, quitting"},
        {"an interpreted loop in the start script is interrupted, the quit notices run",
         "function OnApplicationQuit() Framework.CLogger.ForceLog('quit notice') end\n"
         "Framework.CLogger.ForceLog('looping'); jit.off(); while true do end",
         1, 1, "selvane: start-up failed at StartLua: bootstrap/starter_lua.lua:2: interrupted", "quit notice"},
        {"an interpreted loop in a task that catches its errors is interrupted",
         "Task.Start(function()\n"
         "  Task.WaitFrames(2); Framework.CLogger.ForceLog('looping'); jit.off()\n"
         "  while true do pcall(function() while true do end end) end\n"
         "end)",
         1, 0, "selvane: quit after ", "interrupted: the client received a stop signal"},
        {"a loop the JIT compiled ends the process after a few seconds",
         "Framework.CLogger.ForceLog('looping'); while true do end", 1, 128 + SIGTERM,
         "did not come back to the frame loop", nullptr},
        {"a second signal ends the process at once", "Framework.CLogger.ForceLog('looping'); while true do end", 2,
         128 + SIGTERM, "selvane: a second stop signal; ending at once", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package = Package(c.what, c.start);
        const fs::path data = root / (std::string(c.what) + " data");
        int sent = 0;
        auto last = std::chrono::steady_clock::now();
        RunOptions options;
        // Captures locals by reference, so it is valid only within this turn of the loop, which
        // covers the run below.
        options.whileRunning = [&](pid_t pid) {
            if (sent >= c.signals) return;
            // Waiting for the text makes sure the script is running before the first signal. It
            // needs the client to write the line to the file while it is still looping.
            if (sent == 0 && ReadText(data / "selvane.log").find("looping") == std::string::npos) return;
            // Pending signals of the same kind are not queued: two SIGTERMs sent back to back
            // could arrive as one. The 100 ms gap lets the first be handled before the second.
            if (sent > 0 && std::chrono::steady_clock::now() - last < std::chrono::milliseconds(100)) return;
            kill(pid, SIGTERM);
            last = std::chrono::steady_clock::now();
            ++sent;
        };
        ClientRun run = Run(package, data, {}, options);
        // Shows that the process was still running for each signal and did not end by itself
        // earlier.
        EXPECT_EQ(sent, c.signals);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.logged) {
            EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
        }
    }
}

TEST_F(AppClient, OptionsAreCheckedWhole) {
    ClientRun help = RunSelvane({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: selvane", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("0, the default, is no limit"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const fs::path package = Package("package", kQuitsAtOnce);
    struct Case {
        std::vector<std::string> options;
        int status;
    };
    // Each row is one option and its value. Accepted are sides from 1 to 16384 and frame counts
    // from 0 to 9223372036854775807, the largest signed 64-bit number. The leading space, the plus
    // sign and the trailing letters are forms that strtol-like parsing lets through, so they check
    // that the whole text is matched.
    const Case cases[] = {
        {{"--screen", "100x100junk"}, 2}, {{"--screen", " 640x480"}, 2}, {{"--screen", "99999999999x1"}, 2},
        {{"--screen", "16385x1"}, 2},     {{"--screen", "0x0"}, 2},      {{"--screen", "640X480"}, 2},
        {{"--screen", "-5x10"}, 2},       {{"--screen", "+5x10"}, 2},    {{"--screen", "640x"}, 2},
        {{"--frames", "99999999999999999999999"}, 2}, {{"--frames", "-1"}, 2}, {{"--frames", "10abc"}, 2},
        {{"--frames", "+3"}, 2},
        {{"--screen", "16384x16384"}, 0}, {{"--screen", "1x1"}, 0}, {{"--frames", "0"}, 0},
        {{"--frames", "9223372036854775807"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        ClientRun run = Run(package, root / "data", c.options);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Status 2 marks a rejected option, apart from the 1 of a failed run, and the message must
        // name the option.
        if (c.status == 2) {
            EXPECT_EQ(run.err.rfind("selvane: " + c.options[0] + " takes", 0), 0u) << run.err;
        }
    }
}

TEST_F(AppClient, TheConsoleShowsColoursOnATerminalOnly) {
    const fs::path package = Package("package", kQuitsAtOnce);
    ClientRun piped = Run(package, root / "piped", {"--log-console"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_NE(piped.out.find("[Log] SelvaneStarter Start\n"), std::string::npos) << piped.out;
    // The colour markup must be gone from piped output as well, not just left untranslated.
    EXPECT_EQ(piped.out.find("<color="), std::string::npos) << piped.out;
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;

    RunOptions terminal;
    terminal.terminal = true;
    ClientRun shown = Run(package, root / "terminal", {"--log-console"}, terminal);
    EXPECT_EQ(shown.status, 0);
    // The first sequence sets a 24-bit text colour with red 0, green 255 and blue 0; the 39 at the
    // end restores the default text colour, so the colour does not run into later output.
    EXPECT_NE(shown.out.find("[Log] \x1b[38;2;0;255;0mSelvaneStarter Start\x1b[39m"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("<color="), std::string::npos) << shown.out;

    // The log file keeps the texts as they are.
    EXPECT_NE(shown.log.find("]SelvaneStarter Start\r\n"), std::string::npos) << shown.log;
    EXPECT_EQ(shown.log.find('\x1b'), std::string::npos);
}

}  // namespace

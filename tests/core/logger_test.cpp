/*
 * Checks the log recorders, the static logger built on them, the console markup converter and the
 * script error bridge by reading back what reaches the files, the console hook and the crash
 * reports. A static object points the data path at a per-process temporary folder and opens the
 * general recorder before main runs. The logger tests therefore share one growing general log, and
 * each takes a mark first and judges only the text written after it. Recorder tests use their own
 * folders and own recorder objects instead, so they do not depend on the logger's switches.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/clogger.h"
#include "core/crash_report_bridge.h"
#include "core/file_log_recorder.h"
#include "engine/application.h"
#include "engine/crash_report.h"
#include "engine/engine.h"
#include "script/class.h"
#include "script/lua_state.h"

using namespace Framework;
namespace fs = std::filesystem;

namespace {

// Three UTF-8 bytes, so code that steps over it must add kColon.size(), not 1.
const std::string kColon = "\xEF\xBC\x9A";  // full-width colon of the level tags

// Binary mode keeps CR LF as written, which the line-ending checks rely on. A file that cannot be
// opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the whole file and closes it on return, so a recorder created next sees the finished
// text. The parent folder must already exist.
void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Restarts one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
int CountOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The process id keeps test processes that run side by side out of each other's folders.
fs::path TempRoot() { return fs::temp_directory_path() / ("selvane-core-" + std::to_string(::getpid())); }

// Gives back an empty folder. A second call with the same name wipes what the first one held, so
// each test needs its own name.
fs::path MakeTempDir(const std::string& name) {
    fs::path dir = TempRoot() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The general log of this test process lives in a temporary folder; it is created before any test runs.
struct GeneralLogInTemp {
    GeneralLogInTemp() {
        // The path is set before the first generalRecorder() call, so the log is opened in the
        // temporary folder and not wherever the path pointed before.
        engine::Application::SetPersistentDataPath(MakeTempDir("persistent").string());
        CLogger::generalRecorder();
    }
    ~GeneralLogInTemp() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(TempRoot(), ec);
    }
} generalLogInTemp;

// Console messages seen by the threaded hook.
struct ConsoleCapture {
    struct Message {
        std::string text;
        engine::LogType type;
    };
    // Guards messages, because the hook can be called on whichever thread is logging.
    std::mutex mutex;
    std::vector<Message> messages;
    engine::ConnectionId id;
    ConsoleCapture() {
        // The handler captures this, so the object has to stay at its address for as long as the
        // connection lasts.
        id = engine::Application::logMessageReceivedThreaded().Connect(
            [this](const std::string& m, const std::string&, engine::LogType t) {
                std::lock_guard<std::mutex> g(mutex);
                messages.push_back({m, t});
            });
    }
    // Disconnects in the destructor body, while the mutex and the list the handler uses still
    // exist.
    ~ConsoleCapture() { engine::Application::logMessageReceivedThreaded().Disconnect(id); }
    // Compares the whole message, not a part of it, so colour markup has to be spelled out in the
    // expected text.
    bool Saw(const std::string& text) {
        std::lock_guard<std::mutex> g(mutex);
        for (auto& m : messages)
            if (m.text == text) return true;
        return false;
    }
};

class LoggerTest : public ::testing::Test {
protected:
    // The logger's switches are static and outlive a test, so they are reset on both sides: a test
    // that turns one off cannot affect the next.
    void SetUp() override {
        engine::ResetForTests();
        CLogger::ResetForTests();
    }
    void TearDown() override { CLogger::ResetForTests(); }
    // Text of the general log written since this point.
    std::string Since(size_t mark) { return CLogger::generalRecorder().GetContent().substr(mark); }
    // A byte offset, not a line count.
    size_t Mark() { return CLogger::generalRecorder().GetContent().size(); }
};

}  // namespace

// The previous run's copy replaces only the file name's ".log": the folder here has ".log" in its name.
TEST(FileLogRecorderTest, MovesLastRunAsideAndStartsEmpty) {
    fs::path dir = MakeTempDir("run.log.d");
    WriteFile(dir / "selvane.log", "last run\r\n");
    WriteFile(dir / "selvane-prev.log", "older run\r\n");

    // The constructor does the moving: "last run" replaces "older run" in the -prev file, and an
    // empty selvane.log takes its place before anything is logged.
    FileLogRecorder rec("selvane", dir.string());
    EXPECT_EQ(rec.LogFilePath(), (dir / "selvane.log").string());
    EXPECT_EQ(rec.prevLogFilePath(), (dir / "selvane-prev.log").string());
    EXPECT_EQ(ReadFile(dir / "selvane-prev.log"), "last run\r\n");
    EXPECT_EQ(ReadFile(dir / "selvane.log"), "");
    EXPECT_EQ(rec.GetContent(), "");
    EXPECT_EQ(rec.GetPrevContent(),
              "==================================PREV===================================\r\nlast run\r\n");
    EXPECT_EQ(FileLogRecorder::PrevPathOf("/a.log/b/time.log"), "/a.log/b/time-prev.log");

    // With no earlier log there is nothing to move. The previous path is empty, the previous
    // content is the literal text "NULL", and no -prev file appears.
    fs::path fresh = MakeTempDir("first.log");
    FileLogRecorder first("time", fresh.string());
    EXPECT_EQ(first.prevLogFilePath(), "");
    EXPECT_EQ(first.GetPrevContent(), "NULL");
    EXPECT_FALSE(fs::exists(fresh / "time-prev.log"));
}

TEST(FileLogRecorderTest, ALastRunThatCannotBeMovedAsideIsKept) {
    // The previous-run path is taken by a folder with content: neither a copy nor a rename can go there.
    fs::path dir = MakeTempDir("blocked");
    WriteFile(dir / "selvane.log", "last run\r\n");
    fs::create_directories(dir / "selvane-prev.log");
    WriteFile(dir / "selvane-prev.log" / "keep", "x");
    {
        // The inner scope destroys the recorder before the file is read from outside.
        FileLogRecorder rec("selvane", dir.string());
        rec.Log("this run");
    }
    const std::string log = ReadFile(dir / "selvane.log");
    // rfind with position 0 can only match at the start, so this is a "begins with" test: the old
    // text still leads and the new line follows it.
    EXPECT_EQ(log.rfind("last run\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("this run"), std::string::npos) << log;
    // The two entries are selvane.log and the folder in the way. The iterator does not descend, so
    // "keep" is not counted.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "no temporary copy is left behind";
}

TEST(FileLogRecorderTest, LineFormatAndReadBack) {
    EXPECT_EQ(FileLogRecorder::DateTimeFormat(2024, 3, 7, 9, 5, 2), "2024-3-7 9:5:2");
    EXPECT_EQ(FileLogRecorder::DateTimeFormat(2024, 12, 31, 0, 0, 59), "2024-12-31 0:0:59");

    fs::path dir = MakeTempDir("format");
    FileLogRecorder rec("resource", dir.string());
    rec.Log("socket closed");
    rec.LogWarn("two\nlines");
    // The cast selects the const char* overload. A null pointer is logged as the text "null".
    rec.LogError(static_cast<const char*>(nullptr));
    // Read before the next Log call, so the later checks can show that reading back does not
    // disturb the position where writing goes on.
    std::string content = rec.GetContent();
    rec.Log("after read-back");  // goes on appending at the end

    // Each line: tag, "Y-M-D h:m:s" without zero padding, "]", the text as given, CR LF.
    std::vector<std::pair<std::string, std::string>> lines;
    // Splits on CR LF only. The bare line feed inside "two\nlines" belongs to the message and must
    // not end a record.
    for (size_t at = 0; at < content.size();) {
        size_t end = content.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << content;
        std::string line = content.substr(at, end - at);
        at = end + 2;
        size_t colon = line.find(kColon);
        size_t close = line.find(']');
        ASSERT_TRUE(colon != std::string::npos && close != std::string::npos) << line;
        // The stamp lies between the end of the three-byte colon and the first "]".
        std::string stamp = line.substr(colon + kColon.size(), close - colon - kColon.size());
        std::vector<std::string> numbers;
        std::string current;
        // The added space ends the last number, which would otherwise never be pushed. "2024-3-7
        // 9:5:2 " gives 2024, 3, 7, 9, 5 and 2.
        for (char c : stamp + " ") {
            if (c == '-' || c == ' ' || c == ':') {
                numbers.push_back(current);
                current.clear();
            } else {
                ASSERT_TRUE(c >= '0' && c <= '9') << stamp;
                current += c;
            }
        }
        ASSERT_EQ(numbers.size(), 6u) << stamp;
        // A lone "0" is allowed, but "05" is not, since it would mean zero padding.
        for (const std::string& n : numbers) ASSERT_TRUE(!n.empty() && (n == "0" || n[0] != '0')) << stamp;
        lines.emplace_back(line.substr(0, colon), line.substr(close + 1));
    }
    // The tag keeps its opening bracket because the cut is made at the colon.
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{
                         {"[INFO", "socket closed"}, {"[WARN", "two\nlines"}, {"[ERROR", "null"}}));
    std::string all = ReadFile(dir / "resource.log");
    // The earlier read-back has to be an unchanged prefix; the search for the new line then starts
    // right behind it.
    EXPECT_EQ(all.substr(0, content.size()), content);
    EXPECT_NE(all.find("]after read-back\r\n", content.size()), std::string::npos);
    EXPECT_EQ(rec.GetContent(), all);
}

// Neither the constructor nor Log may throw when the folder is missing; the line is dropped and
// both reads give their empty answers.
TEST(FileLogRecorderTest, UnwritableFolderLosesLinesQuietly) {
    FileLogRecorder rec("selvane", "/nonexistent-folder/for/logs");
    rec.Log("lost");
    EXPECT_EQ(rec.GetContent(), "");
    EXPECT_EQ(rec.GetPrevContent(), "NULL");
}

TEST_F(LoggerTest, ConsoleAndFileOutputsPerCall) {
    ConsoleCapture console;
    size_t mark = Mark();
    // A colour made only of blanks counts as no colour, so the console text stays untagged.
    CLogger::Log("plain", "   ");
    CLogger::Log("tinted", "red");
    CLogger::LogWarn("careful");
    CLogger::Log(static_cast<const char*>(nullptr));
    CLogger::ForceLog("");
    CLogger::LogWarn(static_cast<const char*>(nullptr));
    EXPECT_TRUE(console.Saw("plain"));
    EXPECT_TRUE(console.Saw("<color=red>tinted</color>"));
    EXPECT_TRUE(console.Saw("careful"));
    std::string text = Since(mark);
    EXPECT_NE(text.find("]plain\r\n"), std::string::npos);
    EXPECT_NE(text.find("]tinted\r\n"), std::string::npos);  // no colour tag in the file
    EXPECT_NE(text.find("[WARN" + kColon), std::string::npos);
    // The three are the null Log, the empty ForceLog and the null LogWarn: empty text is written
    // as "null" just like a null pointer.
    EXPECT_EQ(CountOf(text, "]null\r\n"), 3);
    EXPECT_EQ(text.find("<color"), std::string::npos);
}

TEST_F(LoggerTest, ReleaseSwitchesAndConsoleHook) {
    engine::Application::SetIsEditor(false);
    engine::Debug::SetIsDebugBuild(false);
    // The editor and debug flags are set before Init because it derives the switches from them.
    // With both off, info and warnings are silenced and errors stay on.
    CLogger::Init();
    CLogger::Init();  // once per run
    EXPECT_TRUE(CLogger::IsInit());
    EXPECT_FALSE(CLogger::isDebugBuild.load());
    EXPECT_FALSE(CLogger::enableLog.load());
    EXPECT_FALSE(CLogger::enableWarnLog.load());
    EXPECT_TRUE(CLogger::enableErrorLog.load());
    EXPECT_TRUE(CLogger::generalRecorder().supportMTR());

    ConsoleCapture console;
    size_t mark = Mark();
    CLogger::Log("quiet info");
    CLogger::LogWarn("quiet warning");
    CLogger::ForceLog("forced");
    CLogger::LogError("broken");
    // Calls made straight to the engine reach the file only through the console hook, which takes
    // errors and exceptions but passes over assertions and warnings.
    engine::Debug::LogError("engine error", "at frame 12");
    engine::Debug::LogException("engine exception", "in task");
    engine::Debug::LogAssertion("an assert");
    engine::Debug::LogWarning("a warning");
    // Only an exception whose own type is std::exception is logged. The derived runtime_error and
    // the null pointer leave no line.
    CLogger::_OnUncaughtExceptionHandler(std::make_exception_ptr(std::exception()));
    CLogger::_OnUncaughtExceptionHandler(std::make_exception_ptr(std::runtime_error("derived type")));
    CLogger::_OnUncaughtExceptionHandler(nullptr);

    EXPECT_FALSE(console.Saw("quiet info"));
    EXPECT_TRUE(console.Saw("forced"));
    EXPECT_TRUE(console.Saw("broken"));
    std::string text = Since(mark);
    EXPECT_EQ(text.find("quiet"), std::string::npos);
    EXPECT_NE(text.find("[INFO" + kColon), std::string::npos);
    EXPECT_EQ(CountOf(text, "]forced\r\n"), 1);
    // The count of one matters: LogError also passes through the console, so writing it both
    // directly and from the hook would give two lines.
    EXPECT_EQ(CountOf(text, "]broken\n"), 1);  // the hook adds the console's stack text
    EXPECT_EQ(CountOf(text, "]engine error\nat frame 12\r\n"), 1);
    EXPECT_EQ(CountOf(text, "]engine exception\nin task\r\n"), 1);
    EXPECT_EQ(text.find("an assert"), std::string::npos);
    EXPECT_EQ(text.find("a warning"), std::string::npos);
    // The stack text is empty here, so the separating line feed is followed at once by CR LF.
    EXPECT_EQ(CountOf(text, "]std::exception\n\r\n"), 1);
    EXPECT_EQ(text.find("derived type"), std::string::npos);

    CLogger::enableErrorLog = false;
    CLogger::LogError("switched off");
    EXPECT_FALSE(console.Saw("switched off"));

    // A development build (or the editor) keeps every switch on.
    CLogger::ResetForTests();
    engine::Debug::SetIsDebugBuild(true);
    CLogger::Init();
    EXPECT_TRUE(CLogger::isDebugBuild.load());
    EXPECT_TRUE(CLogger::enableLog.load());
    EXPECT_TRUE(CLogger::enableWarnLog.load());
}

// Errors logged on worker threads reach the general log once each, also after the main thread has
// delivered its queued console messages.
TEST_F(LoggerTest, ErrorsFromWorkerThreadsReachTheLogExactlyOnce) {
    CLogger::Init();
    size_t mark = Mark();
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    {
        // Leaving the scope joins the jthreads, so all logging is finished before the main thread
        // flushes and reads.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kEach; ++i) {
                    // The closing bar makes each tag unique as a search text; without it "w0-1"
                    // would also match "w0-10" to "w0-19".
                    std::string tag = "w" + std::to_string(t) + "-" + std::to_string(i) + "|";
                    CLogger::LogError("err " + tag);
                    CLogger::ForceLog("info " + tag);
                    if (i % 10 == 0) CLogger::LogException(std::runtime_error("exc " + tag));
                }
            });
        }
    }
    // Delivers what the workers queued, and the tick gives queued messages another chance to run.
    // Neither may write an error to the log a second time.
    engine::Application::FlushPendingLogMessages();
    engine::Engine::Tick(0.02f);
    std::string text = Since(mark);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            std::string tag = "w" + std::to_string(t) + "-" + std::to_string(i) + "|";
            ASSERT_EQ(CountOf(text, "]err " + tag), 1) << tag;
            ASSERT_EQ(CountOf(text, "]info " + tag), 1) << tag;
            if (i % 10 == 0) {
                ASSERT_EQ(CountOf(text, "]exc " + tag), 1) << tag;
            }
        }
    }
    // Whole lines only: every line starts with a tag and ends with CR LF.
    EXPECT_EQ(CountOf(text, "\r\n"), CountOf(text, "[ERROR" + kColon) + CountOf(text, "[INFO" + kColon));
}

TEST_F(LoggerTest, TimeStampsAndUploadsWithoutTheHttpComponent) {
    // The time log is shared as well, so the search starts at its length before this stamp.
    size_t before = CLogger::timeRecorder().GetContent().size();
    CLogger::LogTimeStamp("boot");
    EXPECT_NE(CLogger::timeRecorder().GetContent().find("]boot[elapsedMs=0]\r\n", before), std::string::npos);

    ConsoleCapture console;
    CLogger::SendGeneralLogToWeb();  // no URL: nothing at all
    EXPECT_TRUE(console.messages.empty());
    CLogger::SetWebLogUrl("http://127.0.0.1:9/log");
    CLogger::SendTimeLogToWeb();
    CLogger::SendGeneralLogToWeb("user", "key");
    // One warning per upload, in call order, so index 0 belongs to the time log.
    ASSERT_EQ(console.messages.size(), 2u);
    EXPECT_EQ(console.messages[0].type, engine::LogType::Warning);
    EXPECT_NE(console.messages[0].text.find("HttpConnnection"), std::string::npos);
    CLogger::enableLog = false;
    CLogger::SendResourceLogToWeb();  // the resource upload follows the info switch
    EXPECT_EQ(console.messages.size(), 2u);
}

TEST(ConsoleTextTest, ColourMarkupBecomesTerminalColoursOrNothing) {
    // plain is what ConsoleText gives with colours off, terminal with colours on.
    struct Case {
        const char* message;
        const char* plain;
        const char* terminal;
    };
    // Hex pairs become decimal parts: #123456 gives 18;52;86, and the alpha pair of #FF000080 is
    // dropped. "\x1b[39m" returns to the terminal's default colour.
    const Case cases[] = {
        {"<color=#00ff00>SelvaneStarter Start</color>", "SelvaneStarter Start",
         "\x1b[38;2;0;255;0mSelvaneStarter Start\x1b[39m"},
        {"<color=#FF000080>half red</color> after", "half red after", "\x1b[38;2;255;0;0mhalf red\x1b[39m after"},
        {"<color=orange>named</color>", "named", "\x1b[38;2;255;165;0mnamed\x1b[39m"},
        // White and black are the terminal's own colour.
        {"<color=#ffffff>mode</color>", "mode", "\x1b[39mmode\x1b[39m"},
        // Nested: closing the inner tag returns to the outer colour.
        {"<color=red>a<color=blue>b</color>c</color>", "abc",
         "\x1b[38;2;255;0;0ma\x1b[38;2;0;0;255mb\x1b[38;2;255;0;0mc\x1b[39m"},
        // A tag left open is closed for the terminal; an unknown colour is still markup.
        {"<color=#123456>open", "open", "\x1b[38;2;18;52;86mopen\x1b[39m"},
        {"<color=nosuch>x</color>", "x", "\x1b[39mx\x1b[39m"},
        // Not markup: stays as it is.
        {"a </color> b", "a </color> b", "a </color> b"},
        {"<color=#00ff00 no end", "<color=#00ff00 no end", "<color=#00ff00 no end"},
        {"if a<b and c>d", "if a<b and c>d", "if a<b and c>d"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(CLogger::ConsoleText(c.message, false), c.plain);
        EXPECT_EQ(CLogger::ConsoleText(c.message, true), c.terminal);
    }
}

TEST(CrashReportBridgeTest, SplitsScriptErrorText) {
    // Starts with the service down, so the first report is dropped, not kept until Initialize.
    engine::ResetForTests();
    CrashReportBridge::ReportLuaError("ignored before the service is up");
    engine::CrashReport::Initialize();
    struct Case {
        const char* text;
        const char* message;
        const char* stack;
    };
    // The text splits at the line feed only when both sides have content. Otherwise the stack
    // receives the whole text, so nothing is lost, and the message is what stood before the line
    // feed, or empty if there was none.
    const Case cases[] = {
        {"a\nb", "a", "b"},
        {"a\n", "a", "a\n"},
        {"\nb", "", "\nb"},
        {"single line", "", "single line"},
    };
    for (const Case& c : cases) CrashReportBridge::ReportLuaError(c.text);
    CrashReportBridge::ReportLuaError(static_cast<const char*>(nullptr));
    auto reports = engine::CrashReport::reports();
    // Exactly four reports: the one sent too early and the null one added nothing. This also keeps
    // the index into cases valid below.
    ASSERT_EQ(reports.size(), std::size(cases));
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].name, "LuaError");
        EXPECT_EQ(reports[i].message, cases[i].message) << cases[i].text;
        EXPECT_EQ(reports[i].stackTrace, cases[i].stack) << cases[i].text;
        EXPECT_FALSE(reports[i].quitProgram);
    }
    // Done by hand because this test has no fixture to bring the service down again.
    engine::ResetForTests();
}

TEST_F(LoggerTest, ScriptsLogThroughTheExportedMembers) {
    script::LuaState lua;
    // Must come before the script runs, which looks up Framework.CLogger in its first line.
    script::BindAll(lua);
    size_t mark = Mark();
    lua.DoString(R"(
        local L = Framework.CLogger
        L.ForceLog('from lua', 'red')
        L.ForceLog(nil)
        L.Log(42)
        L.LogWarn(true)
        L.LogError('script error')
        L.enableWarnLog = false
        L.LogWarn('hidden')
        switches = tostring(L.enableLog) .. ',' .. tostring(L.enableWarnLog)
        hasRecorder = L.generalRecorder ~= nil and L.timeRecorder ~= nil
    )");
    std::string text = Since(mark);
    // The 'red' argument colours the console only; the file line is bare.
    EXPECT_EQ(CountOf(text, "]from lua\r\n"), 1);
    EXPECT_EQ(CountOf(text, "]null\r\n"), 1);
    EXPECT_EQ(CountOf(text, "]42\r\n"), 1);
    // A Lua boolean is logged with a capital letter, unlike the lower-case "true" that Lua's own
    // tostring puts into switches.
    EXPECT_EQ(CountOf(text, "]True\r\n"), 1);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    // The assignment in the script changes the C++ switch itself, not a copy held on the Lua side.
    EXPECT_FALSE(CLogger::enableWarnLog.load());
    EXPECT_EQ(lua.GetGlobal("switches").Type(), LUA_TSTRING);
    EXPECT_TRUE(lua.GetTable("Framework.CLogger"));
    lua_State* L = lua.L();
    lua_getglobal(L, "switches");
    EXPECT_STREQ(lua_tostring(L, -1), "true,false");
    lua_getglobal(L, "hasRecorder");
    EXPECT_TRUE(lua_toboolean(L, -1));
    // Removes the two globals pushed above. The string from lua_tostring is only used while its
    // value is still on the stack.
    lua_pop(L, 2);
}

// NativeMgr and TalvexMgr over the real Java VM, Java's messages to a script handler, and the language
// hooks called from their widgets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/clogger.h"
#include "core/game_lang_setter.h"
#include "core/native_mgr.h"
#include "core/talvex_mgr.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/java_bridge.h"
#include "engine/scene_object.h"
#include "script/class.h"
#include "script/lua_state.h"
#include "uigraphics/kirn_lang.h"

#ifndef SELVANE_JAVA_TEST_CLASSPATH
// A build that defines no class path still compiles. The value is read once, in SetUp, and there
// only when the bridge reports a JDK.
#define SELVANE_JAVA_TEST_CLASSPATH ""
#endif

using Framework::NativeMgr;
using Framework::TalvexMgr;

namespace {

// The log test and the Lua scripts below spell this class name out again as literals, so a rename
// has to reach those strings too.
constexpr const char* kProbe = "com.morvect.bridgetest.BridgeProbe";

// A stand-in for the UI text component the language widget looks up by its short name.
class FakeText : public engine::Behaviour {
    SELVANE_OBJECT(FakeText, engine::Behaviour, "UI.Text")
};

// Fixture for all cases here. It keeps one scene object carrying NativeMgr, one script state, and
// a copy of each message logged since the listener was connected. Cases that use scripts must call
// BindAll themselves, because the state starts without bindings.
class AppNativeTest : public ::testing::Test {
protected:
    // Resets come first, so that objects and logger settings of an earlier case are gone before
    // anything new is created. The listener goes in before the starter object, so messages logged
    // while NativeMgr is being added are recorded as well.
    void SetUp() override {
        engine::ResetForTests();
        Framework::CLogger::ResetForTests();
        // The lambda captures the fixture, so it may run only while the test object is alive. The
        // middle argument is ignored; text and severity are kept.
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& m, const std::string&, engine::LogType t) { console.push_back({m, t}); });
        starter = engine::SceneObject::Create("SelvaneStarter");
        native = starter->AddComponent<NativeMgr>();
        if (engine::JavaBridge::Available()) {
            // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown,
            // so TearDown has to cope with a bridge that was not configured.
            ASSERT_TRUE(engine::JavaBridge::Configure(SELVANE_JAVA_TEST_CLASSPATH));
        }
    }
    void TearDown() override {
        // Messages still queued from Java are delivered first, while the script state and the
        // scene objects that a handler may use exist. The state is then disposed before the engine
        // reset, as scripts hold references to engine objects.
        engine::JavaBridge::PollMainThread();
        state.Dispose();
        engine::ResetForTests();
    }
    void SkipWithoutJava() {
        if (!engine::JavaBridge::Available()) GTEST_SKIP() << "built without a JDK";
    }
    void Lua(const std::string& code) { state.DoString(code); }
    // Copies the texts of one severity in the order they arrived, which lets a case count errors
    // exactly without ordinary logs disturbing the number.
    std::vector<std::string> Lines(engine::LogType type) const {
        std::vector<std::string> out;
        for (auto& l : console)
            if (l.type == type) out.push_back(l.text);
        return out;
    }

    struct Line {
        std::string text;
        engine::LogType type;
    };
    // Grows for the whole test. A case that counts messages per step has to clear it between
    // steps.
    std::vector<Line> console;
    engine::ConnectionId hook = 0;
    // Borrowed pointers: the engine owns the object, and the object owns the component below. The
    // language test destroys this object itself, so TearDown must not touch either pointer.
    engine::SceneObject* starter = nullptr;
    NativeMgr* native = nullptr;
    script::LuaState state;
};

TEST_F(AppNativeTest, TypedCallsReturnJavasResultWhateverTheDefault) {
    SkipWithoutJava();
    EXPECT_EQ(native->CallStaticString(kProbe, "echo", "a"), "echo:a");
    // In this and the other default forms the default differs from what Java returns, so a call
    // that wrongly fell back to it would fail the comparison.
    EXPECT_EQ(native->CallStaticStringDefault(kProbe, "echo", "a", "dflt"), "echo:a");
    EXPECT_EQ(native->CallStaticInt(kProbe, "length", "abc"), 3);
    EXPECT_EQ(native->CallStaticIntDefault(kProbe, "length", "abc", 99), 3);
    // A genuine result of 0 has to win over the default of -1; zero must not be taken for "no
    // answer".
    EXPECT_EQ(native->CallStaticIntDefault(kProbe, "length", "", -1), 0);
    EXPECT_TRUE(native->CallStaticBool(kProbe, "isYes", "yes"));
    EXPECT_FALSE(native->CallStaticBoolDefault(kProbe, "isYes", "no", true));
    // Both 5000000000 and its double lie above the 32-bit limit of 2147483647, so narrowing
    // anywhere on the way to Java or back would change the result.
    EXPECT_EQ(native->CallStaticLong(kProbe, "twice", "5000000000"), 10000000000LL);
    EXPECT_EQ(native->CallStaticLongDefault(kProbe, "twice", "1", 7), 2);
    EXPECT_FLOAT_EQ(native->CallStaticFloat(kProbe, "half", "5"), 2.5f);
    EXPECT_FLOAT_EQ(native->CallStaticFloatDefault(kProbe, "half", "5", 9.0f), 2.5f);

    // In a development build CallStatic logs the class and the method, never the parameter.
    Framework::CLogger::isDebugBuild = true;
    native->CallStatic(kProbe, "remember", "secret-token");
    // Reading the value back proves that the parameter did reach Java, although the log must not
    // show it.
    EXPECT_EQ(native->CallStaticString(kProbe, "recall", ""), "secret-token");
    const auto logs = Lines(engine::LogType::Log);
    // One line for two calls made with the flag on: CallStatic logs here, while the typed
    // CallStaticString after it adds nothing.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("NativeMgr CallStatic by Editor -> [clazz]:com.morvect.bridgetest.BridgeProbe, [method]:remember"),
              std::string::npos);
    EXPECT_EQ(logs[0].find("secret"), std::string::npos);
}

TEST_F(AppNativeTest, JavaFailuresReachTheCallerWithoutTheParameter) {
    SkipWithoutJava();
    // Runs a call that must throw and checks its message for an expected piece and for the absence
    // of the parameter. A normal return is recorded as a failure; an exception of a type other
    // than std::runtime_error is not caught here and fails the test.
    auto expectThrow = [](auto call, const std::string& expected) {
        try {
            call();
            ADD_FAILURE() << "no error for " << expected;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(expected), std::string::npos) << what;
            EXPECT_EQ(what.find("secret"), std::string::npos) << what;
        }
    };
    expectThrow([&] { native->CallStatic(kProbe, "fail", "secret-token"); }, "[method]:fail");
    // Java's NumberFormatException normally quotes the text it could not parse, so this case shows
    // that the exception's type is passed on without its message. The default of 1 does not hide
    // the failure either.
    expectThrow([&] { native->CallStaticLongDefault(kProbe, "twice", "secret-token", 1); }, "NumberFormatException");
    expectThrow([&] { native->CallStaticString("com.morvect.Missing", "x", "secret-token"); }, "com.morvect.Missing");
    // A failure inside Java is reported by the exception alone. This differs from calls made
    // without a VM, which log an error and return a default.
    EXPECT_TRUE(Lines(engine::LogType::Error).empty());

    // From a script the failure is a script error.
    script::BindAll(state);
    state.SetGlobal("native", native);
    // The C++ exception crosses into Lua and comes back out as ScriptError. The next call runs on
    // the same state, which shows that the state stays usable afterwards.
    EXPECT_THROW(Lua("native:CallStatic('com.morvect.bridgetest.BridgeProbe', 'fail', 'x')"), script::ScriptError);
    Lua("assert(native:CallStaticIntDefault('com.morvect.bridgetest.BridgeProbe', 'length', 'abcd', 0) == 4)");
}

// Java doubles each input. 4503599627370496 gives exactly 2^53, still a number; adding one to the
// input gives 9007199254740994, which is boxed. The last two rows reach 2^63 - 2 and -2^63, the
// lowest int64_t. The type is checked apart from the value because LuaJIT finds a boxed integer
// equal to a number of the same value. The default, 2^63 - 1, matches no expected result, so
// returning it would be noticed.
TEST_F(AppNativeTest, LongResultsReachScriptsExactly) {
    SkipWithoutJava();
    script::BindAll(state);
    state.SetGlobal("native", native);
    // Below 2^53 a plain number, as before; beyond it a boxed int64_t, never a rounded double.
    Lua(R"(
        local probe = 'com.morvect.bridgetest.BridgeProbe'
        local cases = {
            {'5000000000', 'number', 10000000000},
            {'4503599627370496', 'number', 2^53},
            {'4503599627370497', 'cdata', 9007199254740994LL},
            {'4611686018427387903', 'cdata', 9223372036854775806LL},
            {'-4611686018427387904', 'cdata', -0x7fffffffffffffffLL - 1},
        }
        for _, c in ipairs(cases) do
            local r = native:CallStaticLong(probe, 'twice', c[1])
            assert(type(r) == c[2] and r == c[3], c[1] .. ' gave ' .. type(r) .. ' ' .. tostring(r))
            local d = native:CallStaticLongDefault(probe, 'twice', c[1], 0x7fffffffffffffffLL)
            assert(type(d) == c[2] and d == c[3], 'default form: ' .. tostring(d))
        end
    )");
}

TEST_F(AppNativeTest, WithoutAJavaVmCallsAreLoggedFailuresWithDefaults) {
    // Works with or without a JDK, since the bridge is shut down before the first call.
    engine::JavaBridge::Shutdown();
    native->CallStatic(kProbe, "remember", "secret-token");
    EXPECT_EQ(native->CallStaticString(kProbe, "echo", "secret-token"), "");
    EXPECT_EQ(native->CallStaticStringDefault(kProbe, "echo", "x", "dflt"), "dflt");
    EXPECT_EQ(native->CallStaticInt(kProbe, "length", "x"), 0);
    EXPECT_EQ(native->CallStaticIntDefault(kProbe, "length", "x", 42), 42);
    EXPECT_FALSE(native->CallStaticBool(kProbe, "isYes", "yes"));
    EXPECT_TRUE(native->CallStaticBoolDefault(kProbe, "isYes", "no", true));
    EXPECT_EQ(native->CallStaticLong(kProbe, "twice", "1"), 0);
    EXPECT_EQ(native->CallStaticLongDefault(kProbe, "twice", "1", -5), -5);
    EXPECT_EQ(native->CallStaticFloat(kProbe, "half", "1"), 0.0f);
    EXPECT_EQ(native->CallStaticFloatDefault(kProbe, "half", "1", 0.25f), 0.25f);
    const auto errors = Lines(engine::LogType::Error);
    // One error for each of the eleven calls above, so adding a call there means raising this
    // number. The list was copied before getChannelId runs, which keeps anything that call logs
    // out of the count.
    ASSERT_EQ(errors.size(), 11u);
    for (const auto& e : errors) {
        EXPECT_NE(e.find("[clazz]:com.morvect.bridgetest.BridgeProbe"), std::string::npos) << e;
        EXPECT_EQ(e.find("secret"), std::string::npos) << e;
    }
    // The SDK wrapper falls back to channel "1".
    EXPECT_EQ(TalvexMgr::getChannelId(), "1");
}

TEST_F(AppNativeTest, MessagesFromJavaReachTheScriptHandler) {
    SkipWithoutJava();
    script::BindAll(state);
    state.SetGlobal("native", native);
    Lua("got = {}");
    // Java answers through a queue, and the handler runs inside PollMainThread on the test's own
    // thread. Each message is therefore handled before send returns, and the handler can be
    // swapped between sends.
    auto send = [&](const std::string& message) {
        ASSERT_TRUE(engine::JavaBridge::CallVoid(kProbe, "replyLater", message).ok);
        engine::JavaBridge::PollMainThread();
    };
    // The message is not kept for a later handler: the first entry in got is 'alone'. It logs no
    // error either, as the single error counted below belongs to the broken handler.
    send("dropped");  // no handler yet
    // With nil as the second argument the message is the handler's first and only argument, so b
    // stays nil.
    Lua("native:SetCallback(function(a, b) got[#got + 1] = {a, b} end, nil)");
    send("alone");
    // With a table as the second argument the handler is called like a method: the table comes
    // first, then the message.
    Lua("owner = {} native:SetCallback(function(self, m) got[#got + 1] = {self == owner, m} end, owner)");
    send("with table");
    // An error in the handler is logged and does not escape from PollMainThread, so later messages
    // still arrive once a working handler is set.
    Lua("native:SetCallback(function() error('handler broke') end, nil)");
    send("broken");
    Lua("native:SetCallback(function(m) got[#got + 1] = {m} end, nil)");
    send("still delivered");
    // Three entries from five sends also prove that SetCallback replaces the handler; handlers
    // that piled up would have added more.
    Lua(R"(
        assert(#got == 3, #got)
        assert(got[1][1] == 'alone' and got[1][2] == nil)
        assert(got[2][1] == true and got[2][2] == 'with table')
        assert(got[3][1] == 'still delivered')
    )");
    const auto errors = Lines(engine::LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("handler broke"), std::string::npos);
}

// The parsing and JSON-building parts need no VM, so this case runs without a JDK and stops early
// before the calls that go to Java.
TEST_F(AppNativeTest, DeviceInformationAndAnalytics) {
    struct Case {
        const char* json;
        bool parses;
        std::string channel;  // what getChannelId would give
    };
    // A member that is absent or null is accepted. A member of the wrong type, such as the number
    // 7, rejects the whole text, as does JSON that is not an object.
    const Case cases[] = {
        {R"({"channelId":"2002","phoneModel":"X","extra":5})", true, "2002"},
        {R"({"phoneModel":"X"})", true, "1"},
        {R"({"channelId":"","imei":null})", true, "1"},
        {R"({"channelId":7})", false, "1"},
        {"not json: secret-imei", false, "1"},
        {"[\"secret-imei\"]", false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Errors are counted per row, so those of the previous row must go first.
        console.clear();
        auto info = TalvexMgr::ParseDevInfo(c.json);
        EXPECT_EQ(info.has_value(), c.parses);
        // ParseDevInfo supplies no default, so the fallback is applied here. The order of the
        // tests matters, as neither optional may be read while empty: for the row with only
        // phoneModel, info is set, channelId is not, and the result is "1".
        const std::string channel = info && info->channelId && !info->channelId->empty() ? *info->channelId : "1";
        EXPECT_EQ(channel, c.channel);
        const auto errors = Lines(engine::LogType::Error);
        EXPECT_EQ(errors.size(), c.parses ? 0u : 1u);
        for (const auto& e : errors) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // check.
            EXPECT_EQ(e.rfind("DevInfo exception: ", 0), 0u) << e;
            EXPECT_EQ(e.find("secret"), std::string::npos) << e;
        }
    }
    auto absent = TalvexMgr::ParseDevInfo(R"({"phoneModel":"X"})");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->imei.has_value());
    EXPECT_EQ(absent->phoneModel, "X");

    // Properties full of JSON's special characters stay one text member.
    const std::string props = "{\"a\":\"q\\\"uote\"}\n\t\\";
    const auto doc = nlohmann::json::parse(TalvexMgr::SensorsTrackJson("login \"ok\"", props, true));
    EXPECT_EQ(doc.at("eventId"), "login \"ok\"");
    EXPECT_EQ(doc.at("properties"), props);
    EXPECT_EQ(doc.at("isFlush"), true);

    if (!engine::JavaBridge::Available()) return;
    // Cleared so that the last loop looks just at what the wrapper calls below have logged.
    console.clear();
    EXPECT_EQ(TalvexMgr::getChannelId(), "1001");  // the demo wrapper's device information
    TalvexMgr::sensorsTrack("e1", props, false);
    TalvexMgr::hideTransition();
    // Reads back the JSON that Java received, which shows that sensorsTrack keeps the text intact
    // over the bridge as well.
    const std::string sent = native->CallStaticString(TalvexMgr::clazz, "getLastTrack", "");
    EXPECT_EQ(nlohmann::json::parse(sent).at("properties"), props);
    for (const auto& l : console) EXPECT_EQ(l.text.find("1001"), std::string::npos) << l.text;
}

TEST_F(AppNativeTest, LanguageHooksCallTheScriptsFromTheirWidgets) {
    script::BindAll(state);
    // The fixture added only NativeMgr, yet the setter is found on that same starter object.
    Framework::GameLangSetter* setter = Framework::GameLangSetter::Instance();
    ASSERT_NE(setter, nullptr);
    EXPECT_EQ(starter->GetComponent<Framework::GameLangSetter>(), setter);
    // The second text handler replaces the first but passes no table, and the earlier table t
    // stays in force: the checks below expect self == t. The 'g' entry would appear if the first
    // handler were still called. The image handler has no table and receives the image and the
    // path directly.
    Lua(R"(
        calls = {}
        t = {}
        local setter = Framework.GameLangSetter.Instance
        setter:SetLangTextCallBack(function() calls[#calls + 1] = 'g' end, t)
        setter:SetLangTextCallBack(function(self, text, key)
            calls[#calls + 1] = {self == t, text.name, key}
        end)
        setter:SetLangImageCallBack(function(image, path) calls[#calls + 1] = {image ~= nil, path} end)
    )");

    // A text widget wakes on its object's activation, with its key already set.
    auto* label = engine::SceneObject::Create("Label");
    // Deactivated before the widget is added; otherwise it would wake at once, before its key is
    // set.
    label->SetActive(false);
    label->AddComponent<FakeText>();
    auto* langText = label->AddComponent<Framework::KIRNLangText>();
    langText->langKey = "title";
    label->SetActive(true);
    // A second call on top of the one made on waking, which is why two equal text entries are
    // expected.
    langText->Refresh();
    // Without a text component nothing is called.
    engine::SceneObject::Create("Bare")->AddComponent<Framework::KIRNLangText>();

    auto* picture = engine::SceneObject::Create("Picture");
    auto* langImage = picture->AddComponent<Framework::KIRNLangImage>();
    // Must be set before the tick, because the image hook is called from Start.
    langImage->Path = "ui/bg_en";
    engine::Engine::Tick(0.02f);  // Start
    EXPECT_EQ(langImage->ImageBigBig(), picture->GetComponent<Framework::ImageBigBG>());

    // Two text calls and one image call. A call from the bare object would raise the count to
    // four.
    Lua(R"(
        assert(#calls == 3, #calls)
        for i = 1, 2 do
            assert(calls[i][1] == true and calls[i][2] == 'Label' and calls[i][3] == 'title')
        end
        assert(calls[3][1] == true and calls[3][2] == 'ui/bg_en')
    )");

    // Without the start-up object there is no setter.
    engine::Object::DestroyImmediate(starter);
    // DestroyImmediate takes effect at once, so no tick is needed before the lookup. From here on
    // starter and native point to destroyed objects.
    EXPECT_EQ(Framework::GameLangSetter::Instance(), nullptr);
}

}  // namespace

// Stands outside the unnamed namespace, whose names remain visible in the rest of this source
// file.
SELVANE_REGISTER(FakeText);

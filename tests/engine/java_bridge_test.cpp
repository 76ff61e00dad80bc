// The Java bridge against a real Java VM: typed static calls, Java failures, messages from Java threads
// delivered on the main thread, and the bridge switched off.
#include "engine/java_bridge.h"
#include "engine/application.h"
#include "engine/scene_object.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifndef SELVANE_JAVA_TEST_CLASSPATH
#define SELVANE_JAVA_TEST_CLASSPATH ""
#endif

namespace {

// The dotted form of the class name, which the error texts are expected to repeat.
constexpr const char* kProbe = "com.morvect.bridgetest.BridgeProbe";

class JavaBridgeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is. The
        // poll there therefore has to work without a Java VM too.
        if (!engine::JavaBridge::Available()) GTEST_SKIP() << "built without a JDK";
        // Done before each test, which also switches the bridge on again after the test that shuts
        // it down. The class path has to be the same each time, because the running VM accepts no
        // other.
        ASSERT_TRUE(engine::JavaBridge::Configure(SELVANE_JAVA_TEST_CLASSPATH));
    }
    void TearDown() override {
        // Polled before the base class tears down the engine. A message left in the queue would
        // add to the pending count that a later test compares with an exact number.
        engine::JavaBridge::PollMainThread();  // nothing carries over to the next case
        EngineTest::TearDown();
    }
};

TEST_F(JavaBridgeTest, TypedCallsConvertArgumentAndResult) {
    using engine::JavaBridge;
    // Text outside the BMP goes through Java's UTF-16 unchanged both ways.
    const std::string text = "h\u00e9llo \U0001F600 \u4e2d";
    auto s = JavaBridge::CallString(kProbe, "echo", text);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.value, "echo:" + text);

    // The text has two code points but three UTF-16 units, since the second character needs a
    // surrogate pair. The expected 2 means that the probe counts code points; Java's
    // String.length() would give 3.
    auto n = JavaBridge::CallInt(kProbe, "length", "a\U0001F600");
    ASSERT_TRUE(n.ok) << n.error;
    EXPECT_EQ(n.value, 2);

    EXPECT_TRUE(JavaBridge::CallBool(kProbe, "isYes", "yes").value);
    // A failed call also has the value false, so ok must be checked as well to tell a real "no"
    // from a failure.
    auto no = JavaBridge::CallBool(kProbe, "isYes", "no");
    EXPECT_TRUE(no.ok);
    EXPECT_FALSE(no.value);

    // Both numbers are beyond the 32-bit range, which ends at 2147483647, so narrowing to int on
    // the way would change the result.
    auto l = JavaBridge::CallLong(kProbe, "twice", "4000000000");
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.value, 8000000000LL);

    auto f = JavaBridge::CallFloat(kProbe, "half", "3");
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_FLOAT_EQ(f.value, 1.5f);

    // Two separate calls that share state on the Java side: the second reads back what the first
    // one stored.
    ASSERT_TRUE(JavaBridge::CallVoid(kProbe, "remember", "kept").ok);
    EXPECT_EQ(JavaBridge::CallString(kProbe, "recall", "").value, "kept");

    // The client's own classes are on the same class path.
    // The storage query measures the client's persistent data folder, which Java asks the client for.
    using engine::Application;
    // The path is state of the whole application, so it is saved here and put back after the
    // storage queries.
    const std::string kept = Application::persistentDataPath();
    Application::SetPersistentDataPath("/tmp");
    auto space = JavaBridge::CallLong("com.morvect.wrap.StorageWrap", "getAvailableInternalSize", "{}");
    ASSERT_TRUE(space.ok) << space.error;
    EXPECT_GT(space.value, 0);
    Application::SetPersistentDataPath("");
    EXPECT_EQ(JavaBridge::CallLong("com.morvect.wrap.StorageWrap", "getAvailableInternalSize", "{}").value, 0);
    Application::SetPersistentDataPath(kept);
    EXPECT_NE(JavaBridge::CallString("com.morvect.wrap.TalvexWrap", "getDevJson", "{}").value.find("channelId"),
              std::string::npos);

    // An empty text is also what a failed call returns, so ok is what marks this as a result.
    auto null = JavaBridge::CallString(kProbe, "nothing", "x");
    EXPECT_TRUE(null.ok);
    EXPECT_EQ(null.value, "");
}

TEST_F(JavaBridgeTest, FailuresNameClassAndMethodButNotTheArgument) {
    using engine::JavaBridge;
    struct Case {
        const char* what;
        bool ok;
        std::string error;
        std::string expected;
    };
    // The argument is a marker: the loop below searches each error text for it.
    auto v = JavaBridge::CallVoid(kProbe, "fail", "secret-token");
    // The text is not a number, and the message of Java's NumberFormatException quotes its input.
    // The error can therefore name the exception's class but must not pass on its message.
    auto quoting = JavaBridge::CallLong(kProbe, "twice", "secret-token");  // Java's message quotes it
    auto noClass = JavaBridge::CallInt("com.morvect.Nowhere", "length", "secret-token");
    auto noMethod = JavaBridge::CallInt(kProbe, "absent", "secret-token");
    auto wrongType = JavaBridge::CallInt(kProbe, "echo", "secret-token");
    const Case cases[] = {
        {"exception", v.ok, v.error, "java.lang.IllegalStateException thrown by com.morvect.bridgetest.BridgeProbe.fail"},
        {"exception quoting the argument", quoting.ok, quoting.error, "java.lang.NumberFormatException thrown by"},
        {"missing class", noClass.ok, noClass.error, "Java class com.morvect.Nowhere not found"},
        {"missing method", noMethod.ok, noMethod.error, "BridgeProbe.absent(Ljava/lang/String;)I not found"},
        {"wrong result type", wrongType.ok, wrongType.error, "BridgeProbe.echo(Ljava/lang/String;)I not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.ok);
        EXPECT_NE(c.error.find(c.expected), std::string::npos) << c.error;
        // Searches for the first part of the marker, so an error that cut the argument short would
        // fail as well.
        EXPECT_EQ(c.error.find("secret"), std::string::npos) << c.error;
    }
    EXPECT_EQ(quoting.value, 0);
    // The VM stays usable after every failure.
    EXPECT_TRUE(JavaBridge::CallString(kProbe, "echo", "ok").ok);
}

TEST_F(JavaBridgeTest, MessagesFromJavaArriveOnTheMainThreadAtThePoll) {
    // A message finds its receiver by the object's name and the handler's name, so both must match
    // what the Java side sends to.
    auto* starter = engine::SceneObject::Create("SelvaneStarter");
    auto* receiver = starter->AddComponent<engine::Behaviour>();
    std::vector<std::string> got;
    std::vector<std::thread::id> threads;
    // The handler keeps references to the two local lists, so the receiver must not be called
    // after they are gone. The test destroys it further down.
    receiver->RegisterMessageHandler("HandleNative", [&](const std::string& m) {
        got.push_back(m);
        threads.push_back(std::this_thread::get_id());
    });

    // replyLater sends from a Java thread of its own and joins it before returning.
    ASSERT_TRUE(engine::JavaBridge::CallVoid(kProbe, "replyLater", "first \U0001F600").ok);
    ASSERT_TRUE(engine::JavaBridge::CallVoid(kProbe, "replyLater", "second").ok);
    // Both sending threads have finished by now, so the messages are surely queued and the counts
    // need no waiting. Nothing is delivered before the poll.
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(engine::JavaBridge::PendingMessageCount(), 2u);

    engine::JavaBridge::PollMainThread();
    EXPECT_EQ(got, (std::vector<std::string>{"first \U0001F600", "second"}));
    // The polling thread is the one running this test, so the ids must match although Java sent
    // from other threads.
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());

    // Without the object the message is dropped with a warning.
    engine::Object::DestroyImmediate(starter);
    // The call itself succeeds without a receiver: sending just queues the message, and the
    // missing object is noticed at the poll.
    ASSERT_TRUE(engine::JavaBridge::CallVoid(kProbe, "replyLater", "lost").ok);
    engine::JavaBridge::PollMainThread();
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
}

TEST_F(JavaBridgeTest, SwitchedOffCallsFailWithDefaults) {
    using engine::JavaBridge;
    JavaBridge::Shutdown();
    EXPECT_FALSE(JavaBridge::IsConfigured());
    auto s = JavaBridge::CallString(kProbe, "echo", "x");
    auto i = JavaBridge::CallInt(kProbe, "length", "abc");
    auto b = JavaBridge::CallBool(kProbe, "isYes", "yes");
    auto l = JavaBridge::CallLong(kProbe, "twice", "2");
    auto f = JavaBridge::CallFloat(kProbe, "half", "2");
    auto v = JavaBridge::CallVoid(kProbe, "remember", "x");
    // The results are joined with "or", so one call that still succeeds is enough to fail this
    // line.
    EXPECT_FALSE(s.ok || i.ok || b.ok || l.ok || f.ok || v.ok);
    EXPECT_EQ(s.value, "");
    EXPECT_EQ(i.value, 0);
    EXPECT_FALSE(b.value);
    EXPECT_EQ(l.value, 0);
    EXPECT_EQ(f.value, 0.0f);
    EXPECT_EQ(v.error, "no Java VM is configured");

    // The one VM of the process comes back with its class path; another class path is refused.
    EXPECT_FALSE(JavaBridge::Configure("/elsewhere.jar"));
    EXPECT_FALSE(JavaBridge::IsConfigured());
    ASSERT_TRUE(JavaBridge::Configure(SELVANE_JAVA_TEST_CLASSPATH));
    EXPECT_TRUE(JavaBridge::CallString(kProbe, "echo", "x").ok);
}

}  // namespace

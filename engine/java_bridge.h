// The platform side of the Java bridge: one Java VM per process, static Java methods called by class and
// method name with one string argument, and string messages from Java to a method of a named scene
// object.
//
//   engine::JavaBridge::Configure("/path/selvane-java.jar");                // once, main thread
//   auto r = engine::JavaBridge::CallString("com.morvect.wrap.TalvexWrap", "getDevJson", "{}");
//   if (r.ok) use(r.value); else log(r.error);
//   ... every frame: engine::JavaBridge::PollMainThread();                  // delivers Java's messages
//
// A call fails (ok false, the value its type's default, error a text) when no VM is configured, when the
// class or the method is missing, or when the Java method throws; the error text names the class, the
// method and the Java exception, never the argument. Java sends its messages with the static native
// method com.morvect.wrap.NativeBridge.sendMessage(objectName, methodName, message), from any Java
// thread; PollMainThread hands each, in arrival order, to SceneObject::DeliverMessage of the first active
// object with that name.
//
// The VM cannot be created twice in one process: Shutdown() only switches the bridge off (calls fail
// as without a VM); a later Configure with the same class path switches it on again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

template <class T>
struct JavaResult {
    bool ok = false;
    T value{};
    std::string error;
};

template <>
struct JavaResult<void> {
    bool ok = false;
    std::string error;
};

class JavaBridge {
public:
    // Whether this build has a Java VM to offer at all.
    static bool Available();
    // Creates the VM with this class path (entries separated by ':'). True when the bridge is on
    // afterwards; false (with a console error) when the VM cannot be created, or when one already runs
    // with another class path.
    static bool Configure(const std::string& classPath);
    static bool IsConfigured();
    // Switches the bridge off; messages not yet delivered are dropped.
    static void Shutdown();

    static JavaResult<void> CallVoid(std::string_view clazz, std::string_view method, std::string_view param);
    static JavaResult<std::string> CallString(std::string_view clazz, std::string_view method,
                                              std::string_view param);
    static JavaResult<int32_t> CallInt(std::string_view clazz, std::string_view method, std::string_view param);
    static JavaResult<bool> CallBool(std::string_view clazz, std::string_view method, std::string_view param);
    static JavaResult<int64_t> CallLong(std::string_view clazz, std::string_view method, std::string_view param);
    static JavaResult<float> CallFloat(std::string_view clazz, std::string_view method, std::string_view param);

    // Main thread: delivers the messages Java has sent so far. A message for an object that does not
    // exist is dropped with a console warning naming the object and the method.
    static void PollMainThread();
    // Messages waiting for PollMainThread (tests bound their loops with it).
    static size_t PendingMessageCount();
};

}  // namespace engine

/*
 * Calls static Java methods from C++ through JNI and carries string messages the other way. Each
 * Call function hands Invoke a JNI signature and a small lambda; Invoke attaches the thread, looks
 * up the class and method, makes the call and turns a failure into an error text. Messages from
 * Java are converted on the sending thread, queued under queueLock, and later taken out and
 * delivered by PollMainThread. The atomic enabled gates both directions and is switched on only by
 * Configure, after vm is stored, so Configure has to come first. Without SELVANE_WITH_JVM the
 * calls just return kNoVm.
 */
#include "engine/java_bridge.h"

#include "engine/application.h"
#include "engine/scene_object.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#ifdef SELVANE_WITH_JVM
#include <jni.h>
#endif

namespace engine {

namespace {

// Holds UTF-8 copies rather than jstring handles: a JNI local reference is valid only on its own
// thread and until the native call returns, while a message waits here for the polling thread.
struct JavaMessage {
    std::string objectName;
    std::string methodName;
    std::string message;
};

std::mutex queueLock;
std::deque<JavaMessage> queue;  // guarded by queueLock
// Read without a lock. It says whether calls and messages are let through, not whether a VM
// exists: after Shutdown it is false while vm is still set.
std::atomic<bool> enabled{false};

constexpr const char* kNoVm = "no Java VM is configured";

#ifdef SELVANE_WITH_JVM

// Held through the whole of Configure, so two threads cannot both find vm null and both try to
// create one.
std::mutex vmLock;
JavaVM* vm = nullptr;     // guarded by vmLock; never destroyed (a process gets one VM)
std::string vmClassPath;  // guarded by vmLock
constexpr const char* kMessageClass = "com/morvect/wrap/NativeBridge";

// Java strings are UTF-16; the client's are UTF-8. NewStringUTF would take "modified" UTF-8, which
// differs for characters outside the BMP and for NUL, so the conversion is done here.
std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // The byte count is an upper bound for the UTF-16 units: one to three bytes give one unit,
    // four bytes give two.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // U+FFFD is the result unless a branch below proves the sequence valid. A stray
        // continuation byte such as 0x82 matches no lead pattern and keeps this value with a
        // length of 1.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            len = 2;
        } else if ((c >> 4) == 0xE) {
            len = 3;
        } else if ((c >> 3) == 0x1E) {
            len = 4;
        }
        if (len > 1) {
            // A sequence cut off by the end of the input is not read past it. Only its lead byte
            // is consumed, so a trailing E2 82 gives two replacement characters.
            if (i + len > s.size()) {
                len = 1;
            } else {
                // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes,
                // 0x0F for three, 0x07 for four. For E2 82 AC, v goes 0x2, 0x82, 0x20AC, the euro
                // sign.
                uint32_t v = c & (0x7F >> len);
                bool good = true;
                for (size_t k = 1; k < len; ++k) {
                    const auto cc = static_cast<unsigned char>(s[i + k]);
                    if ((cc >> 6) != 0x2) {
                        good = false;
                        break;
                    }
                    v = (v << 6) | (cc & 0x3F);
                }
                // Overlong forms are refused so that a character has one spelling only: C0 80
                // decodes to 0, which is below 0x80, and does not become a NUL. On refusal len
                // drops to 1 and decoding resumes at the very next byte.
                const bool overlong = (len == 2 && v < 0x80) || (len == 3 && v < 0x800) || (len == 4 && v < 0x10000);
                if (good && !overlong && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
                else len = 1;
            }
        } else if (c >= 0x80) {
            cp = 0xFFFD;
        }
        // Code points beyond the BMP become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
        // upper ten bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// Writes the shortest form, six payload bits per continuation byte: 0xE9 becomes C3 A9. It does
// not check cp, so the caller must keep surrogates and values above 0x10FFFF out, as FromJava
// does.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string FromJava(JNIEnv* env, jstring s) {
    // A null Java string reads as an empty one, so callers cannot tell the two apart.
    if (!s) return {};
    const jsize n = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    // Null here means the VM had no memory for the characters. The pending exception is cleared
    // because further JNI calls are not allowed while one is set.
    if (!chars) {
        env->ExceptionClear();
        return {};
    }
    std::string out;
    out.reserve(static_cast<size_t>(n));
    for (jsize i = 0; i < n; ++i) {
        uint32_t u = chars[i];
        // A high surrogate counts only together with a low one right after it; the bound on i + 1
        // keeps the look-ahead inside the string. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, and the extra increment skips the second half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        AppendUtf8(out, u);
    }
    env->ReleaseStringChars(s, chars);
    return out;
}

// Returns a local reference, which Invoke's frame releases, or null with an exception pending when
// the VM is out of memory. Malformed UTF-8 does not fail here, since it has already become U+FFFD.
jstring ToJava(JNIEnv* env, std::string_view s) {
    const std::u16string u = Utf8ToUtf16(s);
    return env->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}

// The class name of the pending exception (cleared). Its message is left out on purpose: Java
// messages often quote the argument ("For input string: ..."), and the argument may be private.
std::string TakeException(JNIEnv* env) {
    jthrowable ex = env->ExceptionOccurred();
    // Cleared before the lookups below, because FindClass and the method calls may not run with an
    // exception pending; ex still refers to the throwable.
    env->ExceptionClear();
    if (!ex) return "a Java exception";
    std::string name = "a Java exception";
    jclass exClass = env->GetObjectClass(ex);
    jclass classClass = env->FindClass("java/lang/Class");
    if (exClass && classClass) {
        // getName is looked up on java.lang.Class and called on exClass, which is itself a Class
        // object. This gives the binary name, such as java.lang.NumberFormatException.
        jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
        if (getName) {
            auto s = static_cast<jstring>(env->CallObjectMethod(exClass, getName));
            if (!env->ExceptionCheck() && s) name = FromJava(env, s);
        }
    }
    // Any lookup above may have thrown in turn; the caller must get the thread back with nothing
    // pending, and name then keeps its general text.
    env->ExceptionClear();
    return name;
}

// Needs vm to be set, which Invoke ensures by testing enabled first. A thread attached here stays
// attached, so its later calls succeed at GetEnv directly.
JNIEnv* EnvOfThisThread() {
    JNIEnv* env = nullptr;
    const jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
    if (rc == JNI_EDETACHED) {
        // Daemon: an attached thread must not keep the VM from ending with the process.
        if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
    } else if (rc != JNI_OK) {
        return nullptr;
    }
    return env;
}

void JNICALL DeliverMessageFromJava(JNIEnv* env, jclass, jstring objectName, jstring methodName, jstring message) {
    // The strings are converted before queueLock is taken, so no JNI work happens while
    // PollMainThread could be waiting for the lock.
    JavaMessage m{FromJava(env, objectName), FromJava(env, methodName), FromJava(env, message)};
    if (!enabled.load()) return;
    std::lock_guard<std::mutex> guard(queueLock);
    queue.push_back(std::move(m));
}

// Java asks the client for its persistent data folder (the app's internal storage on a device).
jstring JNICALL PersistentDataPathForJava(JNIEnv* env, jclass) {
    return env->NewStringUTF(Application::persistentDataPath().c_str());
}

void RegisterMessageEntry(JNIEnv* env) {
    jclass cls = env->FindClass(kMessageClass);
    if (!cls) {
        // A missing class costs only the Java-to-C++ direction: Configure goes on and switches the
        // bridge on, and the Call functions work as usual.
        env->ExceptionClear();
        Debug::LogWarning("JavaBridge: com.morvect.wrap.NativeBridge is not on the class path; Java cannot send messages");
        return;
    }
    JNINativeMethod entries[] = {
        {const_cast<char*>("sendMessage"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&DeliverMessageFromJava)},
        {const_cast<char*>("persistentDataPath"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(&PersistentDataPathForJava)},
    };
    if (env->RegisterNatives(cls, entries, 2) != JNI_OK) {
        env->ExceptionClear();
        Debug::LogWarning("JavaBridge: cannot register the native methods of com.morvect.wrap.NativeBridge");
    }
    // The thread that created the VM has no Java caller whose return would release this reference,
    // so it is dropped by hand.
    env->DeleteLocalRef(cls);
}

template <class T, class CallFn>
JavaResult<T> Invoke(std::string_view clazz, std::string_view method, const char* signature, std::string_view param,
                     CallFn call) {
    JavaResult<T> r;
    if (!enabled.load()) {
        r.error = kNoVm;
        return r;
    }
    JNIEnv* env = EnvOfThisThread();
    if (!env) {
        r.error = "this thread cannot attach to the Java VM";
        return r;
    }
    // A natively attached thread keeps its local references until it detaches, so without a frame
    // repeated calls would pile them up. The 8 is the capacity asked for in advance.
    if (env->PushLocalFrame(8) != 0) {
        env->ExceptionClear();
        r.error = "out of Java memory";
        return r;
    }
    // Pops the frame on each return below. Results are already C++ values by then, so they outlive
    // the Java references.
    struct Frame {
        JNIEnv* env;
        ~Frame() { env->PopLocalFrame(nullptr); }
    } frame{env};

    // The copy supplies the terminating NUL a string_view lacks and can be edited into the form
    // JNI takes: a.b.C becomes a/b/C. Error texts keep the caller's spelling.
    std::string className(clazz);
    for (char& ch : className)
        if (ch == '.') ch = '/';
    jclass cls = env->FindClass(className.c_str());
    if (!cls) {
        env->ExceptionClear();
        r.error = "Java class " + std::string(clazz) + " not found";
        return r;
    }
    const std::string methodName(method);
    // The signature includes the return type, so a method of the right name that returns something
    // else also counts as not found.
    jmethodID id = env->GetStaticMethodID(cls, methodName.c_str(), signature);
    if (!id) {
        env->ExceptionClear();
        r.error = "Java static method " + std::string(clazz) + "." + methodName + signature + " not found";
        return r;
    }
    jstring arg = ToJava(env, param);
    if (!arg) {
        env->ExceptionClear();
        r.error = "out of Java memory";
        return r;
    }
    // JavaResult<void> has no value member, so the assignment in the other branch must not be
    // compiled for void.
    if constexpr (std::is_void_v<T>) {
        call(env, cls, id, arg);
    } else {
        auto value = call(env, cls, id, arg);
        // After a throw the returned value means nothing; r.value then keeps its default.
        if (!env->ExceptionCheck()) r.value = std::move(value);
    }
    if (env->ExceptionCheck()) {
        r.error = TakeException(env) + " thrown by " + std::string(clazz) + "." + methodName;
        return r;
    }
    r.ok = true;
    return r;
}

#endif  // SELVANE_WITH_JVM

}  // namespace

bool JavaBridge::Available() {
#ifdef SELVANE_WITH_JVM
    return true;
#else
    return false;
#endif
}

bool JavaBridge::Configure(const std::string& classPath) {
#ifdef SELVANE_WITH_JVM
    std::lock_guard<std::mutex> guard(vmLock);
    // A process gets one VM and its class path is fixed at creation, so a second call can only
    // switch the bridge back on, and only for an identical string.
    if (vm) {
        if (classPath != vmClassPath) {
            Debug::LogError("JavaBridge: a Java VM already runs with another class path");
            return false;
        }
        enabled.store(true);
        return true;
    }
    std::string cp = "-Djava.class.path=" + classPath;
    JavaVMOption options[3];
    // The option points into cp, which therefore has to live until JNI_CreateJavaVM returns.
    options[0].optionString = cp.data();
    // The client handles SIGINT and SIGTERM itself (a clean quit); the VM must not take them over.
    options[1].optionString = const_cast<char*>("-Xrs");
    // No outside tool may attach to the client's VM (and no listener thread is left racing at exit).
    options[2].optionString = const_cast<char*>("-XX:+DisableAttachMechanism");
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 3;
    args.options = options;
    // An option the VM does not know makes creation fail instead of being dropped silently.
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    JavaVM* created = nullptr;
    const jint rc = JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK || !created) {
        Debug::LogError("JavaBridge: cannot create the Java VM (error " + std::to_string(rc) + ")");
        return false;
    }
    // Stored only after success, so a failed attempt leaves vm null and the next Configure tries
    // again.
    vm = created;
    vmClassPath = classPath;
    RegisterMessageEntry(env);
    // Comes last: Invoke reads vm without vmLock and relies on it being set whenever enabled is
    // true.
    enabled.store(true);
    return true;
#else
    (void)classPath;
    Debug::LogError("JavaBridge: this build has no Java VM");
    return false;
#endif
}

bool JavaBridge::IsConfigured() { return enabled.load(); }

void JavaBridge::Shutdown() {
    enabled.store(false);
    std::lock_guard<std::mutex> guard(queueLock);
    queue.clear();
}

JavaResult<void> JavaBridge::CallVoid(std::string_view clazz, std::string_view method, std::string_view param) {
#ifdef SELVANE_WITH_JVM
    return Invoke<void>(clazz, method, "(Ljava/lang/String;)V", param,
                        [](JNIEnv* env, jclass c, jmethodID m, jstring a) { env->CallStaticVoidMethod(c, m, a); });
#else
    (void)clazz, (void)method, (void)param;
    return {false, kNoVm};
#endif
}

JavaResult<std::string> JavaBridge::CallString(std::string_view clazz, std::string_view method,
                                               std::string_view param) {
#ifdef SELVANE_WITH_JVM
    return Invoke<std::string>(clazz, method, "(Ljava/lang/String;)Ljava/lang/String;", param,
                               [](JNIEnv* env, jclass c, jmethodID m, jstring a) {
                                   auto s = static_cast<jstring>(env->CallStaticObjectMethod(c, m, a));
                                   // FromJava must not run with an exception pending, so the check
                                   // is made here as well as in Invoke. A Java null comes back as
                                   // an empty string with ok true.
                                   return env->ExceptionCheck() ? std::string() : FromJava(env, s);
                               });
#else
    (void)clazz, (void)method, (void)param;
    return {false, {}, kNoVm};
#endif
}

JavaResult<int32_t> JavaBridge::CallInt(std::string_view clazz, std::string_view method, std::string_view param) {
#ifdef SELVANE_WITH_JVM
    return Invoke<int32_t>(clazz, method, "(Ljava/lang/String;)I", param,
                           [](JNIEnv* env, jclass c, jmethodID m, jstring a) {
                               return static_cast<int32_t>(env->CallStaticIntMethod(c, m, a));
                           });
#else
    (void)clazz, (void)method, (void)param;
    return {false, 0, kNoVm};
#endif
}

JavaResult<bool> JavaBridge::CallBool(std::string_view clazz, std::string_view method, std::string_view param) {
#ifdef SELVANE_WITH_JVM
    // Z is the JNI code for boolean, as J further down is for long.
    return Invoke<bool>(clazz, method, "(Ljava/lang/String;)Z", param,
                        [](JNIEnv* env, jclass c, jmethodID m, jstring a) {
                            return env->CallStaticBooleanMethod(c, m, a) == JNI_TRUE;
                        });
#else
    (void)clazz, (void)method, (void)param;
    return {false, false, kNoVm};
#endif
}

JavaResult<int64_t> JavaBridge::CallLong(std::string_view clazz, std::string_view method, std::string_view param) {
#ifdef SELVANE_WITH_JVM
    return Invoke<int64_t>(clazz, method, "(Ljava/lang/String;)J", param,
                           [](JNIEnv* env, jclass c, jmethodID m, jstring a) {
                               return static_cast<int64_t>(env->CallStaticLongMethod(c, m, a));
                           });
#else
    (void)clazz, (void)method, (void)param;
    return {false, 0, kNoVm};
#endif
}

JavaResult<float> JavaBridge::CallFloat(std::string_view clazz, std::string_view method, std::string_view param) {
#ifdef SELVANE_WITH_JVM
    return Invoke<float>(clazz, method, "(Ljava/lang/String;)F", param,
                         [](JNIEnv* env, jclass c, jmethodID m, jstring a) {
                             return static_cast<float>(env->CallStaticFloatMethod(c, m, a));
                         });
#else
    (void)clazz, (void)method, (void)param;
    return {false, 0.0f, kNoVm};
#endif
}

void JavaBridge::PollMainThread() {
    std::deque<JavaMessage> batch;
    {
        std::lock_guard<std::mutex> guard(queueLock);
        // Swapping keeps the lock brief and delivers outside it. A receiver may call Java, which
        // may send again; with queueLock still held that would deadlock. Messages sent meanwhile
        // wait for the next poll.
        batch.swap(queue);
    }
    for (JavaMessage& m : batch) {
        // Looked up per message rather than per batch, so an object removed by an earlier message
        // is not reached through an old pointer.
        SceneObject* target = SceneObject::Find(m.objectName);
        if (!target) {
            Debug::LogWarning("JavaBridge: no scene object " + m.objectName + " for the message to " + m.methodName);
            continue;
        }
        try {
            target->DeliverMessage(m.methodName, m.message);
        } catch (const std::exception& e) {
            Debug::LogException(e, "JavaBridge message to " + m.objectName + "." + m.methodName);
        }
    }
}

size_t JavaBridge::PendingMessageCount() {
    // Messages PollMainThread has already swapped out are no longer counted, even if they are
    // still being delivered.
    std::lock_guard<std::mutex> guard(queueLock);
    return queue.size();
}

}  // namespace engine

#if defined(SELVANE_WITH_JVM) && defined(__SANITIZE_ADDRESS__)
// The Java VM lives until the process ends (a process cannot create a second one), so what it
// allocated is still held at exit by design: keep the leak checker's report to our own code.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjvm.so\n"; }
// Without the table of suppressions used at exit: a program's standard error stays what it wrote.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

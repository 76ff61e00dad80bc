// The script state: one LuaJIT state with the standard libraries (ffi, bit and jit included), cjson,
// cjson.safe and lpeg available to require, the layer's value-type scripts (Vector3, Color, ...), search
// folders, a replaceable file locator through which every script is read, and the exported classes.
//
//   script::LuaState state;                           // main thread = the constructing thread
//   state.AddSearchPath("/data/app/Scripts/Lua");    // becomes "/data/app/Scripts/Lua/?.lua"
//   script::BindAll(state);                           // every folder's exported classes (script/class.h)
//   state.DoFile("bootstrap/starter_lua.lua");       // read through the locator
//   state.Call("OnLevelWasLoaded", 1);               // a global function by dotted name
//
// Main thread only, except dropping references (see script/lua_ref.h).
#pragma once

#include <lua.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/object.h"
#include "script/lua_ref.h"

namespace script {

// Where script text comes from (files, bundles). `ReadFile` gets the script name as given to require or
// DoFile ("logic/ui/login" or "bootstrap/starter_lua.lua"); `FindFileError` gives the text appended to the
// error for a script that cannot be found; `AddSearchPath` receives each search pattern ("folder/?.lua").
class FileLocator {
public:
    virtual ~FileLocator() = default;
    virtual std::optional<std::vector<uint8_t>> ReadFile(const std::string& fileName) = 0;
    virtual std::string FindFileError(const std::string& fileName) = 0;
    // Adds a pattern (at the front when `front`); a pattern already present is not added again.
    virtual bool AddSearchPath(const std::string& pattern, bool front) = 0;
    virtual void RemoveSearchPath(const std::string& pattern) = 0;
};

// The default locator: plain files found through the search patterns ("?" replaced by the name with a
// final ".lua" stripped); an absolute name is read as it is (".lua" appended when missing).
class FileSearchLocator : public FileLocator {
public:
    std::optional<std::vector<uint8_t>> ReadFile(const std::string& fileName) override;
    std::string FindFileError(const std::string& fileName) override;
    bool AddSearchPath(const std::string& pattern, bool front) override;
    void RemoveSearchPath(const std::string& pattern) override;

    const std::vector<std::string>& searchPaths() const { return searchPaths_; }
    // The path of the first existing file, or nullopt.
    std::optional<std::string> FindFile(const std::string& fileName) const;

private:
    std::vector<std::string> searchPaths_;
};

// How OpenLibrary makes a native library available.
enum class LibraryMode {
    Preload,  // package.preload[name] = entry: opened by the first require
    Loaded,   // opened now; its result stored as package.loaded[name]
};

enum class LogLevel { Info, Warning, Error };

namespace detail {
struct ClassInfo;
struct BoundBase;
}  // namespace detail

class LuaState {
public:
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // The state's main lua_State (null after Dispose). Index 1 of its stack holds the layer's message
    // handler: keep the stack balanced around your own use (push, then pop what you pushed). Setting the
    // top to 0 is harmless but makes every later call from native code push its own handler.
    lua_State* L() const { return L_; }
    // The LuaState owning L (any thread of it), or null.
    static LuaState* From(lua_State* L);
    const std::shared_ptr<detail::StateCore>& core() const { return core_; }

    // Adds "folder/?.lua" to the locator. A folder that is not absolute throws std::invalid_argument with
    // the text "<folder> is not a full path". A trailing '/' or '\' is dropped first.
    void AddSearchPath(const std::string& folder, bool front = false);
    void RemoveSearchPath(const std::string& folder);

    // Replaces the file locator (the default is a FileSearchLocator). Search paths added before stay with
    // the old locator.
    void SetFileLocator(std::shared_ptr<FileLocator> locator);
    FileLocator& fileLocator() const { return *locator_; }

    // Makes a native library available under `name` (for example "lpeg" with luaopen_lpeg). A library
    // opened now that fails throws ScriptError.
    void OpenLibrary(const std::string& name, lua_CFunction entry, LibraryMode mode = LibraryMode::Loaded);
    struct NativeLibrary {
        std::string name;
        lua_CFunction entry;
    };
    // Several at once, in the given order.
    void OpenLibraries(const std::vector<NativeLibrary>& libraries, LibraryMode mode = LibraryMode::Loaded);

    // Runs a script read through the locator. Its error (or "cannot open <name>" followed by the locator's
    // text when it is missing) throws ScriptError.
    void DoFile(const std::string& fileName);
    // Runs source text; `chunkName` names it in messages and tracebacks.
    void DoString(std::string_view code, const std::string& chunkName = "=string");

    // A global by dotted name ("Game.Net.OnPacket"), looked up raw. Missing parts give null;
    // GetFunction logs a missing function as a warning when `logMissing`.
    LuaRef GetGlobal(std::string_view dottedName) const;
    LuaFunction GetFunction(std::string_view dottedName, bool logMissing = true) const;
    LuaTable GetTable(std::string_view dottedName) const;
    template <class T>
    void SetGlobal(std::string_view dottedName, T&& value);

    // Calls a global function by dotted name; a missing function or a script error throws ScriptError.
    template <class R = void, class... A>
    R Call(std::string_view dottedName, A&&... args) const;

    // package.loaded[name], read and written.
    LuaRef GetLoaded(const std::string& name) const;
    void SetLoaded(const std::string& name, const LuaRef& value);

    // Exports an enum as a table of constants under a dotted name: {"Framework.ResourceType", {{"BYTES", 1}}}.
    template <class E>
    void ExportEnum(std::string_view dottedName, std::initializer_list<std::pair<const char*, E>> constants);

    // Frees the registry slots of references dropped on other threads. The looper calls it every frame.
    void ReleasePending();

    // Closes the state: references still held read as null afterwards. Idempotent; the destructor calls it.
    void Dispose();
    bool IsDisposed() const { return L_ == nullptr; }

    // The layer's log: missing globals, errors inside per-frame calls. Default: the engine console.
    using LogHandler = std::function<void(LogLevel, const std::string&)>;
    void SetLogHandler(LogHandler handler) { logHandler_ = std::move(handler); }
    void Log(LogLevel level, const std::string& text) const;

    // Class registry (used by script/class.h).
    detail::ClassInfo& ClassFor(const void* tag);
    detail::ClassInfo* FindClass(const void* tag) const;
    detail::ClassInfo* FindClass(const engine::TypeInfo* type) const;
    detail::ClassInfo* FindClass(const std::type_info& type) const;
    void MapClass(detail::ClassInfo& cls, const engine::TypeInfo* type, const std::type_info* plainType);
    void AdoptBound(std::unique_ptr<detail::BoundBase> bound);
    // Publishes a class table under its dotted name and its short name when unambiguous.
    void PublishClass(detail::ClassInfo& cls);
    int objectCacheRef() const { return objectCache_; }
    // Listing what was exported (the API reference); not used by calls. Classes() holds every class the
    // state knows, in no order, including bases named before their own declaration.
    std::vector<detail::ClassInfo*> Classes() const;
    struct ExportedEnum {
        std::string name;                                      // "Framework.SocketStatus"
        std::vector<std::pair<std::string, double>> constants;  // in declaration order
    };
    const std::vector<ExportedEnum>& exportedEnums() const { return enums_; }

private:
    void OpenStandard();
    void InstallLoader();
    void RunBaseScripts();
    void LoadChunk(const std::vector<uint8_t>& bytes, const std::string& chunkName);
    static int RequireLoader(lua_State* L);
    // Pushes the value named by a dotted path (nil when a part is missing).
    void PushDotted(std::string_view dottedName) const;
    // Pushes the table that holds the last part of a dotted name, creating tables on the way.
    void PushOwnerCreating(std::string_view dottedName, std::string_view& last);

    lua_State* L_ = nullptr;
    std::shared_ptr<detail::StateCore> core_;
    std::shared_ptr<FileLocator> locator_;
    LogHandler logHandler_;
    int objectCache_ = LUA_NOREF;
    std::unordered_map<const void*, std::unique_ptr<detail::ClassInfo>> classes_;
    std::unordered_map<const engine::TypeInfo*, detail::ClassInfo*> byEngineType_;
    std::unordered_map<std::type_index, detail::ClassInfo*> byPlainType_;
    std::map<std::string, std::vector<detail::ClassInfo*>, std::less<>> byShortName_;
    std::vector<std::unique_ptr<detail::BoundBase>> bound_;
    std::map<std::string, std::unique_ptr<char>, std::less<>> staticTags_;
    std::vector<ExportedEnum> enums_;
    void RecordEnum(ExportedEnum exported);
    friend const void* StaticClassTag(LuaState& state, std::string_view fullName);
};

template <class T>
void LuaState::SetGlobal(std::string_view dottedName, T&& value) {
    detail::StackGuard guard(L_);
    std::string_view last;
    PushOwnerCreating(dottedName, last);
    lua_pushlstring(L_, last.data(), last.size());
    Value<std::remove_cvref_t<T>>::Push(L_, std::forward<T>(value));
    lua_settable(L_, -3);
}

template <class R, class... A>
R LuaState::Call(std::string_view dottedName, A&&... args) const {
    LuaFunction f = GetFunction(dottedName, false);
    if (!f) throw ScriptError("attempt to call a missing global function '" + std::string(dottedName) + "'");
    return f.Call<R>(std::forward<A>(args)...);
}

template <class E>
void LuaState::ExportEnum(std::string_view dottedName, std::initializer_list<std::pair<const char*, E>> constants) {
    detail::StackGuard guard(L_);
    std::string_view last;
    PushOwnerCreating(dottedName, last);
    ExportedEnum exported{std::string(dottedName), {}};
    lua_createtable(L_, 0, static_cast<int>(constants.size()));
    for (const auto& [name, value] : constants) {
        Value<E>::Push(L_, value);
        exported.constants.emplace_back(name, lua_tonumber(L_, -1));
        lua_setfield(L_, -2, name);
    }
    lua_pushlstring(L_, last.data(), last.size());
    lua_insert(L_, -2);
    lua_settable(L_, -3);
    RecordEnum(std::move(exported));
}

}  // namespace script

/*
 * Owns a Lua state from creation to close: it finds and runs scripts, looks up and publishes
 * globals, and keeps the records of exported classes and enums. The constructor stores the state's
 * own address in the registry, so From can recover it inside C callbacks, then installs the error
 * handler, the module loader and the base scripts. Script bytes come from the current locator,
 * whether asked for by require or by DoFile. Chunks pass through LoadChunk and ProtectedCall,
 * which rely on the handler lying just below the function. Dispose marks the shared core closed
 * before closing Lua, which is what outstanding references check.
 */
#include "script/lua_state.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/application.h"
#include "script/class.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_lpeg(lua_State* L);
}

namespace script {

namespace detail {
// The layer's own Lua source (script/base_scripts.cpp): value types and the class accessors.
extern const char* const kBaseScripts[][2];
}  // namespace detail

namespace {

// Its address, not its value, is the registry key for the LuaState pointer, so no string or number
// key can collide with it.
const char kStateKey = 0;

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsAbsolute(const std::string& path) {
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    // Drive-letter paths ("C:/...") count as full paths too, so package paths built on Windows tools work.
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '/' || path[2] == '\\');
}

std::string StripLua(const std::string& name) {
    return EndsWith(name, ".lua") ? name.substr(0, name.size() - 4) : name;
}

// Replaces each question mark: "/game/?.lua" with "ui/login" gives "/game/ui/login.lua".
std::string Substitute(const std::string& pattern, const std::string& name) {
    std::string out;
    for (char c : pattern) {
        if (c == '?') out += name;
        else out += c;
    }
    return out;
}

// An empty file gives an empty vector; only a file that cannot be opened gives nullopt.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs at the point of the error, before the stack unwinds, which is the only time the failing
// call chain can be recorded. The traceback goes to the core instead of into the message, so the
// thrower can carry the two separately. Error objects are turned into text through __tostring when
// they have one.
int TracebackHandler(lua_State* L) {
    auto* core = static_cast<detail::StateCore*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!lua_isstring(L, 1)) {
        if (!luaL_callmeta(L, 1, "__tostring")) {
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
        lua_replace(L, 1);
    }
    // Level 1 leaves this handler itself out of the traceback.
    luaL_traceback(L, L, nullptr, 1);
    size_t n = 0;
    const char* tb = lua_tolstring(L, -1, &n);
    core->lastTraceback.assign(tb, n);
    lua_pop(L, 1);
    lua_settop(L, 1);
    return 1;
}

int IsNullFunction(lua_State* L) {
    lua_pushboolean(L, IsNull(L, 1));
    return 1;
}

}  // namespace

// ---- FileSearchLocator ----

std::optional<std::string> FileSearchLocator::FindFile(const std::string& fileName) const {
    if (fileName.empty()) return std::nullopt;
    if (IsAbsolute(fileName)) return EndsWith(fileName, ".lua") ? fileName : fileName + ".lua";
    std::string name = StripLua(fileName);
    for (const std::string& pattern : searchPaths_) {
        std::string path = Substitute(pattern, name);
        if (std::ifstream(path, std::ios::binary)) return path;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> FileSearchLocator::ReadFile(const std::string& fileName) {
    auto path = FindFile(fileName);
    if (!path) return std::nullopt;
    return ReadWholeFile(*path);
}

std::string FileSearchLocator::FindFileError(const std::string& fileName) {
    if (IsAbsolute(fileName)) return fileName;
    std::string name = StripLua(fileName);
    std::string text;
    // Each line starts with a newline and a tab, the form require uses when it joins the messages
    // of its searchers.
    for (const std::string& pattern : searchPaths_) text += "\n\tno file '" + Substitute(pattern, name) + "'";
    return text;
}

// A pattern already in the list keeps its place and gives false, even when front is asked for.
bool FileSearchLocator::AddSearchPath(const std::string& pattern, bool front) {
    if (std::find(searchPaths_.begin(), searchPaths_.end(), pattern) != searchPaths_.end()) return false;
    if (front) searchPaths_.insert(searchPaths_.begin(), pattern);
    else searchPaths_.push_back(pattern);
    return true;
}

void FileSearchLocator::RemoveSearchPath(const std::string& pattern) {
    searchPaths_.erase(std::remove(searchPaths_.begin(), searchPaths_.end(), pattern), searchPaths_.end());
}

// ---- LuaState ----

LuaState::LuaState() {
    L_ = luaL_newstate();
    if (!L_) throw std::runtime_error("cannot create a Lua state");
    core_ = std::make_shared<detail::StateCore>();
    core_->L = L_;
    core_->owner = this;
    core_->mainThread = std::this_thread::get_id();
    locator_ = std::make_shared<FileSearchLocator>();

    lua_pushlightuserdata(L_, const_cast<char*>(&kStateKey));
    lua_pushlightuserdata(L_, this);
    lua_rawset(L_, LUA_REGISTRYINDEX);

    luaL_openlibs(L_);  // LuaJIT's set: base, package, table, io, os, string, math, debug, bit, jit, ffi

    lua_pushlightuserdata(L_, core_.get());
    lua_pushcclosure(L_, &TracebackHandler, 1);
    core_->tracebackRef = luaL_ref(L_, LUA_REGISTRYINDEX);
    core_->tracebackFn = &TracebackHandler;

    // Weak values let the collector take cached objects that nothing else refers to.
    lua_newtable(L_);
    lua_newtable(L_);
    lua_pushstring(L_, "v");
    lua_setfield(L_, -2, "__mode");
    lua_setmetatable(L_, -2);
    objectCache_ = luaL_ref(L_, LUA_REGISTRYINDEX);

    InstallLoader();
    OpenLibrary("cjson", &luaopen_cjson, LibraryMode::Preload);
    OpenLibrary("cjson.safe", &luaopen_cjson_safe, LibraryMode::Preload);
    OpenLibrary("lpeg", &luaopen_lpeg, LibraryMode::Preload);
    lua_pushcfunction(L_, &IsNullFunction);
    lua_setglobal(L_, "IsNull");
    RunBaseScripts();
    // Leave the handler at the bottom of the stack for native-to-script calls (see CallRef).
    lua_settop(L_, 0);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, core_->tracebackRef);
}

LuaState::~LuaState() { Dispose(); }

// Gives null for a Lua state without the key, since the lookup yields nil and lua_touserdata turns
// that into null.
LuaState* LuaState::From(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* state = static_cast<LuaState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return state;
}

// Safe to call twice; the second call finds L_ null and returns. L_ is cleared before lua_close,
// so finalizers that call back into this object see it as disposed. The class records and bound
// objects are dropped only afterwards, because they must stay intact while finalizers run.
void LuaState::Dispose() {
    if (!L_) return;
    {
        // Under the lock, a thread dropping a reference either queues it before the clear or sees
        // closed and drops it.
        std::lock_guard lock(core_->mutex);
        core_->closed = true;
        core_->pending.clear();
    }
    lua_State* L = L_;
    L_ = nullptr;
    lua_close(L);  // finalizers run here; references they drop see the state closed
    core_->L = nullptr;
    bound_.clear();
    classes_.clear();
    byEngineType_.clear();
    byPlainType_.clear();
    byShortName_.clear();
    enums_.clear();
}

void LuaState::Log(LogLevel level, const std::string& text) const {
    if (logHandler_) {
        logHandler_(level, text);
        return;
    }
    switch (level) {
        case LogLevel::Info: engine::Debug::Log(text); break;
        case LogLevel::Warning: engine::Debug::LogWarning(text); break;
        case LogLevel::Error: engine::Debug::LogError(text); break;
    }
}

void LuaState::ReleasePending() { core_->ReleasePending(); }

// Trailing slashes are cut so that one folder always gives one pattern: "/game/lua/" and
// "/game/lua" both become "/game/lua/?.lua". This lets duplicates be noticed and RemoveSearchPath
// find the entry again.
void LuaState::AddSearchPath(const std::string& folder, bool front) {
    if (!IsAbsolute(folder)) throw std::invalid_argument(folder + " is not a full path");
    std::string f = folder;
    while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
    locator_->AddSearchPath(f + "/?.lua", front);
}

void LuaState::RemoveSearchPath(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
    locator_->RemoveSearchPath(f + "/?.lua");
}

// Search paths live in the locator, so those added earlier are not carried over to the new one.
void LuaState::SetFileLocator(std::shared_ptr<FileLocator> locator) {
    if (!locator) throw std::invalid_argument("SetFileLocator: null locator");
    locator_ = std::move(locator);
}

void LuaState::InstallLoader() {
    detail::StackGuard guard(L_);
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "loaders");
    // Keep the preload searcher; every script comes through the locator, nothing from C module files.
    lua_pushlightuserdata(L_, this);
    lua_pushcclosure(L_, &LuaState::RequireLoader, 1);
    lua_rawseti(L_, -2, 2);
    // Clears from the end down so the list has no holes on the way: with four searchers, slot 4
    // goes first, then slot 3.
    for (int i = static_cast<int>(lua_objlen(L_, -1)); i > 2; --i) {
        lua_pushnil(L_);
        lua_rawseti(L_, -2, i);
    }
}

// Follows the contract of package.loaders: a returned function is the loaded module chunk, a
// returned string says why nothing was found and lets require go on, and a raised error stops it.
// So a missing file returns text, while a file that does not compile raises.
int LuaState::RequireLoader(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    size_t len = 0;
    const char* raw = luaL_checklstring(L, 1, &len);
    bool failed = false;
    try {
        std::string name(raw, len);
        // Module names use dots ("logic.ui.login"); the locator sees folders.
        std::string stem = EndsWith(name, ".lua") ? name.substr(0, name.size() - 4) : name;
        for (char& c : stem) {
            if (c == '.') c = '/';
        }
        if (EndsWith(name, ".lua")) stem += ".lua";
        auto bytes = self->locator_->ReadFile(stem);
        if (!bytes) {
            std::string text = self->locator_->FindFileError(stem);
            lua_pushlstring(L, text.data(), text.size());
            return 1;
        }
        std::string chunk = "@" + stem;
        if (luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(), chunk.c_str()) == 0) {
            return 1;
        }
        failed = true;
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        failed = true;
    }
    if (failed) {
        // Both failure paths leave their message on top of the stack, and it is read from there.
        lua_pushfstring(L, "error loading module '%s':\n\t%s", lua_tostring(L, 1), lua_tostring(L, -1));
    }
    return lua_error(L);
}

// Preload only registers the entry, which runs at the first require of that name. Otherwise the
// entry runs now with the name as its argument, and the result is stored where require looks for
// loaded modules.
void LuaState::OpenLibrary(const std::string& name, lua_CFunction entry, LibraryMode mode) {
    if (!L_) throw std::logic_error("OpenLibrary on a disposed state");
    detail::StackGuard guard(L_);
    if (mode == LibraryMode::Preload) {
        lua_getglobal(L_, "package");
        lua_getfield(L_, -1, "preload");
        lua_pushcfunction(L_, entry);
        lua_setfield(L_, -2, name.c_str());
        return;
    }
    lua_rawgeti(L_, LUA_REGISTRYINDEX, core_->tracebackRef);
    lua_pushcfunction(L_, entry);
    lua_pushstring(L_, name.c_str());
    detail::ProtectedCall(*core_, L_, 1, 1);
    // As with require, a library that returns nil is recorded as true, so it counts as loaded.
    if (lua_isnil(L_, -1)) {
        lua_pop(L_, 1);
        lua_pushboolean(L_, 1);
    }
    lua_getfield(L_, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L_, -2);
    lua_setfield(L_, -2, name.c_str());
}

void LuaState::OpenLibraries(const std::vector<NativeLibrary>& libraries, LibraryMode mode) {
    for (const NativeLibrary& lib : libraries) OpenLibrary(lib.name, lib.entry, mode);
}

// On success it leaves the handler and the compiled function on the stack, ready for ProtectedCall
// once arguments are pushed. On failure it pops both the handler and the error message. The
// caller's StackGuard removes what remains after the call.
void LuaState::LoadChunk(const std::vector<uint8_t>& bytes, const std::string& chunkName) {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, core_->tracebackRef);
    if (luaL_loadbuffer(L_, reinterpret_cast<const char*>(bytes.data()), bytes.size(), chunkName.c_str()) != 0) {
        std::string message = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "cannot load " + chunkName;
        lua_pop(L_, 2);
        throw ScriptError(message);
    }
}

void LuaState::DoFile(const std::string& fileName) {
    if (!L_) throw std::logic_error("DoFile on a disposed state");
    auto bytes = locator_->ReadFile(fileName);
    if (!bytes) throw ScriptError("cannot open " + fileName + locator_->FindFileError(fileName));
    detail::StackGuard guard(L_);
    LoadChunk(*bytes, "@" + fileName);
    detail::ProtectedCall(*core_, L_, 0, 0);
}

void LuaState::DoString(std::string_view code, const std::string& chunkName) {
    if (!L_) throw std::logic_error("DoString on a disposed state");
    detail::StackGuard guard(L_);
    LoadChunk(std::vector<uint8_t>(code.begin(), code.end()), chunkName);
    detail::ProtectedCall(*core_, L_, 0, 0);
}

// Leaves exactly one value on the stack. For "Looper.__update" it replaces the globals table by
// Looper and that by the function. Raw access keeps metamethods on the globals from running, and a
// step through something that is not a table gives nil instead of an error.
void LuaState::PushDotted(std::string_view dottedName) const {
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = dottedName.find('.', start);
        std::string_view part = dottedName.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!lua_istable(L_, -1)) {
            lua_pop(L_, 1);
            lua_pushnil(L_);
            return;
        }
        lua_pushlstring(L_, part.data(), part.size());
        lua_rawget(L_, -2);
        lua_remove(L_, -2);
        if (dot == std::string_view::npos) return;
        start = dot + 1;
    }
}

// For "Game.UI.Button" it leaves the table Game.UI on the stack and sets last to "Button". Missing
// steps are created, and a step holding something other than a table is replaced by a new table.
// last points into dottedName, so that text must outlive it.
void LuaState::PushOwnerCreating(std::string_view dottedName, std::string_view& last) {
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = dottedName.find('.', start);
        if (dot == std::string_view::npos) {
            last = dottedName.substr(start);
            return;
        }
        std::string_view part = dottedName.substr(start, dot - start);
        lua_pushlstring(L_, part.data(), part.size());
        lua_rawget(L_, -2);
        if (!lua_istable(L_, -1)) {
            lua_pop(L_, 1);
            lua_newtable(L_);
            // The stack is owner, new table, key, table, so the owner is at -4. One copy of the
            // new table stays on top as the next owner.
            lua_pushlstring(L_, part.data(), part.size());
            lua_pushvalue(L_, -2);
            lua_rawset(L_, -4);
        }
        lua_remove(L_, -2);
        start = dot + 1;
    }
}

LuaRef LuaState::GetGlobal(std::string_view dottedName) const {
    if (!L_) return {};
    detail::StackGuard guard(L_);
    PushDotted(dottedName);
    return LuaRef::FromStack(L_, -1);
}

// A missing name and a value that is not a function both give a null reference, with a warning
// only if logMissing is set. The reference is made before the guard drops the value from the
// stack.
LuaFunction LuaState::GetFunction(std::string_view dottedName, bool logMissing) const {
    if (!L_) return {};
    detail::StackGuard guard(L_);
    PushDotted(dottedName);
    LuaFunction f = LuaFunction::FromStack(L_, -1);
    if (!f && logMissing) Log(LogLevel::Warning, "script function '" + std::string(dottedName) + "' not found");
    return f;
}

LuaTable LuaState::GetTable(std::string_view dottedName) const {
    if (!L_) return {};
    detail::StackGuard guard(L_);
    PushDotted(dottedName);
    return LuaTable::FromStack(L_, -1);
}

LuaRef LuaState::GetLoaded(const std::string& name) const {
    if (!L_) return {};
    detail::StackGuard guard(L_);
    lua_getfield(L_, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L_, -1, name.c_str());
    return LuaRef::FromStack(L_, -1);
}

// A null reference stores nil, which removes the entry and makes the next require load the module
// again.
void LuaState::SetLoaded(const std::string& name, const LuaRef& value) {
    if (!L_) throw std::logic_error("SetLoaded on a disposed state");
    detail::StackGuard guard(L_);
    lua_getfield(L_, LUA_REGISTRYINDEX, "_LOADED");
    value.Push(L_);
    lua_setfield(L_, -2, name.c_str());
}

void LuaState::RunBaseScripts() {
    // The table ends at the first row with a null name. Scripts run in table order, and one that
    // fails throws out of the constructor.
    for (size_t i = 0; detail::kBaseScripts[i][0]; ++i) {
        const char* name = detail::kBaseScripts[i][0];
        const char* code = detail::kBaseScripts[i][1];
        DoString(code, std::string("=") + name);
    }
}

// ---- class registry ----

detail::ClassInfo& LuaState::ClassFor(const void* tag) {
    auto& slot = classes_[tag];
    if (!slot) {
        slot = std::make_unique<detail::ClassInfo>();
        slot->tag = tag;
    }
    return *slot;
}

detail::ClassInfo* LuaState::FindClass(const void* tag) const {
    auto it = classes_.find(tag);
    return it == classes_.end() ? nullptr : it->second.get();
}

detail::ClassInfo* LuaState::FindClass(const engine::TypeInfo* type) const {
    auto it = byEngineType_.find(type);
    return it == byEngineType_.end() ? nullptr : it->second;
}

detail::ClassInfo* LuaState::FindClass(const std::type_info& type) const {
    auto it = byPlainType_.find(std::type_index(type));
    return it == byPlainType_.end() ? nullptr : it->second;
}

// The first class mapped to a type keeps it; later calls for the same type change nothing.
void LuaState::MapClass(detail::ClassInfo& cls, const engine::TypeInfo* type, const std::type_info* plainType) {
    if (type) byEngineType_.try_emplace(type, &cls);
    if (plainType) byPlainType_.try_emplace(std::type_index(*plainType), &cls);
}

std::vector<detail::ClassInfo*> LuaState::Classes() const {
    std::vector<detail::ClassInfo*> out;
    out.reserve(classes_.size());
    for (const auto& [tag, cls] : classes_) out.push_back(cls.get());
    return out;
}

void LuaState::RecordEnum(ExportedEnum exported) {
    for (ExportedEnum& e : enums_) {
        if (e.name == exported.name) {
            e = std::move(exported);  // exported again under the same name: the table was replaced
            return;
        }
    }
    enums_.push_back(std::move(exported));
}

// Bound objects are kept until Dispose, which frees them only after Lua has closed.
void LuaState::AdoptBound(std::unique_ptr<detail::BoundBase> bound) { bound_.push_back(std::move(bound)); }

void LuaState::PublishClass(detail::ClassInfo& cls) {
    detail::StackGuard guard(L_);
    // Dotted name.
    std::string_view last;
    PushOwnerCreating(cls.fullName, last);
    lua_pushlstring(L_, last.data(), last.size());
    lua_rawgeti(L_, LUA_REGISTRYINDEX, cls.classTable);
    lua_rawset(L_, -3);
    lua_settop(L_, guard.top);
    if (cls.fullName == cls.shortName) return;  // already global
    // Short name, while unambiguous.
    auto& owners = byShortName_[cls.shortName];
    owners.push_back(&cls);
    lua_getglobal(L_, cls.shortName.c_str());
    bool free = lua_isnil(L_, -1);
    bool ours = false;
    // A script may have put its own value under the short name. Only a global that is still the
    // first class's table may be removed.
    if (!free && owners.size() > 1) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, owners.front()->classTable);
        ours = lua_rawequal(L_, -1, -2) != 0;
        lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
    if (owners.size() == 1 && free) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, cls.classTable);
        lua_setglobal(L_, cls.shortName.c_str());
    } else if (owners.size() == 2 && ours) {
        lua_pushnil(L_);
        lua_setglobal(L_, cls.shortName.c_str());
        Log(LogLevel::Warning, "class name " + cls.shortName + " is ambiguous (" + owners.front()->fullName + ", " +
                                   cls.fullName + "): use the full names");
    }
}

}  // namespace script

/*
 * Pins Lua values in the registry for native holders and turns failed protected calls into
 * ScriptError. A reference shares a cell whose destructor hands the slot to StateCore, which frees
 * it at once or queues it for ReleasePending, depending on the thread. The closed flag in the core
 * decides whether Lua may still be touched, so references can outlive the state.
 */
#include "script/lua_ref.h"

#include "script/lua_state.h"

namespace script {

ScriptError::ScriptError(std::string message, std::string traceback)
    : std::runtime_error(message), message_(std::move(message)), traceback_(std::move(traceback)) {}

std::string ScriptError::ToString() const {
    return traceback_.empty() ? message_ : message_ + "\n" + traceback_;
}

namespace detail {

// Once closed is set the slot is simply forgotten, because lua_close frees the whole registry. The
// check under the lock keeps another thread from queueing after Dispose has cleared the list.
void StateCore::Release(int ref) {
    if (std::this_thread::get_id() == mainThread) {
        if (!closed && L) luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return;
    }
    std::lock_guard lock(mutex);
    if (!closed) pending.push_back(ref);
}

void StateCore::ReleasePending() {
    std::vector<int> refs;
    {
        // Swapping the list out keeps the lock short, so threads dropping references do not wait
        // for the unrefs.
        std::lock_guard lock(mutex);
        refs.swap(pending);
    }
    if (closed || !L) return;
    for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

namespace {
std::string ErrorText(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        size_t n = 0;
        const char* s = lua_tolstring(L, index, &n);
        return std::string(s, n);
    }
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}
}  // namespace

void ProtectedCall(StateCore& core, lua_State* L, int nargs, int nresults) {
    // With the handler at 1, the function at 2 and one argument at 3, this gives 3 - 1 - 1 = 1. On
    // success the handler stays below the results, and callers remove it.
    int handler = lua_gettop(L) - nargs - 1;
    if (lua_pcall(L, nargs, nresults, handler) != 0) {
        std::string message = ErrorText(L, -1);
        std::string traceback = std::move(core.lastTraceback);
        // A moved-from string has no guaranteed content. Clearing it keeps an old traceback from
        // being attached to an error that bypasses the handler, such as running out of memory.
        core.lastTraceback.clear();
        lua_settop(L, handler - 1);
        throw ScriptError(std::move(message), std::move(traceback));
    }
}

void ThrowCallError(StateCore& core, lua_State* L, int base) {
    std::string message = ErrorText(L, -1);
    std::string traceback = std::move(core.lastTraceback);
    core.lastTraceback.clear();
    lua_settop(L, base);
    throw ScriptError(std::move(message), std::move(traceback));
}

const std::shared_ptr<StateCore>& CoreOf(lua_State* L) {
    LuaState* state = LuaState::From(L);
    if (!state) throw std::logic_error("lua_State not owned by a script::LuaState");
    return state->core();
}

}  // namespace detail

LuaRef::Cell::~Cell() {
    if (core && ref != LUA_NOREF && ref != LUA_REFNIL) core->Release(ref);
}

// The core is stored before the slot is taken, so the cell can release it from then on. luaL_ref
// pops the pushed copy, leaving the caller's stack as it was.
LuaRef LuaRef::FromStack(lua_State* L, int index) {
    LuaRef r;
    if (lua_isnoneornil(L, index)) return r;
    auto cell = std::make_shared<Cell>();
    cell->core = detail::CoreOf(L);
    lua_pushvalue(L, index);
    cell->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    r.cell_ = std::move(cell);
    return r;
}

void LuaRef::Push(lua_State* L) const {
    if (!cell_ || cell_->core->closed) lua_pushnil(L);
    else lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
}

int LuaRef::Type() const {
    lua_State* L = MainState();
    if (!L) return LUA_TNIL;
    Push(L);
    int t = lua_type(L, -1);
    lua_pop(L, 1);
    return t;
}

lua_State* LuaRef::MainState() const {
    if (!cell_ || cell_->core->closed) return nullptr;
    return cell_->core->L;
}

// Two null references are equal, and references from different states never are. After the state
// closes, only copies sharing one cell still compare equal.
bool operator==(const LuaRef& a, const LuaRef& b) {
    if (a.cell_ == b.cell_) return true;
    if (!a.cell_ || !b.cell_) return false;
    if (a.cell_->core != b.cell_->core) return false;
    lua_State* L = a.MainState();
    if (!L) return false;
    a.Push(L);
    b.Push(L);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

LuaFunction LuaFunction::FromStack(lua_State* L, int index) {
    LuaFunction f;
    // Only the base part is assigned, since LuaRef::FromStack returns a plain LuaRef; a value of
    // another type leaves f null.
    if (lua_isfunction(L, index)) static_cast<LuaRef&>(f) = LuaRef::FromStack(L, index);
    return f;
}

LuaTable LuaTable::FromStack(lua_State* L, int index) {
    LuaTable t;
    if (lua_istable(L, index)) static_cast<LuaRef&>(t) = LuaRef::FromStack(L, index);
    return t;
}

LuaFunction LuaTable::GetFunction(std::string_view key) const {
    lua_State* L = MainState();
    if (!L) return {};
    detail::StackGuard guard(L);
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    return LuaFunction::FromStack(L, -1);
}

}  // namespace script

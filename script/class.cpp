/*
 * Turns the declarations made through Class<T> into Lua tables, closures and metatables, and can
 * list afterwards what was exported. A builder collects callables by slot; its commit writes them
 * into registry tables, records them for DescribeApi, settles the base class and folds inherited
 * members into flat lookup tables. ClassInfo is the state these steps share: its table references
 * must exist before a commit, and its base and derived links decide what a rebuild touches.
 * Separately, static registrations fill a process-wide list under a mutex, and BindAll runs a copy
 * of it on a given state.
 */
#include "script/class.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace script {

namespace {
struct Registration {
    std::string name;
    BindFunction function;
};
// A function-local static is built on first use, so registrations made by static objects in other
// sources find a ready list whatever order those sources initialise in. The mutex below is held
// the same way.
std::vector<Registration>& Registrations() {
    static std::vector<Registration> list;
    return list;
}
std::mutex& RegistrationMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

// Only notes the function, since no state need exist yet. Names are not checked for duplicates:
// registering one twice makes two entries, and BindAll runs both.
BindRegistration::BindRegistration(const char* name, BindFunction function) {
    std::lock_guard lock(RegistrationMutex());
    Registrations().push_back({name, function});
}

void BindAll(LuaState& state) {
    std::vector<Registration> list;
    {
        std::lock_guard lock(RegistrationMutex());
        // Works on a copy so that the lock is released before any binding runs. The mutex is not
        // recursive, so a binding that called RegisteredBindings under the lock would block
        // itself. Entries added meanwhile wait for the next BindAll.
        list = Registrations();
    }
    // The engine's classes come first so that every later engine class finds its base at once. Called
    // directly rather than registered: a registration in this static library would be dropped by a
    // plain link, and every state needs them.
    BindEngine(state);
    for (const Registration& r : list) r.function(state);
}

std::vector<std::string> RegisteredBindings() {
    std::lock_guard lock(RegistrationMutex());
    // BindEngine is called directly and has no entry in the list, so its name is put in by hand.
    std::vector<std::string> names{"engine"};
    for (const Registration& r : Registrations()) names.push_back(r.name);
    return names;
}

const char* MemberKindName(MemberKind kind) {
    switch (kind) {
        case MemberKind::StaticFunction: return "static function";
        case MemberKind::Method: return "method";
        case MemberKind::Property: return "property";
        case MemberKind::Field: return "field";
        case MemberKind::StaticProperty: return "static property";
        case MemberKind::StaticField: return "static field";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a new kind has no name here.
    return "member";
}

ApiDescription DescribeApi(const LuaState& state) {
    ApiDescription api;
    lua_State* L = state.L();
    for (const detail::ClassInfo* cls : state.Classes()) {
        // A class can be known but undeclared, for example when another class named it as its base
        // before its own declaration came.
        if (!cls->declared) continue;
        ApiClass c;
        c.fullName = cls->fullName;
        c.staticOnly = cls->staticOnly;
        if (cls->base) c.base = cls->base->declared ? cls->base->fullName : std::string("(an unexported class)");
        // The short name counts only if the global of that name is this very class table: for
        // Engine.Image, global Image is compared by identity. A name without a dot has no separate
        // short form, so the flag stays false.
        if (L && cls->shortName != cls->fullName) {
            detail::StackGuard guard(L);
            lua_getglobal(L, cls->shortName.c_str());
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTable);
            c.shortName = lua_rawequal(L, -1, -2) != 0;
        }
        for (const detail::MemberInfo& m : cls->members) c.members.push_back({m.name, m.kind, m.overloads, m.writable});
        std::sort(c.members.begin(), c.members.end(), [](const ApiMember& a, const ApiMember& b) {
            return std::tie(a.name, a.kind) < std::tie(b.name, b.kind);
        });
        api.classes.push_back(std::move(c));
    }
    std::sort(api.classes.begin(), api.classes.end(),
              [](const ApiClass& a, const ApiClass& b) { return a.fullName < b.fullName; });
    for (const LuaState::ExportedEnum& e : state.exportedEnums()) {
        ApiEnum out{e.name, e.constants};
        // Pairs hold the name first and the value second, so the comparison swaps them. Origin180
        // therefore lists Bottom, Left, Top, Right (0 to 3) and not alphabetically; equal values
        // fall back to the name.
        std::sort(out.constants.begin(), out.constants.end(), [](const auto& a, const auto& b) {
            return std::tie(a.second, a.first) < std::tie(b.second, b.first);
        });
        api.enums.push_back(std::move(out));
    }
    std::sort(api.enums.begin(), api.enums.end(),
              [](const ApiEnum& a, const ApiEnum& b) { return a.fullName < b.fullName; });
    return api;
}

// A static class has no C++ type to identify it, so the address of a one-byte allocation serves as
// its tag. The same name in the same state gives the same tag, which lets separate declarations
// extend one class.
const void* StaticClassTag(LuaState& state, std::string_view fullName) {
    auto it = state.staticTags_.find(fullName);
    if (it == state.staticTags_.end()) {
        it = state.staticTags_.emplace(std::string(fullName), std::make_unique<char>(0)).first;
    }
    return it->second.get();
}

namespace detail {

namespace {
std::string KindsOf(lua_State* L, int first) {
    std::string kinds;
    for (int i = first; i <= lua_gettop(L); ++i) {
        if (!kinds.empty()) kinds += ", ";
        kinds += TypeNameAt(L, i);
    }
    return kinds;
}
}  // namespace

int OverloadSet::Invoke(lua_State* L) {
    for (BoundBase* o : overloads) {
        if (o->Matches(L)) return o->Invoke(L);
    }
    // For a method, stack slot 1 is the object, so listing starts at 2 and the message shows only
    // what the script wrote between the parentheses.
    throw std::invalid_argument("no overload of '" + name + "' takes (" + KindsOf(L, isMethod ? 2 : 1) + ")");
}

bool OverloadSet::Matches(lua_State* L) const {
    for (BoundBase* o : overloads) {
        if (o->Matches(L)) return true;
    }
    return false;
}

void PushErrorMessage(lua_State* L, const char* what) {
    // Level 1 is the caller of the running C function, so the message carries the script's
    // position. The two strings are joined into one, which the thunk then raises.
    luaL_where(L, 1);
    lua_pushstring(L, what);
    lua_concat(L, 2);
}

void PushArgErrorMessage(lua_State* L, const BoundBase& bound, const ArgError& e) {
    std::string text;
    if (bound.isMethod && e.index() == 1) {
        text = "calling '" + bound.name + "' on bad self (" + e.what() + ")";
    } else {
        // Lua counts the object as argument 1 and script authors do not: stack index 3 of a method
        // is reported as argument #2.
        int n = bound.isMethod ? e.index() - 1 : e.index();
        text = "bad argument #" + std::to_string(n) + " to '" + bound.name + "' (" + e.what() + ")";
    }
    PushErrorMessage(L, text.c_str());
}

namespace {

int NewRefTable(lua_State* L) {
    lua_newtable(L);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Copies every field of registry table `from` into registry table `to`.
void CopyFields(lua_State* L, int from, int to) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, to);
    lua_rawgeti(L, LUA_REGISTRYINDEX, from);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The key is duplicated because lua_rawset consumes one copy while lua_next needs the
        // other to go on. With key, key and value on top, the target table sits at -5.
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 2);
}

// Folds the members of the whole base chain into the class's flat tables, nearest class last so that
// it wins, then does the same for every class deriving from it.
void Rebuild(lua_State* L, ClassInfo& cls) {
    // Undeclared and static classes have no flat tables to fill, but their derived classes are
    // still visited. The copying overwrites and does not clear, so a member taken from a former
    // base stays.
    if (cls.declared && !cls.staticOnly) {
        std::vector<ClassInfo*> chain;
        for (ClassInfo* c = &cls; c; c = c->base) chain.push_back(c);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            ClassInfo* c = *it;
            // An ancestor that is linked but not yet declared has no own tables. It is skipped
            // now, and its own commit rebuilds this class through the derived list.
            if (c->ownMethods == LUA_NOREF) continue;
            CopyFields(L, c->ownMethods, cls.methods);
            CopyFields(L, c->ownGetters, cls.getters);
            CopyFields(L, c->ownSetters, cls.setters);
        }
    }
    for (ClassInfo* d : cls.derived) Rebuild(L, *d);
}

int DestroyBox(lua_State* L) {
    // Runs only the destructor; the memory is the userdata's and Lua frees it.
    if (Box* box = ToBox(L, 1)) box->~Box();
    return 0;
}

int BoxToString(lua_State* L) {
    Box* box = ToBox(L, 1);
    if (!box) return 0;
    if (box->cls->engineObject && !box->ref) {
        lua_pushfstring(L, "%s (destroyed)", box->cls->fullName.c_str());
    } else {
        lua_pushfstring(L, "%s: %p", box->cls->fullName.c_str(), box->ptr);
    }
    return 1;
}

// Class tables: static properties through the metatable.
int ClassIndex(lua_State* L) {
    // upvalue 1: static getters
    lua_pushvalue(L, 2);
    // Lua comes here only for names missing from the class table itself, so static functions are
    // found without this step. A name with no getter yields nil.
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isnil(L, -1)) return 1;
    lua_call(L, 0, 1);
    return 1;
}

int ClassNewIndex(lua_State* L) {
    // upvalue 1: static setters, upvalue 2: static getters, upvalue 3: class name
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(2));
        if (!lua_isnil(L, -1)) {
            // A plain field would hide the getter from then on: refuse, as for instance properties.
            luaL_where(L, 2);
            lua_pushfstring(L, "static property '%s' of %s is read-only", lua_tostring(L, 2),
                            lua_tostring(L, lua_upvalueindex(3)));
            lua_concat(L, 2);
            return lua_error(L);
        }
        lua_pop(L, 1);
        // The stack is back to table, key and value, as lua_rawset expects. A raw write is needed
        // because an ordinary one would call this handler again.
        lua_rawset(L, 1);  // a plain field on the class table (scripts extend classes)
        return 0;
    }
    lua_pushvalue(L, 3);
    lua_call(L, 1, 0);
    return 0;
}

// Builds the instances' metatable: __index and __newindex are Lua closures over the flat tables (made by
// the base script "selvane.class"), so the JIT sees a plain table lookup for methods.
void BuildMetatables(LuaState& state, ClassInfo& cls) {
    lua_State* L = state.L();
    StackGuard guard(L);
    // Scripts read the first three tables, which hold inherited members too; the own tables hold
    // just this class's declarations, so a rebuild can start from them. The accessor closures
    // capture the flat tables themselves, so later changes must fill these in place, not replace
    // them.
    cls.methods = NewRefTable(L);
    cls.getters = NewRefTable(L);
    cls.setters = NewRefTable(L);
    cls.ownMethods = NewRefTable(L);
    cls.ownGetters = NewRefTable(L);
    cls.ownSetters = NewRefTable(L);

    lua_newtable(L);  // metatable
    int mt = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "selvane.class.accessors");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.methods);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.getters);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.setters);
    lua_pushstring(L, cls.fullName.c_str());
    lua_call(L, 4, 2);  // index, newindex
    // The call returns index and then newindex, so newindex is on top and has to be stored first.
    lua_setfield(L, mt, "__newindex");
    lua_setfield(L, mt, "__index");
    lua_pushcfunction(L, &DestroyBox);
    lua_setfield(L, mt, "__gc");
    lua_pushcfunction(L, &BoxToString);
    lua_setfield(L, mt, "__tostring");
    lua_pushstring(L, cls.fullName.c_str());
    lua_setfield(L, mt, "__name");
    lua_pushvalue(L, mt);
    cls.metatable = luaL_ref(L, LUA_REGISTRYINDEX);
}

void BuildClassTable(LuaState& state, ClassInfo& cls) {
    lua_State* L = state.L();
    StackGuard guard(L);
    cls.staticGetters = NewRefTable(L);
    cls.staticSetters = NewRefTable(L);
    lua_newtable(L);
    int table = lua_gettop(L);
    lua_newtable(L);
    // The closures capture the getter and setter tables, not their contents, so static properties
    // added by a later declaration work without building the class table again.
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticGetters);
    lua_pushcclosure(L, &ClassIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticSetters);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticGetters);
    lua_pushstring(L, cls.fullName.c_str());
    lua_pushcclosure(L, &ClassNewIndex, 3);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, table);
    lua_pushvalue(L, table);
    cls.classTable = luaL_ref(L, LUA_REGISTRYINDEX);
}

void Link(ClassInfo& cls, ClassInfo& base, void* (*toBase)(void*)) {
    cls.toBase = toBase;
    if (cls.base == &base) return;
    // Leaves the former base's list first; otherwise a rebuild of that base would go on reaching
    // this class. The early return above likewise keeps a repeated link from adding a second
    // entry.
    if (cls.base) {
        auto& d = cls.base->derived;
        d.erase(std::remove(d.begin(), d.end(), &cls), d.end());
    }
    cls.base = &base;
    base.derived.push_back(&cls);
}

// An engine class that names no base inherits from the nearest exported class of its type's ancestors.
// Declarations come in any order, so this runs again whenever a new engine class is declared: the base
// only ever moves to a nearer ancestor, which keeps everything the farther one gave.
void ResolveTypeBase(LuaState& state, ClassInfo& cls) {
    if (!cls.declared || !cls.engineObject || cls.explicitBase || !cls.engineType) return;
    ClassInfo* nearest = nullptr;
    // The walk starts at the parent type and stops at the first exported class. If C derives from
    // B and B from A, with only A exported, C links to A; once B is exported, C moves to B.
    for (const engine::TypeInfo* t = cls.engineType->base; t && !nearest; t = t->base) {
        ClassInfo* c = state.FindClass(t);
        if (c && c->declared && c != &cls) nearest = c;
    }
    if (!nearest || nearest == cls.base) return;
    Link(cls, *nearest, nullptr);
    Rebuild(state.L(), cls);
}

void RecordMember(ClassInfo& cls, MemberKind kind, const std::string& name, int overloads, bool writable) {
    // Kinds in one group compete for the same name. A property and a field do, so the later one
    // takes over the row, while an instance property and a static property of equal name keep
    // separate rows.
    auto group = [](MemberKind k) {
        switch (k) {
            case MemberKind::Property:
            case MemberKind::Field: return 0;
            case MemberKind::StaticProperty:
            case MemberKind::StaticField: return 1;
            case MemberKind::Method: return 2;
            case MemberKind::StaticFunction: return 3;
        }
        return 4;
    };
    for (MemberInfo& m : cls.members) {
        if (m.name == name && group(m.kind) == group(kind)) {
            // Declared again: the later declaration replaced the earlier one.
            m.kind = kind;
            m.overloads = overloads;
            m.writable = writable;
            return;
        }
    }
    cls.members.push_back({name, kind, overloads, writable});
}

bool HasKey(lua_State* L, int tableRef, const std::string& name) {
    if (tableRef == LUA_NOREF) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return present;
}

}  // namespace

ClassBuilderBase::ClassBuilderBase(LuaState& state, const void* tag, std::string_view fullName, bool staticOnly)
    : state_(state), cls_(state.ClassFor(tag)) {
    if (state.IsDisposed()) throw std::logic_error("cannot export a class to a disposed state");
    // Only the first declaration sets the name and builds the tables. Later ones reuse both, and
    // the closures already holding those tables stay valid.
    if (!cls_.declared) {
        cls_.fullName = std::string(fullName);
        auto dot = cls_.fullName.rfind('.');
        cls_.shortName = dot == std::string::npos ? cls_.fullName : cls_.fullName.substr(dot + 1);
        cls_.staticOnly = staticOnly;
        if (!staticOnly) BuildMetatables(state, cls_);
        BuildClassTable(state, cls_);
    }
}

ClassBuilderBase::~ClassBuilderBase() = default;

void ClassBuilderBase::SetBase(const void* baseTag, void* (*toBase)(void*)) {
    // Marks the base as chosen by the declaration, so ResolveTypeBase leaves it alone. The link is
    // made at once, but members are copied only at commit.
    cls_.explicitBase = true;
    Link(cls_, state_.ClassFor(baseTag), toBase);
}

void ClassBuilderBase::Add(Slot slot, const std::string& name, std::unique_ptr<BoundBase> bound, lua_CFunction thunk) {
    Entry& e = slots_[static_cast<int>(slot)][name];
    e.overloads.push_back(bound.get());
    e.thunk = thunk;
    // Closures hold the callable as light userdata, which Lua does not manage, so the state takes
    // ownership. The raw pointer is taken before the move and stays good because the object itself
    // does not move.
    state_.AdoptBound(std::move(bound));
}

void ClassBuilderBase::CommitFromDestructor() noexcept(false) {
    // On the normal path a failed declaration throws out of the destructor to the code that wrote
    // it. During unwinding the commit is still tried, but its error is dropped.
    if (std::uncaught_exceptions() > 0) {
        // Unwinding already: a second exception would end the program.
        try {
            Commit();
        } catch (...) {
        }
        return;
    }
    Commit();
}

void ClassBuilderBase::Commit() {
    if (committed_) return;
    // Set before the work, so a commit that throws is not started again.
    committed_ = true;
    lua_State* L = state_.L();
    if (!L) return;
    if (cls_.engineObject && !cls_.engineType && !cls_.base) {
        throw std::logic_error("script class " + cls_.fullName +
                               ": its C++ type has no registered engine type of its own, so its base cannot be "
                               "taken from one; declare the base with Base<...>()");
    }
    StackGuard guard(L);
    // The order must match the Slot enumerators, because the loop uses the slot number as index:
    // Method 0 goes to ownMethods, Static 3 to classTable.
    const int targets[6] = {cls_.ownMethods, cls_.ownGetters, cls_.ownSetters, cls_.classTable,
                            cls_.staticGetters, cls_.staticSetters};
    for (int s = 0; s < 6; ++s) {
        if (slots_[s].empty()) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, targets[s]);
        for (auto& [name, entry] : slots_[s]) {
            lua_pushlstring(L, name.data(), name.size());
            // A lone callable gets its own thunk and skips overload matching. Several share one
            // OverloadSet, which tries them in declaration order.
            if (entry.overloads.size() == 1) {
                lua_pushlightuserdata(L, entry.overloads.front());
                lua_pushcclosure(L, entry.thunk, 1);
            } else {
                auto set = std::make_unique<OverloadSet>();
                set->name = entry.overloads.front()->name;
                set->isMethod = entry.overloads.front()->isMethod;
                set->overloads = entry.overloads;
                lua_pushlightuserdata(L, set.get());
                lua_pushcclosure(L, &Thunk<OverloadSet>, 1);
                state_.AdoptBound(std::move(set));
            }
            // Writes over an earlier entry, so declaring a name again in a separate declaration
            // replaces its overloads; they add up only within one. The raw write also bypasses the
            // class table's __newindex.
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    // Runs after the slots are written, since it looks in the setter tables to decide what is
    // writable.
    RecordMembers();
    bool first = !cls_.declared;
    // Has to precede the steps below: base resolution and Rebuild both pass over undeclared
    // classes. The old value was saved above to tell a first commit from an extension.
    cls_.declared = true;
    state_.MapClass(cls_, cls_.engineObject ? cls_.engineType : nullptr, nullptr);
    if (cls_.engineObject) {
        if (first) {
            // A new engine class may be the nearest exported ancestor of classes declared before it.
            for (ClassInfo* c : state_.Classes()) ResolveTypeBase(state_, *c);
        } else {
            ResolveTypeBase(state_, cls_);
        }
    }
    Rebuild(L, cls_);
    if (first) state_.PublishClass(cls_);
}

void ClassBuilderBase::RecordMembers() {
    lua_State* L = state_.L();
    auto count = [](const Entry& e) { return static_cast<int>(e.overloads.size()); };
    for (const auto& [name, e] : slots_[static_cast<int>(Slot::Method)]) RecordMember(cls_, MemberKind::Method, name, count(e), false);
    for (const auto& [name, e] : slots_[static_cast<int>(Slot::Static)])
        RecordMember(cls_, MemberKind::StaticFunction, name, count(e), false);
    // Properties: the getter names them; a setter of an earlier declaration still makes them writable.
    auto data = [&](Slot getter, Slot setter, int setterRef, bool isStatic) {
        std::set<std::string> names;
        for (const auto& [name, e] : slots_[static_cast<int>(getter)]) names.insert(name);
        for (const auto& [name, e] : slots_[static_cast<int>(setter)]) names.insert(name);
        for (const std::string& name : names) {
            bool field = fields_[isStatic ? 1 : 0].count(name) > 0;
            MemberKind kind = isStatic ? (field ? MemberKind::StaticField : MemberKind::StaticProperty)
                                       : (field ? MemberKind::Field : MemberKind::Property);
            // Looks at the table, not at this builder's slots: if an earlier declaration gave a
            // setter and this one only a new getter, the property is still writable. Just the
            // class's own setters count, not inherited ones.
            RecordMember(cls_, kind, name, 1, HasKey(L, setterRef, name));
        }
    };
    data(Slot::Getter, Slot::Setter, cls_.ownSetters, false);
    data(Slot::StaticGetter, Slot::StaticSetter, cls_.staticSetters, true);
}

}  // namespace detail
}  // namespace script

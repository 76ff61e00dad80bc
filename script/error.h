// Errors that cross the native/script boundary.
//
// ScriptError: a script failed inside a call made from native code (LuaFunction::Call, LuaCallback::Call,
// LuaState::DoFile ...). It carries the script's message and the traceback taken where the error was raised.
//
//   try { state.Call("Game.OnLogin", userId); }
//   catch (const script::ScriptError& e) { log(e.message() + "\n" + e.traceback()); }
//
// ArgError and DestroyedObjectError are thrown by argument conversion inside bound functions; the call
// boundary turns them (and any other std::exception) into a Lua error before returning to the script.
#pragma once

#include <stdexcept>
#include <string>

namespace script {

class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(std::string message, std::string traceback = {});

    const std::string& message() const { return message_; }
    const std::string& traceback() const { return traceback_; }
    // The message, then the traceback on the following lines (when there is one).
    std::string ToString() const;

private:
    std::string message_;
    std::string traceback_;
};

// A script argument that does not fit the native parameter. `index` is the Lua stack index of the argument;
// the boundary reports it as "bad argument #n to 'Name' (detail)".
class ArgError : public std::runtime_error {
public:
    ArgError(int index, const std::string& detail) : std::runtime_error(detail), index_(index) {}
    int index() const { return index_; }

private:
    int index_;
};

// A script used a native object that has been destroyed: "attempt to use a destroyed SocketMgr".
class DestroyedObjectError : public std::runtime_error {
public:
    explicit DestroyedObjectError(const std::string& typeName)
        : std::runtime_error("attempt to use a destroyed " + typeName) {}
};

}  // namespace script

// SIGINT and SIGTERM for the executable. The first signal asks the frame loop for an orderly quit: the
// platform glue takes it each frame (TakeStop) and quits, so the quit notices run. A script that does
// not give the main thread back to the frame loop is interrupted: when the stop has not been taken
// within a second, a count hook makes the running script raise an error. Where the hook cannot reach
// (a loop LuaJIT compiled runs without hooks, a native call that never returns), a watchdog ends the
// process a few seconds later with a line on standard error and status 128 + the signal's number. A
// second signal ends the process at once with that status.
//
//   selvane::app::StopSignal::Install();               // main thread, before any other thread starts
//   if (selvane::app::StopSignal::TakeStop()) Quit();  // main thread, each frame
//   selvane::app::StopSignal::SetScriptState(L);      // main thread, when a script state starts ...
//   selvane::app::StopSignal::SetScriptState(nullptr);// ... and before it is closed
//   selvane::app::StopSignal::Shutdown();              // joins the watchdog thread
//
// The signals are blocked in every thread and read by the watchdog thread, which also installs the
// hook, under the same lock the main thread holds to change the state. Processes started by this one
// would inherit the blocked signals; the client starts none.
#pragma once

#include <lua.hpp>

namespace selvane::app::StopSignal {

// Blocks the stop signals in this thread (and so in every thread started after it) and starts the
// watchdog thread that reads them. Once per process, before other threads exist.
void Install();
// True once, after a stop signal: the caller quits. Removes the interrupt hook first, so that the quit
// notices' scripts run normally, and stands the watchdog down. Main thread only.
bool TakeStop();
// The first stop signal's number, or 0.
int Signal();
// The script state whose running script a stop interrupts (null: none). Main thread only.
void SetScriptState(lua_State* L);
// Stops and joins the watchdog. Main thread only.
void Shutdown();

}  // namespace selvane::app::StopSignal

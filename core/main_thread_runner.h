#pragma once
// The one hand-off point from background threads to the main thread, and the host of delayed work and
// resumable tasks.
//
//   MainThreadRunner::RunOnMainThread([=] { OnConnected(code); });          // any thread
//   MainThreadRunner::RunOnMainThread([](std::any p) { ... }, std::any(42)); // routine with one argument
//   MainThreadRunner::Instance()->WaitOneFrame([] { ... });                   // main thread
//
// Each frame the runner's update drains the plain queue, then the one-argument queue, until each is
// empty, so work queued while draining runs in the same step. The queues outlive the runner: once the
// runner is destroyed (the application ends) further calls drop their work instead of touching freed
// memory. Routines that call into an object should hold it weakly (MakeHandler(obj, &T::Method), or a
// captured engine::Ref / weak_ptr): nothing here keeps the object alive.

#include <any>
#include <functional>
#include <source_location>

#include "core/singleton_component.h"
#include "engine/task.h"

namespace Framework {

class MainThreadRunner : public SpawningSingletonComponent<MainThreadRunner> {
    SELVANE_OBJECT(MainThreadRunner, SpawningSingletonComponent<MainThreadRunner>, "Framework.MainThreadRunner")

public:
    using Routine = std::function<void()>;
    using RoutineWithPara = std::function<void(std::any)>;

    // Any thread. The call site names the routine in the error line when it throws. A null routine is
    // queued and skipped. Before any runner exists a call on the main thread creates one; off the main
    // thread, and after the runner's destruction, the work is dropped.
    static void RunOnMainThread(Routine routine, std::source_location where = std::source_location::current());
    static void RunOnMainThread(RoutineWithPara routine, std::any para,
                                std::source_location where = std::source_location::current());

    // Main thread. Tasks hosted by the runner; they end with it.
    engine::TaskHandle WaitAndExecute(float delay, Routine routine);
    engine::TaskHandle WaitOneFrame(Routine routine);
    engine::TaskHandle WaitFramesAndExecute(int count, Routine routine);

    // The per-frame step (also called by the runner's update).
    void DrainQueues();

    // Work waiting in the two queues (tests, tools).
    static int PendingCount();

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;
};

}  // namespace Framework

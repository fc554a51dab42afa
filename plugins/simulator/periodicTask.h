// orvsimulator::PeriodicTask: a simulated hardware process that repeats one
// step at a fixed period on a thread of its own until it is stopped.
//
//   PeriodicTask heating;
//   heating.start(node, std::chrono::milliseconds(20), [&] { heatOneStep(); });
//   ...
//   heating.stop();   // sets the stop flag, wakes the thread and joins it
//
// The thread comes from the object's runInThread, so the binding supplies it.
// A step that throws ends the task; the error is logged on the object's error
// stream. The task never changes a state machine itself.
//
// Thread safety: start and stop may be called from any thread; a step must
// not call stop of its own task.
#ifndef ORV_PLUGINS_SIMULATOR_PERIODICTASK_H
#define ORV_PLUGINS_SIMULATOR_PERIODICTASK_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "orv/base.h"
#include "orv/thread.h"

namespace orvsimulator {

class PeriodicTask {
public:
    PeriodicTask() = default;
    // Stops a task that is still running.
    ~PeriodicTask();

    PeriodicTask(const PeriodicTask&) = delete;
    PeriodicTask& operator=(const PeriodicTask&) = delete;

    // Runs step at once and then once per period. A task that runs already is
    // left as it is.
    void start(orv::Base& owner, std::chrono::milliseconds period, std::function<void()> step);
    // Returns once the thread has ended; does nothing when no task runs.
    void stop();

private:
    void loop(orv::Base owner, std::chrono::milliseconds period, const std::function<void()>& step);

    // m_controlMutex serializes start and stop; m_mutex guards the stop flag.
    std::mutex m_controlMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // waited on with m_mutex; notified by stop
    bool m_stopping = false;         // guarded by m_mutex
    bool m_running = false;          // guarded by m_controlMutex
    orv::Thread m_thread;            // guarded by m_controlMutex
};

}  // namespace orvsimulator

#endif

/*
 * Repeats a step on its own thread until stopped or until the step throws. start and stop exclude
 * each other through one mutex, while a second guards the flag that the loop checks between steps.
 */
#include "periodicTask.h"

#include <exception>
#include <ostream>
#include <utility>

namespace orvsimulator {

namespace {

void reportFailure(orv::Base& owner, const char* reason) {
    try {
        owner.getLogger(orv::logLevel_t::error) << "The simulated process stopped: " << reason << std::endl;
    } catch (...) {
        // Without a log stream the failure goes unreported; the task ends anyway.
    }
}

}  // namespace

PeriodicTask::~PeriodicTask() {
    try {
        stop();
    } catch (...) {
        // A join that fails here cannot be reported; the thread handle joins
        // the thread as it goes.
    }
}

void PeriodicTask::start(orv::Base& owner, std::chrono::milliseconds period, std::function<void()> step) {
    std::lock_guard<std::mutex> control(m_controlMutex);
    if (m_running) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clears the flag left by an earlier stop, which would otherwise end the new loop before
        // its first step.
        m_stopping = false;
    }
    orv::Base ownerHandle(owner);
    m_thread = owner.runInThread([this, ownerHandle, period, step = std::move(step)] {
        loop(ownerHandle, period, step);
    });
    // Stays set when a step throws, so start does nothing until stop has joined that thread.
    m_running = true;
}

void PeriodicTask::stop() {
    std::lock_guard<std::mutex> control(m_controlMutex);
    if (!m_running) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the loop cannot miss the wake-up between checking the flag and
        // going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    orv::Thread thread = m_thread;
    m_thread = orv::Thread();
    // Cleared before the join, so the task counts as stopped even if joining throws.
    m_running = false;
    thread.join();
}

void PeriodicTask::loop(orv::Base owner, std::chrono::milliseconds period, const std::function<void()>& step) {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        // Released so that stop can set the flag during a step; that step still finishes.
        lock.unlock();
        try {
            step();
        } catch (const std::exception& error) {
            reportFailure(owner, error.what());
            return;
        } catch (...) {
            reportFailure(owner, "unknown error");
            return;
        }
        // Counts from the previous deadline, so step time does not add up: with a 20 ms period, a
        // 5 ms step is followed by a 15 ms wait. After an overrun, steps follow without a wait
        // until the schedule is met.
        next += period;
        lock.lock();
        m_wake.wait_until(lock, next, [this] { return m_stopping; });
    }
}

}  // namespace orvsimulator

#include "core/runningCall.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "orv/exceptions.h"

namespace orv {

namespace {

const std::uint32_t closedBit = 0x80000000u;
const std::uint32_t countMask = ~closedBit;

// The innermost call running on this thread; each call links to the one it
// began in, so the chain holds every call of the thread.
thread_local const RunningCall* t_innermost = nullptr;

// How many DestroyLater scopes this thread is in.
thread_local int t_destroyLaterDepth = 0;

// One wake-up for every waiter: waits are rare (a device being destroyed
// while calls run in it), so a leaving call looks at the waiter count only
// and takes the mutex just while someone waits.
std::atomic<std::uint32_t> g_waiters{0};
std::mutex g_waitMutex;
std::condition_variable g_callLeft;

}  // namespace

RunningCall::RunningCall(const BaseImpl& object) : m_object(object), m_outer(t_innermost), m_counted(true) {
    // One read-modify-write both counts the call and reads the closed bit:
    // close() either sees this call counted or this call sees it closed.
    const std::uint32_t before = m_object.m_runningCalls.fetch_add(1);
    if ((before & closedBit) != 0) {
        leave();
        refuse(m_object.getFullName());
    }
    t_innermost = this;
}

RunningCall::RunningCall(const BaseImpl& object, onChainOnly_t) noexcept
    : m_object(object), m_outer(t_innermost), m_counted(false) {
    t_innermost = this;
}

RunningCall::~RunningCall() {
    t_innermost = m_outer;
    if (m_counted) leave();
    // Last: a release may free the object.
    if (m_releases) runReleases();
}

void RunningCall::refuse(const std::string& objectFullName) {
    throw OrvError("The object " + objectFullName + " belongs to a device that has been destroyed", statusError);
}

void RunningCall::runReleases() const noexcept {
    // Taken out first: a release may destroy another device from here on.
    const std::unique_ptr<std::vector<std::function<void()>>> releases = std::move(m_releases);
    for (const std::function<void()>& release : *releases) release();
}

bool RunningCall::insideCallOf(const std::unordered_set<const BaseImpl*>& objects) {
    for (const RunningCall* call = t_innermost; call != nullptr; call = call->m_outer) {
        if (objects.count(&call->m_object) != 0) return true;
    }
    return false;
}

void RunningCall::keep(const RunningCall& call, std::function<void()>& work) {
    if (!call.m_releases) call.m_releases.reset(new std::vector<std::function<void()>>);
    call.m_releases->push_back(std::move(work));
}

RunningCall::DestroyLater::DestroyLater() noexcept { ++t_destroyLaterDepth; }

RunningCall::DestroyLater::~DestroyLater() { --t_destroyLaterDepth; }

bool RunningCall::mustDestroyLater() { return t_destroyLaterDepth != 0 && t_innermost != nullptr; }

void RunningCall::afterOutermostCall(std::function<void()>& work) {
    const RunningCall* outermost = t_innermost;
    while (outermost->m_outer != nullptr) outermost = outermost->m_outer;
    keep(*outermost, work);
}

void RunningCall::leave() noexcept {
    m_object.m_runningCalls.fetch_sub(1);
    // Sequentially consistent with the waiter's count increment and its read
    // of the object's count: either the waiter sees this call gone, or this
    // call sees the waiter and wakes it.
    if (g_waiters.load() == 0) return;
    std::lock_guard<std::mutex> lock(g_waitMutex);
    g_callLeft.notify_all();
}

void RunningCall::close(const BaseImpl& object) { object.m_runningCalls.fetch_or(closedBit); }

bool RunningCall::isClosed(const BaseImpl& object) { return (object.m_runningCalls.load() & closedBit) != 0; }

bool RunningCall::startedByCountedCall() {
    const RunningCall* outermost = t_innermost;
    if (outermost == nullptr) return false;
    while (outermost->m_outer != nullptr) outermost = outermost->m_outer;
    return outermost->m_counted;
}

bool RunningCall::insideAnyCall() { return t_innermost != nullptr; }

void RunningCall::reopen(const BaseImpl& object) { object.m_runningCalls.fetch_and(countMask); }

std::uint32_t RunningCall::callsOnThisThread(const BaseImpl& object) {
    std::uint32_t count = 0;
    for (const RunningCall* call = t_innermost; call != nullptr; call = call->m_outer) {
        if (call->m_counted && &call->m_object == &object) ++count;
    }
    return count;
}

void RunningCall::waitForOtherThreads(const BaseImpl& object) {
    // This thread's own calls stay while it waits, so their number is fixed.
    const std::uint32_t own = callsOnThisThread(object);
    auto othersGone = [&] { return (object.m_runningCalls.load() & countMask) == own; };
    if (othersGone()) return;
    g_waiters.fetch_add(1);
    {
        std::unique_lock<std::mutex> lock(g_waitMutex);
        g_callLeft.wait(lock, othersGone);
    }
    g_waiters.fetch_sub(1);
}

}  // namespace orv

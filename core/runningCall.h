// orv::RunningCall: counts a call into the callbacks of a tree object (a
// delegate PV's read or write, an action PV, a command handler) while it runs,
// so that a device is deallocated only once the calls that reached its
// driver's code have returned.
//
//   void PVDelegateOutImpl<T>::write(const timespec& t, const T& v) {
//       RunningCall call(*this);  // throws once the device is destroyed
//       writer(t, v);
//   }
//
// Destroying a device closes every object of its trees (no call begins
// afterwards) and then waits for the calls still running in them on other
// threads. Calls running on the destroying thread itself cannot be waited for
// (they return only after the destroy does), and while they run the thread
// may hold what the calls of other threads wait for: a destroy from inside a
// call (insideCallOf) leaves its waits and the release of the device to the
// thread's outermost call, which runs them when it returns
// (afterOutermostCall). A hand-out of an input PV and a state change or
// transition of a machine are only marked on their thread's chain
// (onChainOnly): neither counted nor refused, as they were before calls were
// counted, but a device destroyed from inside one is released only once it
// has returned.
//
// Entering and leaving is one atomic read-modify-write each on the object and
// a thread-local link; no lock, no allocation.
//
// Thread safety: every operation may be called from any thread.
#ifndef ORV_CORE_RUNNINGCALL_H
#define ORV_CORE_RUNNINGCALL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "orv/baseImpl.h"

namespace orv {

class RunningCall {
public:
    // Marks a call on this thread's chain only: neither counted nor refused.
    enum onChainOnly_t { onChainOnly };

    // Throws orv::OrvError when the object belongs to a destroyed device.
    explicit RunningCall(const BaseImpl& object);
    RunningCall(const BaseImpl& object, onChainOnly_t) noexcept;
    ~RunningCall();

    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

    // The refusal of a call into an object of a destroyed device.
    [[noreturn]] static void refuse(const std::string& objectFullName);

    // Refuses the later calls into the object.
    static void close(const BaseImpl& object);
    // Whether the object refuses calls (its device has been destroyed).
    static bool isClosed(const BaseImpl& object);
    // Whether this thread's outermost call is a counted one (a binding's call
    // into a tree: a delegate, an action, a command). When it is marked on
    // the chain only, the thread is the driver's own (its push, setValue or
    // setState) or a machine's transition thread.
    static bool startedByCountedCall();
    // Whether any call is on this thread's chain.
    static bool insideAnyCall();
    // Takes calls again: the object is initialized anew.
    static void reopen(const BaseImpl& object);
    // Waits until no call runs in the object on another thread.
    static void waitForOtherThreads(const BaseImpl& object);
    // Whether this thread is inside a call of one of the objects.
    static bool insideCallOf(const std::unordered_set<const BaseImpl*>& objects);

    // Marks the calling thread, while it lives, as holding a lock under which
    // no device may be destroyed (an allow-change predicate runs under the
    // state lock, which a destroy must not hold).
    class DestroyLater {
    public:
        DestroyLater() noexcept;
        ~DestroyLater();
        DestroyLater(const DestroyLater&) = delete;
        DestroyLater& operator=(const DestroyLater&) = delete;
    };
    // Whether this thread is inside a DestroyLater scope and a call.
    static bool mustDestroyLater();
    // Keeps `work` for this thread's outermost call, which runs it once it
    // has returned and left the chain (after a DestroyLater scope's lock is
    // released, with nothing of the call held); only where insideAnyCall()
    // holds. `work` must not throw.
    static void afterOutermostCall(std::function<void()>& work);

private:
    // How many of the calls running in the object run on this thread.
    static std::uint32_t callsOnThisThread(const BaseImpl& object);
    static void keep(const RunningCall& call, std::function<void()>& work);
    void leave() noexcept;
    void runReleases() const noexcept;

    const BaseImpl& m_object;
    // The call this thread was in when this one began, or null.
    const RunningCall* const m_outer;
    // False for a call marked on the chain only, which the count leaves out.
    const bool m_counted;
    // Releases of devices destroyed from inside this call, in their order.
    mutable std::unique_ptr<std::vector<std::function<void()>>> m_releases;
};

}  // namespace orv

#endif

// orv::RunningCall: counts a call into the callbacks of a tree object (a
// delegate PV's read or write, an action PV, a command handler, a transition
// callback or an allow-change predicate) while it runs, so that a device is
// deallocated only once the calls that reached its driver's code have
// returned.
//
//   void PVDelegateOutImpl<T>::write(const timespec& t, const T& v) {
//       RunningCall call(*this);  // throws once the device is destroyed
//       writer(t, v);
//   }
//
// Destroying a device closes every object of its trees (no call begins
// afterwards) and then waits for the calls still running in them on other
// threads. Calls running on the destroying thread itself cannot be waited for
// (they return only after the destroy does): the destroy leaves the release of
// the device to the outermost of them, which runs it when it returns
// (releaseAfterOutermostCall). A hand-out of an input PV is marked on its
// thread's chain (handOut) without being counted, so that a device destroyed
// from inside it is released only once the hand-out no longer walks the PV.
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
    enum handOut_t { handOut };

    // Throws orv::OrvError when the object belongs to a destroyed device.
    explicit RunningCall(const BaseImpl& object);
    RunningCall(const BaseImpl& object, handOut_t) noexcept;
    ~RunningCall();

    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

    // The refusal of a call into an object of a destroyed device.
    [[noreturn]] static void refuse(const std::string& objectFullName);

    // Refuses the later calls into the object.
    static void close(const BaseImpl& object);
    // Takes calls again: the object is initialized anew.
    static void reopen(const BaseImpl& object);
    // Waits until no call runs in the object on another thread.
    static void waitForOtherThreads(const BaseImpl& object);
    // When this thread is inside a call of one of the objects, keeps `release`
    // for the outermost such call, which runs it once it has returned, and
    // answers true; otherwise answers false and `release` is not kept.
    // `release` must not throw.
    static bool releaseAfterOutermostCall(const std::unordered_set<const BaseImpl*>& objects,
                                          std::function<void()>& release);

private:
    // How many of the calls running in the object run on this thread.
    static std::uint32_t callsOnThisThread(const BaseImpl& object);
    void leave() noexcept;
    void runReleases() const noexcept;

    const BaseImpl& m_object;
    // The call this thread was in when this one began, or null.
    const RunningCall* const m_outer;
    // False for a hand-out, which the object's count leaves out.
    const bool m_counted;
    // Releases of devices destroyed from inside this call, in their order.
    mutable std::unique_ptr<std::vector<std::function<void()>>> m_releases;
};

}  // namespace orv

#endif

// orv::RunningCall: counts a call into the callbacks of a tree object (a
// delegate PV's read or write, a command handler) while it runs, so that a
// device is deallocated only once the calls that reached its driver's code
// have returned.
//
//   void PVDelegateOutImpl<T>::write(const timespec& t, const T& v) {
//       RunningCall call(*this);  // throws once the device is destroyed
//       writer(t, v);
//   }
//
// Destroying a device closes every object of its trees (no call begins
// afterwards) and then waits for the calls still running in them on other
// threads. Calls running on the waiting thread itself are not waited for: they
// can only return after the wait does (a device destroyed from inside one of
// its own callbacks).
//
// Entering and leaving is one atomic read-modify-write each on the object and
// a thread-local link; no lock, no allocation.
//
// Thread safety: every operation may be called from any thread.
#ifndef ORV_CORE_RUNNINGCALL_H
#define ORV_CORE_RUNNINGCALL_H

#include <cstdint>

#include "orv/baseImpl.h"

namespace orv {

class RunningCall {
public:
    // Throws orv::OrvError when the object belongs to a destroyed device.
    explicit RunningCall(const BaseImpl& object);
    ~RunningCall();

    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

    // Refuses the later calls into the object.
    static void close(const BaseImpl& object);
    // Takes calls again: the object is initialized anew.
    static void reopen(const BaseImpl& object);
    // Waits until no call runs in the object on another thread.
    static void waitForOtherThreads(const BaseImpl& object);

private:
    // How many of the calls running in the object run on this thread.
    static std::uint32_t callsOnThisThread(const BaseImpl& object);
    void leave() noexcept;

    const BaseImpl& m_object;
    // The call this thread was in when this one began, or null.
    const RunningCall* const m_outer;
};

}  // namespace orv

#endif

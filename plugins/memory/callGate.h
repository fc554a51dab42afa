// orvmemory::CallGate: lets calls into one served object (a PV or the
// commands of a tree object) through until the object is withdrawn, and lets
// the withdrawal wait until the calls already running have returned.
//
//   if (!gate.enter()) return;        // withdrawn: the object is gone
//   ... call the PV or the handler ...
//   gate.leave();
//
// close() refuses every later enter() and waits for the callers on other
// threads; a call running on the closing thread itself (a device destroyed
// from inside one of its own calls) is not waited for, since it can only
// return after close() does.
//
// Thread safety: every operation may be called from any thread.
#ifndef ORV_PLUGINS_MEMORY_CALLGATE_H
#define ORV_PLUGINS_MEMORY_CALLGATE_H

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace orvmemory {

class CallGate {
public:
    // False once the gate is closed; otherwise the caller must leave().
    bool enter();
    void leave();
    void close();

private:
    std::size_t callersOnOtherThreads() const;

    std::mutex m_mutex;
    std::condition_variable m_left;
    bool m_closed = false;                   // guarded by m_mutex
    std::multiset<std::thread::id> m_callers;  // guarded by m_mutex
};

}  // namespace orvmemory

#endif

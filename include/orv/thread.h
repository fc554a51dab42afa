// orv::Thread: handle on a thread that runs a function for a driver.
//
//   orv::Thread worker = channel.runInThread([&] { acquireUntil(stopFlag); });
//   ...
//   stopFlag = true;
//   worker.join();
//
// Copies share the thread object; the last handle to go releases it. A thread
// never joined is joined when the last handle goes.
//
// Thread safety: a handle may be copied from any thread; copies of one handle
// are not meant for concurrent joins.
#ifndef ORV_THREAD_H
#define ORV_THREAD_H

#include <memory>

#include "orv/export.h"

namespace orv {

class ThreadBaseImpl;

class ORV_API Thread {
public:
    Thread();
    explicit Thread(std::shared_ptr<ThreadBaseImpl> thread);
    Thread(const Thread& other);
    Thread& operator=(const Thread& other);
    ~Thread();

    // Waits until the function has returned; throws std::system_error when the
    // thread was already joined or when called from the thread itself, and
    // std::logic_error on an empty handle (one made by the default
    // constructor).
    void join();

private:
    std::shared_ptr<ThreadBaseImpl> m_thread;
};

}  // namespace orv

#endif

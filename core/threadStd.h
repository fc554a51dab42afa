// orv::ThreadStd: the default thread of a binding, an operating-system thread
// that carries a name (names longer than 15 bytes are not applied).
//
// The function runs once, from construction until it returns. An exception
// that leaves the function is reported on standard error instead of ending the
// process; destroying a thread that was never joined waits for it.
//
// Thread safety: one thread joins a given thread object.
#ifndef ORV_CORE_THREADSTD_H
#define ORV_CORE_THREADSTD_H

#include <functional>
#include <string>
#include <thread>

#include "orv/threadBaseImpl.h"

namespace orv {

class ThreadStd : public ThreadBaseImpl {
public:
    ThreadStd(FactoryBaseImpl* controlSystem, const std::string& name, std::function<void()> function);
    ~ThreadStd() override;

    void join() override;

private:
    std::thread m_thread;
};

}  // namespace orv

#endif

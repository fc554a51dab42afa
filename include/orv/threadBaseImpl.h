// orv::ThreadBaseImpl: a named thread made by a control-system binding.
//
// The library asks the binding's runInThread for a thread object that already
// runs a function; a binding with threads of its own derives from this class,
// the default is an operating-system thread. Callers own the object through
// orv::Thread handles.
//
// Thread safety: one thread joins a given thread object.
#ifndef ORV_THREADBASEIMPL_H
#define ORV_THREADBASEIMPL_H

#include <memory>
#include <string>

#include "orv/export.h"

namespace orv {

class FactoryBaseImpl;

class ORV_API ThreadBaseImpl : public std::enable_shared_from_this<ThreadBaseImpl> {
public:
    ThreadBaseImpl(FactoryBaseImpl* controlSystem, const std::string& name);
    virtual ~ThreadBaseImpl();

    ThreadBaseImpl(const ThreadBaseImpl&) = delete;
    ThreadBaseImpl& operator=(const ThreadBaseImpl&) = delete;

    // Waits until the function has returned.
    virtual void join() = 0;

    std::string getName() const;

protected:
    FactoryBaseImpl* m_controlSystem;
    std::string m_name;
};

}  // namespace orv

#endif

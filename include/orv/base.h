// orv::Base: the public handle of every tree object.
//
// A handle holds a shared pointer to its implementation; copying a handle
// shares the object. Drivers use the handles derived from it (orv::Node,
// orv::Port, the PV handles, orv::StateMachine and the node types).
//
//   orv::Node channel("Ch", orv::genericNode);
//   channel.setTimestampDelegate([] { return myHardwareClock(); });
//
// Thread safety: a handle may be copied and used from several threads once the
// tree is built; the operations have the thread safety of the implementation
// operation they forward to. Every operation on a handle without an
// implementation throws std::logic_error "The ORV object has not been allocated".
#ifndef ORV_BASE_H
#define ORV_BASE_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/types.h"

namespace orv {

class BaseImpl;
class Port;
class Thread;

class ORV_API Base {
public:
    typedef std::function<std::vector<std::string>(const std::vector<std::string>&)> commandHandler_t;

    Base();
    explicit Base(std::shared_ptr<BaseImpl> implementation);
    Base(const Base& other);
    Base& operator=(const Base& other);
    virtual ~Base();

    // The nearest port above the object (a port answers itself). Throws
    // NoPortDefinedError when none lies above it.
    virtual Port getPort();

    // The name the naming rules start from; takes effect at initialization.
    void setExternalName(const std::string& name);
    const std::string& getComponentName() const;
    // The full names are computed at initialization; before it they hold the
    // component name (full name) or are empty.
    const std::string& getFullName() const;
    const std::string& getFullExternalName() const;
    const std::string& getFullNameFromPort() const;
    // The delegate's time; by default the parent's, at the root the real-time
    // clock.
    timespec getTimestamp() const;
    // State machines ask the delegate, under the library's state mutex, for
    // the time of a state change and of the global states they compute. So
    // it may read a clock, but takes no PV lock (pushes, stores and links no
    // PV), calls no state machine and waits for no other thread.
    void setTimestampDelegate(std::function<timespec()> delegate);
    // The binding's stream of this thread for the severity, owned by the log
    // source. Throws std::logic_error before initialization and for "none".
    std::ostream& getLogger(logLevel_t severity);
    bool isLogLevelEnabled(logLevel_t severity) const;
    // On a node, sets the level on its whole subtree.
    void setLogLevel(logLevel_t level);
    // Adds a command, published at initialization; the library checks the
    // parameter count before the handler runs.
    void defineCommand(const std::string& command, const std::string& usage, std::uint64_t numParameters,
                       commandHandler_t handler);

    // A thread of the binding running the function; the returned handle owns
    // it. Throws std::logic_error before the tree is initialized.
    Thread runInThread(const std::string& name, std::function<void()> function);
    // The same, named after the object's full name.
    Thread runInThread(std::function<void()> function);

protected:
    friend class Node;

    std::shared_ptr<BaseImpl> m_implementation;

    // The implementation, or std::logic_error when the handle has none.
    BaseImpl& implementation() const;

    // The implementation as the concrete class the handle was built over; how
    // the node-type handles reach their node. A held implementation is taken
    // directly, so that a handle's data path stays one inlined step; an empty
    // handle goes through implementation(), which refuses it.
    template <typename Impl>
    Impl& implementationAs() const {
        return static_cast<Impl&>(m_implementation ? *m_implementation : implementation());
    }
};

}  // namespace orv

#endif

// orv::BaseImpl: the implementation part shared by every tree object (node,
// port, PV, state machine).
//
// A tree object has a component name and an external name, computes its four
// full names when its root is initialized, links weakly to its parent, takes
// timestamps from a delegate (by default its parent's, the real-time clock at
// the root), logs through per-thread streams of the binding and defines the
// commands that the binding offers to its clients.
//
// Commands come from two places: the commands every object of a kind offers
// (the log-level commands of every object, those of PVs and state machines)
// live in one constant table per kind, shared by all its objects, and only
// the commands defined with defineCommand are held by the object itself. The
// binding sees both alike.
//
// Thread safety: names, the parent link and the binding are written only while
// the tree is initialized (under the process-wide initialization mutex) and only
// read afterwards. The log level may be set and read from any thread. Commands
// and the timestamp delegate are set while the tree is built, before it is
// initialized.
#ifndef ORV_BASEIMPL_H
#define ORV_BASEIMPL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/types.h"

namespace orv {

class FactoryBaseImpl;
class LogStreamGetterImpl;
class RunningCall;
class NodeImpl;
class PortImpl;
class ThreadBaseImpl;

class ORV_API BaseImpl : public std::enable_shared_from_this<BaseImpl> {
public:
    typedef std::function<std::vector<std::string>(const std::vector<std::string>&)> commandHandler_t;

    // One command of a tree object.
    struct ORV_API commandDefinition_t {
        commandDefinition_t(const std::string& command, const std::string& usage, std::uint64_t numParameters,
                            commandHandler_t handler);
        std::string command;
        std::string usage;
        std::uint64_t numParameters;
        commandHandler_t handler;
    };

    // A command that every object of a kind offers; the handler is given the
    // object the command was run on.
    struct sharedCommand_t {
        const char* command;
        const char* usage;
        std::uint64_t numParameters;
        std::vector<std::string> (*handler)(BaseImpl& object, const std::vector<std::string>& parameters);
    };

    // The commands of a kind of object, a constant array with static lifetime.
    struct commandTable_t {
        const sharedCommand_t* entries;
        std::size_t count;
    };

    explicit BaseImpl(const std::string& name);
    virtual ~BaseImpl();

    BaseImpl(const BaseImpl&) = delete;
    BaseImpl& operator=(const BaseImpl&) = delete;

    // The nearest port above this object; a port answers with itself.
    // Throws NoPortDefinedError when no port lies above.
    virtual std::shared_ptr<PortImpl> getPort();
    virtual void setLogLevel(logLevel_t level);
    virtual void initialize(FactoryBaseImpl& factory);
    virtual void deinitialize();
    virtual std::string buildFullName(const FactoryBaseImpl& factory) const;
    virtual std::string buildFullNameFromPort(const FactoryBaseImpl& factory) const;
    virtual std::string buildFullExternalName(const FactoryBaseImpl& factory) const = 0;
    virtual std::string buildFullExternalNameFromPort(const FactoryBaseImpl& factory) const = 0;
    virtual std::vector<std::string> commandSetLogLevel(logLevel_t level, const std::vector<std::string>& parameters);

    void setExternalName(const std::string& name);
    const std::string& getComponentName() const;
    const std::string& getFullName() const;
    const std::string& getFullNameFromPort() const;
    const std::string& getFullExternalName() const;
    const std::string& getFullExternalNameFromPort() const;

    std::shared_ptr<NodeImpl> getParent() const;
    std::uint32_t getNodeLevel() const;
    void setParent(std::shared_ptr<NodeImpl> parent, std::uint32_t parentLevel);

    timespec getTimestamp() const;
    // State machines call the delegate under the state mutex (see
    // orv::Base::setTimestampDelegate for what it may do).
    void setTimestampDelegate(std::function<timespec()> delegate);
    timespec getLocalTimestamp() const;

    std::ostream& getLogger(logLevel_t severity);
    bool isLogLevelEnabled(logLevel_t severity) const;

    void defineCommand(const std::string& command, const std::string& usage, std::uint64_t numParameters,
                       commandHandler_t handler);

    // A new thread of the binding running the function; the caller owns it.
    ThreadBaseImpl* runInThread(const std::string& name, std::function<void()> function);

protected:
    // Gives the object its kind's commands, published after the log-level
    // commands and the ones defined so far; called while the tree is built,
    // with a table of static lifetime.
    void setKindCommands(const commandTable_t& table);

    // The full external name of an object whose own piece of it is `piece`:
    // for a root the level-0 separator and its root name; otherwise the
    // parent's name (counted from the port when fromPort), the separator of
    // this object's level and the piece, or the parent's name alone when the
    // piece is empty. Nodes and PVs differ only in how they get the piece.
    std::string composeFullExternalName(const FactoryBaseImpl& factory, bool fromPort,
                                        const std::string& piece) const;

    std::string m_componentName;
    std::string m_externalName;
    std::uint32_t m_nodeLevel;
    // How many of m_commands were defined before the kind's commands were set:
    // commands are published in definition order.
    std::uint32_t m_kindCommandsPosition;
    std::weak_ptr<NodeImpl> m_parent;
    FactoryBaseImpl* m_factory;
    std::function<timespec()> m_timestampDelegate;
    std::atomic<logLevel_t> m_logLevel;

private:
    friend class RunningCall;
    // How many calls of clients and drivers run in the object's callbacks
    // (delegate PVs, command handlers), with the top bit set once its device
    // has been destroyed; kept by RunningCall, without a lock. It sits in the
    // padding after m_logLevel, so that objects keep their size and layout.
    mutable std::atomic<std::uint32_t> m_runningCalls;

protected:
    LogStreamGetterImpl* m_logStreamGetter;
    // The commands defined on this object with defineCommand.
    std::list<commandDefinition_t> m_commands;
    // The kind's commands (a table of static lifetime, or null).
    const commandTable_t* m_kindCommands;
    std::string m_fullName;
    std::string m_fullNameFromPort;
    std::string m_fullExternalName;
    std::string m_fullExternalNameFromPort;
};

}  // namespace orv

#endif

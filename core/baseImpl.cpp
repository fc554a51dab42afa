/*
 * Gives a tree object its names, time source, log level and commands. An object starts under its
 * component name alone; setParent places it in the tree, and initialize then climbs the parents to
 * build and cache its names and publishes its commands through the factory. The parent is held
 * weakly, so questions such as the port or the time climb the tree without keeping it alive.
 * Published commands hold their object weakly too: a call checks its parameter count, locks the
 * object, registers as a running call and only then reaches the handler. Deinitialize withdraws
 * the commands again, counting them from the same tables.
 */
#include "orv/baseImpl.h"

#include <stdexcept>
#include <utility>

#include "core/initializationJournal.h"
#include "core/nodeImpl.h"
#include "core/portImpl.h"
#include "core/runningCall.h"
#include "orv/exceptions.h"
#include "orv/factoryBaseImpl.h"
#include "orv/logStreamGetterImpl.h"

namespace orv {

namespace {

// Fixing the level as a template argument turns each level into a plain function of its own, so
// the table below can be constant and hold pointers without captured state.
template <logLevel_t level>
std::vector<std::string> setLogLevelCommand(BaseImpl& object, const std::vector<std::string>& parameters) {
    return object.commandSetLogLevel(level, parameters);
}

// The commands of every tree object.
const BaseImpl::sharedCommand_t logLevelCommands[] = {
    {"setLogLevelDebug", "", 0, &setLogLevelCommand<logLevel_t::debug>},
    {"setLogLevelInfo", "", 0, &setLogLevelCommand<logLevel_t::info>},
    {"setLogLevelWarning", "", 0, &setLogLevelCommand<logLevel_t::warning>},
    {"setLogLevelError", "", 0, &setLogLevelCommand<logLevel_t::error>},
};
// The count follows from the array, so a new row is both published by initialize and withdrawn by
// deinitialize without further edits.
const BaseImpl::commandTable_t logLevelTable{logLevelCommands, sizeof(logLevelCommands) / sizeof(logLevelCommands[0])};

// The binding passes the client's parameters on as it received them; checking
// the count here keeps every handler from reading past them.
void checkParameterCount(const std::string& command, std::uint64_t expected,
                         const std::vector<std::string>& parameters) {
    if (parameters.size() != expected) {
        // For example, setLogLevelDebug called with one parameter reports that it expects 0
        // parameter(s) but received 1.
        throw std::logic_error("The command " + command + " expects " + std::to_string(expected) +
                               " parameter(s) but received " + std::to_string(parameters.size()));
    }
}

// Publishes a command that was defined on one object at run time. Everything the published
// function needs is copied into it, and the object itself is held only weakly, so a published
// command does not keep its object alive. The object must be owned by a shared pointer; otherwise
// the weak pointer is empty and calls are refused.
void publishDefined(FactoryBaseImpl& factory, BaseImpl& object, const BaseImpl::commandDefinition_t& definition) {
    // The binding gets its own copy of the handler, as the object may go first.
    const std::string command = definition.command;
    const std::uint64_t expected = definition.numParameters;
    BaseImpl::commandHandler_t handler = definition.handler;
    std::weak_ptr<const BaseImpl> owner = object.weak_from_this();
    const std::string objectName = object.getFullName();
    factory.publishCommand(object, definition.command, definition.usage, definition.numParameters,
                           [command, expected, handler, owner, objectName](const std::vector<std::string>& parameters) {
                               checkParameterCount(command, expected, parameters);
                               // The handler's captures may have gone with the object's device.
                               const std::shared_ptr<const BaseImpl> object = owner.lock();
                               // The next statement dereferences the object, so this relies on
                               // refuse leaving by an exception.
                               if (!object) RunningCall::refuse(objectName);
                               // Counted while it runs: its device waits for the handler.
                               RunningCall call(*object);
                               // The locked pointer and the running call both outlive this
                               // statement, so the object cannot be destroyed while its handler
                               // runs.
                               return handler(parameters);
                           });
}

// What the built-in commands of one object reach, one record for all of
// them: the object while it lives, and the name a refusal gives once it is
// gone. Each handler holds the record and its table entry.
struct BuiltInCommandTarget {
    std::weak_ptr<BaseImpl> object;
    std::string objectName;
};

// Publishes a table shared by many objects. The published function keeps a pointer to its table
// row instead of copying it, so the table must live as long as any published copy; the row's
// handler receives the object as an argument because the table knows none.
void publishShared(FactoryBaseImpl& factory, BaseImpl& object, const BaseImpl::commandTable_t& table,
                   const std::shared_ptr<const BuiltInCommandTarget>& target) {
    for (std::size_t index = 0; index < table.count; ++index) {
        const BaseImpl::sharedCommand_t* entry = &table.entries[index];
        factory.publishCommand(object, entry->command, entry->usage, entry->numParameters,
                               [target, entry](const std::vector<std::string>& parameters) {
                                   checkParameterCount(entry->command, entry->numParameters, parameters);
                                   // The binding may run a copy after the object's tree is gone.
                                   const std::shared_ptr<BaseImpl> object = target->object.lock();
                                   if (!object) RunningCall::refuse(target->objectName);
                                   RunningCall call(*object);
                                   return entry->handler(*object, parameters);
                               });
    }
}

}  // namespace

BaseImpl::commandDefinition_t::commandDefinition_t(const std::string& command, const std::string& usage,
                                                   std::uint64_t numParameters, commandHandler_t handler)
    : command(command), usage(usage), numParameters(numParameters), handler(std::move(handler)) {}

// The full name starts as the component name, so messages and look-ups have a name before
// initialize. The default time delegate captures this object and is replaced by
// setTimestampDelegate.
BaseImpl::BaseImpl(const std::string& name)
    : m_componentName(name),
      m_externalName(name),
      m_nodeLevel(0),
      m_kindCommandsPosition(0),
      m_factory(nullptr),
      m_timestampDelegate([this] { return getLocalTimestamp(); }),
      m_logLevel(logLevel_t::warning),
      m_runningCalls(0),
      m_logStreamGetter(nullptr),
      m_kindCommands(nullptr),
      m_fullName(name) {}

BaseImpl::~BaseImpl() = default;

// Passes the request up parent by parent. An object whose parent was never set or is already
// destroyed throws, so callers need not test for a null port on that account.
std::shared_ptr<PortImpl> BaseImpl::getPort() {
    std::shared_ptr<NodeImpl> parent = m_parent.lock();
    if (!parent) throw NoPortDefinedError("No port lies above the object " + m_fullName, statusError);
    return parent->getPort();
}

// Relaxed order is enough because the level guards no other data; another thread may briefly go on
// using the previous level.
void BaseImpl::setLogLevel(logLevel_t level) { m_logLevel.store(level, std::memory_order_relaxed); }

void BaseImpl::initialize(FactoryBaseImpl& factory) {
    // Recorded ahead of the steps below, so that the journal already knows this object if one of
    // them throws.
    InitializationJournal::record(*this);
    // A tree of a destroyed device takes calls again once it is initialized anew.
    RunningCall::reopen(*this);
    m_factory = &factory;

    // The names must be complete before any command is published, because the published functions
    // copy the full name for their refusals.
    m_fullName = buildFullName(factory);
    m_fullNameFromPort = buildFullNameFromPort(factory);
    m_fullExternalName = buildFullExternalName(factory);
    m_fullExternalNameFromPort = buildFullExternalNameFromPort(factory);

    // Set before publishing, so a command that arrives at once already finds the log streams.
    m_logStreamGetter = factory.logStreamSource();

    // In definition order: the log-level commands, the ones defined before
    // the kind's commands were set, the kind's, the rest.
    const std::shared_ptr<const BuiltInCommandTarget> builtIn =
        std::make_shared<const BuiltInCommandTarget>(BuiltInCommandTarget{weak_from_this(), m_fullName});
    publishShared(factory, *this, logLevelTable, builtIn);
    auto definition = m_commands.begin();
    // With two commands defined before a kind table of three and one after it, the position is 2
    // and the order is four log-level commands, two defined, three of the kind, one defined: ten
    // in all.
    for (std::size_t index = 0; index < m_kindCommandsPosition && definition != m_commands.end(); ++index)
        publishDefined(factory, *this, *definition++);
    if (m_kindCommands != nullptr) publishShared(factory, *this, *m_kindCommands, builtIn);
    for (; definition != m_commands.end(); ++definition) publishDefined(factory, *this, *definition);
}

// Withdraws one command per published one, so the sum must match what initialize published: four
// log-level commands, the kind's table and the object's own definitions. An object that was never
// initialized has no factory and nothing to withdraw.
void BaseImpl::deinitialize() {
    if (m_factory == nullptr) return;
    const std::size_t kindCount = m_kindCommands != nullptr ? m_kindCommands->count : 0;
    const std::size_t published = logLevelTable.count + kindCount + m_commands.size();
    for (std::size_t count = published; count != 0; --count) m_factory->withdrawCommands(*this);
}

// Builds the name from the root down by recursion: "Data" below "Gen" below the root "Node" gives
// "Node-Gen-Data". Without a parent the component name stands alone.
std::string BaseImpl::buildFullName(const FactoryBaseImpl& factory) const {
    std::shared_ptr<NodeImpl> parent = m_parent.lock();
    if (!parent) return m_componentName;
    return parent->buildFullName(factory) + "-" + m_componentName;
}

std::string BaseImpl::buildFullNameFromPort(const FactoryBaseImpl& factory) const {
    std::shared_ptr<NodeImpl> parent = m_parent.lock();
    const std::string parentName = parent ? parent->buildFullNameFromPort(factory) : std::string();
    // An empty parent name adds no hyphen, so the result never starts with a separator of its own.
    if (parentName.empty()) return m_componentName;
    return parentName + "-" + m_componentName;
}

// Joins the parent's external name, the separator of this object's level and the given piece. A
// root ignores the piece and uses the separator of level 0 followed by the factory's root name. An
// empty piece leaves the object out of the path: its name equals its parent's, with no trailing
// separator.
std::string BaseImpl::composeFullExternalName(const FactoryBaseImpl& factory, bool fromPort,
                                              const std::string& piece) const {
    std::shared_ptr<NodeImpl> parent = m_parent.lock();
    if (!parent) {
        std::string name = factory.getSeparator(0);
        name += factory.getRootNodeName(m_externalName);
        return name;
    }
    if (piece.empty())
        return fromPort ? parent->buildFullExternalNameFromPort(factory) : parent->buildFullExternalName(factory);

    // The separator is fetched before the parent's name is built.
    const std::string separator = factory.getSeparator(m_nodeLevel);
    std::string name = fromPort ? parent->buildFullExternalNameFromPort(factory) : parent->buildFullExternalName(factory);
    name += separator;
    name += piece;
    return name;
}

std::vector<std::string> BaseImpl::commandSetLogLevel(logLevel_t level, const std::vector<std::string>&) {
    setLogLevel(level);
    return {};
}

// The cached external names do not change here; they pick up the new name at the next initialize.
void BaseImpl::setExternalName(const std::string& name) { m_externalName = name; }

const std::string& BaseImpl::getComponentName() const { return m_componentName; }

// Returns the cached name, which is the component name alone until initialize builds the path.
const std::string& BaseImpl::getFullName() const { return m_fullName; }

const std::string& BaseImpl::getFullNameFromPort() const { return m_fullNameFromPort; }

const std::string& BaseImpl::getFullExternalName() const { return m_fullExternalName; }

const std::string& BaseImpl::getFullExternalNameFromPort() const { return m_fullExternalNameFromPort; }

std::shared_ptr<NodeImpl> BaseImpl::getParent() const { return m_parent.lock(); }

std::uint32_t BaseImpl::getNodeLevel() const { return m_nodeLevel; }

// Links the object one level below its parent, so a child of a level 0 node gets level 1. A second
// parent is refused while the first one lives; a destroyed parent no longer counts, as its weak
// pointer locks to null.
void BaseImpl::setParent(std::shared_ptr<NodeImpl> parent, std::uint32_t parentLevel) {
    if (m_parent.lock()) throw std::logic_error("The object already has a parent");
    m_nodeLevel = parentLevel + 1;
    m_parent = parent;
}

timespec BaseImpl::getTimestamp() const { return m_timestampDelegate(); }

// An empty delegate is accepted here but makes getTimestamp throw std::bad_function_call.
void BaseImpl::setTimestampDelegate(std::function<timespec()> delegate) { m_timestampDelegate = std::move(delegate); }

// Asks the parent through getTimestamp, not getLocalTimestamp, so a delegate set on a node also
// serves the descendants that kept the default. With no delegate on the way up, the root reads the
// system clock.
timespec BaseImpl::getLocalTimestamp() const {
    if (std::shared_ptr<NodeImpl> parent = m_parent.lock()) return parent->getTimestamp();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

std::ostream& BaseImpl::getLogger(logLevel_t severity) {
    // The source refuses "none" itself once it is there.
    if (m_logStreamGetter == nullptr) {
        // Without a source, a request for "none" is reported as its own mistake, ahead of the
        // missing initialization.
        if (severity == logLevel_t::none)
            throw std::logic_error("Should not ask for a log stream for severity \"none\"");
        throw std::logic_error("The object " + m_fullName + " has no log streams before it is initialized");
    }
    return m_logStreamGetter->getLogStream(severity);
}

bool BaseImpl::isLogLevelEnabled(logLevel_t severity) const {
    // Compares numeric values, so the enumerators must stay ordered by rising severity. The level
    // itself is included: at the default, a warning is enabled.
    return static_cast<std::uint8_t>(severity) >=
           static_cast<std::uint8_t>(m_logLevel.load(std::memory_order_relaxed));
}

void BaseImpl::defineCommand(const std::string& command, const std::string& usage, std::uint64_t numParameters,
                             commandHandler_t handler) {
    m_commands.emplace_back(command, usage, numParameters, std::move(handler));
}

// The first table is kept by address and must outlive the object. The number of commands defined
// so far is stored with it, which lets initialize publish the table at that place in the
// definition order.
void BaseImpl::setKindCommands(const commandTable_t& table) {
    if (m_kindCommands == nullptr) {
        m_kindCommands = &table;
        m_kindCommandsPosition = static_cast<std::uint32_t>(m_commands.size());
        return;
    }
    // An object of two kinds at once (a state machine that owns another) holds
    // the second kind's commands itself.
    for (std::size_t index = 0; index < table.count; ++index) {
        const sharedCommand_t* entry = &table.entries[index];
        // Capturing the bare object pointer works because publishDefined locks the owner before it
        // runs the handler.
        defineCommand(entry->command, entry->usage, entry->numParameters,
                      [this, entry](const std::vector<std::string>& parameters) {
                          return entry->handler(*this, parameters);
                      });
    }
}

ThreadBaseImpl* BaseImpl::runInThread(const std::string& name, std::function<void()> function) {
    if (m_factory == nullptr)
        throw std::logic_error("The object " + m_fullName + " cannot start a thread before it is initialized");
    return m_factory->runInThread(name, std::move(function));
}

}  // namespace orv

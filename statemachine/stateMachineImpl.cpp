#include "statemachine/stateMachineImpl.h"

#include <cstddef>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/errorMessage.h"
#include "core/handOutScope.h"
#include "core/runningCall.h"
#include "orv/exceptions.h"
#include "pv/pvDelegateInImpl.h"
#include "pv/pvDelegateOutImpl.h"

namespace orv {

std::recursive_mutex m_stateMutex;

namespace {

// Allow-change predicates are asked under m_stateMutex. A setState that one
// calls is queued on its thread and carried out once the mutex is released.
// Trivial, so that a setState that finds nothing queued never touches the
// vector below.
struct PredicateContext {
    int depth;           // how many predicates this thread is inside
    std::size_t queued;  // queuedRequests().size()
};
thread_local PredicateContext t_predicates = {0, 0};

struct QueuedRequest {
    std::weak_ptr<BaseImpl> machine;
    state_t requested;
};

// The requests queued on this thread, oldest first.
std::vector<QueuedRequest>& queuedRequests() {
    thread_local std::vector<QueuedRequest> requests;
    return requests;
}

// Marks the calling thread as inside a predicate for its lifetime; a device
// destroy it requests waits, like a setState, until m_stateMutex is released.
class PredicateScope {
public:
    explicit PredicateScope(PredicateContext& context) : m_context(context) { ++m_context.depth; }
    ~PredicateScope() { --m_context.depth; }
    PredicateScope(const PredicateScope&) = delete;
    PredicateScope& operator=(const PredicateScope&) = delete;

private:
    PredicateContext& m_context;
    RunningCall::DestroyLater m_destroyLater;
};

StateMachineImpl& machineOf(StateMachineImpl& machine) { return machine; }
StateMachineImpl& machineOf(NodeImpl& node) { return *node.getStateMachine(); }

template <typename Owner, state_t state>
std::vector<std::string> stateCommand(BaseImpl& object, const std::vector<std::string>& parameters) {
    return machineOf(static_cast<Owner&>(object)).commandSetState(state, parameters);
}

template <typename Owner>
const BaseImpl::commandTable_t& stateCommandsOf() {
    static const BaseImpl::sharedCommand_t commands[] = {{"switchOn", "", 0, &stateCommand<Owner, ON>},
                                                         {"switchOff", "", 0, &stateCommand<Owner, OFF>},
                                                         {"start", "", 0, &stateCommand<Owner, RUNNING>},
                                                         {"stop", "", 0, &stateCommand<Owner, ON>}};
    static const BaseImpl::commandTable_t table{commands, sizeof(commands) / sizeof(commands[0])};
    return table;
}

}  // namespace

const BaseImpl::commandTable_t& StateMachineImpl::machineCommands() { return stateCommandsOf<StateMachineImpl>(); }

const BaseImpl::commandTable_t& StateMachineImpl::ownerCommands() { return stateCommandsOf<NodeImpl>(); }

template <typename Message>
void StateMachineImpl::log(logLevel_t severity, const Message& message) {
    if (isLogLevelEnabled(severity)) {
        getLogger(severity) << message() << std::endl;
    }
}

template <typename Message>
void StateMachineImpl::logQuietly(logLevel_t severity, const Message& message) noexcept {
    try {
        log(severity, message);
    } catch (...) {
        // A failing log stream must not change the outcome of a transition.
    }
}

StateMachineImpl::StateMachineImpl(bool asynchronous, transition_t switchOn, transition_t switchOff,
                                   transition_t start, transition_t stop, transition_t recover,
                                   allowChange_t allowStateChange, autoEnable_t autoEnable)
    : NodeImpl("StateMachine", stateMachineNode),
      m_asynchronous(asynchronous),
      m_localState(OFF),
      m_stateTimestamp{},
      m_statePublisher([this] { return m_getStatePV->getFullName(); }),
      m_switchOn(std::move(switchOn)),
      m_switchOff(std::move(switchOff)),
      m_start(std::move(start)),
      m_stop(std::move(stop)),
      m_recover(std::move(recover)),
      m_allowStateChange(std::move(allowStateChange)),
      m_autoEnable(autoEnable) {
    constructorBody();
}

StateMachineImpl::StateMachineImpl(const StateMachineArgs_t& args)
    : StateMachineImpl(args.asynchronous, args.switchOn, args.switchOff, args.start, args.stop, args.recover,
                       args.allowStateChange, args.autoEnable) {}

StateMachineImpl::~StateMachineImpl() {
    std::thread running;
    std::thread retired;
    {
        std::lock_guard<std::mutex> lock(m_transitionMutex);
        running = std::move(m_transitionThread);
        retired = std::move(m_retiredThread);
    }
    // Destroyed from its own transition thread: that thread ends on its own.
    for (std::thread* thread : {&running, &retired}) {
        if (!thread->joinable()) continue;
        if (thread->get_id() == std::this_thread::get_id()) {
            thread->detach();
        } else {
            thread->join();
        }
    }
}

void StateMachineImpl::constructorBody() {
    std::list<std::string> stateNames;
    for (std::int32_t state = UNKNOWN; state < MAX_STATE_NUM; ++state) {
        stateNames.push_back(getStateName(static_cast<state_t>(state)));
    }

    auto setStatePV = std::make_shared<PVDelegateOutImpl<std::int32_t>>(
        "setState", [this](const timespec& timestamp, const std::int32_t& value) { writeLocalState(timestamp, value); },
        [this](timespec* timestamp, std::int32_t* value) { readLocalState(timestamp, value); }, genericOutput);
    setStatePV->setDescription("Set local state");
    setStatePV->setScanType(passive, 0.0);
    setStatePV->setEnumeration(stateNames);
    addChild(setStatePV);

    m_getStatePV = std::make_shared<PVDelegateInImpl<std::int32_t>>(
        "getState", [this](timespec* timestamp, std::int32_t* value) { readLocalState(timestamp, value); },
        genericInput);
    m_getStatePV->setDescription("Get local state");
    m_getStatePV->setScanType(interrupt, 0.0);
    m_getStatePV->setEnumeration(stateNames);
    m_getStatePV->processAtInit(true);
    addChild(m_getStatePV);

    auto getGlobalStatePV = std::make_shared<PVDelegateInImpl<std::int32_t>>(
        "getGlobalState", [this](timespec* timestamp, std::int32_t* value) { readGlobalState(timestamp, value); },
        genericInput);
    getGlobalStatePV->setScanType(passive, 0.0);
    getGlobalStatePV->setEnumeration(stateNames);
    getGlobalStatePV->processAtInit(true);
    addChild(getGlobalStatePV);

    setKindCommands(machineCommands());
}

void StateMachineImpl::initialize(FactoryBaseImpl& factory) {
    NodeImpl::initialize(factory);
    enterState(OFF);
}

bool StateMachineImpl::waitForTransitionThreads() {
    std::thread running;
    std::thread retired;
    {
        std::lock_guard<std::mutex> lock(m_transitionMutex);
        const std::thread::id self = std::this_thread::get_id();
        if (m_transitionThread.joinable() && m_transitionThread.get_id() != self)
            running = std::move(m_transitionThread);
        if (m_retiredThread.joinable() && m_retiredThread.get_id() != self) retired = std::move(m_retiredThread);
    }
    // Joined without m_transitionMutex: a push of the thread may reach a
    // "setState" receiver of this machine, which takes it to start a thread.
    const bool any = running.joinable() || retired.joinable();
    if (running.joinable()) running.join();
    if (retired.joinable()) retired.join();
    return any;
}

void StateMachineImpl::startTransitionThread(state_t previous, state_t requested, const transition_t& callback) {
    std::lock_guard<std::mutex> lock(m_transitionMutex);
    // Under the mutex that the retire of a destroy takes, after closing the
    // machine, to take the threads it joins: either the retire joins this
    // thread or this request sees the machine closed.
    if (RunningCall::isClosed(*this)) RunningCall::refuse(getFullName());
    // Requested from a push of this machine's own transition thread: the new
    // thread cannot wait for the one that started it while it still runs,
    // so that one is kept to be joined later.
    if (m_transitionThread.get_id() == std::this_thread::get_id()) std::swap(m_transitionThread, m_retiredThread);
    // The new thread waits for its predecessors itself, before its callback:
    // the caller may be a "setState" receiver inside a hand-out whose lock
    // the predecessor's last push needs.
    auto predecessors = std::make_shared<std::pair<std::thread, std::thread>>();
    predecessors->first = std::move(m_transitionThread);
    if (m_retiredThread.joinable() && m_retiredThread.get_id() != std::this_thread::get_id())
        predecessors->second = std::move(m_retiredThread);
    try {
        m_transitionThread = std::thread([this, predecessors, previous, requested, callback] {
            if (predecessors->first.joinable()) predecessors->first.join();
            if (predecessors->second.joinable()) predecessors->second.join();
            // On the chain from the first push on: a receiver of the states
            // left to this thread may destroy the device.
            RunningCall call(*this, RunningCall::onChainOnly);
            flushQueuedStates();
            executeTransitionThread(previous, requested, callback);
        });
    } catch (...) {
        // No thread started: the predecessors stay to be joined later.
        m_transitionThread = std::move(predecessors->first);
        if (predecessors->second.joinable()) m_retiredThread = std::move(predecessors->second);
        throw;
    }
}

std::shared_ptr<NodeImpl> StateMachineImpl::owner() const {
    // Before initialization the machine knows neither its node nor a log stream.
    if (m_factory == nullptr || m_logStreamGetter == nullptr) {
        throw std::logic_error("The state machine " + getFullName() + " is used before its tree has been initialized");
    }
    std::shared_ptr<NodeImpl> parent = getParent();
    if (!parent) {
        throw std::logic_error("The state machine " + getFullName() + " does not belong to a node");
    }
    return parent;
}

bool StateMachineImpl::isLaterTimestamp(const timespec& timestamp, const timespec& than) {
    return timestamp.tv_sec > than.tv_sec || (timestamp.tv_sec == than.tv_sec && timestamp.tv_nsec > than.tv_nsec);
}

state_t StateMachineImpl::getLocalState() const {
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    return m_localState;
}

void StateMachineImpl::getGlobalState(timespec* timestamp, state_t* state) const {
    std::shared_ptr<NodeImpl> parent = owner();
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    timespec resultTimestamp = m_stateTimestamp;
    state_t result = m_localState;
    timespec childrenTimestamp{};
    state_t children = UNKNOWN;
    parent->getChildrenState(&childrenTimestamp, &children);
    if (children > result || (children == result && isLaterTimestamp(childrenTimestamp, resultTimestamp))) {
        resultTimestamp = childrenTimestamp;
        result = children;
    }
    *timestamp = resultTimestamp;
    *state = result;
}

void StateMachineImpl::getLowestGlobalState(timespec* timestamp, state_t* state) const {
    getExtremeGlobalState(timestamp, state, true);
}

void StateMachineImpl::getHighestGlobalState(timespec* timestamp, state_t* state) const {
    getExtremeGlobalState(timestamp, state, false);
}

void StateMachineImpl::getExtremeGlobalState(timespec* timestamp, state_t* state, bool lowest) const {
    std::shared_ptr<NodeImpl> parent = owner();
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    timespec childrenTimestamp = m_stateTimestamp;
    state_t children = lowest ? MAX_STATE_NUM : UNKNOWN;
    if (lowest) {
        parent->getLowestChildState(&childrenTimestamp, &children);
    } else {
        parent->getHighestChildState(&childrenTimestamp, &children);
    }
    // On a tie the children's answer wins.
    const bool childrenWin = lowest ? m_localState >= children : m_localState <= children;
    *timestamp = childrenWin ? childrenTimestamp : m_stateTimestamp;
    *state = childrenWin ? children : m_localState;
}

void StateMachineImpl::getLowestChildState(timespec* timestamp, state_t* state) const {
    std::shared_ptr<NodeImpl> parent = owner();
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    *timestamp = m_stateTimestamp;
    *state = UNKNOWN;
    parent->getLowestChildState(timestamp, state);
}

void StateMachineImpl::getHighestChildState(timespec* timestamp, state_t* state) const {
    std::shared_ptr<NodeImpl> parent = owner();
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    *timestamp = m_stateTimestamp;
    *state = UNKNOWN;
    parent->getHighestChildState(timestamp, state);
}

std::string StateMachineImpl::getStateName(state_t state) {
    switch (state) {
        case UNKNOWN: return "UNKNOWN";
        case OFF: return "OFF";
        case SWITCHING_OFF: return "SWITCHING_OFF";
        case INITIALIZING: return "INITIALIZING";
        case ON: return "ON";
        case STOPPING: return "STOPPING";
        case STARTING: return "STARTING";
        case RUNNING: return "RUNNING";
        case FAULT: return "FAULT";
        case MAX_STATE_NUM:
            throw std::logic_error("The enumeration MAX_STATE_NUM is used only to know how many states are defined");
    }
    throw std::logic_error("Uknown state");
}

bool StateMachineImpl::isIntermediateState(state_t state) const {
    return state == SWITCHING_OFF || state == INITIALIZING || state == STOPPING || state == STARTING;
}

bool StateMachineImpl::isAllowedTransition(state_t local, state_t requested) const {
    if (isIntermediateState(local) || requested == FAULT) {
        return true;
    }
    return (local == OFF && requested == ON) || (local == ON && requested == OFF) ||
           (local == ON && requested == RUNNING) || (local == RUNNING && requested == ON) ||
           (local == FAULT && requested == ON);
}

autoEnable_t StateMachineImpl::getAutoEnable() const {
    return m_autoEnable.load();
}

void StateMachineImpl::setAutoEnable(autoEnable_t autoEnable) {
    m_autoEnable.store(autoEnable);
}

bool StateMachineImpl::findTransition(state_t from, state_t to, state_t* intermediate,
                                      transition_t* callback) const {
    struct entry_t {
        state_t from;
        state_t to;
        state_t intermediate;
        transition_t StateMachineImpl::*callback;
    };
    static const entry_t table[] = {
        {OFF, ON, INITIALIZING, &StateMachineImpl::m_switchOn},
        {ON, OFF, SWITCHING_OFF, &StateMachineImpl::m_switchOff},
        {ON, RUNNING, STARTING, &StateMachineImpl::m_start},
        {RUNNING, ON, STOPPING, &StateMachineImpl::m_stop},
        {FAULT, OFF, SWITCHING_OFF, &StateMachineImpl::m_recover},
    };
    for (const entry_t& entry : table) {
        if (entry.from == from && entry.to == to) {
            *intermediate = entry.intermediate;
            *callback = this->*entry.callback;
            return true;
        }
    }
    return false;
}

void StateMachineImpl::setState(state_t requested) {
    owner();  // fails clearly outside an initialized tree, before anything is read
    // A destroyed device's machine starts nothing: its transition threads
    // have been joined, and one started now would outlive the device.
    if (RunningCall::isClosed(*this)) RunningCall::refuse(getFullName());
    PredicateContext& predicates = t_predicates;
    if (predicates.depth > 0) {
        // Asked from a predicate, under m_stateMutex: carried out after it.
        if (requested < UNKNOWN || requested >= MAX_STATE_NUM) getStateName(requested);  // throws
        queuedRequests().push_back({weak_from_this(), requested});
        ++predicates.queued;
        return;
    }
    // On the thread's chain for its whole length: a device destroyed by the
    // predicate or a synchronous callback is released once this has returned.
    RunningCall call(*this, RunningCall::onChainOnly);
    const std::size_t first = predicates.queued;
    try {
        changeStateNow(requested);
    } catch (...) {
        runQueuedRequests(first);
        throw;
    }
    runQueuedRequests(first);
}

void StateMachineImpl::runQueuedRequests(std::size_t first) {
    PredicateContext& predicates = t_predicates;
    if (predicates.queued == first) return;
    std::vector<QueuedRequest>& queue = queuedRequests();
    // Taken out first: each change may queue requests of its own, which it
    // carries out itself before it returns.
    std::vector<QueuedRequest> requests(queue.begin() + static_cast<std::ptrdiff_t>(first), queue.end());
    queue.resize(first);
    predicates.queued = first;
    for (const QueuedRequest& request : requests) {
        std::shared_ptr<BaseImpl> target = request.machine.lock();
        if (!target) continue;  // destroyed meanwhile
        StateMachineImpl& machine = static_cast<StateMachineImpl&>(*target);
        try {
            machine.setState(request.requested);
        } catch (const std::exception& failure) {
            machine.logQuietly(logLevel_t::error, [&] {
                return std::string("Error while changing the state as an allow-change predicate requested: ") +
                       failure.what();
            });
        } catch (...) {
            machine.logQuietly(logLevel_t::error, [] {
                return std::string("Error while changing the state as an allow-change predicate requested");
            });
        }
    }
}

void StateMachineImpl::changeStateNow(state_t requested) {
    state_t previous;
    transition_t callback;
    StatePublisher::Ticket ticket(m_statePublisher);
    std::exception_ptr stampFailure;
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
        previous = m_localState;
        if (previous == requested) {
            return;
        }
        timespec globalTimestamp{};
        state_t global = UNKNOWN;
        getGlobalState(&globalTimestamp, &global);

        state_t intermediate = UNKNOWN;
        if (!findTransition(previous, requested, &intermediate, &callback)) {
            throw StateMachineNoSuchTransition(
                "No transition from state " + getStateName(previous) + " to state " + getStateName(requested),
                statusError);
        }
        bool allowed = false;
        {
            PredicateScope inPredicate(t_predicates);
            allowed = m_allowStateChange(previous, global, requested);
        }
        if (!allowed) {
            throw StateMachineTransitionDenied("The transition from state " + getStateName(previous) + " to state " +
                                                   getStateName(requested) + " has been denied",
                                               statusError);
        }
        // From here on every way out of this call leaves a stable state: no
        // request leads out of an intermediate one. The way back is pushed
        // once the mutex is released.
        try {
            changeState(intermediate, ticket);
        } catch (...) {
            stampFailure = std::current_exception();
            try {
                changeState(previous, ticket);
            } catch (...) {
                // The failure of the first stamp is the one reported.
            }
        }
    }
    if (stampFailure) {
        publishQuietly(ticket);
        std::rethrow_exception(stampFailure);
    }
    if (m_asynchronous && HandOutScope::isActive()) {
        // Inside a hand-out, whose PV the machine's pushes may reach through
        // links, the intermediate state is left to the transition thread:
        // that thread pushes into the PV in turn, and two threads taking the
        // two PVs' locks in opposite orders could wait for each other.
        m_statePublisher.leave(ticket);
    } else {
        try {
            publishQueuedStates(ticket);
        } catch (...) {
            returnToState(previous);
            throw;
        }
    }

    bool childRefused = false;
    try {
        childRefused = setChildrenStates(requested);
    } catch (...) {
        returnToState(previous);
        throw;
    }
    if (childRefused) {
        enterState(previous);
        throw StateMachineTransitionDenied("The transition from one child has been denied", statusError);
    }

    if (m_asynchronous) {
        try {
            startTransitionThread(previous, requested, callback);
        } catch (...) {
            returnToState(previous);
            throw;
        }
        return;
    }
    // A synchronous transition reports its failures exactly as a transition
    // thread does.
    executeTransitionThread(previous, requested, std::move(callback));
}

bool StateMachineImpl::canChange(state_t requested) const {
    RunningCall call(*this, RunningCall::onChainOnly);
    timespec globalTimestamp{};
    state_t global = UNKNOWN;
    state_t local = UNKNOWN;
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
        getGlobalState(&globalTimestamp, &global);
        local = m_localState;
    }
    return isAllowedTransition(local, requested) && m_allowStateChange(local, global, requested);
}

bool StateMachineImpl::setChildrenStates(state_t requested) {
    return owner()->setChildrenState(requested);
}

void StateMachineImpl::executeTransition(state_t previous, state_t requested, transition_t callback) {
    try {
        log(logLevel_t::info,
            [&] { return "Switching state from " + getStateName(previous) + " to " + getStateName(requested); });
        callback();
        log(logLevel_t::info, [] { return std::string("State switching successful"); });
        enterFinalState(requested);
    } catch (const StateMachineRollBack& rollBack) {
        logQuietly(logLevel_t::warning, [&] {
            return std::string("Warning: ") + rollBack.what() + " - Rolling back to state " + getStateName(previous);
        });
        enterState(previous);
        throw;
    } catch (const std::exception& failure) {
        logQuietly(logLevel_t::error, [&] {
            return std::string("Error: ") + failure.what() + " - Switching to state " + getStateName(FAULT);
        });
        enterState(FAULT);
        throw;
    } catch (...) {
        logQuietly(logLevel_t::error,
                   [] { return "Error unexpected exception - Switching to state " + getStateName(FAULT); });
        enterState(FAULT);
        throw;
    }
}

void StateMachineImpl::executeTransitionThread(state_t previous, state_t requested, transition_t callback) {
    // The caller has put the machine on the thread's call chain (setState, or
    // the transition thread's body), so a device destroyed from inside the
    // callback is released once the transition has settled and logged, a
    // failure included.
    try {
        executeTransition(previous, requested, std::move(callback));
    } catch (const std::exception& failure) {
        logQuietly(logLevel_t::error,
                   [&] { return std::string("Error while synchronously changing the state: ") + failure.what(); });
    } catch (...) {
        logQuietly(logLevel_t::error, [] { return std::string("Error while synchronously changing the state"); });
    }
}

void StateMachineImpl::enterState(state_t state) {
    StatePublisher::Ticket ticket(m_statePublisher);
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
        changeState(state, ticket);
    }
    publishQueuedStates(ticket);
}

void StateMachineImpl::returnToState(state_t state) noexcept {
    StatePublisher::Ticket ticket(m_statePublisher);
    try {
        std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
        changeState(state, ticket);
    } catch (...) {
        // The caller reports the error that made it return here.
    }
    publishQuietly(ticket);
}

void StateMachineImpl::changeState(state_t state, StatePublisher::Ticket& ticket) {
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    m_localState = state;
    m_stateTimestamp = getTimestamp();
    m_statePublisher.enqueue({m_stateTimestamp, state}, ticket);
}

void StateMachineImpl::publishQueuedStates(StatePublisher::Ticket& ticket) {
    m_statePublisher.publish(
        ticket, [this](const StateEntry& next) { pushState(next); },
        [this](const StateEntry& lost, const std::exception_ptr& error) {
            // Its setState has returned (it was inside a hand-out): only the
            // log can tell.
            logPushFailure(lost.second, error);
        });
}

void StateMachineImpl::pushState(const StateEntry& entry) {
    m_getStatePV->push(entry.first, static_cast<std::int32_t>(entry.second), statusOk);
}

void StateMachineImpl::flushQueuedStates() noexcept {
    try {
        m_statePublisher.flush(
            [this](const StateEntry& next) { pushState(next); },
            [this](const StateEntry& lost, const std::exception_ptr& error) { logPushFailure(lost.second, error); });
    } catch (...) {
        // Only the wait for the publisher's lock can throw; the next push
        // takes what is left.
    }
}

void StateMachineImpl::enterFinalState(state_t state) {
    StatePublisher::Ticket ticket(m_statePublisher);
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
        changeState(state, ticket);
    }
    try {
        publishQueuedStates(ticket);
    } catch (...) {
        // Another request has moved the machine on while the state was being
        // pushed; failing the transition now would put FAULT over that one.
        if (getLocalState() == state) throw;
        logPushFailure(state, std::current_exception());
    }
}

void StateMachineImpl::logPushFailure(state_t state, const std::exception_ptr& error) noexcept {
    logQuietly(logLevel_t::error, [&] {
        std::string text = "Error while pushing the state " + getStateName(state);
        if (const std::optional<std::string> message = errorMessage(error)) text += ": " + *message;
        return text;
    });
}

void StateMachineImpl::publishQuietly(StatePublisher::Ticket& ticket) noexcept {
    try {
        publishQueuedStates(ticket);
    } catch (...) {
        // The caller reports the error that made it return here.
    }
}

void StateMachineImpl::readLocalState(timespec* timestamp, std::int32_t* value) const {
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    *timestamp = m_stateTimestamp;
    *value = m_localState;
}

void StateMachineImpl::writeLocalState(const timespec&, const std::int32_t& value) {
    setState(static_cast<state_t>(value));
}

void StateMachineImpl::readGlobalState(timespec* timestamp, std::int32_t* value) const {
    timespec globalTimestamp{};
    state_t global = UNKNOWN;
    getGlobalState(&globalTimestamp, &global);
    *timestamp = globalTimestamp;
    *value = global;
}

std::vector<std::string> StateMachineImpl::commandSetState(state_t state, const std::vector<std::string>&) {
    setState(state);
    return {};
}

}  // namespace orv

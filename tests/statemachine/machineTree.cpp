/*
 * Builds trees of nodes and state machines whose callbacks follow a script, and records what the
 * machines do. A MachineTree owns the root, the drivers and a binding; the binding hands one
 * shared history to every interface it creates, so pushed states can still be read after the tree
 * is destroyed. Nodes and machines are added first, then the tree is initialized, driven and
 * destroyed. Callbacks may run on threads of the machines, so drivers, history and gates each
 * guard their data with a mutex, and Gate and eventually let a test wait for those threads.
 */
#include "machineTree.h"

#include <stdexcept>
#include <thread>
#include <utility>

#include "orv/exceptions.h"
#include "orv/pvBaseImpl.h"

namespace smtest {

// ---------------------------------------------------------------- ScriptedDriver

orv::StateMachineArgs_t ScriptedDriver::args(bool asynchronous, orv::autoEnable_t autoEnable) {
    // The callbacks keep a pointer to this driver, so it must stay at the same address for as long
    // as the machine can call them.
    return orv::StateMachineArgs_t(
        asynchronous, [this] { run("switchOn"); }, [this] { run("switchOff"); }, [this] { run("start"); },
        [this] { run("stop"); }, [this] { run("recover"); },
        [this](state_t local, state_t global, state_t requested) { return ask(local, global, requested); },
        autoEnable);
}

void ScriptedDriver::setEnding(const std::string& callback, ending_t ending, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The ending applies to every later call of the callback until another one is set; callbacks
    // without an entry end normally.
    m_endings[callback] = {ending, text};
}

void ScriptedDriver::setAllow(bool allow) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_allow = allow;
}

void ScriptedDriver::setPredicate(std::function<bool(state_t, state_t, state_t)> predicate) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty function removes the predicate, and ask() then answers with the fixed flag again.
    m_predicate = std::move(predicate);
}

void ScriptedDriver::setHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

std::size_t ScriptedDriver::calls(const std::string& callback) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t count = 0;
    // Calls are logged when they begin, so one that is still running or that ended in an exception
    // is counted too.
    for (const std::string& name : m_callbackLog) count += name == callback ? 1 : 0;
    return count;
}

std::vector<std::string> ScriptedDriver::callbackLog() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbackLog;
}

std::vector<ScriptedDriver::predicateCall_t> ScriptedDriver::predicateCalls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_predicateCalls;
}

// Logs the call and copies hook and ending under the lock, then acts on the copies without it. A
// hook can therefore block in a gate or call this driver while the test goes on reading the log;
// with the lock held, calls() would wait for the hook to return.
void ScriptedDriver::run(const std::string& callback) {
    std::function<void(const std::string&)> hook;
    std::pair<ending_t, std::string> ending{ending_t::normally, ""};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callbackLog.push_back(callback);
        hook = m_hook;
        auto found = m_endings.find(callback);
        if (found != m_endings.end()) ending = found->second;
    }
    // The hook runs before the scripted ending, so an exception from the hook takes the place of
    // that ending.
    if (hook) hook(callback);
    switch (ending.first) {
        case ending_t::normally: return;
        case ending_t::rollBack: throw orv::StateMachineRollBack(ending.second, orv::statusError);
        case ending_t::standardError: throw std::runtime_error(ending.second);
        // An int is not derived from std::exception, so only a handler for int or for everything
        // catches it.
        case ending_t::foreignObject: throw 42;
    }
}

bool ScriptedDriver::ask(state_t local, state_t global, state_t requested) {
    std::function<bool(state_t, state_t, state_t)> predicate;
    bool allow = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_predicateCalls.push_back({local, global, requested});
        predicate = m_predicate;
        allow = m_allow;
    }
    // A predicate takes precedence over the flag of setAllow and, like the hook, is called without
    // the lock.
    return predicate ? predicate(local, global, requested) : allow;
}

// ---------------------------------------------------------------- StateHistory

void StateHistory::add(const std::string& pv, const timespec& timestamp, std::int32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto failing = m_failing.find(pv);
    // Counts down the failures ordered by failPushes: with a count of 2 the next two values of
    // this PV throw and are not stored, and the third is recorded.
    if (failing != m_failing.end() && failing->second > 0) {
        --failing->second;
        throw std::runtime_error("push refused");
    }
    m_values[pv].emplace_back(timestamp, value);
}

std::vector<std::int32_t> StateHistory::values(const std::string& pv) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::int32_t> result;
    // A PV that never pushed gives an empty list; find is used so that asking does not create an
    // entry.
    auto found = m_values.find(pv);
    if (found != m_values.end())
        for (const auto& entry : found->second) result.push_back(entry.second);
    return result;
}

std::vector<timespec> StateHistory::timestamps(const std::string& pv) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<timespec> result;
    // Times are taken from the same entries in the same order as values(), so equal positions in
    // the two lists belong together.
    auto found = m_values.find(pv);
    if (found != m_values.end())
        for (const auto& entry : found->second) result.push_back(entry.first);
    return result;
}

void StateHistory::failPushes(const std::string& pv, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces whatever is left of an earlier count, and 0 ends the failures.
    m_failing[pv] = count;
}

// ---------------------------------------------------------------- StateInterface, StateBinding

StateInterface::StateInterface(std::shared_ptr<orvtest::Recorder> recorder, const std::string& portName,
                               bool logValues, std::shared_ptr<StateHistory> history)
    : orvtest::RecordingInterface(std::move(recorder), portName, logValues), m_history(std::move(history)) {}

void StateInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::int32_t& value,
                                  const orv::statusPV_t& status) {
    // The history comes first because it may throw: a refused push then never reaches the base
    // class, and neither of the two records it.
    m_history->add(orvtest::pvName(pv), timestamp, value);
    orvtest::RecordingInterface::publishValue(pv, timestamp, value, status);
}

StateBinding::StateBinding() : m_history(std::make_shared<StateHistory>()) {}

orv::InterfaceBaseImpl* StateBinding::createPortInterface(const std::string& portFullName) {
    m_recorder->record("createPortInterface", portFullName);
    return new StateInterface(m_recorder, portFullName, m_logValues, m_history);
}

// ---------------------------------------------------------------- MachineTree

MachineTree::MachineTree(const std::string& rootName)
    : m_clock(std::make_shared<std::atomic<long>>(0)),
      m_binding(std::make_shared<StateBinding>()),
      m_root(std::make_shared<orv::PortImpl>(rootName, orv::genericNode)) {
    m_nodes[rootName] = m_root;
    // The delegate holds its own share of the clock, so it does not depend on the lifetime of this
    // object. Every call advances the clock by one second, giving 1, 2, 3 and so on, so timestamps
    // are distinct and show the order; the atomic allows calls from several threads.
    std::shared_ptr<std::atomic<long>> clock = m_clock;
    m_root->setTimestampDelegate([clock] { return timespec{static_cast<time_t>(++*clock), 0}; });
}

MachineTree::~MachineTree() {
    // After an explicit destroy() the flag is false and nothing is torn down twice.
    if (m_initialized) {
        try {
            destroy();
        } catch (...) {
            // A failing teardown must not hide the test's own result.
        }
    }
}

std::shared_ptr<orv::NodeImpl> MachineTree::addNode(const std::shared_ptr<orv::NodeImpl>& parent,
                                                    const std::string& name) {
    auto node = std::make_shared<orv::NodeImpl>(name, orv::genericNode);
    parent->addChild(node);
    // Nodes are looked up by their short name, so a second node of the same name under another
    // parent replaces the first one in this map, though not in the tree.
    m_nodes[name] = node;
    return node;
}

ScriptedDriver& MachineTree::addMachine(const std::shared_ptr<orv::NodeImpl>& node, orv::autoEnable_t autoEnable,
                                        bool asynchronous) {
    // The driver is created in its final place before args() stores its address in the callbacks.
    // The container must not move its elements when it grows, or earlier machines and returned
    // references would point to the wrong place.
    m_drivers.emplace_back();
    ScriptedDriver& driver = m_drivers.back();
    node->addChild(std::make_shared<orv::StateMachineImpl>(driver.args(asynchronous, autoEnable)));
    return driver;
}

ScriptedDriver& MachineTree::addMachineNode(const std::shared_ptr<orv::NodeImpl>& parent, const std::string& name,
                                            orv::autoEnable_t autoEnable, bool asynchronous) {
    return addMachine(addNode(parent, name), autoEnable, asynchronous);
}

std::shared_ptr<orv::StateMachineImpl> MachineTree::machine(const std::shared_ptr<orv::NodeImpl>& node) {
    auto machine = node->getStateMachine();
    // A clear error replaces the use of a null pointer when a test asks a node without a machine.
    if (!machine) throw std::logic_error("The node " + node->getComponentName() + " owns no state machine");
    return machine;
}

std::shared_ptr<orv::NodeImpl> MachineTree::node(const std::string& name) const {
    // An unknown name throws std::out_of_range.
    return m_nodes.at(name);
}

void MachineTree::initialize() {
    // The level is set before the initialization so that messages logged during it are included.
    m_root->setLogLevel(orv::logLevel_t::debug);
    m_root->initializeRootNode(nullptr, *m_binding);
    // This is reached only if the initialization succeeded, so the destructor leaves a tree that
    // failed to initialize alone.
    m_initialized = true;
}

void MachineTree::destroy() {
    // Cleared first, so that the destructor does not try again if destroyDevice throws.
    m_initialized = false;
    m_binding->destroyDevice("");
}

std::vector<std::int32_t> MachineTree::pushedStates(const std::shared_ptr<orv::NodeImpl>& node) const {
    // The key is the PV's full name, for example "Dev-A-StateMachine-getState" for the node A
    // below the root "Dev".
    return m_binding->history().values(machine(node)->getFullName() + "-getState");
}

std::string MachineTree::logged(orv::logLevel_t severity) {
    return m_binding->logStreams().threadText(severity);
}

void Gate::pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The arrival is announced before waiting, and the wait releases the mutex, so waitForArrivals
    // and open can get in. If the gate is already open, the caller passes at once.
    ++m_arrivals;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
}

void Gate::open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The gate stays open, so later arrivals do not stop.
    m_open = true;
    m_changed.notify_all();
}

bool Gate::waitForArrivals(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Arrivals are never taken back, so the count is the total so far. The result is false if the
    // time runs out first.
    return m_changed.wait_for(lock, timeout, [&] { return m_arrivals >= count; });
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once even with a timeout of
    // zero. It is repeated about every millisecond and should therefore change nothing itself.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::int32_t readState(const std::shared_ptr<orv::StateMachineImpl>& machine, const std::string& pvName,
                       timespec* timestamp) {
    auto pv = std::dynamic_pointer_cast<orv::PVBaseImpl>(machine->getChildren().at(pvName));
    timespec scratch{};
    std::int32_t value = -1;
    // A caller that does not want the time may pass null; the read then gets a scratch object to
    // write to.
    pv->read(timestamp != nullptr ? timestamp : &scratch, &value);
    return value;
}

}  // namespace smtest

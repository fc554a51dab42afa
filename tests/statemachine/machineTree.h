// Fixtures of the state-machine tests.
//
// ScriptedDriver plays the driver of one state machine: it counts each
// transition callback, ends it as the test scripted (normally, by a roll-back,
// by a standard error or by throwing something that is no standard
// exception), records the arguments of the allow-change predicate and answers
// it as scripted.
//
// MachineTree builds a small device on a recording binding: a root port and
// nodes below it, some owning a state machine driven by a ScriptedDriver. Its
// timestamps come from a clock that ticks once per reading, and its
// binding keeps every state value that reaches the control system, in order,
// and can make the pushes of one PV fail.
//
//   MachineTree tree("Dev");
//   auto node = tree.addNode(tree.root(), "A");
//   ScriptedDriver& driver = tree.addMachine(node);
//   tree.initialize();
//   tree.machine(node)->setState(orv::ON);
//   EXPECT_EQ(tree.pushedStates(node), (std::vector<std::int32_t>{OFF, INITIALIZING, ON}));
//
// Thread safety: the driver's records and the binding's history take their own
// locks; build and initialize a tree on one thread.
#ifndef ORV_TESTS_STATEMACHINE_MACHINETREE_H
#define ORV_TESTS_STATEMACHINE_MACHINETREE_H

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/nodeImpl.h"
#include "core/portImpl.h"
#include "orv/stateMachine.h"
#include "orv/types.h"
#include "statemachine/stateMachineImpl.h"
#include "support/recordingBinding.h"

namespace smtest {

using orv::state_t;

// How a scripted callback ends.
enum class ending_t { normally, rollBack, standardError, foreignObject };

class ScriptedDriver {
public:
    typedef std::array<state_t, 3> predicateCall_t;  // local, global, requested

    orv::StateMachineArgs_t args(bool asynchronous = false, orv::autoEnable_t autoEnable = 0);

    // How the callback of that name ("switchOn", "switchOff", "start", "stop",
    // "recover") ends from now on; `text` is the exception's text.
    void setEnding(const std::string& callback, ending_t ending, const std::string& text = "hardware failure");
    // The predicate's answer from now on.
    void setAllow(bool allow);
    // Replaces the predicate's answer by a function (which may throw).
    void setPredicate(std::function<bool(state_t, state_t, state_t)> predicate);
    // Runs inside every callback, before it ends as scripted.
    void setHook(std::function<void(const std::string& callback)> hook);

    std::size_t calls(const std::string& callback) const;
    // Names of the callbacks run so far, in order.
    std::vector<std::string> callbackLog() const;
    std::vector<predicateCall_t> predicateCalls() const;

private:
    void run(const std::string& callback);
    bool ask(state_t local, state_t global, state_t requested);

    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<ending_t, std::string>> m_endings;
    bool m_allow = true;
    std::function<bool(state_t, state_t, state_t)> m_predicate;
    std::function<void(const std::string&)> m_hook;
    std::vector<std::string> m_callbackLog;
    std::vector<predicateCall_t> m_predicateCalls;
};

// Keeps every 32-bit value pushed to the control system, per PV full name.
class StateHistory {
public:
    void add(const std::string& pv, const timespec& timestamp, std::int32_t value);
    std::vector<std::int32_t> values(const std::string& pv) const;
    std::vector<timespec> timestamps(const std::string& pv) const;
    // The next `count` pushes of the PV throw std::runtime_error "push refused".
    void failPushes(const std::string& pv, int count);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<std::pair<timespec, std::int32_t>>> m_values;
    std::map<std::string, int> m_failing;
};

class StateInterface : public orvtest::RecordingInterface {
public:
    StateInterface(std::shared_ptr<orvtest::Recorder> recorder, const std::string& portName, bool logValues,
                   std::shared_ptr<StateHistory> history);

    using orvtest::RecordingInterface::publishValue;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::int32_t& value,
                      const orv::statusPV_t& status) override;

private:
    std::shared_ptr<StateHistory> m_history;
};

class StateBinding : public orvtest::RecordingBinding {
public:
    StateBinding();
    orv::InterfaceBaseImpl* createPortInterface(const std::string& portFullName) override;
    StateHistory& history() { return *m_history; }

private:
    std::shared_ptr<StateHistory> m_history;
};

class MachineTree {
public:
    explicit MachineTree(const std::string& rootName = "Dev");
    // Destroys the device if it is still initialized.
    ~MachineTree();

    MachineTree(const MachineTree&) = delete;
    MachineTree& operator=(const MachineTree&) = delete;

    std::shared_ptr<orv::PortImpl> root() const { return m_root; }
    StateBinding& binding() { return *m_binding; }
    std::shared_ptr<StateBinding> sharedBinding() const { return m_binding; }

    std::shared_ptr<orv::NodeImpl> addNode(const std::shared_ptr<orv::NodeImpl>& parent, const std::string& name);
    // Gives the node a state machine driven by a new scripted driver.
    ScriptedDriver& addMachine(const std::shared_ptr<orv::NodeImpl>& node, orv::autoEnable_t autoEnable = 0,
                               bool asynchronous = false);
    // A node under the parent that owns a new machine.
    ScriptedDriver& addMachineNode(const std::shared_ptr<orv::NodeImpl>& parent, const std::string& name,
                                   orv::autoEnable_t autoEnable = 0, bool asynchronous = false);
    static std::shared_ptr<orv::StateMachineImpl> machine(const std::shared_ptr<orv::NodeImpl>& node);
    std::shared_ptr<orv::NodeImpl> node(const std::string& name) const;

    // Ticks of the tree's clock so far: every timestamp the tree takes is the
    // next tick, in seconds.
    long ticks() const { return m_clock->load(); }

    // Initializes the root on the binding with the log level debug, so every
    // line of the machines reaches the log streams.
    void initialize();
    // Deinitializes the tree and lets the binding go of it.
    void destroy();

    // The states pushed through the "getState" PV of the node's machine.
    std::vector<std::int32_t> pushedStates(const std::shared_ptr<orv::NodeImpl>& node) const;
    // Text logged at the severity on the calling thread so far.
    std::string logged(orv::logLevel_t severity);

private:
    std::deque<ScriptedDriver> m_drivers;
    std::shared_ptr<std::atomic<long>> m_clock;
    std::shared_ptr<StateBinding> m_binding;
    std::shared_ptr<orv::PortImpl> m_root;
    std::map<std::string, std::shared_ptr<orv::NodeImpl>> m_nodes;
    bool m_initialized = false;
};

// A barrier a callback waits at until the test opens it.
class Gate {
public:
    // Waits until the gate is open.
    void pass();
    void open();
    // Waits until `count` callers have reached the gate; false on time-out.
    bool waitForArrivals(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrivals = 0;
    bool m_open = false;
};

// Polls the condition until it holds; false on time-out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The state of a state PV read like a client would.
std::int32_t readState(const std::shared_ptr<orv::StateMachineImpl>& machine, const std::string& pvName,
                       timespec* timestamp = nullptr);

}  // namespace smtest

#endif

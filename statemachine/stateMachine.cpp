/*
 * Forwards state requests and queries from a driver's handle to the StateMachineImpl that the
 * constructors create. Requests, the local state and the auto-enable mode go through machine(),
 * the global and child states through the Node base.
 */
#include "orv/stateMachine.h"

#include <utility>

#include "statemachine/stateMachineImpl.h"

namespace orv {

StateMachine::StateMachine() {}

StateMachine::StateMachine(bool asynchronous, transition_t switchOn, transition_t switchOff, transition_t start,
                           transition_t stop, transition_t recover, allowChange_t allowStateChange,
                           autoEnable_t autoEnable)
    : Node(std::make_shared<StateMachineImpl>(asynchronous, std::move(switchOn), std::move(switchOff),
                                              std::move(start), std::move(stop), std::move(recover),
                                              std::move(allowStateChange), autoEnable)) {}

StateMachine::StateMachine(const StateMachineArgs_t& args) : Node(std::make_shared<StateMachineImpl>(args)) {}

StateMachine::StateMachine(const StateMachine& other) : Node(other) {}

StateMachine& StateMachine::operator=(const StateMachine& other) {
    Node::operator=(other);
    return *this;
}

StateMachine::~StateMachine() {}

// The unchecked cast holds for handles built by the two constructors with arguments, which create
// a StateMachineImpl.
StateMachineImpl& StateMachine::machine() const {
    return static_cast<StateMachineImpl&>(implementation());
}

// For example, setState(RUNNING) from ON enters STARTING, passes the request to the children, runs
// the start callback and ends in RUNNING; from OFF it throws StateMachineNoSuchTransition. A
// failing callback is logged, not thrown, and leads to FAULT, or back to the previous state after
// a StateMachineRollBack. An asynchronous machine returns without waiting for the callback.
void StateMachine::setState(state_t state) {
    machine().setState(state);
}

state_t StateMachine::getLocalState() {
    return machine().getLocalState();
}

// The machine overrides the node's state queries, so the node handle's
// forwarding answers for the machine.
state_t StateMachine::getGlobalState() {
    return Node::getGlobalState();
}

state_t StateMachine::getLowestGlobalState() {
    return Node::getLowestGlobalState();
}

state_t StateMachine::getHighestGlobalState() {
    return Node::getHighestGlobalState();
}

state_t StateMachine::getLowestChildState() {
    return Node::getLowestChildState();
}

state_t StateMachine::getHighestChildState() {
    return Node::getHighestChildState();
}

// The allow-change predicate runs after the state has been copied and the mutex released, so the
// answer can be outdated by the time setState asks again.
bool StateMachine::canChange(state_t state) {
    return machine().canChange(state);
}

autoEnable_t StateMachine::getAutoEnable() {
    return machine().getAutoEnable();
}

// Only stores the mode atomically; the call itself starts no transition.
void StateMachine::setAutoEnable(autoEnable_t autoEnable) {
    machine().setAutoEnable(autoEnable);
}

}  // namespace orv

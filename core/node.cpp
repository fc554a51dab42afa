/*
 * Hands out handles to tree nodes and forwards their calls to the NodeImpl behind them, which
 * holds the children and the state machine. A tree is put together with the add methods first;
 * initialize is then called on its root and takes the whole subtree through initialization.
 */
#include "orv/node.h"

#include <memory>
#include <stdexcept>

#include "core/nodeImpl.h"
#include "orv/factory.h"
#include "orv/pvBase.h"
#include "orv/stateMachine.h"

namespace orv {

namespace {

// Runs a state query with a scratch timestamp and returns the state alone.
state_t askState(const NodeImpl& node, void (NodeImpl::*query)(timespec*, state_t*) const) {
    timespec timestamp{0, 0};
    state_t state = UNKNOWN;
    (node.*query)(&timestamp, &state);
    return state;
}

}  // namespace

Node::Node() = default;

Node::Node(const std::string& name, nodeType_t type) : Base(std::make_shared<NodeImpl>(name, type)) {}

Node::Node(std::shared_ptr<NodeImpl> implementation) : Base(std::shared_ptr<BaseImpl>(std::move(implementation))) {}

Node::Node(const Node& other) = default;

Node& Node::operator=(const Node& other) = default;

Node::~Node() = default;

// The cast is unchecked: it relies on the constructors above putting nothing but a NodeImpl behind
// a Node.
NodeImpl& Node::node() const { return static_cast<NodeImpl&>(implementation()); }

Node Node::addNode(Node& child) {
    addChildInternal(child);
    return Node(child);
}

PVBase Node::addPV(PVBase& pv) {
    addChildInternal(pv);
    return PVBase(pv);
}

StateMachine Node::addStateMachine(StateMachine& machine) {
    addChildInternal(machine);
    return StateMachine(machine);
}

void Node::addChildInternal(Base& child) { node().addChild(child.m_implementation); }

// Works on a root only: initializeRootNode throws std::logic_error when the node has a parent.
void Node::initialize(void* device, Factory& factory) {
    // Holds a share of the binding for the whole initialization.
    std::shared_ptr<FactoryBaseImpl> binding = factory.m_controlSystem;
    if (!binding) throw std::logic_error("The ORV object has not been allocated");
    node().initializeRootNode(device, *binding);
}

// Throws std::logic_error when the node has no state machine, whereas getState answers UNKNOWN.
void Node::setState(state_t state) { node().setLocalState(state); }

state_t Node::getState() { return node().getLocalState(); }

state_t Node::getGlobalState() { return askState(node(), &NodeImpl::getGlobalState); }

state_t Node::getLowestGlobalState() { return askState(node(), &NodeImpl::getLowestGlobalState); }

state_t Node::getHighestGlobalState() { return askState(node(), &NodeImpl::getHighestGlobalState); }

// Leaves out the node's own machine, which getLowestGlobalState asks first. With no machine below
// the node the result is MAX_STATE_NUM, while getHighestChildState gives UNKNOWN.
state_t Node::getLowestChildState() { return askState(node(), &NodeImpl::getLowestChildState); }

state_t Node::getHighestChildState() { return askState(node(), &NodeImpl::getHighestChildState); }

}  // namespace orv

// orv::Node: the public handle of a tree node.
//
// A driver describes a device as a tree of nodes whose leaves are PVs. It
// builds the tree first, then initializes it once from its root with its
// device pointer and the factory handle the library gave it:
//
//   orv::Port root("Dev", orv::genericNode);
//   orv::Node channel = root.addChild(orv::Node("Ch", orv::genericNode));
//   channel.addPV(gain);
//   root.initialize(device, factory);
//
// Children are unique by component name and are initialized in ascending byte
// order of their names. A node owns at most one state machine child.
//
// Thread safety: building a tree (adding children) is done by one thread before
// initialization. initialize() is serialized process-wide. The state operations
// have the thread safety of the state machine.
#ifndef ORV_NODE_H
#define ORV_NODE_H

#include <memory>
#include <string>

#include "orv/base.h"
#include "orv/export.h"
#include "orv/types.h"

namespace orv {

class Factory;
class NodeImpl;
class PVBase;
class StateMachine;

class ORV_API Node : public Base {
public:
    Node();
    Node(const std::string& name, nodeType_t type);
    explicit Node(std::shared_ptr<NodeImpl> implementation);
    Node(const Node& other);
    Node& operator=(const Node& other);
    ~Node() override;

    // The add operations make the node share ownership of the child and
    // return a handle on it. They throw std::logic_error for a name already
    // used among the children and for a handle without an object.
    Node addNode(Node& child);
    PVBase addPV(PVBase& pv);
    // Also gives the node the commands "switchOn", "switchOff", "start" and
    // "stop".
    StateMachine addStateMachine(StateMachine& machine);

    // Adds any tree-object handle and returns a copy of it.
    template <typename T>
    T addChild(T child) {
        addChildInternal(child);
        return T(child);
    }

    void addChildInternal(Base& child);

    // Initializes the tree of which this node is the root and hands the root
    // to the binding, which keeps it under the device pointer until the device
    // is destroyed. Throws std::logic_error on a node that has a parent, on a
    // second initialization of a root with children and on a handle without a
    // binding; any failure withdraws what was already published.
    void initialize(void* device, Factory& factory);

    // Requests the state of the node's machine (see StateMachine::setState);
    // std::logic_error when the node has none.
    void setState(state_t state);
    // The machine's local state; UNKNOWN (0) without a machine.
    state_t getState();
    // Aggregates of the machines in the subtree, as StateMachine reports them;
    // a node without a machine aggregates its children.
    state_t getGlobalState();
    state_t getLowestGlobalState();
    state_t getHighestGlobalState();
    state_t getLowestChildState();
    state_t getHighestChildState();

protected:
    NodeImpl& node() const;
};

}  // namespace orv

#endif

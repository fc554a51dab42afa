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

    Node addNode(Node& child);
    PVBase addPV(PVBase& pv);
    StateMachine addStateMachine(StateMachine& machine);

    // Adds any tree-object handle and returns a copy of it.
    template <typename T>
    T addChild(T child) {
        addChildInternal(child);
        return T(child);
    }

    void addChildInternal(Base& child);

    // Initializes the tree of which this node is the root.
    void initialize(void* device, Factory& factory);

    void setState(state_t state);
    state_t getState();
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

// orv::NodeImpl: a tree object with uniquely named children.
//
// Children are kept by component name in ascending byte order; at most one of
// them is a state machine, which also gives the node the commands "switchOn",
// "switchOff", "start" and "stop". Only a root is initialized or deinitialized,
// under the process-wide initialization mutex; the root walks its subtree
// depth first. No two live objects share a full name: an initialization that
// would give one the full name of a live object is refused before anything
// is published, and a failed one withdraws only what it published itself.
//
// Deinitializing a root waits for the transition threads of its machines only
// after it has released the initialization mutex, which a transition callback
// may need (one that creates a device). Destroying a device then retires its
// roots: no call begins in their objects any more, and the calls and
// transitions still running in them on other threads are waited for, so the
// driver's code is not reached once its device is deallocated. A failed
// initialization closes the tree in the same way.
//
// Thread safety: a tree is built by one thread before initialization;
// initializeRootNode and deinitializeRootNode are serialized process-wide;
// setLogLevel may run from any thread once the tree is built; retire may run
// from any thread after deinitialization.
#ifndef ORV_CORE_NODEIMPL_H
#define ORV_CORE_NODEIMPL_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/pvRegistry.h"
#include "orv/baseImpl.h"
#include "orv/types.h"

namespace orv {

class StateMachineImpl;

// Serializes the initialization and deinitialization of every tree.
extern std::mutex m_initializationMutex;

class NodeImpl : public BaseImpl {
public:
    NodeImpl(const std::string& name, nodeType_t type);
    ~NodeImpl() override;

    void setLogLevel(logLevel_t level) override;
    void initialize(FactoryBaseImpl& factory) override;
    void deinitialize() override;
    std::string buildFullExternalName(const FactoryBaseImpl& factory) const override;
    std::string buildFullExternalNameFromPort(const FactoryBaseImpl& factory) const override;

    // State queries; a node without a state machine reports UNKNOWN and
    // aggregates its children.
    virtual state_t getLocalState() const;
    virtual void getGlobalState(timespec* timestamp, state_t* state) const;
    virtual void getLowestGlobalState(timespec* timestamp, state_t* state) const;
    virtual void getHighestGlobalState(timespec* timestamp, state_t* state) const;
    virtual void getLowestChildState(timespec* timestamp, state_t* state) const;
    virtual void getHighestChildState(timespec* timestamp, state_t* state) const;

    void addChild(std::shared_ptr<BaseImpl> child);
    // Throws PVAlreadyDeclared when a PV would take the full name of a live
    // PV, std::logic_error when another object would take a live full name.
    void initializeRootNode(void* device, FactoryBaseImpl& factory);
    void deinitializeRootNode();
    // The same without any wait, for a destroy from inside a call whose
    // thread must not wait before its outermost call has returned: the
    // hand-outs still reaching the tree's PVs are kept in `unsettled`, and
    // the transition threads are left for waitUntilIdle.
    void deinitializeRootNodeWithoutWaiting(PVRegistry::Unsettled& unsettled);
    // For a destroyed device, after its roots are deinitialized, and after a
    // failed initialization: close(), then waitUntilIdle(). Must not be
    // called with the initialization mutex held.
    void retire();
    // Refuses every later call into the subtree's callbacks.
    void close();
    // Waits for the calls and transitions running in the closed subtree on
    // other threads (not for those of the calling thread, which return after
    // it does). Holds no lock while it waits.
    void waitUntilIdle();
    // Adds the node and every object below it.
    void addSubtreeObjects(std::unordered_set<const BaseImpl*>& objects) const;
    // Waits for the transition threads of the machines in the subtree, other
    // than the calling thread, until none runs: a transition may start
    // another one.
    void joinTransitionThreads();

    std::string buildFullExternalName(const FactoryBaseImpl& factory, bool fromPort) const;

    void getChildrenState(timespec* timestamp, state_t* state) const;
    void getLowestChildrenState(timespec* timestamp, state_t* state, unsigned int level) const;
    void getHighestChildrenState(timespec* timestamp, state_t* state, unsigned int level) const;
    // Moves the children along to the requested state; true when one refused.
    bool setChildrenState(state_t requested);
    void setLocalState(state_t state);
    autoEnable_t getAutoEnable() const;

    nodeType_t getNodeType() const { return m_nodeType; }
    const std::map<std::string, std::shared_ptr<BaseImpl>>& getChildren() const { return m_children; }
    // The children that are nodes, in name order.
    const std::vector<NodeImpl*>& getChildNodes() const { return m_childNodes; }
    // Calls visit(child, node) for each child in name order, `node` being the
    // child as a node or null: the walks of a tree need no cast.
    template <typename Visit>
    void forEachChild(const Visit& visit) const {
        auto node = m_childNodes.begin();
        for (const auto& child : m_children) {
            NodeImpl* asNode = nullptr;
            if (node != m_childNodes.end() && static_cast<BaseImpl*>(*node) == child.second.get()) asNode = *node++;
            visit(child.second, asNode);
        }
    }
    std::shared_ptr<StateMachineImpl> getStateMachine() const { return m_stateMachine; }

protected:
    // Deinitializes; keeps the sources to settle in `unsettled` when given.
    void deinitializeKeeping(PVRegistry::Unsettled* unsettled);
    // Waits for the calls running in the subtree's callbacks on other threads.
    void waitForRunningCalls() const;

    nodeType_t m_nodeType;
    std::map<std::string, std::shared_ptr<BaseImpl>> m_children;
    // The same children that are nodes, in the same order.
    std::vector<NodeImpl*> m_childNodes;
    std::shared_ptr<StateMachineImpl> m_stateMachine;
};

}  // namespace orv

#endif

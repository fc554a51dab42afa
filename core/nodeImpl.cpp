#include "core/nodeImpl.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/initializationJournal.h"
#include "core/nameClaims.h"
#include "core/pvRegistry.h"
#include "core/runningCall.h"
#include "orv/exceptions.h"
#include "orv/factoryBaseImpl.h"
#include "statemachine/stateMachineImpl.h"

namespace orv {

std::mutex m_initializationMutex;

namespace {

// True when the child is the given state machine. Compares the owners, which
// needs no cast between the child's BaseImpl pointer and the machine's.
bool isMachine(const std::shared_ptr<BaseImpl>& child, const std::shared_ptr<StateMachineImpl>& machine) {
    return machine && !child.owner_before(machine) && !machine.owner_before(child);
}

typedef void (NodeImpl::*stateWalk_t)(timespec*, state_t*, unsigned int) const;

// The lowest or highest local state of the machines below a node, the node's
// own machine counting only when `level` is below the node's level. `takes`
// tells whether a candidate replaces the result; every replacement stamps the
// result with the node's current time.
template <typename Takes>
void walkMachineStates(const NodeImpl& node, timespec* timestamp, state_t* state, unsigned int level,
                       state_t none, stateWalk_t walk, Takes takes) {
    const std::shared_ptr<StateMachineImpl> machine = node.getStateMachine();
    *state = none;
    state_t candidate = none;
    node.forEachChild([&](const std::shared_ptr<BaseImpl>& child, const NodeImpl* childNode) {
        if (isMachine(child, machine)) {
            if (level < node.getNodeLevel()) candidate = machine->getLocalState();
        } else if (childNode != nullptr) {
            timespec scratch{0, 0};
            ((*childNode).*walk)(&scratch, &candidate, level);
        }
        if (takes(*state, candidate)) {
            *state = candidate;
            *timestamp = node.getTimestamp();
        }
    });
}

}  // namespace

NodeImpl::NodeImpl(const std::string& name, nodeType_t type) : BaseImpl(name), m_nodeType(type) {}

NodeImpl::~NodeImpl() {
    m_stateMachine.reset();
    m_children.clear();
}

void NodeImpl::addChild(std::shared_ptr<BaseImpl> child) {
    if (!child) throw std::logic_error("The ORV object has not been allocated");
    const std::string& name = child->getComponentName();
    if (m_children.count(name) != 0) {
        throw std::logic_error("A node with the name " + name + " has already been registered into " +
                               getFullName() + "\n");
    }
    NodeImpl* node = dynamic_cast<NodeImpl*>(child.get());
    std::shared_ptr<StateMachineImpl> machine =
        node != nullptr ? std::dynamic_pointer_cast<StateMachineImpl>(child) : nullptr;
    m_children.emplace(name, std::move(child));
    if (node == nullptr) return;
    m_childNodes.insert(std::lower_bound(m_childNodes.begin(), m_childNodes.end(), name,
                                         [](const NodeImpl* other, const std::string& key) {
                                             return other->getComponentName() < key;
                                         }),
                        node);
    if (!machine) return;

    // The node offers its machine's state commands as its own.
    m_stateMachine = machine;
    setKindCommands(StateMachineImpl::ownerCommands());
}

void NodeImpl::initializeRootNode(void* device, FactoryBaseImpl& factory) {
    if (m_parent.lock()) throw std::logic_error("You can initialize only the root nodes");
    std::exception_ptr failure;
    {
        // Declared first, so that it waits for hand-outs after the mutex is free.
        PVRegistry::SettleLater settleLater;
        std::lock_guard<std::mutex> lock(m_initializationMutex);
        // Refused before anything is published when an object would take the
        // full name of a live one; given back unless the initialization succeeds.
        NameClaims claims(*this);
        // A failed initialization withdraws what it published, so that the
        // caller may drop the tree and its names can be used again.
        InitializationJournal journal;
        try {
            initialize(factory);
            factory.holdNode(device, std::static_pointer_cast<NodeImpl>(shared_from_this()));
            claims.keep();
        } catch (...) {
            journal.undo(claims);
            failure = std::current_exception();
        }
    }
    if (!failure) return;
    // Clients may have reached a port published before the failure: the tree
    // is closed as a destroyed device's is, so no call reaches the driver's
    // code once the caller drops it, and the calls running end first. So are
    // the roots the same creation initialized before: the driver may delete
    // its device as soon as this throws.
    factory.closeRootsOfCreation();
    retire();
    std::rethrow_exception(failure);
}

void NodeImpl::deinitializeRootNode() {
    std::exception_ptr failure;
    try {
        deinitializeKeeping(nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only now: a transition callback may be waiting for the mutex.
    joinTransitionThreads();
    if (failure) std::rethrow_exception(failure);
}

void NodeImpl::deinitializeRootNodeWithoutWaiting(PVRegistry::Unsettled& unsettled) {
    deinitializeKeeping(&unsettled);
}

void NodeImpl::deinitializeKeeping(PVRegistry::Unsettled* unsettled) {
    if (m_parent.lock()) throw std::logic_error("You can call deinitialize only on root nodes");
    std::exception_ptr failure;
    {
        PVRegistry::SettleLater settleLater(unsettled);
        std::lock_guard<std::mutex> lock(m_initializationMutex);
        // The names are free again even when a deinitialize fails: the tree
        // was taken down on request.
        try {
            deinitialize();
        } catch (...) {
            failure = std::current_exception();
        }
        NameClaims::releaseTree(*this);
    }
    if (failure) std::rethrow_exception(failure);
}

namespace {

// Calls the visitor with the node and every object below it.
template <typename Visitor>
void visitSubtree(const NodeImpl& node, const Visitor& visit) {
    visit(node);
    node.forEachChild([&visit](const std::shared_ptr<BaseImpl>& child, const NodeImpl* childNode) {
        if (childNode != nullptr) {
            visitSubtree(*childNode, visit);
        } else {
            visit(*child);
        }
    });
}

// Calls the visitor with the node and every node below it.
template <typename Visitor>
void visitNodes(const NodeImpl& node, const Visitor& visit) {
    visit(node);
    for (const NodeImpl* child : node.getChildNodes()) visitNodes(*child, visit);
}

// Waits for the machines' transition threads of the subtree; true when one
// was running on another thread.
bool joinTransitionThreadsOnce(const NodeImpl& root) {
    bool joined = false;
    visitNodes(root, [&joined](const NodeImpl& node) {
        if (const std::shared_ptr<StateMachineImpl> machine = node.getStateMachine()) {
            joined = machine->waitForTransitionThreads() || joined;
        }
    });
    return joined;
}

}  // namespace

void NodeImpl::retire() {
    // All closed first, so that a call still running cannot start another
    // one in an object not yet waited for.
    close();
    waitUntilIdle();
}

void NodeImpl::close() {
    visitSubtree(*this, [](const BaseImpl& object) { RunningCall::close(object); });
}

void NodeImpl::waitUntilIdle() {
    waitForRunningCalls();
    // After the calls: one of them may have started a transition.
    joinTransitionThreads();
}

void NodeImpl::addSubtreeObjects(std::unordered_set<const BaseImpl*>& objects) const {
    visitSubtree(*this, [&objects](const BaseImpl& object) { objects.insert(&object); });
}

void NodeImpl::waitForRunningCalls() const {
    visitSubtree(*this, [](const BaseImpl& object) { RunningCall::waitForOtherThreads(object); });
}

void NodeImpl::joinTransitionThreads() {
    while (joinTransitionThreadsOnce(*this)) {
    }
}

void NodeImpl::initialize(FactoryBaseImpl& factory) {
    BaseImpl::initialize(factory);
    // Every child is linked before the first is initialized, so a child's
    // names can already count its siblings' parent.
    std::shared_ptr<NodeImpl> self = std::static_pointer_cast<NodeImpl>(shared_from_this());
    for (const auto& child : m_children) child.second->setParent(self, m_nodeLevel);
    for (const auto& child : m_children) child.second->initialize(factory);
}

void NodeImpl::deinitialize() {
    BaseImpl::deinitialize();
    for (const auto& child : m_children) child.second->deinitialize();
}

void NodeImpl::setLogLevel(logLevel_t level) {
    BaseImpl::setLogLevel(level);
    for (const auto& child : m_children) child.second->setLogLevel(level);
}

std::string NodeImpl::buildFullExternalName(const FactoryBaseImpl& factory) const {
    return buildFullExternalName(factory, false);
}

std::string NodeImpl::buildFullExternalNameFromPort(const FactoryBaseImpl& factory) const {
    return buildFullExternalName(factory, true);
}

std::string NodeImpl::buildFullExternalName(const FactoryBaseImpl& factory, bool fromPort) const {
    std::string piece;
    if (m_parent.lock()) {
        switch (m_nodeType) {
            case genericNode: piece = factory.getGenericChannelName(m_externalName); break;
            case inputNode: piece = factory.getInputChannelName(m_externalName); break;
            case outputNode: piece = factory.getOutputChannelName(m_externalName); break;
            case sourceNode: piece = factory.getSourceChannelName(m_externalName); break;
            case sinkNode: piece = factory.getSinkChannelName(m_externalName); break;
            case stateMachineNode: piece = factory.getStateMachineNodeName(m_externalName); break;
        }
    }
    return composeFullExternalName(factory, fromPort, piece);
}

state_t NodeImpl::getLocalState() const {
    if (m_stateMachine) return m_stateMachine->getLocalState();
    return UNKNOWN;
}

void NodeImpl::getGlobalState(timespec* timestamp, state_t* state) const {
    if (m_stateMachine) return m_stateMachine->getGlobalState(timestamp, state);
    getChildrenState(timestamp, state);
}

void NodeImpl::getLowestGlobalState(timespec* timestamp, state_t* state) const {
    if (m_stateMachine) return m_stateMachine->getLowestGlobalState(timestamp, state);
    getLowestChildrenState(timestamp, state, m_nodeLevel);
}

void NodeImpl::getHighestGlobalState(timespec* timestamp, state_t* state) const {
    if (m_stateMachine) return m_stateMachine->getHighestGlobalState(timestamp, state);
    getHighestChildrenState(timestamp, state, m_nodeLevel);
}

void NodeImpl::getLowestChildState(timespec* timestamp, state_t* state) const {
    getLowestChildrenState(timestamp, state, m_nodeLevel);
}

void NodeImpl::getHighestChildState(timespec* timestamp, state_t* state) const {
    getHighestChildrenState(timestamp, state, m_nodeLevel);
}

void NodeImpl::getChildrenState(timespec* timestamp, state_t* state) const {
    *state = UNKNOWN;
    *timestamp = timespec{0, 0};
    for (const NodeImpl* child : m_childNodes) {
        if (child == m_stateMachine.get()) continue;
        // Nodes without a machine end the walk: their subtrees do not count.
        if (!child->m_stateMachine) continue;
        timespec childTimestamp{0, 0};
        state_t childState = UNKNOWN;
        child->getGlobalState(&childTimestamp, &childState);
        if (childState > *state || (childState == *state && StateMachineImpl::isLaterTimestamp(childTimestamp, *timestamp))) {
            *state = childState;
            *timestamp = childTimestamp;
        }
    }
}

void NodeImpl::getLowestChildrenState(timespec* timestamp, state_t* state, unsigned int level) const {
    walkMachineStates(*this, timestamp, state, level, MAX_STATE_NUM, &NodeImpl::getLowestChildrenState,
                      [](state_t result, state_t candidate) { return result >= candidate; });
}

void NodeImpl::getHighestChildrenState(timespec* timestamp, state_t* state, unsigned int level) const {
    walkMachineStates(*this, timestamp, state, level, UNKNOWN, &NodeImpl::getHighestChildrenState,
                      [](state_t result, state_t candidate) { return result <= candidate; });
}

bool NodeImpl::setChildrenState(state_t requested) {
    // The children asked so far, in name order, with their states before.
    std::vector<std::pair<NodeImpl*, state_t>> asked;
    bool refused = false;
    for (NodeImpl* child : m_childNodes) {
        if (child == m_stateMachine.get()) continue;
        if (requested > child->getAutoEnable()) continue;
        if (asked.empty()) asked.reserve(m_childNodes.size());
        asked.emplace_back(child, child->getLocalState());
        try {
            child->setLocalState(requested);
        } catch (const StateMachineError&) {
            refused = true;
            break;
        }
    }
    if (!refused) return false;

    for (const auto& entry : asked) entry.first->setLocalState(entry.second);
    return true;
}

void NodeImpl::setLocalState(state_t state) {
    if (!m_stateMachine) throw std::logic_error("The node " + getFullName() + " has no state machine");
    m_stateMachine->setState(state);
}

autoEnable_t NodeImpl::getAutoEnable() const { return m_stateMachine ? m_stateMachine->getAutoEnable() : 0; }

}  // namespace orv

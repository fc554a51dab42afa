/*
 * Builds a TriggerAndClkImpl node, hangs a routing node under it and forwards the public calls to
 * it. Construction runs in a fixed order: the routing node is checked, the trigger node is built
 * with its PVs and state machine, the handle keeps the routing node in m_routing, and only then is
 * it added as a child. Afterwards the getters read the settings that clients write, while the
 * setters publish what the driver reports back. The template bodies live here, so the
 * instantiation at the end decides which T can be linked.
 */
#include "orv/triggerAndClk.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "definitions/triggerAndClkImpl.h"

namespace orv {

template <typename T>
TriggerAndClk<T>::TriggerAndClk() = default;

// Copies m_routing along with the Node part. Without it the new handle would hold a
// default-constructed routing handle, although the node it stands for was built with a routing
// child.
template <typename T>
TriggerAndClk<T>::TriggerAndClk(const TriggerAndClk& other) : Node(other), m_routing(other.m_routing) {}

template <typename T>
TriggerAndClk<T>& TriggerAndClk<T>::operator=(const TriggerAndClk& other) {
    Node::operator=(other);
    // Must follow the Node part in each assignment; otherwise this handle would pair one trigger
    // node with the routing node of another.
    m_routing = other.m_routing;
    return *this;
}

// Returns its argument so that the check fits inside a constructor's initializer list. It runs
// there before the Node base exists, so it may use its two arguments but nothing of the object
// under construction.
template <typename T>
const Routing<std::string>& TriggerAndClk<T>::allocated(const Routing<std::string>& routing,
                                                        const std::string& name) {
    // Checked before the node is built, so that a missing routing node costs
    // nothing and names the node it was meant for.
    if (!routing.m_implementation) {
        // Leaves the constructor before make_shared is entered, since a function's arguments are
        // all evaluated before its body runs. The name in the text tells apart several trigger
        // nodes built by one driver.
        throw std::logic_error("The routing node given to the trigger and clock node " + name +
                               " has not been allocated");
    }
    // The same object, not a copy: the reference lives as long as the caller's routing argument.
    return routing;
}

// The routing node is added last, after the 40 PVs and the state machine; a
// name it shares with one of them fails here, and the handle and the node go.
template <typename T>
TriggerAndClk<T>::TriggerAndClk(const std::string& name, transition_t switchOn, transition_t switchOff,
                                transition_t start, transition_t stop, transition_t recover,
                                allowChange_t allowStateChange, write_t writeSetSW, write_t writeLoadTrigConf,
                                write_t writeResetTrigConf, write_t writePLLSyncSET,
                                write_t writeEnableDisablePLL, Routing<std::string> routing,
                                autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<TriggerAndClkImpl<T>>(
          name, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop), std::move(recover),
          std::move(allowStateChange), std::move(writeSetSW), std::move(writeLoadTrigConf),
          std::move(writeResetTrigConf), std::move(writePLLSyncSET), std::move(writeEnableDisablePLL),
          allocated(routing, name), autoEnable))),
      m_routing(routing) {
    // Members are initialised after the base, so both the node and m_routing are ready here. The
    // node already has 41 children, which makes routing the 42nd. The parameter was not moved into
    // the node's arguments because m_routing is still to be copied from it.
    addChild(m_routing);
}

// The inner parentheses make the comma an operator: allocated runs first, its result is dropped,
// and the new node becomes the one argument of Node. Without them Node would be given two
// arguments. The record itself goes to the node, which reads it during construction only.
template <typename T>
TriggerAndClk<T>::TriggerAndClk(const std::string& name, const TriggerAndClkArgs_t& args)
    : Node((allocated(args.routing, name),
            std::shared_ptr<NodeImpl>(std::make_shared<TriggerAndClkImpl<T>>(name, args)))),
      m_routing(args.routing) {
    // Adds the handle's own copy, so args need not outlive the constructor.
    addChild(m_routing);
}

// Gives the node its real type back, which works because both constructors put a TriggerAndClkImpl
// of the same T into the base. It is const so that getStartTimestamp can use it, yet the reference
// allows changes to the node.
template <typename T>
TriggerAndClkImpl<T>& TriggerAndClk<T>::trigger() const {
    return implementationAs<TriggerAndClkImpl<T>>();
}

template <typename T>
void TriggerAndClk<T>::setStartTimestampDelegate(std::function<timespec()> delegate) {
    trigger().setStartTimestampDelegate(std::move(delegate));
}

template <typename T>
timespec TriggerAndClk<T>::getStartTimestamp() const {
    return trigger().getStartTimestamp();
}

template <typename T>
state_t TriggerAndClk<T>::getState() {
    return trigger().getState();
}

template <typename T>
void TriggerAndClk<T>::setState(const state_t& state) {
    trigger().setState(state);
}

// clang-format off
template <typename T> std::int32_t TriggerAndClk<T>::getHWBlock() { return trigger().getHWBlock(); }
// Like the other getters, reads the setting PV and never its readback: after
// setDAQStartTimeDelayRBV(t, 5) this still returns what was last written to the setting. The
// settings get initial values at construction, so there is a value to read before a client writes
// one.
template <typename T> std::int32_t TriggerAndClk<T>::getDAQStartTimeDelay() { return trigger().getDAQStartTimeDelay(); }
template <typename T> std::int32_t TriggerAndClk<T>::getTriggPeriod() { return trigger().getTriggPeriod(); }
template <typename T> std::int32_t TriggerAndClk<T>::getLevel() { return trigger().getLevel(); }
template <typename T> std::int32_t TriggerAndClk<T>::getEdge() { return trigger().getEdge(); }
template <typename T> std::int32_t TriggerAndClk<T>::getChange() { return trigger().getChange(); }
template <typename T> std::int32_t TriggerAndClk<T>::getMode() { return trigger().getMode(); }
template <typename T> std::int32_t TriggerAndClk<T>::getClkDivider() { return trigger().getClkDivider(); }
template <typename T> std::int32_t TriggerAndClk<T>::getPreTrigSamples() { return trigger().getPreTrigSamples(); }
template <typename T> std::int32_t TriggerAndClk<T>::getPostTrigSamples() { return trigger().getPostTrigSamples(); }
template <typename T> std::int32_t TriggerAndClk<T>::getSyncMode() { return trigger().getSyncMode(); }
template <typename T> std::int32_t TriggerAndClk<T>::getPLLRefFreq() { return trigger().getPLLRefFreq(); }
template <typename T> std::int32_t TriggerAndClk<T>::getPLLRefDiv() { return trigger().getPLLRefDiv(); }
template <typename T> std::int32_t TriggerAndClk<T>::getPLLRefMult() { return trigger().getPLLRefMult(); }
template <typename T> std::int32_t TriggerAndClk<T>::getPLLRefDivALL() { return trigger().getPLLRefDivALL(); }

// Text and code of a load are two PVs with separate pushes, so a client can see the new text while
// the code is still the old one. Giving both calls the same timestamp lets the two be matched.
template <typename T> void TriggerAndClk<T>::setTrigLoadStatus(const timespec& t, const std::string& v) { trigger().setTrigLoadStatus(t, v); }
template <typename T> void TriggerAndClk<T>::setTrigLoadCode(const timespec& t, const int& v) { trigger().setTrigLoadCode(t, v); }
// The RBV setters change the readback PV alone. The driver calls them with the value it really
// applied, which may differ from the requested setting.
template <typename T> void TriggerAndClk<T>::setHWBlockRBV(const timespec& t, const int& v) { trigger().setHWBlockRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setDAQStartTimeDelayRBV(const timespec& t, const int& v) { trigger().setDAQStartTimeDelayRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setTriggPeriodRBV(const timespec& t, const int& v) { trigger().setTriggPeriodRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setLevelRBV(const timespec& t, const int& v) { trigger().setLevelRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setEdgeRBV(const timespec& t, const int& v) { trigger().setEdgeRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setChangeRBV(const timespec& t, const int& v) { trigger().setChangeRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setModeRBV(const timespec& t, const int& v) { trigger().setModeRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setClkDividerRBV(const timespec& t, const int& v) { trigger().setClkDividerRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setPreTrigSamplesRBV(const timespec& t, const int& v) { trigger().setPreTrigSamplesRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setPostTrigSamplesRBV(const timespec& t, const int& v) { trigger().setPostTrigSamplesRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setSyncModeRBV(const timespec& t, const int& v) { trigger().setSyncModeRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setPLLRefFreqRBV(const timespec& t, const int& v) { trigger().setPLLRefFreqRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setPLLRefDivRBV(const timespec& t, const int& v) { trigger().setPLLRefDivRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setPLLRefMultRBV(const timespec& t, const int& v) { trigger().setPLLRefMultRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setPLLRefDivALLRBV(const timespec& t, const int& v) { trigger().setPLLRefDivALLRBV(t, v); }
template <typename T> void TriggerAndClk<T>::setPLLLoadStatus(const timespec& t, const std::string& v) { trigger().setPLLLoadStatus(t, v); }
template <typename T> void TriggerAndClk<T>::setPLLLoadCode(const timespec& t, const int& v) { trigger().setPLLLoadCode(t, v); }
// Enabling or disabling the PLL is a command that calls the driver and has no getter here. It is
// the only one of the five commands with a readback PV, so the driver reports the resulting state
// through this call.
template <typename T> void TriggerAndClk<T>::setEnableDisablePLLRBV(const timespec& t, const int& v) { trigger().setEnableDisablePLLRBV(t, v); }
// clang-format on

template class TriggerAndClk<std::vector<timespec>>;

}  // namespace orv

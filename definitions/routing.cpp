/*
 * Puts a handle in front of a shared routing node: a named constructor creates a RoutingImpl<T>
 * and gives it to the Node base, and the accessors reach it again through routing() and forward to
 * it. Values live in the implementation, so the handle adds no locking or checking of its own. A
 * driver reads the requested route with the getters and reports results with the setters.
 */
#include "orv/routing.h"

#include <memory>
#include <utility>

#include "definitions/routingImpl.h"

namespace orv {

template <typename T>
Routing<T>::Routing() = default;

// Copies the Node base and nothing more, as operator= does; a data member added to the class would
// have to be copied in both by hand.
template <typename T>
Routing<T>::Routing(const Routing& other) : Node(other) {}

template <typename T>
Routing<T>& Routing<T>::operator=(const Routing& other) {
    Node::operator=(other);
    return *this;
}

// Position alone tells the five transition_t callbacks apart, and likewise the four write_t ones,
// so two swapped arguments still compile. Read delegates and nonzero initial settings need the
// record constructor below.
template <typename T>
Routing<T>::Routing(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
                    transition_t stop, transition_t recover, allowChange_t allowStateChange, write_t writeClkSet,
                    write_t writeClkDstRead, write_t writeTermSet, write_t writeTermDstRead,
                    autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<RoutingImpl<T>>(
          name, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop), std::move(recover),
          std::move(allowStateChange), std::move(writeClkSet), std::move(writeClkDstRead), std::move(writeTermSet),
          std::move(writeTermDstRead), autoEnable))) {}

template <typename T>
Routing<T>::Routing(const std::string& name, const RoutingArgs_t& args)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<RoutingImpl<T>>(name, args))) {}

// Const, yet returns a mutable reference, so that const methods such as getStartTimestamp can use
// it too. The type asked for must stay the one the constructors create.
template <typename T>
RoutingImpl<T>& Routing<T>::routing() const {
    return implementationAs<RoutingImpl<T>>();
}

template <typename T>
state_t Routing<T>::getState() {
    return routing().getState();
}

template <typename T>
void Routing<T>::setState(const state_t& state) {
    routing().setState(state);
}

template <typename T>
void Routing<T>::setStartTimestampDelegate(std::function<timespec()> delegate) {
    routing().setStartTimestampDelegate(std::move(delegate));
}

template <typename T>
timespec Routing<T>::getStartTimestamp() const {
    return routing().getStartTimestamp();
}

// clang-format off
template <typename T> std::int64_t Routing<T>::getClkSrc() { return routing().getClkSrc(); }
template <typename T> std::int64_t Routing<T>::getClkDst() { return routing().getClkDst(); }
template <typename T> std::int64_t Routing<T>::getTermSrc() { return routing().getTermSrc(); }
template <typename T> std::int64_t Routing<T>::getTermDst() { return routing().getTermDst(); }
// Reads the mode that was asked for; setTermSyncRead fills the separate TermSyncRead PV, so a
// report from the driver leaves this value alone.
template <typename T> std::int64_t Routing<T>::getTermSyncSet() { return routing().getTermSyncSet(); }
template <typename T> std::int64_t Routing<T>::getTermInvertSet() { return routing().getTermInvertSet(); }

// Status text and status code go to separate PVs, each pushed with the timestamp given; pass the
// same t to both if clients are to match them.
template <typename T> void Routing<T>::setClkSetStatus(const timespec& t, const std::string& text) { routing().setClkSetStatus(t, text); }
template <typename T> void Routing<T>::setTermSetStatus(const timespec& t, const std::string& text) { routing().setTermSetStatus(t, text); }
template <typename T> void Routing<T>::setClkSetCode(const timespec& t, const std::int32_t& v) { routing().setClkSetCode(t, v); }
template <typename T> void Routing<T>::setClkSrcRead(const timespec& t, const std::int32_t& v) { routing().setClkSrcRead(t, v); }
template <typename T> void Routing<T>::setTermSetCode(const timespec& t, const std::int32_t& v) { routing().setTermSetCode(t, v); }
template <typename T> void Routing<T>::setTermSrcRead(const timespec& t, const std::int32_t& v) { routing().setTermSrcRead(t, v); }
template <typename T> void Routing<T>::setTermSyncRead(const timespec& t, const std::int32_t& v) { routing().setTermSyncRead(t, v); }
template <typename T> void Routing<T>::setTermInvertRead(const timespec& t, const std::int32_t& v) { routing().setTermInvertRead(t, v); }
// clang-format on

template class Routing<std::string>;
// Exported with the class: the trigger-and-clock node and drivers add routing
// nodes to their trees through it.
template Routing<std::string> Node::addChild<Routing<std::string>>(Routing<std::string> child);

}  // namespace orv

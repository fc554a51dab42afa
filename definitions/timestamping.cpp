/*
 * Forwards the time-stamping handle's calls to a TimestampingImpl<T> that the named constructors
 * create and pass to Node. Captured edges take one path, push, and are published without being
 * stored; status takes the other, through setters whose range checks sit in the implementation.
 * The getters return values held by the node and do not ask the driver.
 */
#include "definitions/timestamping.h"

#include <memory>
#include <utility>

#include "definitions/timestampingImpl.h"

namespace orv {

template <typename T>
Timestamping<T>::Timestamping() = default;

// The class has no data members of its own, so copying and assigning the Node base covers the
// whole handle.
template <typename T>
Timestamping<T>::Timestamping(const Timestamping& other) : Node(other) {}

template <typename T>
Timestamping<T>& Timestamping<T>::operator=(const Timestamping& other) {
    Node::operator=(other);
    return *this;
}

// maxElements is handed on only to fit the implementation's constructor, which leaves that
// parameter unnamed. The three writeInt32_t callbacks share a type, so their order must match the
// implementation's: enable, edge, clear overflow.
template <typename T>
Timestamping<T>::Timestamping(const std::string& name, unsigned long maxElements, transition_t switchOn,
                              transition_t switchOff, transition_t start, transition_t stop, transition_t recover,
                              allowChange_t allowStateChange, writeInt32_t writeEnable, writeInt32_t writeEdge,
                              writeInt32_t writeClearOverflow, autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<TimestampingImpl<T>>(
          name, maxElements, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
          std::move(recover), std::move(allowStateChange), std::move(writeEnable), std::move(writeEdge),
          std::move(writeClearOverflow), autoEnable))) {}

template <typename T>
Timestamping<T>::Timestamping(const std::string& name, const TimestampingArgs_t& args)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<TimestampingImpl<T>>(name, args))) {}

template <typename T>
Timestamping<T>::~Timestamping() = default;

template <typename T>
TimestampingImpl<T>& Timestamping<T>::timestamping() const {
    return implementationAs<TimestampingImpl<T>>();
}

template <typename T>
void Timestamping<T>::setStartTimestampDelegate(std::function<timespec()> delegate) {
    timestamping().setStartTimestampDelegate(std::move(delegate));
}

template <typename T>
timespec Timestamping<T>::getStartTimestamp() const {
    return timestamping().getStartTimestamp();
}

template <typename T>
state_t Timestamping<T>::getState() {
    return timestamping().getState();
}

template <typename T>
void Timestamping<T>::setState(const state_t& state) {
    timestamping().setState(state);
}

// clang-format off
template <typename T> void Timestamping<T>::push(const timespec& t, const T& v) { timestamping().push(t, v); }
// Follows the driver's reports, not the client's requests: after a client writes 1 to "Enable",
// this still returns the old value until setEnable(t, 1) is called.
template <typename T> std::int32_t Timestamping<T>::getEnable() { return timestamping().getEnable(); }
template <typename T> std::int32_t Timestamping<T>::getEdge() { return timestamping().getEdge(); }
template <typename T> std::int32_t Timestamping<T>::getMaxTimestamps() { return timestamping().getMaxTimestamps(); }
template <typename T> std::int32_t Timestamping<T>::getOverflow() { return timestamping().getOverflow(); }
template <typename T> std::int32_t Timestamping<T>::getDecimation() { return timestamping().getDecimation(); }
template <typename T> void Timestamping<T>::setEnable(const timespec& t, const std::int32_t& v) { timestamping().setEnable(t, v); }
template <typename T> void Timestamping<T>::setEdge(const timespec& t, const std::int32_t& v) { timestamping().setEdge(t, v); }
template <typename T> void Timestamping<T>::setOverflow(const timespec& t, const std::int32_t& v) { timestamping().setOverflow(t, v); }
template <typename T> void Timestamping<T>::setMaxTimestamps(const timespec& t, const std::int32_t& v) { timestamping().setMaxTimestamps(t, v); }
// Does not feed getDecimation. While "Decimation" still holds its initial 1, setDecimation(t, 5)
// puts factor 5 in force and getDecimation goes on returning 1.
template <typename T> void Timestamping<T>::setDecimation(const timespec& t, const std::int32_t& v) { timestamping().setDecimation(t, v); }
// clang-format on

template class Timestamping<timestamp_t>;

}  // namespace orv

/*
 * Puts a lightweight handle in front of a digital I/O node whose PVs and state machine live in
 * DigitalIOImpl<T>. The two constructors that take a name build that implementation and give it to
 * the Node base. Later calls fetch it back through digitalIO() and pass their arguments on, so
 * locking, ordering and error rules are those of the implementation.
 */
#include "orv/digitalIO.h"

#include <memory>
#include <utility>

#include "definitions/digitalIOImpl.h"

namespace orv {

template <typename T>
DigitalIO<T>::DigitalIO() = default;

// Copies nothing but the Node base. A data member added to this class would need its own copy here
// and in the assignment below.
template <typename T>
DigitalIO<T>::DigitalIO(const DigitalIO& other) : Node(other) {}

template <typename T>
DigitalIO<T>& DigitalIO<T>::operator=(const DigitalIO& other) {
    Node::operator=(other);
    return *this;
}

template <typename T>
DigitalIO<T>::DigitalIO(const std::string& name, std::uint64_t maxElements, transition_t switchOn,
                        transition_t switchOff, transition_t start, transition_t stop, transition_t recover,
                        allowChange_t allowStateChange, writeBits_t writeDataOutMask, writeDouble_t writeVoltLevelHigh,
                        writeDouble_t writeVoltLevelLow, writeBits_t writeChannelDir, autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<DigitalIOImpl<T>>(
          name, maxElements, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
          std::move(recover), std::move(allowStateChange), std::move(writeDataOutMask), std::move(writeVoltLevelHigh),
          std::move(writeVoltLevelLow), std::move(writeChannelDir), autoEnable))) {}

// This is the way to supply read delegates and initial values for "DataOut" and "Decimation"; the
// constructor with separate callbacks leaves them at their defaults.
template <typename T>
DigitalIO<T>::DigitalIO(const std::string& name, std::uint64_t maxElements, const DigitalIOArgs_t<T>& args)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<DigitalIOImpl<T>>(name, maxElements, args))) {}

// Constness of the handle does not extend to the node: the reference is mutable, so const and
// non-const methods share this accessor.
template <typename T>
DigitalIOImpl<T>& DigitalIO<T>::digitalIO() const {
    return implementationAs<DigitalIOImpl<T>>();
}

// Publishes on "DataIn" alone. The block counter does not follow, so a driver that wants it
// current calls setNumberOfPushedDataBlocks itself.
template <typename T>
void DigitalIO<T>::push(const timespec& timestamp, const T& value) {
    digitalIO().push(timestamp, value);
}

// The delegate must hold a callable: the start step calls it unchecked, and an empty std::function
// would throw std::bad_function_call before the driver's start callback is reached.
template <typename T>
void DigitalIO<T>::setStartTimestampDelegate(std::function<timespec()> delegate) {
    digitalIO().setStartTimestampDelegate(std::move(delegate));
}

template <typename T>
timespec DigitalIO<T>::getStartTimestamp() const {
    return digitalIO().getStartTimestamp();
}

template <typename T>
std::uint64_t DigitalIO<T>::getMaxElements() {
    return digitalIO().getMaxElements();
}

template <typename T>
state_t DigitalIO<T>::getState() {
    return digitalIO().getState();
}

template <typename T>
void DigitalIO<T>::setState(const state_t& state) {
    digitalIO().setState(state);
}

// clang-format off
template <typename T> std::vector<bool> DigitalIO<T>::getDataOutMask() { return digitalIO().getDataOutMask(); }
template <typename T> double DigitalIO<T>::getVoltLevelHigh() { return digitalIO().getVoltLevelHigh(); }
template <typename T> double DigitalIO<T>::getVoltLevelLow() { return digitalIO().getVoltLevelLow(); }
template <typename T> std::vector<bool> DigitalIO<T>::getChannelDir() { return digitalIO().getChannelDir(); }

// The setters touch the readback side only and do not call the write callbacks, so a write
// callback can confirm its value through the matching setter without calling itself again.
template <typename T> void DigitalIO<T>::setDataOutMask(const timespec& t, const std::vector<bool>& v) { digitalIO().setDataOutMask(t, v); }
template <typename T> void DigitalIO<T>::setVoltLevelHigh(const timespec& t, const double& v) { digitalIO().setVoltLevelHigh(t, v); }
template <typename T> void DigitalIO<T>::setVoltLevelLow(const timespec& t, const double& v) { digitalIO().setVoltLevelLow(t, v); }
template <typename T> void DigitalIO<T>::setChannelDir(const timespec& t, const std::vector<bool>& v) { digitalIO().setChannelDir(t, v); }
template <typename T> void DigitalIO<T>::setNumberOfPushedDataBlocks(const timespec& t, const std::int32_t& v) { digitalIO().setNumberOfPushedDataBlocks(t, v); }
// clang-format on

#define ORV_INSTANTIATE_DIGITAL_IO(T) template class DigitalIO<T>;
// The member definitions are visible only in this source file, so a T outside this list compiles
// against the header but fails to link.
ORV_DIGITAL_IO_TYPES(ORV_INSTANTIATE_DIGITAL_IO)
#undef ORV_INSTANTIATE_DIGITAL_IO

}  // namespace orv

/*
 * Gives drivers a handle to an FTE node whose work is done by FTEImpl. The constructors with a
 * name create the implementation and pass it to Node, and the other methods reach it through fte()
 * and forward their arguments unchanged. Settings written by clients are read with the getters,
 * while results go out through the setters with a timestamp chosen by the caller. The template
 * bodies are defined here, so the explicit instantiation at the end is what provides the code for
 * std::string.
 */
#include "orv/FTE.h"

#include <memory>
#include <utility>

#include "definitions/FTEImpl.h"

namespace orv {

// Creates no FTEImpl: the handle has no node behind it until one is assigned to it.
template <typename T>
FTE<T>::FTE() = default;

// Copies just the Node part; the PVs and the state machine belong to the implementation and are
// not built again.
template <typename T>
FTE<T>::FTE(const FTE& other) : Node(other) {}

template <typename T>
FTE<T>& FTE<T>::operator=(const FTE& other) {
    Node::operator=(other);
    return *this;
}

// The callbacks arrive by value and are moved on, so each is copied at most once on its way in.
// The new FTEImpl is converted to a NodeImpl pointer because Node stores every kind of node that
// way.
template <typename T>
FTE<T>::FTE(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
            transition_t stop, transition_t recover, allowChange_t allowStateChange, writeInt32_t writeSet,
            writeInt32_t writeSuppress, writeInt32_t writeChgPeriod, writeInt32_t writeTerminalPending,
            autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<FTEImpl<T>>(
          name, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop), std::move(recover),
          std::move(allowStateChange), std::move(writeSet), std::move(writeSuppress), std::move(writeChgPeriod),
          std::move(writeTerminalPending), autoEnable))) {}

// Unlike the constructor above, this one lets the caller supply read delegates and initial values
// through the record.
template <typename T>
FTE<T>::FTE(const std::string& name, const FTEArgs_t& args)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<FTEImpl<T>>(name, args))) {}

// Const, yet it returns a modifiable implementation, which lets const methods such as
// getStartTimestamp forward too.
template <typename T>
FTEImpl<T>& FTE<T>::fte() const {
    return implementationAs<FTEImpl<T>>();
}

template <typename T>
void FTE<T>::setStartTimestampDelegate(std::function<timespec()> delegate) {
    fte().setStartTimestampDelegate(std::move(delegate));
}

template <typename T>
timespec FTE<T>::getStartTimestamp() const {
    return fte().getStartTimestamp();
}

template <typename T>
state_t FTE<T>::getState() {
    return fte().getState();
}

template <typename T>
void FTE<T>::setState(const state_t& state) {
    fte().setState(state);
}

// clang-format off
template <typename T> std::int32_t FTE<T>::getTerminalSet() { return fte().getTerminalSet(); }
template <typename T> std::int32_t FTE<T>::getModeSet() { return fte().getModeSet(); }
template <typename T> std::int32_t FTE<T>::getLevelSet() { return fte().getLevelSet(); }
template <typename T> std::int32_t FTE<T>::getPeriodNsecSet() { return fte().getPeriodNsecSet(); }
template <typename T> std::int32_t FTE<T>::getDutyCycleSet() { return fte().getDutyCycleSet(); }
template <typename T> std::int32_t FTE<T>::getTerminalSuppress() { return fte().getTerminalSuppress(); }
template <typename T> std::int32_t FTE<T>::getModeSuppress() { return fte().getModeSuppress(); }
template <typename T> std::int32_t FTE<T>::getAllSuppress() { return fte().getAllSuppress(); }
template <typename T> std::int32_t FTE<T>::getTerminalChgPeriod() { return fte().getTerminalChgPeriod(); }
template <typename T> std::int32_t FTE<T>::getPeriodChgPeriod() { return fte().getPeriodChgPeriod(); }
// The getters cover the stored outputs that FTEImpl adds. The delegate outputs Set, Suppress,
// ChgPeriod and TerminalPending have none, as their values go to the driver's callbacks.
template <typename T> timespec FTE<T>::getStartTimeSet() { return fte().getStartTimeSet(); }
template <typename T> timespec FTE<T>::getStopTimeSet() { return fte().getStopTimeSet(); }
template <typename T> timespec FTE<T>::getStartTimeSuppress() { return fte().getStartTimeSuppress(); }

// Status, code and value are separate PVs with separate calls, so a reader may see a new status
// beside the previous code.
template <typename T> void FTE<T>::setSetStatus(const timespec& t, const T& v) { fte().setSetStatus(t, v); }
template <typename T> void FTE<T>::setSuppressStatus(const timespec& t, const T& v) { fte().setSuppressStatus(t, v); }
template <typename T> void FTE<T>::setChgPeriodStatus(const timespec& t, const T& v) { fte().setChgPeriodStatus(t, v); }
template <typename T> void FTE<T>::setPendingStatus(const timespec& t, const T& v) { fte().setPendingStatus(t, v); }
template <typename T> void FTE<T>::setSetCode(const timespec& t, const std::int32_t& v) { fte().setSetCode(t, v); }
template <typename T> void FTE<T>::setSuppressCode(const timespec& t, const std::int32_t& v) { fte().setSuppressCode(t, v); }
template <typename T> void FTE<T>::setChgPeriodCode(const timespec& t, const std::int32_t& v) { fte().setChgPeriodCode(t, v); }
template <typename T> void FTE<T>::setPendingValue(const timespec& t, const std::int32_t& v) { fte().setPendingValue(t, v); }
template <typename T> void FTE<T>::setPendingCode(const timespec& t, const std::int32_t& v) { fte().setPendingCode(t, v); }
template <typename T> void FTE<T>::setMaximum(const timespec& t, const std::int32_t& v) { fte().setMaximum(t, v); }
// clang-format on

template class FTE<std::string>;

}  // namespace orv

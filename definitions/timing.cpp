/*
 * Builds a TimingImpl node and forwards the public calls to it, so that users of the handle need
 * orv/timing.h and not the node's class. The constructors give the new node to the Node base, and
 * timing() fetches it from there under its real type. The methods here keep no time themselves:
 * setTime and getTime refresh the one stored in the node, and getHumanTime reports that one as
 * text.
 */
#include "orv/timing.h"

#include <memory>
#include <utility>

#include "definitions/timingImpl.h"

namespace orv {

Timing::Timing() = default;

Timing::Timing(const Timing& other) : Node(other) {}

Timing& Timing::operator=(const Timing& other) {
    Node::operator=(other);
    return *this;
}

Timing::Timing(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
               transition_t stop, transition_t recover, allowChange_t allowStateChange, readTime_t readTime,
               autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<TimingImpl>(
          name, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop), std::move(recover),
          std::move(allowStateChange), std::move(readTime), autoEnable))) {}

Timing::Timing(const std::string& name, const TimingArgs_t& args)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<TimingImpl>(name, args))) {}

TimingImpl& Timing::timing() const {
    return implementationAs<TimingImpl>();
}

void Timing::setStartTimestampDelegate(std::function<timespec()> delegate) {
    timing().setStartTimestampDelegate(std::move(delegate));
}

timespec Timing::getStartTimestamp() const {
    return timing().getStartTimestamp();
}

state_t Timing::getState() {
    return timing().getState();
}

void Timing::setState(const state_t& state) {
    timing().setState(state);
}

// clang-format off
void Timing::push(const timespec& timestamp, const timespec& time) { timing().push(timestamp, time); }
// Stores the time and publishes it through both "Time" and "HTime", whereas push touches "Time"
// alone. With tv_sec 86400 the text is "Fri Jan  2 00:00:00 1970" and a newline; nanoseconds do
// not show.
void Timing::setTime(const timespec& timestamp, const timespec& time) { timing().setTime(timestamp, time); }
// Runs the driver's reader and stores its answer. A reader that writes nothing makes this return
// the time stored before.
timespec Timing::getTime() { return timing().getTime(); }
// Formats the stored time without asking the driver for a new one, so call getTime first when a
// fresh text is needed.
std::string Timing::getHumanTime() { return timing().getHumanTime(); }

double Timing::getClkFrequency() { return timing().getClkFrequency(); }
std::int32_t Timing::getClkMultiplier() { return timing().getClkMultiplier(); }
std::int32_t Timing::getSyncStatus() { return timing().getSyncStatus(); }
std::int32_t Timing::getSecsLastSync() { return timing().getSecsLastSync(); }
timespec Timing::getRefTimeBase() { return timing().getRefTimeBase(); }

void Timing::setClkFrequency(const timespec& t, const double& v) { timing().setClkFrequency(t, v); }
void Timing::setClkMultiplier(const timespec& t, const std::int32_t& v) { timing().setClkMultiplier(t, v); }
void Timing::setSyncStatus(const timespec& t, const std::int32_t& v) { timing().setSyncStatus(t, v); }
void Timing::setSecsLastSync(const timespec& t, const std::int32_t& v) { timing().setSecsLastSync(t, v); }
void Timing::setRefTimeBase(const timespec& t, const timespec& v) { timing().setRefTimeBase(t, v); }
// clang-format on

}  // namespace orv

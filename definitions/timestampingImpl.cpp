/*
 * Creates the PVs of a time-stamping node and filters what the driver reports into them. Client
 * writes to "Enable", "Edge" and "ClearOverflow" go to the write delegates, while enable, edge and
 * overflow reports pass through accepted(), which swaps an out-of-range value for a fixed one
 * before it is published. Decimation has two sources: the client's stored value, applied in
 * beforeDriverStart, and setDecimation, which bypasses that store.
 */
#include "definitions/timestampingImpl.h"

#include <limits>
#include <list>
#include <ostream>
#include <utility>

namespace orv {

namespace {

// A label's position is its numeric value, so RISING is 0 and ANY is 2; reordering changes what
// the numbers mean. The PVs are given a pointer to the list, hence its static lifetime.
const std::list<std::string> edgeLabels{"RISING", "FALLING", "ANY"};
// YES comes first, so a request to clear is 0, whereas 0 in overflowLabels below means NO.
const std::list<std::string> clearOverflowLabels{"YES", "NO"};
const std::list<std::string> overflowLabels{"NO", "OVERFLOWED", "FULL", "ERROR"};

}  // namespace

// A temporary record, with no read delegates, carries the callbacks to the
// record constructor.
template <typename T>
TimestampingImpl<T>::TimestampingImpl(const std::string& name, unsigned long, transition_t switchOn,
                                      transition_t switchOff, transition_t start, transition_t stop,
                                      transition_t recover, allowChange_t allowStateChange, writeInt32_t writeEnable,
                                      writeInt32_t writeEdge, writeInt32_t writeClearOverflow,
                                      autoEnable_t autoEnable)
    : TimestampingImpl(name, TimestampingArgs_t(std::move(switchOn), std::move(switchOff), std::move(start),
                                                std::move(stop), std::move(recover), std::move(allowStateChange),
                                                std::move(writeEnable), std::move(writeEdge),
                                                std::move(writeClearOverflow), autoEnable)) {}

template <typename T>
TimestampingImpl<T>::TimestampingImpl(const std::string& name, const TimestampingArgs_t& args)
    : NodeTypeImpl(name, sourceNode, args.start) {
    constructorBody(args);
}

template <typename T>
TimestampingImpl<T>::~TimestampingImpl() = default;

template <typename T>
void TimestampingImpl<T>::constructorBody(const TimestampingArgs_t& args) {
    // clang-format off
    m_enable = addDelegateOutput<std::int32_t>({"Enable", "Enable/Disable timestamping", passive}, args.writeEnable, args.readEnable);
    m_enableRBV = addStoredInput<std::int32_t>({"Enable_RBV", "Timestamping status", interrupt});
    m_edge = addDelegateOutput<std::int32_t>({"Edge", "Set timestamp edge detection", passive, &edgeLabels}, args.writeEdge, args.readEdge);
    m_edgeRBV = addStoredInput<std::int32_t>({"Edge_RBV", "Get timestamping edge detection", interrupt, &edgeLabels});
    // Has no write delegate, so a client's value is only stored until the next start applies it.
    m_decimation = addStoredOutput<std::int32_t>({"Decimation", "Decimation", passive}, getTimestamp(), 1);
    m_clearOverflow = addDelegateOutput<std::int32_t>({"ClearOverflow", "Clear timestamp overflow", passive, &clearOverflowLabels}, args.writeClearOverflow, args.readClearOverflow);
    // The limit of 4 elements holds whatever maxElements was passed; nullptr means no labels.
    m_timestamps = addStoredInput<T>({"Timestamps", "Timestamps on terminal", interrupt, nullptr, 4});
    m_maxTimestamps = addStoredInput<std::int32_t>({"MaxTimestamps", "Max. number of timestamps", interrupt});
    m_overflow = addStoredInput<std::int32_t>({"Overflow", "Get overflow status", interrupt, &overflowLabels});
    // clang-format on
    addStateMachine(args);
}

// Both bounds are inclusive. With the setEdge range {0, 2, 2}, 2 is returned unchanged, while 3
// and -1 both come back as 2. The replacement happens whatever the log level; only the warning
// depends on it.
template <typename T>
std::int32_t TimestampingImpl<T>::accepted(std::int32_t value, const Range& range) {
    if (value >= range.lowest && value <= range.highest) return value;
    if (isLogLevelEnabled(logLevel_t::warning)) {
        getLogger(logLevel_t::warning) << range.before << value << range.after << std::endl;
    }
    return range.substitute;
}

template <typename T>
void TimestampingImpl<T>::setEnable(const timespec& timestamp, const std::int32_t& value) {
    static const Range range{0, 1, 1, "Warning: Enable must take values 0 or 1. Value ",
                             " entered. Setting enable value to 1."};
    // The check runs before the push, so clients see the replacement and not the raw value: -1 is
    // published as 1.
    storeAndPush(*m_enableRBV, timestamp, accepted(value, range));
}

template <typename T>
void TimestampingImpl<T>::setEdge(const timespec& timestamp, const std::int32_t& value) {
    static const Range range{0, 2, 2,
                             "Warning: Edge must take one of the following values: "
                             "0(RAISING), 1(FALLING), 2(ANY).Value ",
                             " entered. Setting edge value to 2."};
    storeAndPush(*m_edgeRBV, timestamp, accepted(value, range));
}

template <typename T>
void TimestampingImpl<T>::setOverflow(const timespec& timestamp, const std::int32_t& value) {
    static const Range range{0, 3, 0, "Warning: Value ", " entered. Setting overflow value to 0."};
    // A report of 7 is published as 0, which the labels show as NO. A fifth label would need the
    // upper bound of 3 raised with it.
    storeAndPush(*m_overflow, timestamp, accepted(value, range));
}

template <typename T>
void TimestampingImpl<T>::setDecimation(const timespec&, const std::int32_t& value) {
    static const Range range{1, std::numeric_limits<std::int32_t>::max(), 1,
                             "Warning: Decimation must take values greater 1. Value ",
                             " entered.Setting decimation value to 1."};
    // The cast relies on the lower bound of 1: an unchecked -1 would turn into 4294967295.
    // m_decimation is left untouched, so the next start puts the client's value back.
    m_timestamps->setDecimation(static_cast<std::uint32_t>(accepted(value, range)));
}

// Gives the client's setting precedence at each start: with 10 stored in "Decimation" and 3 set by
// setDecimation during a run, the next run uses 10.
template <typename T>
void TimestampingImpl<T>::beforeDriverStart() {
    applyDecimation(*m_decimation, *m_timestamps);
}

template class TimestampingImpl<timestamp_t>;

}  // namespace orv

// orv::Timestamping<T>: the library's node for time stamping the edges on one
// input terminal, for T = orv::timestamp_t only. Internal to the library: no
// symbol of it is exported.
//
// A client enables time stamping ("Enable"), picks the stamped edge ("Edge":
// RISING, FALLING, ANY) and clears an overflow ("ClearOverflow"); each write
// reaches the driver's write delegate and nothing else. The driver pushes
// every captured stamp through "Timestamps" and reports "Enable_RBV",
// "Edge_RBV", "MaxTimestamps" and "Overflow" (NO, OVERFLOWED, FULL, ERROR)
// through the setters. "Decimation" becomes the decimation factor of
// "Timestamps" at every start (ON to RUNNING).
//
//   orv::TimestampingArgs_t args(switchOn, switchOff, start, stop, recover, allow,
//                                writeEnable, writeEdge, writeClearOverflow, orv::ON);
//   orv::Timestamping<orv::timestamp_t> stamps("TS0", args);
//   root.addNode(stamps);
//   ...                                    // tree initialized
//   stamps.push(now, orv::timestamp_t{edgeTime, 1, 0});
//   stamps.setEdge(now, hw.edge());        // an edge outside 0..2 becomes 2
//
// The setters of "Enable_RBV", "Edge_RBV", "Overflow" and setDecimation
// replace a value outside their range and say so in a warning line (while the
// node's log level lets warnings through). The three setters and push are
// for the initialized tree: before it they throw std::logic_error;
// setDecimation may also be called before it, and its factor holds from then.
//
// Thread safety: every operation may be called from any thread; each PV
// guards its own value. Pushes through one PV come from one thread at a time,
// and setDecimation does not run while a push through "Timestamps" runs.
// Every operation on a handle without a node throws std::logic_error
// "The ORV object has not been allocated".
#ifndef ORV_DEFINITIONS_TIMESTAMPING_H
#define ORV_DEFINITIONS_TIMESTAMPING_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "orv/node.h"
#include "orv/stateMachine.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class TimestampingImpl;

// Everything a time-stamping node is built from. The node copies what it
// keeps. The state-machine part comes first; its asynchronous flag is ignored.
struct TimestampingArgs_t : public StateMachineArgs_t {
    typedef std::function<void(const timespec&, const std::int32_t&)> writeInt32_t;
    typedef std::function<void(timespec*, std::int32_t*)> readInt32_t;

    // Read delegates are left empty; set them afterwards to give the settings
    // initial values.
    TimestampingArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                       transition_t recover, allowChange_t allowStateChange, writeInt32_t writeEnable,
                       writeInt32_t writeEdge, writeInt32_t writeClearOverflow, autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          writeEnable(std::move(writeEnable)),
          writeEdge(std::move(writeEdge)),
          writeClearOverflow(std::move(writeClearOverflow)) {}

    writeInt32_t writeEnable;
    readInt32_t readEnable;
    writeInt32_t writeEdge;
    readInt32_t readEdge;
    writeInt32_t writeClearOverflow;
    readInt32_t readClearOverflow;
};

template <typename T>
class Timestamping : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef TimestampingArgs_t::writeInt32_t writeInt32_t;

    // A handle without a node; it can be assigned one.
    Timestamping();
    Timestamping(const Timestamping& other);
    Timestamping& operator=(const Timestamping& other);

    // The count is not used: "Timestamps" always holds up to 4 elements.
    Timestamping(const std::string& name, unsigned long maxElements, transition_t switchOn, transition_t switchOff,
                 transition_t start, transition_t stop, transition_t recover, allowChange_t allowStateChange,
                 writeInt32_t writeEnable, writeInt32_t writeEdge, writeInt32_t writeClearOverflow,
                 autoEnable_t autoEnable);
    Timestamping(const std::string& name, const TimestampingArgs_t& args);
    ~Timestamping() override;

    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // Zero before the first start.
    timespec getStartTimestamp() const;
    state_t getState();
    void setState(const state_t& state);

    // Publishes one stamp through "Timestamps" (decimated) without storing it.
    void push(const timespec& timestamp, const T& value);

    // Readbacks, without their timestamps.
    std::int32_t getEnable();
    std::int32_t getEdge();
    std::int32_t getMaxTimestamps();
    std::int32_t getOverflow();
    // What a client wrote into "Decimation", not the factor in force.
    std::int32_t getDecimation();

    // Store and publish a readback; out-of-range values are replaced: enable
    // outside 0..1 by 1, edge outside 0..2 by 2, overflow outside 0..3 by 0.
    void setEnable(const timespec& timestamp, const std::int32_t& value);
    void setEdge(const timespec& timestamp, const std::int32_t& value);
    void setOverflow(const timespec& timestamp, const std::int32_t& value);
    void setMaxTimestamps(const timespec& timestamp, const std::int32_t& value);
    // The decimation factor of "Timestamps" until the next start; values
    // below 1 become 1. The timestamp is not used.
    void setDecimation(const timespec& timestamp, const std::int32_t& value);

private:
    TimestampingImpl<T>& timestamping() const;
};

extern template class Timestamping<timestamp_t>;

}  // namespace orv

#endif

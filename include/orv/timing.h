// orv::Timing: a ready-made node for a device's time source.
//
// A driver adds one to its device tree to publish the device's clock:
//   "Time"          the current time, read through the driver's readTime on
//                   every read and pushed by push and setTime
//   "HTime"         the time last stored by setTime or getTime as UTC text in
//                   the classic 25-character form, "Thu Jan  1 00:00:00 1970\n"
//   "ClkFrequency", "ClkMultiplier", "SyncStatus" (NOT_SYNCED, SYNCING,
//   SYNCED, LOST_SYNC), "SecsLastSync", "RefTimeBase"
//                   readbacks the driver stores and publishes with the setters
//   "Decimation"    the one PV clients write: at every start (ON to RUNNING)
//                   it becomes the decimation factor of "Time"
// and a synchronous state machine.
//
//   orv::Timing timing("Timing", switchOn, switchOff, start, stop, recover, allow,
//                      [&](timespec* stamp, timespec* time) { *stamp = *time = hw.now(); },
//                      orv::ON);
//   root.addNode(timing);
//   ...                                       // tree initialized
//   timing.setTime(stamp, hw.now());          // publishes "Time" and "HTime"
//   timing.setSyncStatus(stamp, 2);           // "SYNCED"
//
// A time that gives no four-digit year in UTC (or cannot be converted at all)
// shows in "HTime" as "??? ??? ?? ??:??:?? ????\n". Before the first setTime
// or getTime the stored time is zero, the epoch.
//
// Thread safety: every operation may be called from any thread; the stored
// time is guarded by the node. Pushes through one PV (push and setTime on
// "Time", each setter on its own PV) come from one thread at a time. Copies
// of a handle share the node; one handle object is not assigned while another
// thread uses it. Every operation on a handle without a node throws
// std::logic_error "The ORV object has not been allocated".
#ifndef ORV_TIMING_H
#define ORV_TIMING_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "orv/export.h"
#include "orv/node.h"
#include "orv/stateMachine.h"
#include "orv/types.h"

namespace orv {

class TimingImpl;

// Everything a timing node is built from. The node copies what it keeps. The
// state-machine part comes first; its asynchronous flag is ignored (the
// node's machine is always synchronous).
struct TimingArgs_t : public StateMachineArgs_t {
    // Writes the time into its second argument; the first is the reading's
    // timestamp.
    typedef std::function<void(timespec*, timespec*)> readTime_t;

    TimingArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                 transition_t recover, allowChange_t allowStateChange, readTime_t readTime, autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          readTime(std::move(readTime)) {}

    TimingArgs_t(const TimingArgs_t&) = default;
    TimingArgs_t(TimingArgs_t&&) = default;
    TimingArgs_t& operator=(const TimingArgs_t&) = default;
    TimingArgs_t& operator=(TimingArgs_t&&) = default;
    ~TimingArgs_t() = default;

    readTime_t readTime;
};

class ORV_API Timing : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef TimingArgs_t::readTime_t readTime_t;

    // A handle without a node; it can be assigned one.
    Timing();
    Timing(const Timing& other);
    Timing& operator=(const Timing& other);

    Timing(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
           transition_t stop, transition_t recover, allowChange_t allowStateChange, readTime_t readTime,
           autoEnable_t autoEnable);
    Timing(const std::string& name, const TimingArgs_t& args);
    // Inlined wherever a handle is destroyed; not part of the library's interface.
    ORV_LOCAL ORV_INLINE_ONLY ~Timing() override {}

    // Where the start timestamp comes from; by default the node's timestamp.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;

    state_t getState();
    void setState(const state_t& state);

    // Publishes a time through "Time" (decimated) without storing it, so
    // "HTime" keeps showing the stored time.
    // Throws as PVBaseIn::push: NoPortDefinedError without a port above the
    // node, std::logic_error before the tree is initialized, and what the
    // binding or a linked PV throws.
    void push(const timespec& timestamp, const timespec& time);
    // Stores the time, then publishes it through "Time" and its text through
    // "HTime", both with the given timestamp. Throws as the setters below.
    void setTime(const timespec& timestamp, const timespec& time);
    // Reads the time through the driver's readTime and stores it; publishes
    // nothing. Throws what the reader throws (std::bad_function_call when the
    // node has none); the stored time is then unchanged.
    timespec getTime();
    // The text of the stored time, as "HTime" shows it.
    std::string getHumanTime();

    // Readbacks, without their timestamps.
    double getClkFrequency();
    std::int32_t getClkMultiplier();
    std::int32_t getSyncStatus();
    std::int32_t getSecsLastSync();
    timespec getRefTimeBase();

    // Each setter stores the value in its PV and publishes it; no value is
    // refused (a sync status outside the four labels included).
    // Stored first, then pushed: a setter throws as PVBaseIn::push
    // (NoPortDefinedError without a port above the node, std::logic_error
    // before the tree is initialized, what the binding or a linked PV throws),
    // and the value then stays stored but unpublished.
    void setClkFrequency(const timespec& timestamp, const double& value);
    void setClkMultiplier(const timespec& timestamp, const std::int32_t& value);
    void setSyncStatus(const timespec& timestamp, const std::int32_t& value);
    void setSecsLastSync(const timespec& timestamp, const std::int32_t& value);
    void setRefTimeBase(const timespec& timestamp, const timespec& value);

private:
    ORV_LOCAL TimingImpl& timing() const;
};

}  // namespace orv

#endif

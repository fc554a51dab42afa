// orv::FTE<T>: a ready-made node for the future time events of a timing
// device's terminals.
//
// A client stores the parameters of a command in stored-value output PVs and
// then writes the command PV; the node hands the written value to the
// driver's write delegate and does nothing else. The driver reads the stored
// parameters through the getters, carries the command out and reports the
// outcome through the setters, which store and publish it:
//   "Set"              parameters "TerminalSet", "ModeSet", "StartTimeSet",
//                      "StopTimeSet", "LevelSet", "PeriodNsecSet",
//                      "DutyCycleSet"; outcome "SetStatus", "SetCode"
//   "Suppress"         parameters "TerminalSuppress", "ModeSuppress",
//                      "AllSuppress", "StartTimeSuppress"; outcome
//                      "SuppressStatus", "SuppressCode"
//   "ChgPeriod"        parameters "TerminalChgPeriod", "PeriodChgPeriod"
//                      (50 unless the record says otherwise); outcome
//                      "ChgPeriodStatus", "ChgPeriodCode"
//   "TerminalPending"  the terminal itself; outcome "PendingValue",
//                      "PendingStatus", "PendingCode"
// and "Maximum", the number of future time events the device can hold. The
// parameters' initial values carry the timestamp zero. The node has a
// synchronous state machine, and no data path.
//
//   orv::FTEArgs_t args(switchOn, switchOff, start, stop, recover, allow,
//                       [&](const timespec&, const int&) { hw.schedule(fte.getTerminalSet(), ...); },
//                       writeSuppress, writeChgPeriod, writePending, orv::ON);
//   args.initialPeriodChgPeriod = 100;
//   orv::FTE<std::string> fte("FTE", args);
//   root.addNode(fte);
//   ...
//   fte.setSetCode(stamp, 0);
//   fte.setSetStatus(stamp, "scheduled");
//
// Only the instance for std::string exists; its status PVs hold text.
//
// Thread safety: every operation may be called from any thread; each PV
// guards its own value. A setter's pushes through one PV come from one thread
// at a time. Copies of a handle share the node; one handle object is not
// assigned while another thread uses it. Every operation on a handle without
// a node throws std::logic_error "The ORV object has not been allocated".
#ifndef ORV_FTE_H
#define ORV_FTE_H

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

template <typename T>
class FTEImpl;

// Everything a future-time-event node is built from. The node copies what it
// keeps. The state-machine part comes first; its asynchronous flag is ignored
// (the node's machine is always synchronous).
struct FTEArgs_t : public StateMachineArgs_t {
    typedef std::function<void(const timespec&, const std::int32_t&)> writeInt32_t;
    typedef std::function<void(timespec*, std::int32_t*)> readInt32_t;

    // Read delegates are left empty and the initial values are zero, but for
    // "PeriodChgPeriod", 50; set those fields afterwards to change them.
    FTEArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
              transition_t recover, allowChange_t allowStateChange, writeInt32_t writeSet, writeInt32_t writeSuppress,
              writeInt32_t writeChgPeriod, writeInt32_t writeTerminalPending, autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          writeSet(std::move(writeSet)),
          writeSuppress(std::move(writeSuppress)),
          writeChgPeriod(std::move(writeChgPeriod)),
          writeTerminalPending(std::move(writeTerminalPending)) {}

    // All inline, so that driver code builds, copies and releases records
    // itself; the destructor releases the delegates in reverse order, then
    // the state-machine part.
    FTEArgs_t(const FTEArgs_t&) = default;
    FTEArgs_t(FTEArgs_t&&) = default;
    FTEArgs_t& operator=(const FTEArgs_t&) = default;
    FTEArgs_t& operator=(FTEArgs_t&&) = default;
    ~FTEArgs_t() = default;

    // A write delegate gets what a client wrote to the command; a read
    // delegate, when set, supplies the command's initial value.
    writeInt32_t writeSet;
    readInt32_t readSet;
    writeInt32_t writeSuppress;
    readInt32_t readSuppress;
    writeInt32_t writeChgPeriod;
    readInt32_t readChgPeriod;
    writeInt32_t writeTerminalPending;
    readInt32_t readTerminalPending;

    std::int32_t initialTerminalSet = 0;
    std::int32_t initialModeSet = 0;
    timespec initialStartTimeSet{0, 0};
    timespec initialStopTimeSet{0, 0};
    std::int32_t initialLevelSet = 0;
    std::int32_t initialPeriodNsecSet = 0;
    std::int32_t initialDutyCycleSet = 0;
    std::int32_t initialTerminalSuppress = 0;
    std::int32_t initialModeSuppress = 0;
    std::int32_t initialAllSuppress = 0;
    timespec initialStartTimeSuppress{0, 0};
    std::int32_t initialTerminalChgPeriod = 0;
    std::int32_t initialPeriodChgPeriod = 50;
};

template <typename T>
class ORV_API FTE : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef FTEArgs_t::writeInt32_t writeInt32_t;

    // A handle without a node; it can be assigned one.
    FTE();
    FTE(const FTE& other);
    FTE& operator=(const FTE& other);

    // A node without read delegates and with the default initial values.
    FTE(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
        transition_t stop, transition_t recover, allowChange_t allowStateChange, writeInt32_t writeSet,
        writeInt32_t writeSuppress, writeInt32_t writeChgPeriod, writeInt32_t writeTerminalPending,
        autoEnable_t autoEnable);
    // A node from a record, with its read delegates and initial values.
    FTE(const std::string& name, const FTEArgs_t& args);
    // Inlined wherever a handle is destroyed; not part of the library's interface.
    ORV_LOCAL ORV_INLINE_ONLY ~FTE() override {}

    // Where the start timestamp comes from; by default the node's timestamp.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;

    state_t getState();
    void setState(const state_t& state);

    // The stored parameters: the last value a client wrote, else the initial
    // value; without their timestamps.
    std::int32_t getTerminalSet();
    std::int32_t getModeSet();
    std::int32_t getLevelSet();
    std::int32_t getPeriodNsecSet();
    std::int32_t getDutyCycleSet();
    std::int32_t getTerminalSuppress();
    std::int32_t getModeSuppress();
    std::int32_t getAllSuppress();
    std::int32_t getTerminalChgPeriod();
    std::int32_t getPeriodChgPeriod();
    timespec getStartTimeSet();
    timespec getStopTimeSet();
    timespec getStartTimeSuppress();

    // Outcomes: each setter stores the value in its PV and publishes it; no
    // value is refused.
    // Stored first, then pushed: a setter throws as PVBaseIn::push
    // (NoPortDefinedError without a port above the node, std::logic_error
    // before the tree is initialized, what the binding or a linked PV throws),
    // and the value then stays stored but unpublished.
    void setSetStatus(const timespec& timestamp, const T& value);
    void setSuppressStatus(const timespec& timestamp, const T& value);
    void setChgPeriodStatus(const timespec& timestamp, const T& value);
    void setPendingStatus(const timespec& timestamp, const T& value);
    void setSetCode(const timespec& timestamp, const std::int32_t& value);
    void setSuppressCode(const timespec& timestamp, const std::int32_t& value);
    void setChgPeriodCode(const timespec& timestamp, const std::int32_t& value);
    void setPendingValue(const timespec& timestamp, const std::int32_t& value);
    void setPendingCode(const timespec& timestamp, const std::int32_t& value);
    void setMaximum(const timespec& timestamp, const std::int32_t& value);

private:
    ORV_LOCAL FTEImpl<T>& fte() const;
};

extern template class FTE<std::string>;

}  // namespace orv

#endif

// orv::DataScheduling<T>: a ready-made node for a triggered processing step.
//
// A driver adds such a node to its device tree for a step that works on data
// when a client asks for it. The node carries numbered data inputs
// "DataIn_0", "DataIn_1", ... (of sample type T, written by clients or by
// subscriptions), numbered data outputs "DataOut_0", ... (of type T, read by
// clients), the PV "Trigger" and a synchronous state machine. Every write of
// "Trigger", in every state of the node, calls the driver's trigger callback
// with the write's timestamp and value; the node itself moves no data.
//
//   orv::DataScheduling<double> step("Average", 4, 1, switchOn, switchOff, start, stop, recover, allow,
//                                    [&](const timespec& t, const std::int32_t& v) { hw.compute(t, v); });
//   root.addChild(step);
//
// Sample types: std::int32_t, std::int64_t, float, double and vectors of
// std::int8_t, std::uint8_t, std::int16_t, std::int32_t, std::int64_t, float
// and double. At every start (ON to RUNNING) the node records the start
// timestamp and then calls the driver's start callback. The node's machine has
// auto-enable level 1: it follows its parent's machine only into OFF.
//
// orv::Node is a virtual base: in a class derived from this one (such as
// orv::DataMultiplexing<T>) the most derived class constructs the orv::Node
// base with its own implementation, and this class's constructors then create
// nothing.
//
// Thread safety: getStartTimestamp, setStartTimestampDelegate and the
// inherited state operations may be called from any thread; the trigger
// callback runs on the thread that writes "Trigger". Copies of a handle share
// the node; one handle object is not assigned while another thread uses it.
// Every operation on a handle without a node throws std::logic_error
// "The ORV object has not been allocated".
#ifndef ORV_DATASCHEDULING_H
#define ORV_DATASCHEDULING_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/node.h"
#include "orv/sampleTypes.h"
#include "orv/stateMachine.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class DataSchedulingImpl;

template <typename T>
class ORV_API DataScheduling : public virtual Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef std::function<void(const timespec&, const std::int32_t&)> trigger_t;

    // A handle without a node; it can be assigned one.
    DataScheduling();
    // A node with numInputs data inputs and numOutputs data outputs (each at
    // most 2147483647, else std::invalid_argument). The state callbacks and
    // the predicate go to the node's machine; onTrigger gets every write of
    // "Trigger".
    DataScheduling(const std::string& name, std::uint64_t numInputs, std::uint64_t numOutputs,
                   transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                   transition_t recover, allowChange_t allowStateChange, trigger_t onTrigger);
    DataScheduling(const DataScheduling& other);
    DataScheduling& operator=(const DataScheduling& other);
    // Inlined wherever a handle is destroyed; not part of the library's interface.
    ORV_LOCAL ORV_INLINE_ONLY ~DataScheduling() override {}

    // Where the start timestamp comes from; by default the node's timestamp.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;

protected:
    ORV_LOCAL DataSchedulingImpl<T>& scheduling() const;
};

#define ORV_DECLARE_SCHEDULING(T) extern template class DataScheduling<T>;
ORV_SAMPLE_TYPES(ORV_DECLARE_SCHEDULING)
#undef ORV_DECLARE_SCHEDULING

}  // namespace orv

#endif

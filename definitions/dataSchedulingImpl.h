// orv::DataSchedulingImpl<T>: the node behind orv::DataScheduling<T>.
//
// The node is a triggered processing step: a synchronous state machine (first
// child, auto-enable level 1, so that it follows its parent only to OFF), the
// delegate PV "Trigger", whose every write goes to the trigger callback in
// whatever state the node is, the data inputs "DataIn_<i>" (stored-value
// output PVs that clients or subscriptions fill) and the data outputs
// "DataOut_<j>" (stored-value input PVs). The node itself never moves data
// from its inputs to its outputs: the trigger callback does all the work. The
// multiplexer derives from the vector instantiations and reaches the PVs
// through the protected members.
//
// Thread safety: the node takes no lock of its own. The trigger callback runs
// on the thread that writes "Trigger", possibly while a transition runs on
// another thread; the PVs guard their own values.
#ifndef ORV_DEFINITIONS_DATASCHEDULINGIMPL_H
#define ORV_DEFINITIONS_DATASCHEDULINGIMPL_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "definitions/nodeTypeImpl.h"
#include "orv/dataScheduling.h"
#include "orv/sampleTypes.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class DataSchedulingImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef std::function<void(const timespec&, const std::int32_t&)> trigger_t;

    // Each count is at most 2147483647 (the PV names are numbered with 32-bit
    // signed indices); a larger one throws std::invalid_argument.
    DataSchedulingImpl(const std::string& name, std::uint64_t numInputs, std::uint64_t numOutputs,
                       transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                       transition_t recover, allowChange_t allowStateChange, trigger_t onTrigger);
    ~DataSchedulingImpl() override;

protected:
    const std::uint64_t m_numInputs;
    const std::uint64_t m_numOutputs;
    std::shared_ptr<PVDelegateOutImpl<std::int32_t>> m_triggerPV;
    // Element i is "DataIn_<i>", element j "DataOut_<j>".
    std::vector<std::shared_ptr<PVVariableOutImpl<T>>> m_dataInPVs;
    std::vector<std::shared_ptr<PVVariableInImpl<T>>> m_dataOutPVs;
};

#define ORV_DECLARE_SCHEDULING(T) extern template class DataSchedulingImpl<T>;
ORV_SAMPLE_TYPES(ORV_DECLARE_SCHEDULING)
#undef ORV_DECLARE_SCHEDULING

}  // namespace orv

#endif

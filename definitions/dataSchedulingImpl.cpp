/*
 * Builds a node that has a trigger, numbered data inputs and numbered data outputs. The
 * constructor checks both counts, adds the state machine, then the trigger PV, then the data PVs.
 * A derived node such as the multiplexer passes its work in as the trigger callback and reaches
 * the data PVs through the two vectors.
 */
#include "definitions/dataSchedulingImpl.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace orv {

namespace {

// The PVs are numbered with 32-bit signed indices.
std::uint64_t checkedCount(std::uint64_t count, const char* what) {
    // A count of 2147483647 passes and 2147483648 throws. Zero is accepted and simply yields no
    // PVs of that kind.
    const std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (count > largest)
        throw std::invalid_argument(std::string("DataScheduling: the number of ") + what + " (" +
                                    std::to_string(count) + ") exceeds " + std::to_string(largest));
    return count;
}

}  // namespace

// The start callback is moved into the base class, so the parameter must not be used in the body;
// the machine's record gets nullptr in its place. The counts are checked in the initializers,
// before any PV is created.
template <typename T>
DataSchedulingImpl<T>::DataSchedulingImpl(const std::string& name, std::uint64_t numInputs,
                                          std::uint64_t numOutputs, transition_t switchOn, transition_t switchOff,
                                          transition_t start, transition_t stop, transition_t recover,
                                          allowChange_t allowStateChange, trigger_t onTrigger)
    : NodeTypeImpl(name, sourceNode, std::move(start)),
      m_numInputs(checkedCount(numInputs, "data inputs")),
      m_numOutputs(checkedCount(numOutputs, "data outputs")) {
    // Level 1 (OFF): the node follows its parent's machine only when it
    // switches off.
    addStateMachine(StateMachineArgs_t(false, switchOn, switchOff, nullptr, stop, recover, allowStateChange, OFF));

    // The trigger's scan type is left at the PV's default.
    m_triggerPV = addDelegateOutput<std::int32_t>({"Trigger", "Trigger the node", std::nullopt}, onTrigger, nullptr);

    m_dataInPVs.reserve(m_numInputs);
    for (std::uint64_t i = 0; i < m_numInputs; ++i) {
        const std::string pvName = "DataIn_" + std::to_string(i);
        const std::string description = "Data Input " + std::to_string(i);
        // Directions are seen from the client: a data input of the node is an output PV that
        // clients write, and a data output below is an input PV that the node publishes. The index
        // i is also the position in the vector, so "DataIn_0" is the front element.
        m_dataInPVs.push_back(addStoredOutput<T>({pvName.c_str(), description.c_str(), interrupt}));
    }
    m_dataOutPVs.reserve(m_numOutputs);
    for (std::uint64_t j = 0; j < m_numOutputs; ++j) {
        const std::string pvName = "DataOut_" + std::to_string(j);
        const std::string description = "Data Output " + std::to_string(j);
        m_dataOutPVs.push_back(addStoredInput<T>({pvName.c_str(), description.c_str(), interrupt}));
    }
}

template <typename T>
DataSchedulingImpl<T>::~DataSchedulingImpl() = default;

#define ORV_INSTANTIATE_SCHEDULING(T) template class DataSchedulingImpl<T>;
ORV_SAMPLE_TYPES(ORV_INSTANTIATE_SCHEDULING)
#undef ORV_INSTANTIATE_SCHEDULING

}  // namespace orv

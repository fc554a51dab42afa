/*
 * Gives users a handle to a scheduling node, and serves as the base of more special handles. The
 * full constructor creates the implementation and passes it to the virtual Node base; later calls
 * get it back through scheduling() and forward to it.
 */
#include "orv/dataScheduling.h"

#include <memory>
#include <utility>

#include "definitions/dataSchedulingImpl.h"

namespace orv {

// In a derived handle the most derived class constructs the virtual orv::Node
// base, and the initializers of Node below are skipped, with the node they
// would make.
template <typename T>
DataScheduling<T>::DataScheduling() : Node() {}

// The callbacks arrive by value and are moved on, so each is handed to the implementation without
// a further copy at this step.
template <typename T>
DataScheduling<T>::DataScheduling(const std::string& name, std::uint64_t numInputs, std::uint64_t numOutputs,
                                  transition_t switchOn, transition_t switchOff, transition_t start,
                                  transition_t stop, transition_t recover, allowChange_t allowStateChange,
                                  trigger_t onTrigger)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<DataSchedulingImpl<T>>(
          name, numInputs, numOutputs, std::move(switchOn), std::move(switchOff), std::move(start),
          std::move(stop), std::move(recover), std::move(allowStateChange), std::move(onTrigger)))) {}

template <typename T>
DataScheduling<T>::DataScheduling(const DataScheduling& other) : Node(other) {}

// Assignment is left to Node, which holds the implementation.
template <typename T>
DataScheduling<T>& DataScheduling<T>::operator=(const DataScheduling& other) {
    Node::operator=(other);
    return *this;
}

// This also works for a multiplexing handle, since DataMultiplexingImpl<T> derives from
// DataSchedulingImpl<T>. The method is const but returns a mutable reference, because the
// constness of the handle does not extend to the node.
template <typename T>
DataSchedulingImpl<T>& DataScheduling<T>::scheduling() const {
    return implementationAs<DataSchedulingImpl<T>>();
}

template <typename T>
void DataScheduling<T>::setStartTimestampDelegate(std::function<timespec()> delegate) {
    scheduling().setStartTimestampDelegate(std::move(delegate));
}

template <typename T>
timespec DataScheduling<T>::getStartTimestamp() const {
    return scheduling().getStartTimestamp();
}

// One instantiation per type in the list; a new sample type has to be added to ORV_SAMPLE_TYPES
// for its handle to link.
#define ORV_INSTANTIATE_SCHEDULING(T) template class DataScheduling<T>;
ORV_SAMPLE_TYPES(ORV_INSTANTIATE_SCHEDULING)
#undef ORV_INSTANTIATE_SCHEDULING

}  // namespace orv

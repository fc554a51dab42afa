/*
 * Gives users a handle to a multiplexing node. The naming constructor creates the implementation
 * and hands it to the Node base, and the two sample-count methods fetch it from there through
 * multiplexing() and forward to it.
 */
#include "orv/dataMultiplexing.h"

#include <memory>

#include "definitions/dataMultiplexingImpl.h"

namespace orv {

// As the most derived class this class constructs the virtual orv::Node base;
// the orv::DataScheduling<T> base then creates nothing.
template <typename T>
DataMultiplexing<T>::DataMultiplexing() : Node(), DataScheduling<T>() {}

template <typename T>
DataMultiplexing<T>::DataMultiplexing(const std::string& name, std::uint64_t numChannels)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<DataMultiplexingImpl<T>>(name, numChannels))),
      DataScheduling<T>() {}

template <typename T>
DataMultiplexing<T>::DataMultiplexing(const DataMultiplexing& other) = default;

template <typename T>
DataMultiplexing<T>& DataMultiplexing<T>::operator=(const DataMultiplexing& other) = default;

// DataScheduling<T> is a base that depends on T, so the call needs this->template to be parsed as
// a template member.
template <typename T>
DataMultiplexingImpl<T>& DataMultiplexing<T>::multiplexing() const {
    return this->template implementationAs<DataMultiplexingImpl<T>>();
}

template <typename T>
void DataMultiplexing<T>::setSamplesPerChannel(const timespec& timestamp, const std::int32_t& value) {
    // Outside ON the value is dropped with a log line and no exception, so a caller who must know
    // the outcome has to compare getSamplesPerChannel afterwards.
    multiplexing().setSamplesPerChannel(timestamp, value);
}

template <typename T>
std::int32_t DataMultiplexing<T>::getSamplesPerChannel() {
    return multiplexing().getSamplesPerChannel();
}

// Only vector types are listed, because the implementation builds its block with reserve and
// insert.
#define ORV_INSTANTIATE_MULTIPLEXING(T) template class DataMultiplexing<T>;
ORV_VECTOR_SAMPLE_TYPES(ORV_INSTANTIATE_MULTIPLEXING)
#undef ORV_INSTANTIATE_MULTIPLEXING

}  // namespace orv

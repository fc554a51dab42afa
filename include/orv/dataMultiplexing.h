// orv::DataMultiplexing<T>: a ready-made node that concatenates the first N
// samples of each of its input channels into one block on every trigger.
//
// A driver adds such a node to its device tree and feeds its input channels
// "DataIn_0" ... "DataIn_<numChannels-1>" (clients write them, or they are
// subscribed to acquisition data). N is the setting "SamplesPerChannel" with
// its readback "SamplesPerChannel_RBV"; it is taken only in ON, and the node
// refuses to start while N is below 1. While the node is RUNNING, every
// non-zero write of "Trigger" stores and publishes on "DataOut_0" the block
// of N x numChannels samples in which sample j of channel k is element
// k x N + j. A channel holding fewer than N samples fails the write of
// "Trigger" with std::runtime_error, and nothing is stored or published.
//
//   orv::DataMultiplexing<std::vector<double>> mux("Mux", 4);
//   root.addChild(mux);
//   root.initialize(device, factory);
//   mux.setState(orv::ON);
//   mux.setSamplesPerChannel(now, 1024);
//   mux.setState(orv::RUNNING);   // orv::StateMachineTransitionDenied below 1
//
// T is the sample vector itself: std::vector of std::int8_t, std::uint8_t,
// std::int16_t, std::int32_t, std::int64_t, float or double.
//
// Thread safety: every operation may be called from any thread; a setting,
// a start and a trigger on different threads never let a trigger work with N
// below 1. Copies of a handle share the node; one handle object is not
// assigned while another thread uses it. Every operation on a handle without
// a node throws std::logic_error "The ORV object has not been allocated".
#ifndef ORV_DATAMULTIPLEXING_H
#define ORV_DATAMULTIPLEXING_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "orv/dataScheduling.h"
#include "orv/export.h"
#include "orv/sampleTypes.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class DataMultiplexingImpl;

template <typename T>
class ORV_API DataMultiplexing : public DataScheduling<T> {
public:
    // A handle without a node; it can be assigned one.
    DataMultiplexing();
    // A node with numChannels input channels (at most 2147483647, else
    // std::invalid_argument) and one output.
    DataMultiplexing(const std::string& name, std::uint64_t numChannels);
    DataMultiplexing(const DataMultiplexing& other);
    DataMultiplexing& operator=(const DataMultiplexing& other);
    // Inlined wherever a handle is destroyed; not part of the library's interface.
    ORV_LOCAL ORV_INLINE_ONLY ~DataMultiplexing() override {}

    // In ON stores and publishes the samples per channel; in any other state
    // the value is dropped and an error line is logged. Throws only what the
    // binding or a PV linked to the readback throws, the value then stored.
    void setSamplesPerChannel(const timespec& timestamp, const std::int32_t& value);
    // The samples per channel the node works with; 0 until one is taken.
    std::int32_t getSamplesPerChannel();

protected:
    ORV_LOCAL DataMultiplexingImpl<T>& multiplexing() const;
};

#define ORV_DECLARE_MULTIPLEXING(T) extern template class DataMultiplexing<T>;
ORV_VECTOR_SAMPLE_TYPES(ORV_DECLARE_MULTIPLEXING)
#undef ORV_DECLARE_MULTIPLEXING

}  // namespace orv

#endif

// orv::DataMultiplexingImpl<T>: the node behind orv::DataMultiplexing<T>.
//
// A data-scheduling node with numChannels data inputs and one data output
// whose trigger does the work itself: on every non-zero write of "Trigger"
// while the node is RUNNING it copies the first N samples of each input
// channel, channel after channel, into one block of N x numChannels samples
// and stores and publishes it on "DataOut_0". N lives in
// "SamplesPerChannel_RBV"; clients write it through "SamplesPerChannel", the
// driver through setSamplesPerChannel, and it is taken only in ON. The node
// refuses the start (ON to RUNNING) while N is below 1. Its state callbacks
// call no driver code.
//
// Thread safety: setSamplesPerChannel, the trigger and state requests may
// run on different threads. The state test and the store of N, the state
// test and the read of N in the trigger, and the machine's check of N before
// a start all run under the process-wide state mutex (state mutex before a
// PV's lock), so a trigger in RUNNING never sees N below 1. The channels are
// read one after the other without a lock spanning them: each contributes
// one whole value, possibly of different moments.
#ifndef ORV_DEFINITIONS_DATAMULTIPLEXINGIMPL_H
#define ORV_DEFINITIONS_DATAMULTIPLEXINGIMPL_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "definitions/dataSchedulingImpl.h"
#include "orv/dataMultiplexing.h"
#include "orv/sampleTypes.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class DataMultiplexingImpl : public DataSchedulingImpl<T> {
public:
    DataMultiplexingImpl(const std::string& name, std::uint64_t numChannels);
    ~DataMultiplexingImpl() override;

    // Taken in ON only (stored and published, 0 and negative values too);
    // otherwise the value is dropped with an error line in the log.
    void setSamplesPerChannel(const timespec& timestamp, const std::int32_t& value);
    std::int32_t getSamplesPerChannel() const;

    // The number of samples in a block of samplesPerChannel samples from each
    // of numChannels channels; std::length_error when it exceeds maxSamples.
    static std::size_t blockSize(std::size_t samplesPerChannel, std::uint64_t numChannels, std::size_t maxSamples);

private:
    // The trigger: builds, stores and publishes one block (see above). A
    // channel with fewer than N samples throws std::runtime_error naming it,
    // and nothing is stored or published.
    void multiplex(const timespec& timestamp, const std::int32_t& value);
    // Refuses ON to RUNNING while N is below 1, with a line on standard output.
    bool allowStateChange(state_t local, state_t global, state_t requested);

    std::shared_ptr<PVVariableInImpl<std::int32_t>> m_samplesPerChannelRBV;
    std::shared_ptr<PVDelegateOutImpl<std::int32_t>> m_samplesPerChannel;
};

#define ORV_DECLARE_MULTIPLEXING(T) extern template class DataMultiplexingImpl<T>;
ORV_VECTOR_SAMPLE_TYPES(ORV_DECLARE_MULTIPLEXING)
#undef ORV_DECLARE_MULTIPLEXING

}  // namespace orv

#endif

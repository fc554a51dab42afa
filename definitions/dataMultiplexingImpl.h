// orv::DataMultiplexingImpl<T>: the node behind orv::DataMultiplexing<T>.
//
// A data-scheduling node with numChannels data inputs and one data output
// whose trigger does the work itself: on every non-zero write of "Trigger"
// while the node is RUNNING it copies the first N samples of each input
// channel, channel after channel, into one block of N x numChannels samples
// and stores and publishes it on "DataOut_0". Clients set N through
// "SamplesPerChannel", the driver through setSamplesPerChannel; it is taken
// only in ON and shown in "SamplesPerChannel_RBV". The node refuses the start
// (ON to RUNNING) while N is below 1. Its state callbacks call no driver code.
//
// Thread safety: setSamplesPerChannel, the trigger and state requests may
// run on different threads. N in force is kept in the node, guarded by the
// process-wide state mutex: the state test and the store of N, the state test
// and the read of N in the trigger, and the machine's check of N before a
// start all run under it, so a trigger in RUNNING never sees N below 1. No PV
// is touched under that mutex (a PV's lock may be held when it is taken: the
// trigger takes it inside the readback's hand-out). The readback is stored
// and pushed after it is released, in the order the values were taken, so
// once concurrent settings have returned it shows the value in force; a
// setting made while another thread is pushing the readback is pushed by that
// thread, and waits for it unless it is made inside a hand-out (then what its
// push throws is logged). A setting that comes back through the readback's
// receivers joins the chain of the setting being pushed, so such a loop ends
// with the feedback guard's error. The channels are read one after the other
// without a lock spanning them: each contributes one whole value, possibly of
// different moments. Concurrent triggers take their blocks and timestamps in
// one order (m_triggerMutex, a leaf) and store and publish them in that order
// through a publisher of their own: once they have returned "DataOut_0"
// stores the block it published last (each with its two timestamps, the
// store's and the push's, taken in that order).
#ifndef ORV_DEFINITIONS_DATAMULTIPLEXINGIMPL_H
#define ORV_DEFINITIONS_DATAMULTIPLEXINGIMPL_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/orderedPublisher.h"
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

    // Taken in ON only (0 and negative values too), then stored and
    // published on the readback; otherwise the value is dropped with an error
    // line in the log. Throws what a receiver of the readback throws for this
    // value, and the readback's orv::OrvError when the value keeps coming
    // back through its receivers.
    void setSamplesPerChannel(const timespec& timestamp, const std::int32_t& value);
    // N in force.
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
    std::int32_t m_samplesInForce = 0;  // guarded by m_stateMutex
    typedef std::pair<timespec, std::int32_t> Setting;
    typedef OrderedPublisher<Setting> ReadbackPublisher;
    // Settings taken but not yet on the readback; queued under m_stateMutex.
    ReadbackPublisher m_readbackPublisher{[this] { return m_samplesPerChannelRBV->getFullName(); }};
    // A block with the timestamps of its store and of its push.
    struct Block {
        timespec stored;
        timespec pushed;
        T samples;
    };
    typedef OrderedPublisher<Block> OutputPublisher;
    // Blocks built but not yet stored and published; queued under
    // m_triggerMutex, which orders the triggers.
    OutputPublisher m_outputPublisher{[this] { return this->m_dataOutPVs.front()->getFullName(); }};
    std::mutex m_triggerMutex;
};

#define ORV_DECLARE_MULTIPLEXING(T) extern template class DataMultiplexingImpl<T>;
ORV_VECTOR_SAMPLE_TYPES(ORV_DECLARE_MULTIPLEXING)
#undef ORV_DECLARE_MULTIPLEXING

}  // namespace orv

#endif

// Fixture for tests of the acquisition node's implementation: a port "Dev"
// holding one channel "Ch" of sample type T, built from a RecordingDriver's
// record and initialized on a recording binding (see nodeTree.h).
#ifndef ORV_TESTS_DEFINITIONS_ACQUISITIONTREE_H
#define ORV_TESTS_DEFINITIONS_ACQUISITIONTREE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "acquisitionDriver.h"
#include "definitions/dataAcquisitionImpl.h"
#include "nodeTree.h"

namespace daqtest {

using nodetest::Received;

inline constexpr char channelName[] = "Ch";

template <typename T>
class AcquisitionTree : public nodetest::NodeTree<orv::DataAcquisitionImpl<T>, RecordingDriver, channelName> {
protected:
    typedef orv::DataAcquisitionImpl<T> channel_t;

    void build(const orv::DataAcquisitionArgs_t& args, std::uint64_t maxElements = 16) {
        this->add(std::make_shared<channel_t>(channelName, maxElements, args));
    }
    void buildAndInitialize(const orv::DataAcquisitionArgs_t& args, std::uint64_t maxElements = 16) {
        build(args, maxElements);
        this->initialize();
    }

    // Sets the decimation PVs as a client would, then starts the channel.
    void startWith(std::int32_t decimationType, std::int32_t decimation) {
        this->template clientWrite<std::int32_t>("DecimationType", decimationType);
        this->template clientWrite<std::int32_t>("Decimation", decimation);
        this->start();
    }

    // Which of `count` pushes (numbered from 1) reached the binding.
    std::vector<int> forwardedOf(int count) {
        return this->forwardedPushes(count, "Data", [](int n) { return Sample<T>::make(n); });
    }

    std::shared_ptr<channel_t>& channel = this->node;
};

}  // namespace daqtest

#endif

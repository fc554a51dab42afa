// Fixture for tests of the waveform-generation node's implementation: a port
// "Dev" holding one generator "Gen" of sample type T, built from a
// GeneratorDriver's record and initialized on a recording binding (see
// nodeTree.h).
#ifndef ORV_TESTS_DEFINITIONS_GENERATORTREE_H
#define ORV_TESTS_DEFINITIONS_GENERATORTREE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "definitions/waveformGenerationImpl.h"
#include "generatorDriver.h"
#include "nodeTree.h"

namespace wgtest {

using nodetest::Received;

inline constexpr char generatorName[] = "Gen";

template <typename T>
class GeneratorTree : public nodetest::NodeTree<orv::WaveformGenerationImpl<T>, GeneratorDriver, generatorName> {
protected:
    typedef orv::WaveformGenerationImpl<T> generator_t;

    void build(const orv::WaveformGenerationArgs_t<T>& args, std::uint64_t maxElements = 16) {
        this->add(std::make_shared<generator_t>(generatorName, maxElements, args));
    }
    void buildAndInitialize(const orv::WaveformGenerationArgs_t<T>& args, std::uint64_t maxElements = 16) {
        build(args, maxElements);
        this->initialize();
    }

    // Which of `count` pushes (numbered from 1) reached the binding.
    std::vector<int> forwardedOf(int count) {
        return this->forwardedPushes(count, "Data", [](int n) { return Sample<T>::make(n); });
    }

    std::shared_ptr<generator_t>& generator = this->node;
};

}  // namespace wgtest

#endif

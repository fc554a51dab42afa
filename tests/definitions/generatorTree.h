// Fixture for tests of the waveform-generation node's implementation: a port
// "Dev" holding one generator "Gen" of sample type T, built from a
// GeneratorDriver's record and initialized on a recording binding. PVs are
// reached by their component names and read and written as a client would.
#ifndef ORV_TESTS_DEFINITIONS_GENERATORTREE_H
#define ORV_TESTS_DEFINITIONS_GENERATORTREE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "acquisitionTree.h"
#include "core/portImpl.h"
#include "definitions/waveformGenerationImpl.h"
#include "generatorDriver.h"
#include "orv/factory.h"
#include "orv/pvBaseImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "support/recordingBinding.h"

namespace wgtest {

using daqtest::Received;

template <typename T>
class GeneratorTree : public ::testing::Test {
protected:
    typedef orv::WaveformGenerationImpl<T> generator_t;

    void TearDown() override { binding->destroyDevice(""); }

    void build(const orv::WaveformGenerationArgs_t<T>& args, std::uint64_t maxElements = 16) {
        generator = std::make_shared<generator_t>("Gen", maxElements, args);
        root->addChild(generator);
    }
    void buildAndInitialize(const orv::WaveformGenerationArgs_t<T>& args, std::uint64_t maxElements = 16) {
        build(args, maxElements);
        initialize();
    }
    void initialize() { root->initializeRootNode(nullptr, *binding); }

    std::shared_ptr<orv::PVBaseImpl> pv(const std::string& name) const {
        return std::dynamic_pointer_cast<orv::PVBaseImpl>(generator->getChildren().at(name));
    }
    static std::string fullName(const std::string& pvName) { return "Dev-Gen-" + pvName; }

    template <typename V>
    V clientRead(const std::string& name, timespec* timestamp = nullptr) const {
        timespec when{};
        V value{};
        pv(name)->read(&when, &value);
        if (timestamp != nullptr) *timestamp = when;
        return value;
    }
    template <typename V>
    void clientWrite(const std::string& name, const V& value, timespec timestamp = {1, 0}) {
        pv(name)->write(timestamp, value);
    }
    // An output PV "Dev-<name>" beside the generator that records its writes;
    // added before the tree is initialized.
    template <typename V>
    std::shared_ptr<Received<V>> addSink(const std::string& name) {
        auto received = std::make_shared<Received<V>>();
        root->addChild(std::make_shared<orv::PVDelegateOutImpl<V>>(
            name,
            [received](const timespec& timestamp, const V& value) {
                received->writes++;
                received->last = value;
                received->address = &value;
                received->timestamp = timestamp;
            },
            orv::genericOutput));
        return received;
    }
    void subscribe(const std::string& pvName, const std::string& sinkName) {
        factory.subscribe(fullName(pvName), "Dev-" + sinkName);
    }

    std::size_t published(const std::string& name) const { return binding->publishCount(fullName(name)); }

    // From whatever state the generator is in to RUNNING, through a new start.
    void restart() {
        if (generator->getState() == orv::RUNNING) generator->setState(orv::ON);
        if (generator->getState() == orv::OFF) generator->setState(orv::ON);
        generator->setState(orv::RUNNING);
    }

    // Which of `count` pushes (numbered from 1) reached the binding.
    std::vector<int> forwardedOf(int count) {
        std::vector<int> forwarded;
        for (int n = 1; n <= count; ++n) {
            const std::size_t before = published("Data");
            generator->push({n, 0}, Sample<T>::make(n));
            if (published("Data") > before) forwarded.push_back(n);
        }
        return forwarded;
    }

    // Declared first: the nodes hold callbacks into it.
    GeneratorDriver driver;
    std::shared_ptr<orvtest::RecordingBinding> binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory{binding};
    std::shared_ptr<orv::PortImpl> root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    std::shared_ptr<generator_t> generator;
};

}  // namespace wgtest

#endif

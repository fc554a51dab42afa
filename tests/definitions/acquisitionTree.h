// Fixture for tests of the acquisition node's implementation: a port "Dev"
// holding one channel "Ch" of sample type T, built from a RecordingDriver's
// record and initialized on a recording binding. PVs are reached by their
// component names and read and written as a client would.
#ifndef ORV_TESTS_DEFINITIONS_ACQUISITIONTREE_H
#define ORV_TESTS_DEFINITIONS_ACQUISITIONTREE_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/portImpl.h"
#include "definitions/dataAcquisitionImpl.h"
#include "orv/factory.h"
#include "orv/pvBaseImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "support/recordingBinding.h"
#include "acquisitionDriver.h"

namespace daqtest {

// What an output PV subscribed to a PV of the channel was written.
template <typename V>
struct Received {
    std::atomic<int> writes{0};
    V last{};
    const void* address = nullptr;
    timespec timestamp{};
    // Makes the next writes throw "receiver failed".
    std::atomic<bool> fail{false};
};

template <typename T>
class AcquisitionTree : public ::testing::Test {
protected:
    typedef orv::DataAcquisitionImpl<T> channel_t;

    void TearDown() override { binding->destroyDevice(""); }

    void build(const orv::DataAcquisitionArgs_t& args, std::uint64_t maxElements = 16) {
        channel = std::make_shared<channel_t>("Ch", maxElements, args);
        root->addChild(channel);
    }
    void buildAndInitialize(const orv::DataAcquisitionArgs_t& args, std::uint64_t maxElements = 16) {
        build(args, maxElements);
        initialize();
    }
    void initialize() { root->initializeRootNode(nullptr, *binding); }

    // A child of the channel, as the binding sees it.
    std::shared_ptr<orv::PVBaseImpl> pv(const std::string& name) const {
        return std::dynamic_pointer_cast<orv::PVBaseImpl>(channel->getChildren().at(name));
    }
    static std::string fullName(const std::string& pvName) { return "Dev-Ch-" + pvName; }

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
    // An output PV "Dev-<name>" beside the channel that records its writes;
    // added before the tree is initialized.
    template <typename V>
    std::shared_ptr<Received<V>> addSink(const std::string& name) {
        auto received = std::make_shared<Received<V>>();
        root->addChild(std::make_shared<orv::PVDelegateOutImpl<V>>(
            name,
            [received](const timespec& timestamp, const V& value) {
                if (received->fail) throw std::runtime_error("receiver failed");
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

    // Sets the decimation PVs as a client would, then starts the channel.
    void startWith(std::int32_t decimationType, std::int32_t decimation) {
        clientWrite<std::int32_t>("DecimationType", decimationType);
        clientWrite<std::int32_t>("Decimation", decimation);
        if (channel->getState() == orv::RUNNING) channel->setState(orv::ON);
        if (channel->getState() == orv::OFF) channel->setState(orv::ON);
        channel->setState(orv::RUNNING);
    }

    // Which of `count` pushes (numbered from 1) reached the binding.
    std::vector<int> forwardedOf(int count) {
        std::vector<int> forwarded;
        for (int n = 1; n <= count; ++n) {
            std::size_t before = published("Data");
            channel->push({n, 0}, Sample<T>::make(n));
            if (published("Data") > before) forwarded.push_back(n);
        }
        return forwarded;
    }

    // Declared first: the nodes hold callbacks into it.
    RecordingDriver driver;
    std::shared_ptr<orvtest::RecordingBinding> binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory{binding};
    std::shared_ptr<orv::PortImpl> root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    std::shared_ptr<channel_t> channel;
};

}  // namespace daqtest

#endif

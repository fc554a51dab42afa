// Fixture for tests of a node type's implementation: a port "Dev" on a
// recording binding holding one node of type Node named Name, built by the
// test (add) and initialized on the binding (initialize). PVs are reached by
// their component names and read and written as a client would; sinks beside
// the node record what a subscribed PV writes them.
//
//   inline constexpr char channelName[] = "Ch";
//   class ChannelTest : public nodetest::NodeTree<orv::DataAcquisitionImpl<double>, RecordingDriver, channelName> {};
//   TEST_F(ChannelTest, ...) {
//       add(std::make_shared<orv::DataAcquisitionImpl<double>>("Ch", 16, driver.args()));
//       auto received = addSink<double>("Copy");
//       initialize();
//       subscribe("Gain_RBV", "Copy");
//       clientWrite<double>("Gain", 2.5);
//       EXPECT_EQ(published("Gain_RBV"), 1u);
//   }
//
// Driver is the driver's stand-in the test builds the node's callbacks from;
// it is made before the tree and released after it, since the nodes hold
// callbacks into it.
#ifndef ORV_TESTS_DEFINITIONS_NODETREE_H
#define ORV_TESTS_DEFINITIONS_NODETREE_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/portImpl.h"
#include "driverLog.h"
#include "orv/factory.h"
#include "orv/pvBaseImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "support/recordingBinding.h"

namespace nodetest {

// What an output PV subscribed to a PV of the node was written.
template <typename V>
struct Received {
    std::atomic<int> writes{0};
    V last{};
    const void* address = nullptr;
    timespec timestamp{};
    // Makes the next writes throw "receiver failed".
    std::atomic<bool> fail{false};
};

template <typename Node, typename Driver, const char* Name>
class NodeTree : public ::testing::Test {
protected:
    void TearDown() override { binding->destroyDevice(""); }

    void add(std::shared_ptr<Node> built) {
        node = std::move(built);
        root->addChild(node);
    }
    void initialize() { root->initializeRootNode(nullptr, *binding); }

    // A child of the node, as the binding sees it; throws std::out_of_range
    // for a name the node does not hold.
    std::shared_ptr<orv::PVBaseImpl> pv(const std::string& name) const {
        return std::dynamic_pointer_cast<orv::PVBaseImpl>(node->getChildren().at(name));
    }
    static std::string fullName(const std::string& pvName) { return std::string("Dev-") + Name + "-" + pvName; }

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

    // An output PV "Dev-<name>" beside the node that records its writes;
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
    orvtest::PublishedValue last(const std::string& name) const { return binding->lastPublished(fullName(name)); }
    template <typename V>
    V lastPublished(const std::string& name, timespec* timestamp = nullptr, orv::statusPV_t* status = nullptr) const {
        orvtest::PublishedValue published = last(name);
        if (timestamp != nullptr) *timestamp = published.timestamp;
        if (status != nullptr) *status = published.status;
        return std::get<V>(published.value);
    }
    std::string errorLog() { return binding->logStreams().threadText(orv::logLevel_t::error); }
    std::string warnings() { return binding->logStreams().threadText(orv::logLevel_t::warning); }

    // From whatever state the node is in to RUNNING, through a new start.
    void start() {
        if (node->getState() == orv::RUNNING) node->setState(orv::ON);
        if (node->getState() == orv::OFF) node->setState(orv::ON);
        node->setState(orv::RUNNING);
    }

    // Which of `count` pushes (numbered from 1, stamped {n, 0}) of
    // sampleOf(n) reached the binding as a value of the PV.
    template <typename SampleOf>
    std::vector<int> forwardedPushes(int count, const std::string& pvName, SampleOf sampleOf) {
        std::vector<int> forwarded;
        for (int n = 1; n <= count; ++n) {
            const std::size_t before = published(pvName);
            node->push({n, 0}, sampleOf(n));
            if (published(pvName) > before) forwarded.push_back(n);
        }
        return forwarded;
    }

    // Declared first: the nodes hold callbacks into it.
    Driver driver;
    std::shared_ptr<orvtest::RecordingBinding> binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory{binding};
    std::shared_ptr<orv::PortImpl> root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    std::shared_ptr<Node> node;
};

}  // namespace nodetest

#endif

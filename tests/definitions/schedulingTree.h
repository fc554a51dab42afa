// Fixture for tests of the scheduling and multiplexing implementations: a
// port "Dev" holding one node "N" on a recording binding. PVs are reached by
// their component names and read and written as a client would.
#ifndef ORV_TESTS_DEFINITIONS_SCHEDULINGTREE_H
#define ORV_TESTS_DEFINITIONS_SCHEDULINGTREE_H

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "core/portImpl.h"
#include "orv/factory.h"
#include "orv/pvBaseImpl.h"
#include "support/recordingBinding.h"

namespace schedtest {

inline std::pair<long, long> seconds(const timespec& timestamp) {
    return {static_cast<long>(timestamp.tv_sec), timestamp.tv_nsec};
}

template <typename Node>
class SchedulingTree : public ::testing::Test {
protected:
    void TearDown() override { binding->destroyDevice(""); }

    void add(std::shared_ptr<Node> built) {
        node = std::move(built);
        root->addChild(node);
    }
    void initialize() { root->initializeRootNode(nullptr, *binding); }

    std::shared_ptr<orv::PVBaseImpl> pv(const std::string& name) const {
        return std::dynamic_pointer_cast<orv::PVBaseImpl>(node->getChildren().at(name));
    }
    static std::string fullName(const std::string& pvName) { return "Dev-N-" + pvName; }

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
    std::size_t published(const std::string& name) const { return binding->publishCount(fullName(name)); }
    std::string errorLog() { return binding->logStreams().threadText(orv::logLevel_t::error); }

    std::shared_ptr<orvtest::RecordingBinding> binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory{binding};
    std::shared_ptr<orv::PortImpl> root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    std::shared_ptr<Node> node;
};

}  // namespace schedtest

#endif

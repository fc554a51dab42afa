// Test helpers for the implementations of ready-made node types.
//
// NodeTypeTree<Impl> is a fixture: a port "Dev" on a recording binding, to
// which a test adds one node "N" (build) and which it initializes; PVs are
// reached by their component names and read and written as a client would.
// DriverLog hands out driver callbacks that write one line each into a log
// ("writeVoltLevelHigh 1.5 @3.4"), and readers that answer a fixed value.
// CopyTrace is a callback that notes its tag on its first copy, so a test can
// see in which order a constructor took the callbacks of a record.
#ifndef ORV_TESTS_DEFINITIONS_NODETYPETREE_H
#define ORV_TESTS_DEFINITIONS_NODETYPETREE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <set>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/nodeImpl.h"
#include "core/portImpl.h"
#include "orv/factory.h"
#include "orv/pvBaseImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvDelegateInImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "statemachine/stateMachineImpl.h"
#include "support/recordingBinding.h"

namespace nodetypetest {

inline std::pair<long, long> seconds(const timespec& t) {
    return {static_cast<long>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

template <typename V>
std::string text(const V& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
template <typename E>
std::string text(const std::vector<E>& value) {
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < value.size(); ++i) out << (i ? "," : "") << +value[i];
    out << "]";
    return out.str();
}

// The PV classes of the node types' tables.
enum class pvClass_t { storedInput, storedOutput, setting, reading };

// Class and value type of a PV, its direction, and what a stored input
// answers a read with right after construction: the zero value with the zero
// timestamp.
template <typename V>
void expectKindAndInitialValue(const orv::PVBaseImpl& pv, pvClass_t pvClass) {
    bool hasClass = false;
    switch (pvClass) {
        case pvClass_t::storedInput: hasClass = dynamic_cast<const orv::PVVariableInImpl<V>*>(&pv) != nullptr; break;
        case pvClass_t::storedOutput: hasClass = dynamic_cast<const orv::PVVariableOutImpl<V>*>(&pv) != nullptr; break;
        case pvClass_t::setting: hasClass = dynamic_cast<const orv::PVDelegateOutImpl<V>*>(&pv) != nullptr; break;
        case pvClass_t::reading: hasClass = dynamic_cast<const orv::PVDelegateInImpl<V>*>(&pv) != nullptr; break;
    }
    EXPECT_TRUE(hasClass);
    EXPECT_EQ(pv.getDataType(), orv::PVBaseImpl::getDataTypeForCPPType<V>());
    const bool isInput = pvClass == pvClass_t::storedInput || pvClass == pvClass_t::reading;
    EXPECT_EQ(pv.getDataDirection(), isInput ? orv::input : orv::output);
    if (pvClass == pvClass_t::storedInput) {
        timespec timestamp{5, 5};
        V value{};
        pv.read(&timestamp, &value);
        EXPECT_EQ(value, V{});
        EXPECT_EQ(seconds(timestamp), std::make_pair(0L, 0L));
    }
}

// The node's children are exactly the named PVs and "StateMachine".
template <typename Row>
void expectChildren(const orv::NodeImpl& node, const std::vector<Row>& rows) {
    std::set<std::string> expected{"StateMachine"};
    for (const Row& row : rows) expected.insert(row.name);
    std::set<std::string> names;
    for (const auto& child : node.getChildren()) names.insert(child.first);
    EXPECT_EQ(names, expected);
}

// The child PV of that name, and how it presents itself to the binding: as
// the row describes it, without units and not processed at initialization.
template <typename Row>
std::shared_ptr<orv::PVBaseImpl> expectPresentedAs(const orv::NodeImpl& node, const Row& row, double period,
                                                   std::uint64_t maxElements) {
    auto pv = std::dynamic_pointer_cast<orv::PVBaseImpl>(node.getChildren().at(row.name));
    EXPECT_NE(pv, nullptr);
    if (pv == nullptr) return pv;
    EXPECT_EQ(pv->getDescription(), row.description);
    EXPECT_EQ(pv->getUnits(), "");
    EXPECT_EQ(pv->getScanType(), row.scanType);
    EXPECT_EQ(pv->getScanPeriodSeconds(), period);
    EXPECT_EQ(pv->getEnumerations(), row.labels);
    EXPECT_EQ(pv->getMaxElements(), maxElements);
    EXPECT_FALSE(pv->getProcessAtInit());
    return pv;
}

// The node's state machine is its child "StateMachine", in "OFF".
template <typename Node>
void expectOwnMachineInOff(const Node& node) {
    auto machine = std::dynamic_pointer_cast<orv::StateMachineImpl>(node.getChildren().at("StateMachine"));
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(node.getStateMachine(), machine);
    EXPECT_EQ(node.getState(), orv::OFF);
}

// Driver callbacks that log what they are given.
class DriverLog {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::size_t count(const std::string& line) const {
        std::vector<std::string> all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

    std::function<void()> transition(const std::string& name) {
        return [this, name] { add(name); };
    }
    template <typename V>
    std::function<void(const timespec&, const V&)> writer(const std::string& name) {
        return [this, name](const timespec& t, const V& value) {
            add(name + " " + text(value) + " @" + std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec));
        };
    }
    // Answers every read with the value and the timestamp, and logs the call.
    template <typename V>
    std::function<void(timespec*, V*)> reader(const std::string& name, V value, timespec stamp = {7, 8}) {
        return [this, name, value, stamp](timespec* t, V* out) {
            add(name);
            *t = stamp;
            *out = value;
        };
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;  // guarded by m_mutex
};

// A callback of any signature that does nothing; its first copy notes its tag.
struct CopyTrace {
    CopyTrace(std::string tag, std::shared_ptr<std::vector<std::string>> order)
        : tag(std::move(tag)), order(std::move(order)) {}
    CopyTrace(const CopyTrace& other) : tag(other.tag), order(other.order) {
        if (std::find(order->begin(), order->end(), tag) == order->end()) order->push_back(tag);
    }
    template <typename... Args>
    void operator()(Args&&...) const {}

    std::string tag;
    std::shared_ptr<std::vector<std::string>> order;
};

// What an output PV subscribed to a PV of the node was written.
template <typename V>
struct Received {
    std::atomic<int> writes{0};
    V last{};
    timespec timestamp{};
};

template <typename Impl>
class NodeTypeTree : public ::testing::Test {
protected:
    void TearDown() override { binding->destroyDevice(""); }

    void add(std::shared_ptr<Impl> built) {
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

    // An output PV "Dev-<name>" beside the node that records its writes;
    // added before the tree is initialized.
    template <typename V>
    std::shared_ptr<Received<V>> addSink(const std::string& name) {
        auto received = std::make_shared<Received<V>>();
        root->addChild(std::make_shared<orv::PVDelegateOutImpl<V>>(
            name,
            [received](const timespec& timestamp, const V& value) {
                received->writes++;
                received->last = value;
                received->timestamp = timestamp;
            },
            orv::genericOutput));
        return received;
    }
    void subscribe(const std::string& pvName, const std::string& sinkName) {
        factory.subscribe(fullName(pvName), "Dev-" + sinkName);
    }

    std::size_t published(const std::string& name) const { return binding->publishCount(fullName(name)); }
    template <typename V>
    V lastPublished(const std::string& name, timespec* timestamp = nullptr, orv::statusPV_t* status = nullptr) const {
        orvtest::PublishedValue last = binding->lastPublished(fullName(name));
        if (timestamp != nullptr) *timestamp = last.timestamp;
        if (status != nullptr) *status = last.status;
        return std::get<V>(last.value);
    }

    void start() {
        if (node->getState() == orv::RUNNING) node->setState(orv::ON);
        if (node->getState() == orv::OFF) node->setState(orv::ON);
        node->setState(orv::RUNNING);
    }

    // Declared first: the nodes hold callbacks into it.
    DriverLog driver;
    std::shared_ptr<orvtest::RecordingBinding> binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory{binding};
    std::shared_ptr<orv::PortImpl> root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    std::shared_ptr<Impl> node;
};

}  // namespace nodetypetest

#endif

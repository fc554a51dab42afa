// Test helpers for the implementations of ready-made node types.
//
// NodeTypeTree<Impl> is a fixture: a port "Dev" on a recording binding, to
// which a test adds one node "N" and which it initializes, with a DriverLog
// for the node's callbacks (see nodeTree.h and driverLog.h). The checks below
// compare a node's PVs with the rows of its PV table.
// CopyTrace is a callback that notes its tag on its first copy, so a test can
// see in which order a constructor took the callbacks of a record.
#ifndef ORV_TESTS_DEFINITIONS_NODETYPETREE_H
#define ORV_TESTS_DEFINITIONS_NODETYPETREE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <set>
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
#include "driverLog.h"
#include "nodeTree.h"
#include "testValues.h"

namespace nodetypetest {

using nodetest::DriverLog;
using nodetest::Received;
using nodetest::seconds;
using nodetest::text;

inline constexpr char nodeName[] = "N";

template <typename Impl>
using NodeTypeTree = nodetest::NodeTree<Impl, DriverLog, nodeName>;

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

}  // namespace nodetypetest

#endif

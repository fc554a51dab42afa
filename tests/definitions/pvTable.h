// Checks a node type's PV table from inside the library: every row's class
// and value type, description, scan type (period 0), enumeration, element
// count, units, and that the node holds exactly these PVs and its state
// machine.
//
//   const std::vector<pvtable::Row> rows = {
//       {"Time", pvtable::isA<orv::PVDelegateInImpl<timespec>>, "Get Time", orv::interrupt, {}, 2},
//       ...};
//   pvtable::expectRows(*node, rows);
//
// Rows are checked one by one (each failure names its row), then the set of
// child names.
#ifndef ORV_TESTS_DEFINITIONS_PVTABLE_H
#define ORV_TESTS_DEFINITIONS_PVTABLE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/nodeImpl.h"
#include "orv/pvBaseImpl.h"
#include "statemachine/stateMachineImpl.h"

namespace pvtable {

typedef bool (*classCheck_t)(const orv::PVBaseImpl&);

// Whether the PV is of class PV (and so of its value type).
template <typename PV>
bool isA(const orv::PVBaseImpl& pv) {
    return dynamic_cast<const PV*>(&pv) != nullptr;
}

struct Row {
    const char* name;
    classCheck_t hasClass;
    const char* description;
    orv::scanType_t scanType;
    std::list<std::string> labels;
    std::uint64_t maxElements = 1;
};

inline std::shared_ptr<orv::PVBaseImpl> pvOf(const orv::NodeImpl& node, const std::string& name) {
    auto found = node.getChildren().find(name);
    if (found == node.getChildren().end()) return nullptr;
    return std::dynamic_pointer_cast<orv::PVBaseImpl>(found->second);
}

inline void expectRows(const orv::NodeImpl& node, const std::vector<Row>& rows) {
    std::set<std::string> expectedNames{"StateMachine"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectedNames.insert(row.name);
        std::shared_ptr<orv::PVBaseImpl> pv = pvOf(node, row.name);
        ASSERT_NE(pv, nullptr);
        EXPECT_TRUE(row.hasClass(*pv));
        EXPECT_EQ(pv->getDescription(), row.description);
        EXPECT_EQ(pv->getScanType(), row.scanType);
        EXPECT_EQ(pv->getScanPeriodSeconds(), 0.0);
        EXPECT_EQ(pv->getEnumerations(), row.labels);
        EXPECT_EQ(pv->getMaxElements(), row.maxElements);
        EXPECT_EQ(pv->getUnits(), "");
    }
    std::set<std::string> names;
    for (const auto& child : node.getChildren()) names.insert(child.first);
    EXPECT_EQ(names, expectedNames);

    auto machine = std::dynamic_pointer_cast<orv::StateMachineImpl>(node.getChildren().at("StateMachine"));
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(node.getStateMachine(), machine);
    EXPECT_EQ(node.getNodeType(), orv::sourceNode);
}

// The value and timestamp a PV answers a read with.
template <typename V>
std::pair<V, timespec> readOf(const orv::PVBaseImpl& pv) {
    timespec timestamp{77, 77};
    V value{};
    pv.read(&timestamp, &value);
    return {value, timestamp};
}

}  // namespace pvtable

#endif

// Fixture for tests of the scheduling and multiplexing implementations: a
// port "Dev" holding one node "N" on a recording binding (see nodeTree.h).
#ifndef ORV_TESTS_DEFINITIONS_SCHEDULINGTREE_H
#define ORV_TESTS_DEFINITIONS_SCHEDULINGTREE_H

#include "nodeTree.h"
#include "testValues.h"

namespace schedtest {

using nodetest::seconds;

inline constexpr char nodeName[] = "N";

template <typename Node>
using SchedulingTree = nodetest::NodeTree<Node, nodetest::NoDriver, nodeName>;

}  // namespace schedtest

#endif

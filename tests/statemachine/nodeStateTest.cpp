// How a node and its state machine meet: children following their parent's
// machine by auto-enable level, roll-back when one refuses, and the global,
// lowest and highest states over the tree.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machineTree.h"
#include "orv/exceptions.h"
#include "orv/node.h"

using namespace orv;
using smtest::MachineTree;
using smtest::ScriptedDriver;

namespace {

typedef std::vector<std::int32_t> states_t;

// Reads the machine's own state, not an aggregate over the tree, so it suits only nodes that were
// given a machine.
state_t stateOf(MachineTree& tree, const std::string& node) {
    return MachineTree::machine(tree.node(node))->getLocalState();
}

// A query's state and timestamp.
struct Answer {
    state_t state;
    // Whole seconds are enough, because the tree's clock moves on by one second per reading.
    long seconds;
};

// The query is passed as a member pointer so that the test tables can list it beside its expected
// answer. The timestamp starts at -1, which no tick can equal, so a query that leaves it unwritten
// shows up as -1. The state starts as UNKNOWN, so an UNKNOWN answer does not by itself prove that
// the query wrote it.
Answer ask(const NodeImpl& node, void (NodeImpl::*query)(timespec*, state_t*) const) {
    timespec timestamp{-1, 0};
    state_t state = UNKNOWN;
    (node.*query)(&timestamp, &state);
    return Answer{state, static_cast<long>(timestamp.tv_sec)};
}

// The state timestamp of a machine, as its "getState" PV gives it.
long stamp(MachineTree& tree, const std::string& node) {
    timespec timestamp{};
    smtest::readState(MachineTree::machine(tree.node(node)), "getState", &timestamp);
    return static_cast<long>(timestamp.tv_sec);
}

}  // namespace

// The auto-enable level is the highest state to which a child follows its parent. With the parent
// RUNNING, L0 stays OFF, L4 stops at ON and L7 goes on to RUNNING.
TEST(NodeStateHooks, ChildrenFollowUpToTheirAutoEnableLevel) {
    MachineTree tree;
    auto parent = tree.addNode(tree.root(), "P");
    tree.addMachine(parent);
    ScriptedDriver& never = tree.addMachineNode(parent, "L0", 0);
    ScriptedDriver& untilOn = tree.addMachineNode(parent, "L4", ON);
    ScriptedDriver& untilRunning = tree.addMachineNode(parent, "L7", RUNNING);
    tree.addNode(parent, "Plain");  // owns no machine: never moved
    tree.initialize();
    auto machine = MachineTree::machine(parent);

    // Each row starts from the states the row before it left, so the order matters: the parent
    // walks OFF, ON, RUNNING, ON, OFF, one transition at a time.
    const struct {
        state_t parent;
        state_t l0;
        state_t l4;
        state_t l7;
    } steps[] = {{ON, OFF, ON, ON}, {RUNNING, OFF, ON, RUNNING}, {ON, OFF, ON, ON}, {OFF, OFF, OFF, OFF}};
    for (const auto& step : steps) {
        SCOPED_TRACE(StateMachineImpl::getStateName(step.parent));
        // The machines are synchronous by default, so parent and children have settled when this
        // returns and can be checked without polling.
        machine->setState(step.parent);
        EXPECT_EQ(machine->getLocalState(), step.parent);
        EXPECT_EQ(stateOf(tree, "L0"), step.l0);
        EXPECT_EQ(stateOf(tree, "L4"), step.l4);
        EXPECT_EQ(stateOf(tree, "L7"), step.l7);
    }
    // The logs cover all four steps together. L4 has neither "start" nor "stop", which shows that
    // the parent's moves to RUNNING and back caused no callback in it.
    EXPECT_TRUE(never.callbackLog().empty());
    EXPECT_EQ(untilOn.callbackLog(), (std::vector<std::string>{"switchOn", "switchOff"}));
    EXPECT_EQ(untilRunning.callbackLog(), (std::vector<std::string>{"switchOn", "start", "stop", "switchOff"}));
}

TEST(NodeStateHooks, ChildrenMoveBeforeTheParentsCallback) {
    MachineTree tree;
    auto parent = tree.addNode(tree.root(), "P");
    ScriptedDriver& parentDriver = tree.addMachine(parent);
    tree.addMachineNode(parent, "C", ON);
    tree.initialize();
    state_t childDuringCallback = UNKNOWN;
    // The hook runs inside the parent's driver callback, on the thread that called setState, so it
    // samples the child in mid-transition. If the callback never ran, the variable would keep
    // UNKNOWN and the check below would fail.
    parentDriver.setHook([&](const std::string&) { childDuringCallback = stateOf(tree, "C"); });

    MachineTree::machine(parent)->setState(ON);
    EXPECT_EQ(childDuringCallback, ON);
}

// Children are asked in the order A, B, C. A has already switched on when B refuses, so A is
// switched off again, C is never reached and the parent returns to OFF.
TEST(NodeStateHooks, ARefusingChildRollsBackThoseMovedBefore) {
    MachineTree tree;
    auto parent = tree.addNode(tree.root(), "P");
    ScriptedDriver& parentDriver = tree.addMachine(parent);
    ScriptedDriver& a = tree.addMachineNode(parent, "A", ON);
    ScriptedDriver& b = tree.addMachineNode(parent, "B", ON);
    ScriptedDriver& c = tree.addMachineNode(parent, "C", ON);
    // The refusal comes from B's allow-change predicate, before B starts to move, so B's own
    // callbacks stay unused.
    b.setAllow(false);
    tree.initialize();
    auto machine = MachineTree::machine(parent);

    try {
        machine->setState(ON);
        ADD_FAILURE() << "accepted";
    } catch (const StateMachineTransitionDenied& refusal) {
        EXPECT_EQ(std::string(refusal.what()), "The transition from one child has been denied");
        EXPECT_EQ(refusal.status, statusError);
    }

    EXPECT_EQ(machine->getLocalState(), OFF);
    // INITIALIZING is published before the children are asked, so the control system sees the
    // attempt and then the return to OFF.
    EXPECT_EQ(tree.pushedStates(parent), (states_t{OFF, INITIALIZING, OFF}));
    EXPECT_TRUE(parentDriver.callbackLog().empty());
    EXPECT_EQ(a.callbackLog(), (std::vector<std::string>{"switchOn", "switchOff"}));
    EXPECT_EQ(stateOf(tree, "A"), OFF);
    EXPECT_TRUE(b.callbackLog().empty());
    // An empty predicate record is stronger than C being OFF: it rules out that C was asked, moved
    // and rolled back.
    EXPECT_TRUE(c.predicateCalls().empty());
    EXPECT_EQ(stateOf(tree, "C"), OFF);
}

// Only a denied transition stops the parent. A child whose callback throws ends in FAULT itself,
// while the parent still reaches ON and the next child, B, is still moved.
TEST(NodeStateHooks, AChildsFailingCallbackIsNoRefusal) {
    MachineTree tree;
    auto parent = tree.addNode(tree.root(), "P");
    tree.addMachine(parent);
    tree.addMachineNode(parent, "A", ON).setEnding("switchOn", smtest::ending_t::standardError);
    tree.addMachineNode(parent, "B", ON);
    tree.initialize();

    MachineTree::machine(parent)->setState(ON);

    EXPECT_EQ(stateOf(tree, "P"), ON);
    EXPECT_EQ(stateOf(tree, "A"), FAULT);
    EXPECT_EQ(stateOf(tree, "B"), ON);
}

// Dev (port, no machine)
//   P (machine)
//     A (machine)
//     B (no machine)
//       C (machine)
//     E (no machine, nothing below)
TEST(NodeStateHooks, GlobalLowestAndHighestStates) {
    MachineTree tree;
    auto p = tree.addNode(tree.root(), "P");
    tree.addMachine(p);
    auto a = tree.addNode(p, "A");
    tree.addMachine(a);
    auto b = tree.addNode(p, "B");
    auto c = tree.addNode(b, "C");
    tree.addMachine(c);
    auto e = tree.addNode(p, "E");
    tree.initialize();

    // A and C have auto-enable level 0, so moving P leaves them OFF and each state is set by hand.
    // P ends ON, A OFF and C RUNNING, which makes the lowest, the highest and P's own state all
    // different.
    MachineTree::machine(p)->setState(ON);
    MachineTree::machine(c)->setState(ON);
    MachineTree::machine(c)->setState(RUNNING);

    // Where an answer's timestamp comes from.
    enum stampOf_t { stateOfP, stateOfC, computation, zero, untouched };
    // There is no entry for `computation`, since that stamp is not known beforehand; the loop must
    // handle it before it calls at().
    const std::map<stampOf_t, long> stamps = {
        {stateOfP, stamp(tree, "P")}, {stateOfC, stamp(tree, "C")}, {zero, 0}, {untouched, -1}};

    // A machine below a node without one counts for the lowest and highest
    // states, not for the global state.
    const auto machineP = MachineTree::machine(p);
    // A and E both have nothing below them, so their child queries give MAX_STATE_NUM as lowest
    // and UNKNOWN as highest. They differ in the timestamp: A, which owns a machine, stamps the
    // answer, while E leaves the caller's value as it was.
    const struct {
        const char* label;
        const NodeImpl* node;
        void (NodeImpl::*query)(timespec*, state_t*) const;
        state_t state;
        stampOf_t stampOf;
    } cases[] = {
        {"P global", p.get(), &NodeImpl::getGlobalState, ON, stateOfP},
        {"P's machine global", machineP.get(), &NodeImpl::getGlobalState, ON, stateOfP},
        {"P lowest global", p.get(), &NodeImpl::getLowestGlobalState, OFF, computation},
        {"P highest global", p.get(), &NodeImpl::getHighestGlobalState, RUNNING, computation},
        {"P lowest child", p.get(), &NodeImpl::getLowestChildState, OFF, computation},
        {"P highest child", p.get(), &NodeImpl::getHighestChildState, RUNNING, computation},
        {"P's machine lowest child", machineP.get(), &NodeImpl::getLowestChildState, OFF, computation},
        {"P's machine highest child", machineP.get(), &NodeImpl::getHighestChildState, RUNNING, computation},
        {"Dev global", tree.root().get(), &NodeImpl::getGlobalState, ON, stateOfP},
        {"Dev lowest global", tree.root().get(), &NodeImpl::getLowestGlobalState, OFF, computation},
        {"Dev highest global", tree.root().get(), &NodeImpl::getHighestGlobalState, RUNNING, computation},
        {"B global", b.get(), &NodeImpl::getGlobalState, RUNNING, stateOfC},
        {"E global", e.get(), &NodeImpl::getGlobalState, UNKNOWN, zero},
        {"E lowest child", e.get(), &NodeImpl::getLowestChildState, MAX_STATE_NUM, untouched},
        {"E highest child", e.get(), &NodeImpl::getHighestChildState, UNKNOWN, untouched},
        {"A lowest child", a.get(), &NodeImpl::getLowestChildState, MAX_STATE_NUM, computation},
        {"A highest child", a.get(), &NodeImpl::getHighestChildState, UNKNOWN, computation},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        // Every state set so far carries a tick no later than this one, so a greater stamp proves
        // that the query took a new reading instead of copying a state's timestamp.
        const long before = tree.ticks();
        const Answer answer = ask(*entry.node, entry.query);
        EXPECT_EQ(answer.state, entry.state);
        if (entry.stampOf == computation) {
            EXPECT_GT(answer.seconds, before);
        } else {
            EXPECT_EQ(answer.seconds, stamps.at(entry.stampOf));
        }
    }
    // A node hands on its machine's local state; without a machine, as at the root, the local
    // state is UNKNOWN even though the global state is ON.
    EXPECT_EQ(p->getLocalState(), ON);
    EXPECT_EQ(tree.root()->getLocalState(), UNKNOWN);
    EXPECT_EQ(b->getAutoEnable(), 0);
}

TEST(NodeStateHooks, TimestampsOfTheAggregatedStates) {
    MachineTree tree;
    auto p = tree.addNode(tree.root(), "P");
    tree.addMachine(p);
    auto x = tree.addNode(p, "X");
    tree.addMachine(x);
    auto y = tree.addNode(p, "Y");
    tree.addMachine(y);
    tree.initialize();

    // Both children end in ON; the one that got there last carries the
    // global state's timestamp, whatever the order of names.
    MachineTree::machine(y)->setState(ON);
    MachineTree::machine(x)->setState(ON);
    EXPECT_GT(stamp(tree, "X"), stamp(tree, "Y"));
    // P is still OFF at this point, so both the ON and its timestamp must come from the children.
    const Answer global = ask(*p, &NodeImpl::getGlobalState);
    EXPECT_EQ(global.state, ON);
    EXPECT_EQ(global.seconds, stamp(tree, "X"));

    // P alone is lowest: its own state timestamp. Otherwise the answer is
    // stamped when it is computed.
    const Answer lowest = ask(*p, &NodeImpl::getLowestGlobalState);
    EXPECT_EQ(lowest.state, OFF);
    EXPECT_EQ(lowest.seconds, stamp(tree, "P"));
    const long before = tree.ticks();
    const Answer highest = ask(*p, &NodeImpl::getHighestGlobalState);
    EXPECT_EQ(highest.state, ON);
    EXPECT_GT(highest.seconds, before);

    // Ties go to the children's answer.
    MachineTree::machine(p)->setState(ON);
    // Read after P has reached ON, so P's own stamp cannot exceed it. With P, X and Y all ON, a
    // greater stamp shows that the children's freshly stamped answer won the tie.
    const long beforeTies = tree.ticks();
    for (auto query : {&NodeImpl::getLowestGlobalState, &NodeImpl::getHighestGlobalState}) {
        const Answer tie = ask(*p, query);
        EXPECT_EQ(tie.state, ON);
        EXPECT_GT(tie.seconds, beforeTies);
    }
}

TEST(NodeStateHooks, ThePublicNodeHandle) {
    MachineTree tree;
    auto p = tree.addNode(tree.root(), "P");
    // The root has no machine to follow, so the level RUNNING moves nothing here; it is set only
    // to be read back through getAutoEnable() below.
    ScriptedDriver& driver = tree.addMachine(p, RUNNING);
    auto plain = tree.addNode(tree.root(), "Plain");
    tree.addMachineNode(plain, "Q");
    tree.initialize();

    Node handle(p);
    handle.setState(ON);
    EXPECT_EQ(driver.calls("switchOn"), 1u);
    EXPECT_EQ(handle.getState(), ON);
    EXPECT_EQ(handle.getGlobalState(), ON);
    // P has no children, so its own ON is both lowest and highest, while the two child queries
    // return their values for an empty set.
    EXPECT_EQ(handle.getLowestGlobalState(), ON);
    EXPECT_EQ(handle.getHighestGlobalState(), ON);
    EXPECT_EQ(handle.getLowestChildState(), MAX_STATE_NUM);
    EXPECT_EQ(handle.getHighestChildState(), UNKNOWN);
    EXPECT_EQ(p->getAutoEnable(), RUNNING);
    // FAULT cannot be requested from ON: the handle passes on the machine's exception to the
    // caller.
    EXPECT_THROW(handle.setState(FAULT), StateMachineNoSuchTransition);

    // A node without a machine aggregates its children and cannot be set.
    Node withoutMachine(plain);
    EXPECT_EQ(withoutMachine.getState(), UNKNOWN);
    // The OFF comes from the child Q, which nobody has switched on.
    EXPECT_EQ(withoutMachine.getGlobalState(), OFF);
    EXPECT_EQ(plain->getAutoEnable(), 0);
    // Setting a node without a machine is a usage error, not a refused transition.
    // StateMachineError is caught first, so that a refusal fails the test even if its type is also
    // a std::logic_error.
    try {
        withoutMachine.setState(ON);
        ADD_FAILURE() << "accepted";
    } catch (const StateMachineError&) {
        ADD_FAILURE() << "reported as a refusal";
    } catch (const std::logic_error& error) {
        // The text must contain the node's full name, so that the caller can tell which node has
        // no machine.
        EXPECT_NE(std::string(error.what()).find("Dev-Plain"), std::string::npos) << error.what();
    }
}

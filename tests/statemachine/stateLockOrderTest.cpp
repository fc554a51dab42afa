// State machines linked through PVs, as a console's "replicate" and
// "subscribe" can link them: a state pushed through one machine's "getState"
// reaches another machine's "setState". No configuration of this kind may
// deadlock, nor may an allow-change predicate that changes another machine's
// state, and each machine's states still reach the control system in the
// order they were set. Every test runs under a bounded wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/orvFactoryImpl.h"
#include "machineTree.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "support/boundedWait.h"

using namespace orv;
using smtest::MachineTree;

namespace {

using orvtest::finishWithin;

// Each value's timestamp comes from a clock that ticks once per reading: a
// PV's states were published in the order they were set exactly when their
// timestamps rise.
void expectPublishedInOrder(MachineTree& tree, const std::string& pv) {
    const std::vector<timespec> stamps = tree.binding().history().timestamps(pv);
    ASSERT_FALSE(stamps.empty()) << pv;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        ASSERT_LT(stamps[i - 1].tv_sec, stamps[i].tv_sec) << pv << " at " << i;
}

struct LinkedCase {
    const char* name;
    bool firstAsynchronous;
    bool secondAsynchronous;
};

class LinkedMachines : public ::testing::TestWithParam<LinkedCase> {};

// M2's "getState" is replicated into S and M1's "setState" is subscribed to
// S. Thread A changes M2's state while thread B pushes states into S. Both
// requests may be refused (M1 is asked for M2's intermediate states too); what
// matters is that both threads get through.
TEST_P(LinkedMachines, ChangesOnBothEndsNeverDeadlock) {
    MachineTree tree;
    auto m1 = tree.addNode(tree.root(), "M1");
    auto m2 = tree.addNode(tree.root(), "M2");
    tree.addMachine(m1, 0, GetParam().firstAsynchronous);
    tree.addMachine(m2, 0, GetParam().secondAsynchronous);
    auto s = std::make_shared<PVVariableInImpl<std::int32_t>>("S", genericInput);
    tree.root()->addChild(s);
    tree.initialize();
    OrvFactoryImpl& registry = OrvFactoryImpl::getInstance();
    registry.replicate("Dev-M2-StateMachine-getState", "Dev-S");
    registry.subscribe("Dev-S", "Dev-M1-StateMachine-setState");

    constexpr int rounds = 1500;
    finishWithin(std::chrono::seconds(120), [&] {
        std::thread a([&] {
            for (int i = 0; i < rounds; ++i) {
                try {
                    MachineTree::machine(m2)->setState(i % 2 == 0 ? ON : OFF);
                } catch (const std::exception&) {
                }
            }
        });
        std::thread b([&] {
            for (int i = 0; i < rounds; ++i) {
                try {
                    s->push(timespec{i, 0}, static_cast<std::int32_t>(i % 2 == 0 ? ON : OFF), statusOk);
                } catch (const std::exception&) {
                }
            }
        });
        a.join();
        b.join();
        // Transition threads still running finish before the tree goes.
        tree.destroy();
    });
    expectPublishedInOrder(tree, "Dev-M1-StateMachine-getState");
    expectPublishedInOrder(tree, "Dev-M2-StateMachine-getState");
}

INSTANTIATE_TEST_SUITE_P(SynchronousAndAsynchronous, LinkedMachines,
                         ::testing::Values(LinkedCase{"BothSynchronous", false, false},
                                           LinkedCase{"ReceiverAsynchronous", true, false},
                                           LinkedCase{"SourceAsynchronous", false, true},
                                           LinkedCase{"BothAsynchronous", true, true}),
                         [](const ::testing::TestParamInfo<LinkedCase>& info) {
                             return std::string(info.param.name);
                         });

// A subscriber of an asynchronous machine's "getState" asks for the next
// transition as soon as the machine is ON: the request comes from the
// machine's own transition thread, while it pushes ON.
TEST(AsynchronousMachineSubscriber, RequestsTheNextTransitionFromInsideThePushOfTheState) {
    MachineTree tree;
    auto node = tree.addNode(tree.root(), "A");
    tree.addMachine(node, 0, true);
    std::atomic<bool> requested{false};
    std::shared_ptr<StateMachineImpl> machine;
    auto follower = std::make_shared<PVDelegateOutImpl<std::int32_t>>(
        "Follower",
        [&](const timespec&, const std::int32_t& state) {
            if (state == ON && !requested.exchange(true)) machine->setState(RUNNING);
        },
        genericOutput);
    tree.root()->addChild(follower);
    tree.initialize();
    machine = MachineTree::machine(node);
    OrvFactoryImpl::getInstance().subscribe("Dev-A-StateMachine-getState", "Dev-Follower");

    finishWithin(std::chrono::seconds(60), [&] {
        machine->setState(ON);
        EXPECT_TRUE(smtest::eventually([&] { return machine->getLocalState() == RUNNING; }))
            << "state " << machine->getLocalState();
        tree.destroy();
    });
    EXPECT_EQ(tree.pushedStates(node),
              (std::vector<std::int32_t>{OFF, INITIALIZING, ON, STARTING, RUNNING}));
}

// A's predicate switches B (asynchronous) off. A third thread has just
// switched B on by a push into its "setState" receiver, and B's transition
// thread is still pushing ON to a driver PV that reads a state. The
// predicate's change may join that thread only once the state mutex is
// released: the thread needs the mutex to finish its push.
TEST(PredicateChangingAnotherMachine, WaitsForNoTransitionThreadUnderTheStateMutex) {
    MachineTree tree;
    auto a = tree.addNode(tree.root(), "A");
    auto b = tree.addNode(tree.root(), "B");
    smtest::ScriptedDriver& driverA = tree.addMachine(a);
    tree.addMachine(b, 0, true);
    auto x = std::make_shared<PVVariableInImpl<std::int32_t>>("X", genericInput);
    tree.root()->addChild(x);
    smtest::Gate inFollower;
    std::atomic<bool> followed{false};
    std::shared_ptr<StateMachineImpl> machineA;
    auto follower = std::make_shared<PVDelegateOutImpl<std::int32_t>>(
        "Follower",
        [&](const timespec&, const std::int32_t& state) {
            if (state != ON || followed.exchange(true)) return;
            inFollower.pass();
            machineA->getLocalState();
        },
        genericOutput);
    tree.root()->addChild(follower);
    tree.initialize();
    machineA = MachineTree::machine(a);
    std::shared_ptr<StateMachineImpl> machineB = MachineTree::machine(b);
    OrvFactoryImpl& registry = OrvFactoryImpl::getInstance();
    registry.subscribe("Dev-X", "Dev-B-StateMachine-setState");
    registry.subscribe("Dev-B-StateMachine-getState", "Dev-Follower");
    driverA.setPredicate([&](state_t, state_t, state_t) {
        inFollower.open();
        machineB->setState(OFF);
        return true;
    });

    finishWithin(std::chrono::seconds(60), [&] {
        std::thread third([&] { x->push(timespec{1, 0}, static_cast<std::int32_t>(ON), statusOk); });
        third.join();
        ASSERT_TRUE(inFollower.waitForArrivals(1));
        machineA->setState(ON);
        EXPECT_TRUE(smtest::eventually([&] { return machineB->getLocalState() == OFF; }))
            << "state " << machineB->getLocalState();
        tree.destroy();
    });
    EXPECT_EQ(tree.pushedStates(a), (std::vector<std::int32_t>{OFF, INITIALIZING, ON}));
    EXPECT_EQ(tree.pushedStates(b), (std::vector<std::int32_t>{OFF, INITIALIZING, ON, SWITCHING_OFF, OFF}));
}

// A driver PV "Slow" whose first write of ON waits at the gate.
std::shared_ptr<PVDelegateOutImpl<std::int32_t>> holdingFirstOn(smtest::Gate& gate) {
    auto held = std::make_shared<std::atomic<bool>>(false);
    return std::make_shared<PVDelegateOutImpl<std::int32_t>>(
        "Slow",
        [&gate, held](const timespec&, const std::int32_t& state) {
            if (state == ON && !held->exchange(true)) gate.pass();
        },
        genericOutput);
}

// Pushes the state while another thread opens the gate 100 ms later: the
// push must not need what waits at the gate.
void pushWhileOpening(PVVariableInImpl<std::int32_t>& pv, state_t state, smtest::Gate& gate) {
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.open();
    });
    try {
        pv.push(timespec{2, 0}, static_cast<std::int32_t>(state), statusOk);
    } catch (...) {
        opener.join();
        throw;
    }
    opener.join();
}

// A client replicates an asynchronous machine's "getState" into X and
// subscribes its "setState" to X; the driver pushes X. The push of RUNNING
// comes while the transition thread is still pushing ON (a slow receiver of
// "getState" holds it there), so the "setState" receiver, inside X's
// hand-out, finds that thread still running, and that thread's push of ON
// still needs X. The push returns, the stale ON is refused by the receiver
// without failing anything, and each push moves the machine on.
TEST(MachineFeedingItsOwnSetState, EachPushEndsAndMovesTheMachine) {
    MachineTree tree;
    auto node = tree.addNode(tree.root(), "A");
    tree.addMachine(node, 0, true);
    auto x = std::make_shared<PVVariableInImpl<std::int32_t>>("X", genericInput);
    tree.root()->addChild(x);
    smtest::Gate slowOn;
    tree.root()->addChild(holdingFirstOn(slowOn));
    tree.initialize();
    std::shared_ptr<StateMachineImpl> machine = MachineTree::machine(node);
    OrvFactoryImpl& registry = OrvFactoryImpl::getInstance();
    registry.subscribe("Dev-A-StateMachine-getState", "Dev-Slow");
    registry.replicate("Dev-A-StateMachine-getState", "Dev-X");
    registry.subscribe("Dev-X", "Dev-A-StateMachine-setState");

    finishWithin(std::chrono::seconds(60), [&] {
        x->push(timespec{1, 0}, static_cast<std::int32_t>(ON), statusOk);
        ASSERT_TRUE(slowOn.waitForArrivals(1));
        ASSERT_EQ(machine->getLocalState(), ON);
        pushWhileOpening(*x, RUNNING, slowOn);
        ASSERT_TRUE(smtest::eventually([&] { return machine->getLocalState() == RUNNING; }))
            << "state " << machine->getLocalState();
        x->push(timespec{3, 0}, static_cast<std::int32_t>(ON), statusOk);
        ASSERT_TRUE(smtest::eventually([&] { return machine->getLocalState() == ON; }))
            << "state " << machine->getLocalState();
        tree.destroy();
    });
    EXPECT_EQ(tree.pushedStates(node),
              (std::vector<std::int32_t>{OFF, INITIALIZING, ON, STARTING, RUNNING, STOPPING, ON}));
    // The stale ON that reached "setState" after the start was refused; the
    // switch-on had succeeded and is not failed for it.
    std::string errors;
    for (const std::string& part : tree.binding().logStreams().book().deletedTexts(logLevel_t::error)) errors += part;
    EXPECT_EQ(errors.find("Error while pushing the state ON: No transition from state STARTING to state ON\n"), 0u)
        << errors;
    EXPECT_EQ(errors.find("FAULT"), std::string::npos) << errors;
}

// Two asynchronous machines follow each other's stable states through PVs
// of the driver: a follower of M1's "getState" pushes every stable state
// into X2, which M2's "setState" is subscribed to, and the other way round
// through X1. M2's follower holds M2's thread in its push of ON, before it
// forwards it, while M1 is started: M1's start then reaches M2 while M2's
// thread is still to push into M1, and M2's stale ON reaches M1 once M1 has
// started. Every push returns and both machines settle.
TEST(MachinesFeedingEachOther, SettleWithoutWaitingForEachOther) {
    MachineTree tree;
    auto a = tree.addNode(tree.root(), "M1");
    auto b = tree.addNode(tree.root(), "M2");
    tree.addMachine(a, 0, true);
    tree.addMachine(b, 0, true);
    auto x1 = std::make_shared<PVVariableInImpl<std::int32_t>>("X1", genericInput);
    auto x2 = std::make_shared<PVVariableInImpl<std::int32_t>>("X2", genericInput);
    tree.root()->addChild(x1);
    tree.root()->addChild(x2);
    auto stable = [](std::int32_t state) { return state == OFF || state == ON || state == RUNNING; };
    smtest::Gate slowOn;
    std::atomic<bool> held{false};
    auto forward = [&](const std::shared_ptr<PVVariableInImpl<std::int32_t>>& target, const char* name, bool hold) {
        return std::make_shared<PVDelegateOutImpl<std::int32_t>>(
            name,
            [&, target, hold](const timespec& timestamp, const std::int32_t& state) {
                if (!stable(state)) return;
                if (hold && state == ON && !held.exchange(true)) slowOn.pass();
                try {
                    target->push(timestamp, state, statusOk);
                } catch (const std::exception&) {
                    // A stale state the other machine cannot take.
                }
            },
            genericOutput);
    };
    tree.root()->addChild(forward(x2, "Follow1", false));
    tree.root()->addChild(forward(x1, "Follow2", true));
    tree.initialize();
    std::shared_ptr<StateMachineImpl> m1 = MachineTree::machine(a);
    std::shared_ptr<StateMachineImpl> m2 = MachineTree::machine(b);
    OrvFactoryImpl& registry = OrvFactoryImpl::getInstance();
    registry.subscribe("Dev-M1-StateMachine-getState", "Dev-Follow1");
    registry.subscribe("Dev-M2-StateMachine-getState", "Dev-Follow2");
    registry.subscribe("Dev-X1", "Dev-M1-StateMachine-setState");
    registry.subscribe("Dev-X2", "Dev-M2-StateMachine-setState");

    auto settled = [&] {
        for (const auto& machine : {m1, m2}) {
            const state_t state = machine->getLocalState();
            if (machine->isIntermediateState(state)) return false;
            if (smtest::readState(machine, "getState") != state) return false;
        }
        return true;
    };
    finishWithin(std::chrono::seconds(60), [&] {
        x1->push(timespec{1, 0}, static_cast<std::int32_t>(ON), statusOk);
        ASSERT_TRUE(slowOn.waitForArrivals(1));  // M2's thread pushes ON
        ASSERT_TRUE(smtest::eventually([&] { return m1->getLocalState() == ON; }));
        pushWhileOpening(*x1, RUNNING, slowOn);
        EXPECT_TRUE(smtest::eventually(settled)) << m1->getLocalState() << " " << m2->getLocalState();
        tree.destroy();
    });
    expectPublishedInOrder(tree, "Dev-M1-StateMachine-getState");
    expectPublishedInOrder(tree, "Dev-M2-StateMachine-getState");
}

// A receiver of A's "getState" that asks A for RUNNING when it sees ON: the
// states it sets from inside the push come after ON for every observer, the
// receivers walked after it and the replica included, and all of them end
// with the state in force.
TEST(StateOrder, StatesSetFromInsideAPushReachEveryObserverInOrder) {
    MachineTree tree;
    auto a = tree.addNode(tree.root(), "A");
    tree.addMachine(a);
    std::vector<std::int32_t> requesterSaw;
    std::vector<std::int32_t> laterSaw;
    auto requester = std::make_shared<PVDelegateOutImpl<std::int32_t>>(
        "Requester",
        [&](const timespec&, const std::int32_t& state) {
            requesterSaw.push_back(state);
            if (state == ON) MachineTree::machine(a)->setState(RUNNING);
        },
        genericOutput);
    auto later = std::make_shared<PVDelegateOutImpl<std::int32_t>>(
        "Later", [&](const timespec&, const std::int32_t& state) { laterSaw.push_back(state); }, genericOutput);
    auto replica = std::make_shared<PVVariableInImpl<std::int32_t>>("Replica", genericInput);
    for (const std::shared_ptr<BaseImpl>& pv : std::vector<std::shared_ptr<BaseImpl>>{requester, later, replica})
        tree.root()->addChild(pv);
    tree.initialize();
    OrvFactoryImpl& registry = OrvFactoryImpl::getInstance();
    for (const char* receiver : {"Dev-Requester", "Dev-Later"}) registry.subscribe("Dev-A-StateMachine-getState", receiver);
    registry.replicate("Dev-A-StateMachine-getState", "Dev-Replica");

    finishWithin(std::chrono::seconds(60), [&] { MachineTree::machine(a)->setState(ON); });

    const std::vector<std::int32_t> inOrder{INITIALIZING, ON, STARTING, RUNNING};
    EXPECT_EQ(MachineTree::machine(a)->getLocalState(), RUNNING);
    const std::vector<std::int32_t> pushed = tree.pushedStates(a);
    EXPECT_EQ(std::vector<std::int32_t>(pushed.end() - 4, pushed.end()), inOrder);
    EXPECT_EQ(requesterSaw, inOrder);
    EXPECT_EQ(laterSaw, inOrder);
    const std::vector<std::int32_t> replicated = tree.binding().history().values("Dev-Replica");
    EXPECT_EQ(replicated, inOrder);
    expectPublishedInOrder(tree, "Dev-Replica");
}

}  // namespace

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

}  // namespace

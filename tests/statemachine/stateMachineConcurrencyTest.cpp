// State machines used from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "machineTree.h"
#include "orv/exceptions.h"

using namespace orv;
using smtest::Gate;
using smtest::MachineTree;
using smtest::ScriptedDriver;

namespace {

// Two stress tests drive trees built by MachineTree from several threads and judge them by the
// recorded state history and callback counts. The first lets two threads toggle a parent while
// others read states and change the children's levels, and checks the histories once all threads
// are joined. The second holds a driver callback at a Gate, so that competing requests and the
// tree's destruction meet the transition at a known point. In both, the order of opening, flagging
// and joining matters, since a wrong order would leave a thread waiting.
typedef std::vector<std::int32_t> states_t;

// Checks that a machine's pushed states form whole transitions between OFF
// and ON only, each with its intermediate state, and returns how many of each
// there were.
void expectWholeTransitions(const states_t& pushed, std::size_t* switchOns, std::size_t* switchOffs) {
    *switchOns = 0;
    *switchOffs = 0;
    // A failed ASSERT returns from this helper only, so the caller goes on with the counts reached
    // so far.
    ASSERT_FALSE(pushed.empty());
    ASSERT_EQ(pushed[0], OFF);
    // Even indexes hold settled states and odd ones intermediate states. For OFF, INITIALIZING,
    // ON, SWITCHING_OFF, OFF, index 1 counts a switch-on and index 3, coming from ON, a
    // switch-off. A lone OFF passes with both counts zero.
    for (std::size_t index = 1; index < pushed.size(); index += 2) {
        ASSERT_LT(index + 1, pushed.size()) << "ends in an intermediate state";
        const std::int32_t from = pushed[index - 1];
        if (from == OFF) {
            ASSERT_EQ(pushed[index], INITIALIZING) << "at " << index;
            ASSERT_EQ(pushed[index + 1], ON) << "at " << index;
            ++*switchOns;
        } else {
            // The previous state can only be ON here: the first entry is OFF and each earlier pass
            // ended in an asserted ON or OFF.
            ASSERT_EQ(pushed[index], SWITCHING_OFF) << "at " << index;
            ASSERT_EQ(pushed[index + 1], OFF) << "at " << index;
            ++*switchOffs;
        }
    }
}

}  // namespace

TEST(StateMachineConcurrency, TogglingASynchronousMachineWithChildrenWhileOthersReadAndChangeLevels) {
    MachineTree tree;
    auto parent = tree.addNode(tree.root(), "P");
    ScriptedDriver& parentDriver = tree.addMachine(parent);
    const std::vector<std::string> childNames = {"C1", "C2", "C3"};
    std::vector<ScriptedDriver*> childDrivers;
    // The addresses are used again after the threads have ended, so the drivers must stay in place
    // while the tree grows.
    for (const std::string& name : childNames) childDrivers.push_back(&tree.addMachineNode(parent, name, ON));
    tree.addNode(parent, "Plain");
    tree.initialize();
    auto machine = MachineTree::machine(parent);

    const int rounds = 150;
    std::atomic<bool> togglersDone{false};
    std::atomic<int> performed{0};
    std::atomic<int> unexpected{0};

    // Two threads run this, making 2 * 150 * 2 = 600 requests in total.
    auto toggle = [&] {
        for (int round = 0; round < rounds; ++round) {
            for (state_t target : {ON, OFF}) {
                try {
                    machine->setState(target);
                    ++performed;
                } catch (const StateMachineNoSuchTransition&) {
                    // The other toggler holds the machine in an intermediate state.
                } catch (...) {
                    // An exception leaving a thread function would terminate the process, so it is
                    // counted here and reported after the joins.
                    ++unexpected;
                }
            }
        }
    };
    auto read = [&] {
        while (!togglersDone) {
            for (auto& entry : parent->getChildren()) {
                auto child = std::dynamic_pointer_cast<NodeImpl>(entry.second);
                // Plain was added without a machine, so it has to be skipped before the machine is
                // used.
                if (!child || !child->getStateMachine()) continue;
                auto childMachine = child->getStateMachine();
                smtest::readState(childMachine, "getState");
                smtest::readState(childMachine, "getGlobalState");
                childMachine->canChange(ON);
            }
            smtest::readState(machine, "getGlobalState");
            machine->canChange(OFF);
            timespec timestamp{};
            // The results are overwritten and not checked; the calls are there to compete with the
            // transitions.
            state_t state = UNKNOWN;
            parent->getLowestGlobalState(&timestamp, &state);
            parent->getHighestChildState(&timestamp, &state);
            tree.root()->getGlobalState(&timestamp, &state);
        }
    };
    auto changeLevels = [&] {
        for (int round = 0; !togglersDone; ++round) {
            for (const std::string& name : childNames)
                MachineTree::machine(tree.node(name))->setAutoEnable(round % 2 == 0 ? 0 : ON);
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(read);
    threads.emplace_back(read);
    threads.emplace_back(changeLevels);
    std::thread first(toggle);
    std::thread second(toggle);
    // The togglers are joined before the flag is set, and the flag is set before the other joins,
    // because those threads loop until they see it.
    first.join();
    second.join();
    togglersDone = true;
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(unexpected.load(), 0);
    // Scheduling decides how many requests are refused, so only a lower bound can be expected.
    EXPECT_GT(performed.load(), 0);

    // Every transition ran its callback once and ended in its target state.
    std::size_t switchOns = 0;
    std::size_t switchOffs = 0;
    expectWholeTransitions(tree.pushedStates(parent), &switchOns, &switchOffs);
    EXPECT_EQ(parentDriver.calls("switchOn"), switchOns);
    EXPECT_EQ(parentDriver.calls("switchOff"), switchOffs);
    EXPECT_EQ(tree.pushedStates(parent).back(), machine->getLocalState());
    EXPECT_EQ(smtest::readState(machine, "getState"), machine->getLocalState());
    // Children are compared with their own drivers, not with the parent's counts, as their levels
    // changed during the toggling.
    for (std::size_t index = 0; index < childNames.size(); ++index) {
        SCOPED_TRACE(childNames[index]);
        auto child = tree.node(childNames[index]);
        expectWholeTransitions(tree.pushedStates(child), &switchOns, &switchOffs);
        EXPECT_EQ(childDrivers[index]->calls("switchOn"), switchOns);
        EXPECT_EQ(childDrivers[index]->calls("switchOff"), switchOffs);
        EXPECT_EQ(tree.pushedStates(child).back(), MachineTree::machine(child)->getLocalState());
    }
}

TEST(StateMachineConcurrency, AsynchronousMachineRequestedDuringItsTransitionThenDeinitializedAndDestroyed) {
    auto tree = std::make_unique<MachineTree>();
    Gate switchingOn;
    Gate switchingOff;
    std::atomic<int> switchOffs{0};
    // Watches the machine without owning it. The owning pointers live in the inner block, so they
    // are gone before the expiry check.
    std::weak_ptr<StateMachineImpl> watched;
    {
        auto node = tree->addNode(tree->root(), "A");
        tree->addMachine(node, 0, true).setHook([&](const std::string& callback) {
            if (callback == "switchOn") switchingOn.pass();
            if (callback == "switchOff") {
                // Counted before the gate, so a switch-off shows up even while it is held there.
                ++switchOffs;
                switchingOff.pass();
            }
        });
        tree->initialize();
        auto machine = MachineTree::machine(node);
        watched = machine;

        machine->setState(ON);
        // Once the callback has arrived, the machine stays in INITIALIZING until the gate opens,
        // which gives the requesters a fixed state to test against.
        ASSERT_TRUE(switchingOn.waitForArrivals(1));

        // Requests from several threads while the callback is blocked.
        std::atomic<int> wrong{0};
        std::vector<std::thread> requesters;
        for (int thread = 0; thread < 4; ++thread) {
            requesters.emplace_back([&, thread] {
                const state_t requests[] = {OFF, ON, RUNNING, INITIALIZING};
                for (int round = 0; round < 50; ++round) {
                    // Starts each thread at a different request: thread 1 asks for ON, RUNNING,
                    // INITIALIZING, OFF and then repeats.
                    const state_t requested = requests[(round + thread) % 4];
                    try {
                        machine->setState(requested);
                        // A request for the current state may return or be refused; for the other
                        // three, returning is an error.
                        if (requested != INITIALIZING) ++wrong;
                    } catch (const StateMachineNoSuchTransition& refusal) {
                        const std::string expected = "No transition from state INITIALIZING to state ";
                        if (std::string(refusal.what()).compare(0, expected.size(), expected) != 0) ++wrong;
                    }
                    // A refused request must leave the state as it was.
                    if (smtest::readState(machine, "getState") != INITIALIZING) ++wrong;
                }
            });
        }
        for (std::thread& requester : requesters) requester.join();
        EXPECT_EQ(wrong.load(), 0);

        // Deinitialization waits for the blocked callback.
        auto deinitialized = std::async(std::launch::async, [&] { tree->destroy(); });
        // The destroy runs on its own thread because this one must still open the gate; a timeout
        // shows that it has not finished.
        EXPECT_EQ(deinitialized.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        switchingOn.open();
        deinitialized.get();
        EXPECT_EQ(machine->getLocalState(), ON);
        // The transition under way is completed, not cancelled, and the destroy adds no further
        // state.
        EXPECT_EQ(tree->pushedStates(node), (states_t{OFF, INITIALIZING, ON}));

        // The device is destroyed: a transition started now would outlive
        // the joins of the destroy, so the request is refused.
        try {
            machine->setState(OFF);
            ADD_FAILURE() << "a transition was started in a destroyed device";
        } catch (const orv::OrvError& refusal) {
            EXPECT_STREQ(refusal.what(), "The object Dev-A-StateMachine belongs to a device that has been destroyed");
        }
    }

    // Opened before the tree goes, so a switch-off started by mistake would be counted below
    // instead of blocking at the gate.
    switchingOff.open();
    // Done explicitly while the gates and the counter used by the hook still exist.
    tree.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(switchOffs.load(), 0);
}

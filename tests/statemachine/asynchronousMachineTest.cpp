// Asynchronous state machines: each callback runs on a thread of the
// machine's own while the caller goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/orvFactoryImpl.h"
#include "machineTree.h"
#include "orv/exceptions.h"
#include "pv/pvDelegateOutImpl.h"
#include "support/boundedWait.h"

using namespace orv;
using smtest::eventually;
using smtest::Gate;
using smtest::MachineTree;
using smtest::ScriptedDriver;

namespace {

// States are published as std::int32_t, so the expected lists have the type that pushedStates
// returns.
typedef std::vector<std::int32_t> states_t;

// Joined text of the streams that ended threads left at the severity.
std::string endedThreadsText(MachineTree& tree, logLevel_t severity) {
    std::string text;
    // A stream's text appears here only after its thread has ended, so the tests call this after
    // destroy(), which waits for the transition threads. Several threads' texts are joined in the
    // order the book returns them.
    for (const std::string& part : tree.binding().logStreams().book().deletedTexts(severity)) text += part;
    return text;
}

}  // namespace

TEST(AsynchronousMachine, ReturnsInTheIntermediateStateAndRefusesUntilTheCallbackEnds) {
    MachineTree tree;
    auto node = tree.addNode(tree.root(), "A");
    ScriptedDriver& driver = tree.addMachine(node, 0, true);
    tree.initialize();
    auto machine = MachineTree::machine(node);

    // The gate holds the switch-on callback in the middle, which keeps the machine in its
    // intermediate state for as long as the checks need.
    Gate gate;
    std::mutex mutex;
    std::set<std::thread::id> callbackThreads;
    driver.setHook([&](const std::string& callback) {
        {
            // The lock covers only the insertion. The hook may then block in the gate without
            // holding the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            callbackThreads.insert(std::this_thread::get_id());
        }
        if (callback == "switchOn") gate.pass();
    });

    machine->setState(ON);
    // One arrival means the callback has begun and is stuck in the gate, so INITIALIZING is
    // certain here and not a matter of timing.
    ASSERT_TRUE(gate.waitForArrivals(1));
    EXPECT_EQ(machine->getLocalState(), INITIALIZING);
    // Asking for the state the machine is already in is accepted without effect: the list of
    // pushed states below contains INITIALIZING only once.
    EXPECT_NO_THROW(machine->setState(INITIALIZING));
    // The exception is caught by hand because its text is checked as well as its type.
    try {
        machine->setState(OFF);
        ADD_FAILURE() << "accepted";
    } catch (const StateMachineNoSuchTransition& refusal) {
        EXPECT_EQ(std::string(refusal.what()), "No transition from state INITIALIZING to state OFF");
    }

    gate.open();
    // The transition thread sets ON some time after the gate opens, so the state has to be polled.
    ASSERT_TRUE(eventually([&] { return machine->getLocalState() == ON; }));

    // The next request waits for the old thread and starts a new one.
    machine->setState(OFF);
    ASSERT_TRUE(eventually([&] { return machine->getLocalState() == OFF; }));
    // Ending the threads first makes their log texts available and lets callbackThreads be read
    // below without the mutex.
    tree.destroy();

    EXPECT_EQ(driver.callbackLog(), (std::vector<std::string>{"switchOn", "switchOff"}));
    // The first OFF comes before any request; each request then adds its intermediate state and
    // its final state.
    EXPECT_EQ(tree.pushedStates(node), (states_t{OFF, INITIALIZING, ON, SWITCHING_OFF, OFF}));
    EXPECT_EQ(callbackThreads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(endedThreadsText(tree, logLevel_t::info),
              "Switching state from OFF to ON\nState switching successful\n"
              "Switching state from ON to OFF\nState switching successful\n");
}

TEST(AsynchronousMachine, FailuresAreLoggedOnTheTransitionThread) {
    MachineTree tree;
    auto node = tree.addNode(tree.root(), "A");
    ScriptedDriver& driver = tree.addMachine(node, 0, true);
    // The script covers both kinds of failure: a roll back, which returns the machine to OFF, and
    // an ordinary exception, which takes it to FAULT.
    driver.setEnding("switchOn", smtest::ending_t::rollBack, "not ready");
    driver.setEnding("start", smtest::ending_t::standardError, "overheated");
    tree.initialize();
    auto machine = MachineTree::machine(node);

    machine->setState(ON);
    // The driver logs a call before the callback throws, so a count of 1 may be seen while the
    // machine is still INITIALIZING. The second condition waits until the roll back is complete.
    ASSERT_TRUE(eventually([&] { return driver.calls("switchOn") == 1 && !machine->isIntermediateState(machine->getLocalState()); }));
    EXPECT_EQ(machine->getLocalState(), OFF);

    // This replaces only the ending of switchOn; start keeps its scripted failure for the request
    // of RUNNING.
    driver.setEnding("switchOn", smtest::ending_t::normally);
    machine->setState(ON);
    ASSERT_TRUE(eventually([&] { return machine->getLocalState() == ON; }));
    machine->setState(RUNNING);
    ASSERT_TRUE(eventually([&] { return machine->getLocalState() == FAULT; }));
    tree.destroy();

    EXPECT_EQ(endedThreadsText(tree, logLevel_t::warning), "Warning: not ready - Rolling back to state OFF\n");
    // The roll back adds one line here, its own message being a warning, while the ordinary
    // exception adds two: the switch to FAULT and the general error.
    EXPECT_EQ(endedThreadsText(tree, logLevel_t::error),
              "Error while synchronously changing the state: not ready\n"
              "Error: overheated - Switching to state FAULT\n"
              "Error while synchronously changing the state: overheated\n");
    EXPECT_EQ(tree.logged(logLevel_t::error), "");  // nothing on the caller's thread
}

TEST(AsynchronousMachine, ChildrenMoveOnTheCallersThread) {
    MachineTree tree;
    auto parent = tree.addNode(tree.root(), "P");
    ScriptedDriver& parentDriver = tree.addMachine(parent, 0, true);
    ScriptedDriver& childDriver = tree.addMachineNode(parent, "C", ON);
    tree.initialize();

    std::thread::id parentThread;
    std::thread::id childThread;
    // The ids are written without a lock. The child's is written on this thread, and the parent's
    // is read only after destroy() has waited for the thread that wrote it.
    parentDriver.setHook([&](const std::string&) { parentThread = std::this_thread::get_id(); });
    childDriver.setHook([&](const std::string&) { childThread = std::this_thread::get_id(); });

    MachineTree::machine(parent)->setState(ON);
    // There is no polling here: the child must have reached ON by the time the parent's setState
    // returns, even though the parent's own callback may still be running.
    EXPECT_EQ(MachineTree::machine(tree.node("C"))->getLocalState(), ON);
    EXPECT_EQ(childThread, std::this_thread::get_id());
    tree.destroy();  // waits for the parent's thread
    EXPECT_NE(parentThread, std::this_thread::get_id());
    EXPECT_EQ(MachineTree::machine(parent)->getLocalState(), ON);
}

// A receiver of "getState" takes 300 ms over ON and refuses STARTING. The
// start is requested once ON has been pushed ("alone"), or while the
// transition thread is still pushing ON ("contended"): either way the
// refusal reaches the start's caller, the machine returns to ON, and the
// switch-on, which succeeded, is not failed for it.
struct RefusedStartCase {
    const char* name;
    bool whileOnIsPushed;
};

class RefusedStart : public ::testing::TestWithParam<RefusedStartCase> {};

TEST_P(RefusedStart, TheRefusalReachesTheCallerWhicheverThreadPushed) {
    MachineTree tree;
    auto node = tree.addNode(tree.root(), "A");
    ScriptedDriver& driver = tree.addMachine(node, 0, true);
    // The receiver changes the counters on the thread that pushes while the test polls them from
    // another, hence atomics.
    std::atomic<int> onArrivals{0};
    std::atomic<int> onDone{0};
    auto receiver = std::make_shared<orv::PVDelegateOutImpl<std::int32_t>>(
        "Receiver",
        [&](const timespec&, const std::int32_t& state) {
            if (state == STARTING) throw std::runtime_error("receiver refuses STARTING");
            if (state != ON) return;
            // The two counters enclose the pause. Seeing onArrivals at 1 leaves about 300 ms in
            // which the start is requested while ON is still being delivered; onDone at 1 means
            // the pause is over.
            ++onArrivals;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ++onDone;
        },
        genericOutput);
    tree.root()->addChild(receiver);
    tree.initialize();
    auto machine = MachineTree::machine(node);
    OrvFactoryImpl::getInstance().subscribe("Dev-A-StateMachine-getState", "Dev-Receiver");

    std::string refusal = "none";
    orvtest::finishWithin(std::chrono::seconds(60), [&] {
        machine->setState(ON);
        if (GetParam().whileOnIsPushed) {
            // A failed ASSERT leaves only the lambda, so the checks after it still run, with the
            // refusal then still "none".
            ASSERT_TRUE(eventually([&] { return onArrivals == 1; }));
        } else {
            ASSERT_TRUE(eventually([&] { return onDone == 1; }));
        }
        try {
            machine->setState(RUNNING);
        } catch (const std::exception& error) {
            refusal = error.what();
        }
        tree.destroy();  // joins the transition thread
    });
    EXPECT_EQ(refusal, "receiver refuses STARTING");
    EXPECT_EQ(machine->getLocalState(), ON);
    // STARTING is in the list although the receiver refused it, because the binding had recorded
    // it; the second ON is the return to the old state.
    EXPECT_EQ(tree.pushedStates(node), (states_t{OFF, INITIALIZING, ON, STARTING, ON}));
    // The start callback is absent: STARTING is pushed before the callback would run, and the
    // refusal stops the transition there.
    EXPECT_EQ(driver.callbackLog(), std::vector<std::string>{"switchOn"});
    EXPECT_EQ(endedThreadsText(tree, logLevel_t::error), "");
    EXPECT_EQ(endedThreadsText(tree, logLevel_t::info), "Switching state from OFF to ON\nState switching successful\n");
}

INSTANTIATE_TEST_SUITE_P(AloneAndContended, RefusedStart,
                         ::testing::Values(RefusedStartCase{"Alone", false}, RefusedStartCase{"Contended", true}),
                         [](const ::testing::TestParamInfo<RefusedStartCase>& info) {
                             // The case name becomes the last part of the test's name, so it has
                             // to be unique and made of letters and digits.
                             return std::string(info.param.name);
                         });

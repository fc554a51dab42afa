// What a scheduling node does in an initialized tree: every write of
// "Trigger" reaches the trigger callback, in every state; the state callbacks
// and the predicate are the machine's; the node follows its parent's machine
// into OFF only.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "definitions/dataSchedulingImpl.h"
#include "orv/exceptions.h"
#include "schedulingTree.h"
#include "statemachine/stateMachineImpl.h"

namespace schedtest {
namespace {

// The element type plays no part in these tests, because they drive the node through "Trigger",
// whose value is a std::int32_t.
typedef orv::DataSchedulingImpl<std::vector<double>> node_t;

class SchedulingTest : public SchedulingTree<node_t> {
protected:
    // A node whose callbacks write what they see into `log`.
    void buildLogging(std::function<void(const timespec&, const std::int32_t&)> onTrigger = {}) {
        // Builds a callback that appends its own name to `log`. The lambda keeps the bare pointer
        // and `this`, so pass string literals and let no callback outlive the fixture.
        auto note = [this](const char* what) { return [this, what] { log.push_back(what); }; };
        // An empty std::function tests false, so calling without an argument installs the logging
        // callback. It logs whole seconds only: 5 written at {12, 0} becomes "trigger 5 @12".
        if (!onTrigger)
            onTrigger = [this](const timespec& t, const std::int32_t& v) {
                log.push_back("trigger " + std::to_string(v) + " @" + std::to_string(t.tv_sec));
            };
        add(std::make_shared<node_t>(
            "N", 1, 1, note("switchOn"), note("switchOff"), note("start"), note("stop"), note("recover"),
            [this](orv::state_t local, orv::state_t, orv::state_t requested) {
                // Logged before the answer is given, so a denied request leaves an entry too. A
                // request for ON from OFF reads "allow 1>4".
                log.push_back("allow " + std::to_string(local) + ">" + std::to_string(requested));
                return allow;
            },
            onTrigger));
    }

    std::vector<std::string> log;
    // Read through `this` at each predicate call, so a test can change the answer after the node
    // is built.
    bool allow = true;
};

TEST_F(SchedulingTest, EveryTriggerReachesTheCallbackInEveryState) {
    buildLogging();
    initialize();
    // The node is still OFF here. The values 0, -4 and 5 also show that neither zero nor a
    // negative number is filtered out.
    clientWrite<std::int32_t>("Trigger", 0, {10, 0});
    node->setState(orv::ON);
    clientWrite<std::int32_t>("Trigger", -4, {11, 0});
    node->setState(orv::RUNNING);
    clientWrite<std::int32_t>("Trigger", 5, {12, 0});
    // The order matters: the predicate is asked first, then the transition's callback runs, and
    // only then does the next write arrive.
    EXPECT_EQ(log, (std::vector<std::string>{"trigger 0 @10", "allow 1>4", "switchOn", "trigger -4 @11",
                                             "allow 4>7", "start", "trigger 5 @12"}));
    // The last write was 5, so reading 0 shows that no written value was kept.
    EXPECT_EQ(clientRead<std::int32_t>("Trigger"), 0) << "the value is not stored";
    EXPECT_EQ(published("DataOut_0"), 0u) << "the node moves no data itself";
}

TEST_F(SchedulingTest, CallbacksAndThePredicateAreTheMachinesOwn) {
    buildLogging();
    initialize();
    allow = false;
    // The refusal happens before any callback: the expected log has "allow 1>4" twice but
    // "switchOn" once.
    EXPECT_THROW(node->setState(orv::ON), orv::StateMachineTransitionDenied);
    allow = true;
    node->setState(orv::ON);
    node->setState(orv::RUNNING);
    node->setState(orv::ON);
    node->setState(orv::OFF);
    EXPECT_EQ(log, (std::vector<std::string>{"allow 1>4", "allow 1>4", "switchOn", "allow 4>7", "start",
                                             "allow 7>4", "stop", "allow 4>1", "switchOff"}));
}

TEST_F(SchedulingTest, TriggerFailuresReachTheWriter) {
    // The callback's exception must come out of the write call itself, with its type intact.
    buildLogging([](const timespec&, const std::int32_t&) { throw std::runtime_error("busy"); });
    initialize();
    EXPECT_THROW(clientWrite<std::int32_t>("Trigger", 1), std::runtime_error);

    // This node is never added to the tree, so its PV is written directly. Null callbacks are
    // accepted at construction and fail only when called, as an empty std::function throws
    // std::bad_function_call.
    auto empty = std::make_shared<node_t>("E", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_THROW(std::dynamic_pointer_cast<orv::PVBaseImpl>(empty->getChildren().at("Trigger"))
                     ->write(timespec{1, 0}, std::int32_t{1}),
                 std::bad_function_call);
}

TEST_F(SchedulingTest, NodeFollowsItsParentIntoOffOnly) {
    auto parentMachine = std::make_shared<orv::StateMachineImpl>(
        false, [] {}, [] {}, [] {}, [] {}, [] {}, [](orv::state_t, orv::state_t, orv::state_t) { return true; },
        orv::RUNNING);
    // The parent's machine must be in the tree before initialize() runs, as the node is expected
    // to follow it from then on.
    root->addChild(parentMachine);
    buildLogging();
    initialize();

    parentMachine->setState(orv::ON);
    parentMachine->setState(orv::RUNNING);
    EXPECT_EQ(node->getState(), orv::OFF) << "not moved to ON or RUNNING";
    parentMachine->setState(orv::ON);

    // The node goes to ON by its own request, so that the parent's OFF has a state to change.
    node->setState(orv::ON);
    parentMachine->setState(orv::OFF);
    EXPECT_EQ(node->getState(), orv::OFF) << "moved to OFF";
    // The forced move runs the node's own callback as well, so it is a full transition and not
    // just an overwritten state.
    EXPECT_EQ(log.back(), "switchOff");
}

}  // namespace
}  // namespace schedtest

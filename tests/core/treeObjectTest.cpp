// Tree objects: names, parent links, ports, timestamps, log levels, commands.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/nodeImpl.h"
#include "core/portImpl.h"
#include "orv/base.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "orv/node.h"
#include "orv/port.h"
#include "orv/thread.h"
#include "orv/threadBaseImpl.h"
#include "statemachine/stateMachineImpl.h"
#include "core/treeHelpers.h"
#include "support/recordingBinding.h"

namespace {

using orvtest::logicErrorOf;
using orvtest::makeNode;
using orvtest::makePort;

using orv::logLevel_t;

using TreeObjectTest = orvtest::BindingTest;

TEST_F(TreeObjectTest, NewObjectHasOnlyItsNameAndTheFourLogLevelCommands) {
    auto node = makeNode("X");
    // Without a parent the full name is just the object's own name. The name from the port is
    // empty as there is no port, and the external names are empty until one is set.
    EXPECT_EQ(node->getFullName(), "X");
    EXPECT_EQ(node->getFullNameFromPort(), "");
    EXPECT_EQ(node->getFullExternalName(), "");
    EXPECT_EQ(node->getFullExternalNameFromPort(), "");
    EXPECT_EQ(node->getNodeLevel(), 0u);
    EXPECT_EQ(node->getParent(), nullptr);
    // The level of a new object is warning: that severity is enabled and the next lower one, info,
    // is not.
    EXPECT_TRUE(node->isLogLevelEnabled(logLevel_t::warning));
    EXPECT_FALSE(node->isLogLevelEnabled(logLevel_t::info));

    node->initializeRootNode(nullptr, *binding);
    EXPECT_EQ(binding->commandsOf("X"), (std::vector<std::string>{"setLogLevelDebug", "setLogLevelInfo",
                                                                   "setLogLevelWarning", "setLogLevelError"}));
    // The built-in commands take no parameters and carry no usage text.
    for (const orvtest::PublishedCommand& command : binding->commands()) {
        EXPECT_EQ(command.usage, "");
        EXPECT_EQ(command.numParameters, 0u);
    }
}

TEST(LogLevelTest, SeverityIsEnabledFromTheObjectsLevelUp) {
    struct Case {
        logLevel_t level;
        std::vector<bool> enabled;  // debug, info, warning, error
    };
    // The level is a lower bound. With info, only debug is off; with error, only error is left;
    // none turns off all four severities.
    const Case cases[] = {
        {logLevel_t::debug, {true, true, true, true}},
        {logLevel_t::info, {false, true, true, true}},
        {logLevel_t::warning, {false, false, true, true}},
        {logLevel_t::error, {false, false, false, true}},
        {logLevel_t::none, {false, false, false, false}},
    };
    // Must stay in the order of the `enabled` columns, as one index is used for both.
    const logLevel_t severities[] = {logLevel_t::debug, logLevel_t::info, logLevel_t::warning, logLevel_t::error};
    auto node = makeNode("X");
    for (const Case& test : cases) {
        node->setLogLevel(test.level);
        for (int index = 0; index < 4; ++index)
            EXPECT_EQ(node->isLogLevelEnabled(severities[index]), test.enabled[index])
                << "level " << orvtest::severityName(test.level) << ", severity "
                << orvtest::severityName(severities[index]);
    }
}

TEST_F(TreeObjectTest, LoggerRefusesNoneAndNeedsAnInitializedObject) {
    auto node = makeNode("X");
    // Before initialization there is no binding to supply a stream or a thread, so both calls
    // throw. Only the fact of an error is checked here, not its text.
    EXPECT_NE(logicErrorOf([&] { node->getLogger(logLevel_t::warning); }), "no error");
    // runInThread of the implementation returns a pointer that the caller must delete. The delete
    // matters only if the call unexpectedly succeeds.
    EXPECT_NE(logicErrorOf([&] { delete node->runInThread("t", [] {}); }), "no error");

    // With the lowest level set, the refusal of "none" below cannot come from filtering by level.
    node->setLogLevel(logLevel_t::debug);
    node->initializeRootNode(nullptr, *binding);
    EXPECT_EQ(logicErrorOf([&] { node->getLogger(logLevel_t::none); }),
              "Should not ask for a log stream for severity \"none\"");

    node->getLogger(logLevel_t::info) << "hello";
    EXPECT_EQ(binding->logStreams().threadText(logLevel_t::info), "hello");
}

TEST_F(TreeObjectTest, EmptyHandlesRefuseEveryOperation) {
    const std::string message = "The ORV object has not been allocated";
    orv::Base base;
    orv::Node node;
    orv::Port port;
    orv::Thread thread;
    // A valid node, so that an error in the mixed cases can come only from the empty handle or the
    // factory without a binding.
    orv::Node child("Child", orv::genericNode);
    orv::Factory factory(binding);
    // A factory can be built around a null binding; the refusal comes when it is used.
    orv::Factory noBinding{std::shared_ptr<orv::FactoryBaseImpl>()};
    std::istringstream rules("genericNode = %s");
    // Each entry pairs a label for the failure message with one call. Both sides of a call are
    // covered: adding to an empty node and adding an empty node, initializing an empty node and
    // initializing a valid node with an empty factory.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"getPort", [&] { base.getPort(); }},
        {"getFullName", [&] { base.getFullName(); }},
        {"setExternalName", [&] { base.setExternalName("x"); }},
        {"setLogLevel", [&] { base.setLogLevel(logLevel_t::error); }},
        {"isLogLevelEnabled", [&] { base.isLogLevelEnabled(logLevel_t::error); }},
        {"getLogger", [&] { base.getLogger(logLevel_t::error); }},
        {"getTimestamp", [&] { base.getTimestamp(); }},
        {"defineCommand", [&] { base.defineCommand("c", "", 0, nullptr); }},
        {"runInThread", [&] { base.runInThread([] {}); }},
        {"addNode", [&] { node.addNode(child); }},
        {"addNode of an empty child", [&] { child.addNode(node); }},
        {"initialize", [&] { node.initialize(nullptr, factory); }},
        {"getState", [&] { node.getState(); }},
        {"getGlobalState", [&] { node.getGlobalState(); }},
        {"registerReporter", [&] { port.registerReporter([](FILE*, int) {}); }},
        {"join", [&] { thread.join(); }},
        {"initialize with a factory without binding", [&] { child.initialize(nullptr, noBinding); }},
        {"createDevice", [&] { noBinding.createDevice("driver", "device", {}); }},
        {"destroyDevice", [&] { noBinding.destroyDevice("device"); }},
        {"run", [&] { noBinding.run(0, nullptr); }},
        {"registerDBParser", [&] { noBinding.registerDBParser([] {}); }},
        {"factory runInThread", [&] { noBinding.runInThread("t", [] {}); }},
        {"loadNamingRules", [&] { noBinding.loadNamingRules(rules); }},
        {"setNamingRules", [&] { noBinding.setNamingRules("S"); }},
        {"registerControlSystem", [&] { orv::Factory::registerControlSystem(noBinding); }},
    };
    // One shared message is expected, whichever handle class or operation is used.
    for (const auto& operation : operations) EXPECT_EQ(logicErrorOf(operation.second), message) << operation.first;
}

TEST_F(TreeObjectTest, ObjectGivenToASecondInitializedParentIsRefused) {
    auto shared = makeNode("Shared");
    auto first = makeNode("A");
    auto second = makeNode("B");
    first->addChild(shared);
    // Adding the same object to a second parent is accepted here. The parent link is made during
    // initialization, so the conflict shows only when the second tree is initialized.
    second->addChild(shared);
    first->initializeRootNode(nullptr, *binding);
    EXPECT_EQ(logicErrorOf([&] { second->initializeRootNode(nullptr, *binding); }),
              "The object already has a parent");
    // The refused initialization leaves the link to the first parent and the name built from it as
    // they were.
    EXPECT_EQ(shared->getParent(), first);
    EXPECT_EQ(shared->getFullName(), "A-Shared");
}

TEST_F(TreeObjectTest, PortIsTheNearestOneAboveAndMissingPortIsALogicError) {
    auto root = makeNode("Dev");
    auto outer = std::make_shared<orv::PortImpl>("P", orv::genericNode);
    auto channel = makeNode("Ch");
    auto inner = std::make_shared<orv::PortImpl>("Q", orv::genericNode);
    auto leaf = makeNode("Leaf");
    // Builds the chain Dev, P, Ch, Q, Leaf, with ports at P and Q, so that a search upwards meets
    // one port before the other.
    root->addChild(outer);
    outer->addChild(channel);
    channel->addChild(inner);
    inner->addChild(leaf);

    // addChild alone gives the leaf no way up to Q; the links that getPort follows come with
    // initialization.
    EXPECT_THROW(leaf->getPort(), orv::NoPortDefinedError);  // not linked yet
    root->initializeRootNode(nullptr, *binding);

    EXPECT_EQ(channel->getPort(), outer);
    // The search starts at the object itself, so a port is its own port and Q does not answer with
    // P.
    EXPECT_EQ(inner->getPort(), inner);
    EXPECT_EQ(leaf->getPort(), inner);
    try {
        root->getPort();
        ADD_FAILURE() << "a root that is no port has no port";
    } catch (const orv::NoPortDefinedError& error) {
        EXPECT_EQ(error.status, orv::statusError);
    }
}

TEST_F(TreeObjectTest, TimestampsComeFromTheNearestDelegateAbove) {
    const timespec fixed{1234, 5678};
    const timespec own{99, 1};
    auto root = makeNode("Dev");
    auto channel = makeNode("Ch");
    auto grandchild = makeNode("Leaf");
    auto sibling = makeNode("Other");
    root->addChild(channel);
    channel->addChild(grandchild);
    channel->addChild(sibling);
    // The leaf has no delegate and takes the time of its parent, 1234 s. The sibling has its own,
    // which comes before the parent's, and gives 99 s.
    channel->setTimestampDelegate([fixed] { return fixed; });
    sibling->setTimestampDelegate([own] { return own; });
    root->initializeRootNode(nullptr, *binding);

    EXPECT_EQ(grandchild->getTimestamp().tv_sec, fixed.tv_sec);
    EXPECT_EQ(grandchild->getTimestamp().tv_nsec, fixed.tv_nsec);
    EXPECT_EQ(sibling->getTimestamp().tv_sec, own.tv_sec);

    timespec before{};
    // No delegate stands at or above the root, so its time is compared with the system clock read
    // just before. Whole seconds are enough, as they can be equal but not smaller.
    clock_gettime(CLOCK_REALTIME, &before);
    const timespec rootTime = root->getTimestamp();
    EXPECT_GE(rootTime.tv_sec, before.tv_sec);

    // A null delegate still replaces the old one and does not mean "no delegate". The search from
    // the grandchild stops at the channel and calls an empty std::function, which throws instead
    // of falling back to the clock.
    channel->setTimestampDelegate(nullptr);
    EXPECT_THROW(grandchild->getTimestamp(), std::bad_function_call);
}

TEST_F(TreeObjectTest, CommandIsRefusedWhenTheParameterCountDiffers) {
    auto node = makeNode("Dev");
    std::vector<std::string> received;
    // The third argument is the number of parameters the command takes. The handler can read
    // parameters[0] without a check because calls with another count do not reach it.
    node->defineCommand("scale", "scale factor", 1, [&](const std::vector<std::string>& parameters) {
        received.push_back(parameters[0]);
        return std::vector<std::string>{"ok"};
    });
    node->initializeRootNode(nullptr, *binding);

    struct Case {
        std::vector<std::string> parameters;
        std::string error;
    };
    // An empty error marks the case that must succeed: zero and two parameters are refused, one is
    // accepted.
    const Case cases[] = {
        {{}, "The command scale expects 1 parameter(s) but received 0"},
        {{"1", "2"}, "The command scale expects 1 parameter(s) but received 2"},
        {{"3"}, ""},
    };
    for (const Case& test : cases) {
        if (test.error.empty()) {
            EXPECT_EQ(binding->runCommand("Dev", "scale", test.parameters), std::vector<std::string>{"ok"});
        } else {
            EXPECT_EQ(logicErrorOf([&] { binding->runCommand("Dev", "scale", test.parameters); }), test.error);
        }
    }
    // One entry only, so the two refused calls never ran the handler.
    EXPECT_EQ(received, std::vector<std::string>{"3"});
    // The built-in commands go through the same check, with an expected count of zero.
    EXPECT_EQ(logicErrorOf([&] { binding->runCommand("Dev", "setLogLevelInfo", {"x"}); }),
              "The command setLogLevelInfo expects 0 parameter(s) but received 1");
}

// The commands of a kind are shared by all its objects; each still runs on
// the object it was given to, and the binding sees them in definition order
// among the object's own.
TEST_F(TreeObjectTest, CommandsOfAKindRunOnTheirObjectInDefinitionOrder) {
    auto root = makePort("Dev");
    auto first = makeNode("A");
    auto second = makeNode("B");
    root->addChild(first);
    root->addChild(second);
    const auto reply = [](const std::vector<std::string>&) { return std::vector<std::string>{}; };
    // Defined before the state machine is added and "late" after it, so the place of the machine's
    // commands in the list can be seen.
    first->defineCommand("early", "early value", 1, reply);
    auto machine = std::make_shared<orv::StateMachineImpl>(
        false, [] {}, [] {}, [] {}, [] {}, [] {}, [](orv::state_t, orv::state_t, orv::state_t) { return true; }, 0);
    // Adding a state machine also gives the parent the four commands that drive it, at this point
    // in its own list.
    first->addChild(machine);
    first->defineCommand("late", "", 0, reply);
    root->initializeRootNode(nullptr, *binding);

    // Four log level commands, then "early", the four of the machine and "late": ten in all.
    // Grouping by kind would move "early" or "late".
    EXPECT_EQ(binding->commandsOf("Dev-A"),
              (std::vector<std::string>{"setLogLevelDebug", "setLogLevelInfo", "setLogLevelWarning", "setLogLevelError",
                                        "early", "switchOn", "switchOff", "start", "stop", "late"}));
    // The machine is a child with a name of its own and offers the same four controls there, which
    // with its log level commands makes eight.
    EXPECT_EQ(binding->commandsOf("Dev-A-StateMachine"),
              (std::vector<std::string>{"setLogLevelDebug", "setLogLevelInfo", "setLogLevelWarning", "setLogLevelError",
                                        "switchOn", "switchOff", "start", "stop"}));

    // Both nodes have this command. Only B may change, which would fail if the shared command
    // remembered the wrong object.
    binding->runCommand("Dev-B", "setLogLevelDebug");
    EXPECT_TRUE(second->isLogLevelEnabled(logLevel_t::debug));
    EXPECT_FALSE(first->isLogLevelEnabled(logLevel_t::debug));

    // Run on the parent, the command acts on the machine below it. The machine's own command then
    // turns the same state back to OFF.
    binding->runCommand("Dev-A", "switchOn");
    EXPECT_EQ(machine->getLocalState(), orv::ON);
    binding->runCommand("Dev-A-StateMachine", "switchOff");
    EXPECT_EQ(machine->getLocalState(), orv::OFF);
    EXPECT_EQ(logicErrorOf([&] { binding->runCommand("Dev-A", "start", {"x"}); }),
              "The command start expects 0 parameter(s) but received 1");

    root->deinitializeRootNode();
    // Each command is withdrawn once, so the counts match the lengths of the two lists above.
    EXPECT_EQ(binding->count("withdrawCommands", "Dev-A"), 10u);
    EXPECT_EQ(binding->count("withdrawCommands", "Dev-A-StateMachine"), 8u);
}

TEST_F(TreeObjectTest, CommandDefinedAfterInitializeWaitsForTheNextInitialize) {
    auto node = makeNode("Dev");
    node->initializeRootNode(nullptr, *binding);
    // The definition is stored in the node, but the binding learns of commands only during
    // initialization.
    node->defineCommand("late", "", 0, [](const std::vector<std::string>&) { return std::vector<std::string>{}; });
    EXPECT_FALSE(binding->hasCommand("Dev", "late"));

    node->deinitializeRootNode();
    // Four log level commands and "late" make five: deinitializing withdraws what the node holds,
    // including the one that the binding has not been given.
    EXPECT_EQ(binding->count("withdrawCommands", "Dev"), 5u);
    node->initializeRootNode(nullptr, *binding);
    // The definition survives the teardown, so the second initialization publishes it without
    // defining it again.
    EXPECT_TRUE(binding->hasCommand("Dev", "late"));
}

TEST_F(TreeObjectTest, ThreadOfAnObjectIsNamedAfterItsFullName) {
    auto root = makeNode("Dev");
    auto port = std::make_shared<orv::PortImpl>("P", orv::genericNode);
    auto channel = makeNode("Ch");
    root->addChild(port);
    port->addChild(channel);
    root->initializeRootNode(nullptr, *binding);

    // A plain bool is enough, as it is read only after the join.
    bool ran = false;
    orv::Node handle(channel);
    // No thread name is given, so the object's full name is used. The binding records "Dev-P-Ch",
    // with the port included, and not just "Ch".
    orv::Thread thread = handle.runInThread([&] { ran = true; });
    thread.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(binding->summary({"runInThread"}), std::vector<std::string>{"runInThread Dev-P-Ch"});
}

}  // namespace

// What makes a state machine visible: its three PVs, its four commands (on
// the machine and on its node) and its initialization.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machineTree.h"
#include "orv/exceptions.h"
#include "orv/pvBaseImpl.h"

using namespace orv;
using smtest::MachineTree;
using smtest::ScriptedDriver;

namespace {

typedef std::vector<std::int32_t> states_t;

// A device with one node and its machine, left uninitialized so that a test can still add nodes or
// look at the machine before it calls tree.initialize().
struct Device {
    // Members are initialized in the order of their declaration, not of this list. The tree must
    // stay declared first, because the other three are obtained from it.
    Device() : node(tree.addNode(tree.root(), "A")), driver(tree.addMachine(node)), machine(tree.machine(node)) {}
    MachineTree tree;
    std::shared_ptr<NodeImpl> node;
    ScriptedDriver& driver;
    std::shared_ptr<StateMachineImpl> machine;

    // An unknown name makes at() throw std::out_of_range. A child that is no PV gives a null
    // pointer.
    std::shared_ptr<PVBaseImpl> pv(const std::string& name) const {
        return std::dynamic_pointer_cast<PVBaseImpl>(machine->getChildren().at(name));
    }
    void write(std::int32_t value) { pv("setState")->write(timespec{}, value); }
};

}  // namespace

TEST(StateMachinePVs, ThreeEnumeratedStatePVs) {
    Device device;
    std::vector<std::string> children;
    for (const auto& child : device.machine->getChildren()) children.push_back(child.first);
    EXPECT_EQ(children, (std::vector<std::string>{"getGlobalState", "getState", "setState"}));

    // The lists are compared position by position, so the order of the names counts. MAX_STATE_NUM
    // has no name here because it is only a count.
    const std::list<std::string> names = {"UNKNOWN", "OFF", "SWITCHING_OFF", "INITIALIZING", "ON", "STOPPING", "STARTING", "RUNNING", "FAULT"};
    // Only getState is scanned by interrupt, since the machine pushes each change to it. The other
    // two are passive: they are processed on request.
    const struct {
        const char* name;
        dataDirection_t direction;
        std::string description;
        scanType_t scanType;
    } cases[] = {
        {"setState", output, "Set local state", passive},
        {"getState", input, "Get local state", interrupt},
        {"getGlobalState", input, "", passive},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto pv = device.pv(entry.name);
        // An ASSERT, because the pointer is dereferenced in the checks that follow.
        ASSERT_TRUE(pv);
        EXPECT_EQ(pv->getDataType(), dataTypeInt32);
        EXPECT_EQ(pv->getDataDirection(), entry.direction);
        EXPECT_EQ(pv->getDescription(), entry.description);
        EXPECT_EQ(pv->getScanType(), entry.scanType);
        EXPECT_EQ(pv->getScanPeriodSeconds(), 0.0);
        EXPECT_EQ(pv->getEnumerations(), names);
        EXPECT_TRUE(pv->getProcessAtInit());
    }
}

TEST(StateMachinePVs, InitializationEntersOffAndPublishesIt) {
    Device device;
    device.tree.initialize();

    timespec read{};
    EXPECT_EQ(smtest::readState(device.machine, "getState", &read), OFF);
    const std::vector<timespec> pushed =
        device.tree.binding().history().timestamps("Dev-A-StateMachine-getState");
    // One push, no more: initialization publishes OFF without going through an intermediate state.
    // The ASSERT also guards pushed[0] below.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(device.tree.pushedStates(device.node), states_t{OFF});
    // A read returns the timestamp of the push and not the time of the read.
    EXPECT_EQ(read.tv_sec, pushed[0].tv_sec);
    EXPECT_GT(read.tv_sec, 0);
    EXPECT_EQ(smtest::readState(device.machine, "setState"), OFF);
}

TEST(StateMachinePVs, GetGlobalStateReadsTheGlobalState) {
    Device device;
    // The child has to be added before initialization, as its machine cannot be used until its
    // tree is initialized.
    auto child = device.tree.addNode(device.node, "C");
    device.tree.addMachine(child);
    device.tree.initialize();

    MachineTree::machine(child)->setState(ON);
    timespec childStamp{};
    smtest::readState(MachineTree::machine(child), "getState", &childStamp);

    timespec global{};
    // The device's own machine is still OFF, but the child below it is ON, so the global state is
    // ON. Its timestamp is that of the child's change, which shows which machine the answer came
    // from.
    EXPECT_EQ(smtest::readState(device.machine, "getGlobalState", &global), ON);
    EXPECT_EQ(global.tv_sec, childStamp.tv_sec);
    EXPECT_EQ(smtest::readState(device.machine, "getState"), OFF);
}

TEST(StateMachinePVs, WritingSetStateRequestsATransition) {
    Device device;
    device.tree.initialize();

    device.write(OFF);  // the current state: nothing happens
    EXPECT_EQ(device.tree.pushedStates(device.node), states_t{OFF});

    device.write(ON);
    EXPECT_EQ(device.machine->getLocalState(), ON);
    EXPECT_EQ(device.driver.calls("switchOn"), 1u);

    // Three kinds of refusal reach the writer as different exceptions. FAULT is a state but no
    // transition leads there on request, 12 is no state at all, and RUNNING is allowed from ON by
    // the table, so that request gets as far as the predicate, which denies it.
    EXPECT_THROW(device.write(FAULT), StateMachineNoSuchTransition);
    EXPECT_THROW(device.write(12), std::logic_error);
    device.driver.setAllow(false);
    EXPECT_THROW(device.write(RUNNING), StateMachineTransitionDenied);
    EXPECT_EQ(device.machine->getLocalState(), ON);

    // A failing callback is the machine's affair, not the writer's.
    device.driver.setAllow(true);
    device.driver.setEnding("start", smtest::ending_t::standardError);
    EXPECT_NO_THROW(device.write(RUNNING));
    // The writer learns of the failure by reading the state: the write returned normally, yet the
    // machine is in FAULT.
    EXPECT_EQ(smtest::readState(device.machine, "getState"), FAULT);
}

TEST(StateMachineCommands, TheMachineAndItsNodeOfferTheFourStateCommands) {
    Device device;
    device.tree.initialize();
    // The order counts. The first four commands set log levels and are offered by the root too.
    // The last four change the state and need a machine, so the root, which has none, is checked
    // against the first four only.
    const std::vector<std::string> expected = {"setLogLevelDebug", "setLogLevelInfo", "setLogLevelWarning",
                                               "setLogLevelError", "switchOn",        "switchOff",
                                               "start",            "stop"};
    EXPECT_EQ(device.tree.binding().commandsOf("Dev-A-StateMachine"), expected);
    EXPECT_EQ(device.tree.binding().commandsOf("Dev-A"), expected);
    EXPECT_EQ(device.tree.binding().commandsOf("Dev"), std::vector<std::string>(expected.begin(), expected.begin() + 4));
    for (const orvtest::PublishedCommand& command : device.tree.binding().commands()) {
        if (command.objectName != "Dev-A" && command.objectName != "Dev-A-StateMachine") continue;
        EXPECT_EQ(command.usage, "");
        EXPECT_EQ(command.numParameters, 0u);
    }
}

TEST(StateMachineCommands, EachCommandRequestsItsState) {
    // A command stands for a target state and not for a callback of the same name: switchOn and
    // stop both request ON, switchOff requests OFF and start requests RUNNING. So stop switches an
    // OFF machine on, and switchOn brings a RUNNING one back to ON.
    const struct {
        const char* command;
        state_t from;
        state_t to;
    } cases[] = {
        {"switchOn", OFF, ON}, {"switchOff", ON, OFF}, {"start", ON, RUNNING},
        {"stop", RUNNING, ON}, {"stop", OFF, ON},      {"switchOff", FAULT, OFF},
        {"switchOn", RUNNING, ON},
    };
    // The command must work the same on the node and on its machine, so the seven cases run twice,
    // each with a new device.
    for (const char* object : {"Dev-A", "Dev-A-StateMachine"}) {
        for (const auto& entry : cases) {
            SCOPED_TRACE(std::string(object) + " " + entry.command + " from " +
                         StateMachineImpl::getStateName(entry.from));
            Device device;
            device.tree.initialize();
            // FAULT cannot be requested, so switchOn is made to fail and the request for ON below
            // ends there. RUNNING takes two steps, as it can be reached from ON only.
            if (entry.from == FAULT) device.driver.setEnding("switchOn", smtest::ending_t::standardError);
            if (entry.from != OFF) device.machine->setState(ON);
            if (entry.from == RUNNING) device.machine->setState(RUNNING);
            ASSERT_EQ(device.machine->getLocalState(), entry.from);

            EXPECT_EQ(device.tree.binding().runCommand(object, entry.command), std::vector<std::string>{});
            EXPECT_EQ(device.machine->getLocalState(), entry.to);
        }
    }
}

TEST(StateMachineCommands, RefusalsReachTheCallerAndParametersAreIgnored) {
    Device device;
    device.tree.initialize();
    // Unlike a failing callback, a refused request is thrown to whoever ran the command. Here
    // start asks for RUNNING from OFF, which the table doesn't have.
    EXPECT_THROW(device.tree.binding().runCommand("Dev-A", "start"), StateMachineNoSuchTransition);
    device.driver.setAllow(false);
    EXPECT_THROW(device.tree.binding().runCommand("Dev-A-StateMachine", "switchOn"), StateMachineTransitionDenied);
    EXPECT_EQ(device.machine->getLocalState(), OFF);

    device.driver.setAllow(true);
    // The handler is called directly, because the published command declares no parameters.
    EXPECT_TRUE(device.machine->commandSetState(ON, {"ignored", "too"}).empty());
    EXPECT_EQ(device.machine->getLocalState(), ON);
}

TEST(StateMachineCommands, DeinitializationWithdrawsCommandsAndPVs) {
    Device device;
    device.tree.initialize();
    ASSERT_NE(device.tree.binding().interfaceFor("Dev"), nullptr);
    // The three PVs of the one machine are the only ones published. The count before destroy()
    // shows that the empty list after it is a change.
    EXPECT_EQ(device.tree.binding().interfaceFor("Dev")->publishedPVs().size(), 3u);

    device.tree.destroy();

    EXPECT_TRUE(device.tree.binding().commandsOf("Dev-A-StateMachine").empty());
    EXPECT_TRUE(device.tree.binding().commandsOf("Dev-A").empty());
    EXPECT_TRUE(device.tree.binding().interfaceFor("Dev")->publishedPVs().empty());
}

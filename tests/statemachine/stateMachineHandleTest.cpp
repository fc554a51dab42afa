// A driver's view: building and driving state machines through the exported
// classes of liborv.so only.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "orv/orv.h"
#include "support/recordingBinding.h"

namespace {

// Plain integers are enough: these machines are not asynchronous, so their callbacks run before
// setState returns.
struct Counts {
    int switchOn = 0;
    int switchOff = 0;
    int start = 0;
};

bool allowAll(orv::state_t, orv::state_t, orv::state_t) {
    return true;
}

}  // namespace

TEST(StateMachineHandle, MachinesFromARecordAndFromValuesBehaveAlike) {
    auto binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory(binding);
    Counts record;
    Counts values;

    // The same arguments are given once packed in a record and once one by one, so the two
    // constructors must agree on their order and meaning.
    orv::StateMachine fromRecord(orv::StateMachineArgs_t(
        false, [&] { ++record.switchOn; }, [&] { ++record.switchOff; }, [&] { ++record.start; }, [] {}, [] {},
        allowAll, orv::RUNNING));
    orv::StateMachine fromValues(
        false, [&] { ++values.switchOn; }, [&] { ++values.switchOff; }, [&] { ++values.start; }, [] {}, [] {},
        allowAll, orv::RUNNING);

    orv::Port root("Dev", orv::genericNode);
    orv::Node a("A", orv::genericNode);
    orv::Node b("B", orv::genericNode);
    root.addNode(a);
    root.addNode(b);
    a.addStateMachine(fromRecord);
    orv::StateMachine added = b.addStateMachine(fromValues);
    root.initialize(nullptr, factory);

    // The loop uses the handles that were passed to addStateMachine, which shows that they still
    // drive the machines after those became part of the tree.
    for (orv::StateMachine* machine : {&fromRecord, &fromValues}) {
        EXPECT_EQ(machine->getAutoEnable(), orv::RUNNING);
        EXPECT_EQ(machine->getLocalState(), orv::OFF);
        EXPECT_TRUE(machine->canChange(orv::ON));
        machine->setState(orv::ON);
        EXPECT_EQ(machine->getLocalState(), orv::ON);
        EXPECT_EQ(machine->getGlobalState(), orv::ON);
        // With no machine below the node there is no lowest child state, and the answer is
        // MAX_STATE_NUM, which is not a state.
        EXPECT_EQ(machine->getLowestChildState(), orv::MAX_STATE_NUM);
        // FAULT cannot be requested. The refusal leaves the machine in ON, from which the step to
        // RUNNING below is allowed.
        EXPECT_THROW(machine->setState(orv::FAULT), orv::StateMachineNoSuchTransition);
    }
    a.setState(orv::RUNNING);
    b.setState(orv::RUNNING);
    EXPECT_EQ(added.getLocalState(), orv::RUNNING);
    EXPECT_EQ(root.getGlobalState(), orv::RUNNING);
    // The root has no machine, so its own state is UNKNOWN, while its global state comes from the
    // nodes below it.
    EXPECT_EQ(root.getState(), orv::UNKNOWN);
    // Exactly one call each shows that no callback ran twice and that neither machine ran the
    // other's.
    EXPECT_EQ(record.switchOn, 1);
    EXPECT_EQ(record.start, 1);
    EXPECT_EQ(values.switchOn, 1);
    EXPECT_EQ(values.start, 1);

    fromValues.setAutoEnable(0);
    EXPECT_EQ(added.getAutoEnable(), 0);  // a copy shares the machine
    EXPECT_EQ(fromRecord.getAutoEnable(), orv::RUNNING);

    binding->destroyDevice("");
}

TEST(StateMachineHandle, AnEmptyHandleFailsClearly) {
    orv::StateMachine empty;
    // The text is checked as well as the type, which EXPECT_THROW could not do.
    try {
        empty.setState(orv::ON);
        ADD_FAILURE() << "accepted";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "The ORV object has not been allocated");
    }
    EXPECT_THROW(empty.getGlobalState(), std::logic_error);
    EXPECT_THROW(empty.canChange(orv::ON), std::logic_error);
}

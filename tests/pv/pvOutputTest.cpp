// Output PVs: subscription, stored values, write delegates with and without
// the full external name, initial-value readers, and action PVs with their
// acknowledge PV.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvAction.h"
#include "orv/pvActionImpl.h"
#include "orv/pvDelegateOut.h"
#include "orv/pvVariableInImpl.h"
#include "orv/pvVariableOut.h"
#include "pv/pvDelegateOutImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "pvTestSupport.h"

namespace {

using orvtest::at;
using orvtest::logicError;
using orvtest::Receiver;

using OutputPVTest = orvtest::PVTreeTest;

// The output sits in a tree of its own, "Other", so it can leave while the input in "Dev" stays
// initialized and can still be pushed.
TEST_F(OutputPVTest, SubscriptionWritesEveryPushUntilTheOutputLeaves) {
    auto input = add<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    auto output = std::make_shared<orv::PVVariableOutImpl<std::int32_t>>("Copy", orv::genericOutput);
    // Subscribing needs a registered output. Before initialization the PV has no full name, so the
    // error shows the bare component name "Copy".
    EXPECT_EQ(logicError([&] { output->subscribeTo("Dev-Data"); }), "The output PV Copy was never registered");

    auto second = std::make_shared<orv::PortImpl>("Other", orv::genericNode);
    second->addChild(output);
    initialize();
    second->initializeRootNode(nullptr, *binding);
    // Both trees must be initialized by now, because the command links the two PVs by their full
    // names.
    binding->runCommand("Other-Copy", "subscribe", {"Dev-Data"});

    // Decimation 0 suppresses publishing but not the hand-out to subscribers: the push of 9
    // reaches the output while the publish count of Dev-Data stays 0.
    input->setDecimation(0);
    input->push(at(1), 9, orv::statusOk);
    EXPECT_EQ(output->getValue(), 9);
    EXPECT_EQ(binding->publishCount("Dev-Data"), 0u);

    // Deinitializing the output's tree is enough to cut the link; no unsubscribe is sent. The
    // later push of 10 therefore leaves the stored 9 in place.
    second->deinitializeRootNode();
    input->push(at(2), 10, orv::statusOk);
    EXPECT_EQ(output->getValue(), 9);
}

// The tree is never initialized here: storing and reading back a value works on the PV alone.
TEST_F(OutputPVTest, StoredValueKeepsTheLastWriteWithItsTimestamp) {
    orv::Port port(root);
    orv::PVVariableOut<std::int32_t> mode("Mode");
    port.addPV(mode);
    timespec timestamp = at(7);
    std::int32_t value = 7;
    // Both variables start at 7, so finding 0 and at(0) proves that the call overwrote them with
    // the initial state.
    mode.getValue(&timestamp, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(timestamp, at(0));

    mode.write(at(1), 3);
    mode.write(at(2), 4);
    EXPECT_EQ(mode.getValue(), 4);
    mode.read(&timestamp, &value);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(timestamp, at(2));
    // The type is checked at run time against the PV's int32. The refused write of 5.0 must not
    // disturb the stored 4.
    double wrong = 0;
    EXPECT_EQ(logicError([&] { mode.read(&timestamp, &wrong); }), "Incorrect data type");
    EXPECT_EQ(logicError([&] { mode.write(at(3), 5.0); }), "Incorrect data type");
    EXPECT_EQ(mode.getValue(), 4);

    // A default-constructed handle has no implementation behind it, and using it must raise an
    // error.
    orv::PVVariableOut<std::int32_t> unassigned;
    EXPECT_EQ(logicError([&] { unassigned.getValue(); }), "The ORV object has not been allocated");
}

// The writer with name replaces the writer and receives the full external
// name, which is empty before the first initialization.
TEST_F(OutputPVTest, DelegateWritesGoToTheirCallback) {
    orv::Port port(root);
    std::vector<std::string> calls;
    orv::PVDelegateOut<double> named(
        "Named", [&](const timespec&, const double&) { calls.push_back("writer"); },
        [&](const timespec&, const double& value, const std::string& name) {
            // The cast drops the decimals that std::to_string would append, so 2.0 is recorded as
            // "Dev-Named=2".
            calls.push_back(name + "=" + std::to_string(static_cast<int>(value)));
        });
    orv::PVDelegateOut<double> withReader(
        "WithReader", [&](const timespec&, const double&) { calls.push_back("withReader"); },
        [](timespec* timestamp, double* value) {
            *timestamp = at(5);
            *value = 0.5;
        });
    orv::PVDelegateOut<double> plain("Plain", [&](const timespec&, const double&) { calls.push_back("plain"); });
    // An empty writer is accepted at construction and fails only when a write tries to call it.
    orv::PVDelegateOut<double> noWriter("NoWriter", orv::PVDelegateOut<double>::writer_t());
    for (orv::PVBase* pv : std::vector<orv::PVBase*>{&named, &withReader, &plain, &noWriter}) port.addPV(*pv);

    named.write(at(1), 1.0);
    initialize();
    named.write(at(2), 2.0);
    withReader.write(at(3), 3.0);
    plain.write(at(4), 4.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"=1", "Dev-Named=2", "withReader", "plain"}));
    EXPECT_THROW(noWriter.write(at(1), 1.0), std::bad_function_call);

    // Without an initial-value reader, a read succeeds but leaves its arguments alone, so both
    // keep 9. The same variables then show that WithReader's callback does fill them.
    timespec timestamp = at(9);
    double value = 9;
    plain.read(&timestamp, &value);
    named.read(&timestamp, &value);
    EXPECT_EQ(timestamp, at(9));
    EXPECT_EQ(value, 9);
    withReader.read(&timestamp, &value);
    EXPECT_EQ(timestamp, at(5));
    EXPECT_EQ(value, 0.5);

    const std::vector<std::shared_ptr<orv::PVBaseImpl>> published =
        binding->interfaceFor("Dev")->publishedPVObjects();
    for (const auto& pv : published) {
        // Comparing the two booleans checks both directions: the flag must be set for WithReader
        // and clear for the other PVs, whatever order they are listed in.
        EXPECT_EQ(pv->getProcessAtInit(), pv->getComponentName() == "WithReader") << pv->getComponentName();
        EXPECT_EQ(pv->getDataDirection(), orv::output);
    }
}

// Passing a reader argument is what sets the flag, even if the function is empty. The emptiness
// shows only when read() calls it.
TEST_F(OutputPVTest, EmptyInitialValueReaderStillSetsProcessAtInit) {
    orv::PVDelegateOutImpl<std::int32_t> pv("Pv", [](const timespec&, const std::int32_t&) {},
                                             orv::PVDelegateOutImpl<std::int32_t>::initialValueReader_t(),
                                             orv::genericOutput);
    EXPECT_TRUE(pv.getProcessAtInit());
    timespec timestamp{};
    std::int32_t value = 0;
    EXPECT_THROW(pv.read(&timestamp, &value), std::bad_function_call);
}

// A value set back travels from the action to its acknowledge PV, which publishes it and hands it
// to its own subscribers. The receiver is therefore subscribed to ResetDone, not to Reset.
TEST_F(OutputPVTest, ActionSetsValuesBackThroughItsAcknowledgePV) {
    std::vector<std::int32_t> written;
    auto action = add<orv::PVActionImpl>(
        "Reset", [&](const timespec&, const std::int32_t& value) { written.push_back(value); }, orv::genericOutput);
    auto acknowledge = add<orv::PVVariableInImpl<std::int32_t>>("ResetDone", orv::genericInput);
    Receiver<std::int32_t> receiver("Copy");
    addChild(receiver.pv);
    initialize();
    receiver.pv->subscribeTo("Dev-ResetDone");

    // With no acknowledge PV set, the value is dropped without an error.
    action->setValueBack(at(1), 1);
    EXPECT_FALSE(binding->hasValue("Dev-ResetDone"));

    action->setAcknowledgePV(acknowledge.get());
    // A write runs only the callback and acknowledges nothing by itself; the acknowledge PV stays
    // without a value until setValueBack is called.
    action->write(at(2), 2);
    EXPECT_EQ(written, std::vector<std::int32_t>{2});
    EXPECT_FALSE(binding->hasValue("Dev-ResetDone"));
    action->setValueBack(at(3), 3);
    EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-ResetDone"), 3);
    EXPECT_EQ(binding->lastPublished("Dev-ResetDone").timestamp, at(3));
    EXPECT_EQ(binding->lastPublished("Dev-ResetDone").status, orv::statusOk);
    // Only 3 arrives: 1 was set back before the acknowledge PV was linked, and 2 was a plain
    // write.
    EXPECT_EQ(receiver.values(), (std::vector<std::pair<timespec, std::int32_t>>{{at(3), 3}}));

    // A null pointer removes the link, so 4 goes nowhere and the count stays at the one
    // publication made for 3.
    action->setAcknowledgePV(nullptr);
    action->setValueBack(at(4), 4);
    EXPECT_EQ(binding->publishCount("Dev-ResetDone"), 1u);

    timespec timestamp = at(8);
    std::int32_t value = 8;
    action->read(&timestamp, &value);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(timestamp, at(8));
    EXPECT_FALSE(action->getProcessAtInit());
    EXPECT_EQ(action->getDataType(), orv::dataTypeInt32);
}

TEST_F(OutputPVTest, ActionHandleForwards) {
    orv::Port port(root);
    std::int32_t lastWritten = 0;
    orv::PVAction start(
        "Start", [&](const timespec&, const std::int32_t& value) { lastWritten = value; },
        [](timespec*, std::int32_t* value) { *value = 1; });
    port.addPV(start);
    initialize();
    start.write(at(1), 5);
    EXPECT_EQ(lastWritten, 5);
    // Starting from 0, the 1 read below can come only from the reader callback; the 5 just written
    // is not what a read returns.
    std::int32_t value = 0;
    timespec timestamp{};
    start.read(&timestamp, &value);
    EXPECT_EQ(value, 1);
    start.setValueBack(at(2), 2);  // nothing linked: nothing happens
    EXPECT_FALSE(binding->hasValue("Dev-Start"));
    EXPECT_EQ(logicError([&] { orv::PVAction().setValueBack(at(1), 1); }), "The ORV object has not been allocated");
}

}  // namespace

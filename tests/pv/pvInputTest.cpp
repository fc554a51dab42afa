// Input PVs: decimated forwarding, hand-out to receivers and replicas with
// deferred removals, storing against publishing, delegate reads, the
// "decimation" and "replicate" commands, and the input handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/nodeImpl.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvDelegateIn.h"
#include "orv/pvVariableIn.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvDelegateInImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "pvTestSupport.h"

namespace {

using orvtest::at;
using orvtest::logicError;
using orvtest::Receiver;

// Adds a push helper to the shared tree fixture. The helper goes on from the countdown the PV is
// in, so a test that wants a fresh count sets the decimation first.
class InputPVTest : public orvtest::PVTreeTest {
protected:
    // Pushes 1..count into the PV and returns the values the binding received.
    std::vector<std::int32_t> pushAndCollect(orv::PVBaseInImpl& pv, int count) {
        std::vector<std::int32_t> forwarded;
        const std::string name = pv.getFullName();
        for (std::int32_t value = 1; value <= count; ++value) {
            // The count taken before the push tells whether this very push was published;
            // lastValue alone would return an older value again after a suppressed one.
            const std::size_t before = binding->publishCount(name);
            pv.push(at(value), value, orv::statusOk);
            if (binding->publishCount(name) != before) forwarded.push_back(binding->lastValue<std::int32_t>(name));
        }
        return forwarded;
    }
};

TEST_F(InputPVTest, DecimationForwardsEveryNthPushAndHandsOutEveryOne) {
    auto pv = add<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    Receiver<std::int32_t> receiver("Copy");
    addChild(receiver.pv);
    initialize();
    receiver.pv->subscribeTo("Dev-Data");

    // Factor 3 publishes pushes 3, 6 and 9 of nine, and factor 0 publishes none. The cases run in
    // this order on one PV, so each also checks the change from the factor before it.
    const struct {
        std::uint32_t factor;
        int pushes;
        std::vector<std::int32_t> forwarded;
    } cases[] = {{1, 3, {1, 2, 3}}, {3, 9, {3, 6, 9}}, {0, 4, {}}, {1, 1, {1}}, {2, 5, {2, 4}}};
    // Running total over all cases, because the receiver's count is never reset: 3, 12, 16, 17 and
    // finally 22. It grows during factor 0 too, as decimation limits publishing and not the
    // hand-out.
    std::size_t handedOut = 0;
    for (const auto& entry : cases) {
        pv->setDecimation(entry.factor);
        EXPECT_EQ(pushAndCollect(*pv, entry.pushes), entry.forwarded) << "factor " << entry.factor;
        handedOut += entry.pushes;
        EXPECT_EQ(receiver.count(), handedOut) << "factor " << entry.factor;
    }
    // The status travels unchanged; the stored value is not touched by pushes.
    pv->setDecimation(1);
    pv->push(at(7), 9, orv::statusError);
    EXPECT_EQ(binding->lastPublished("Dev-Data").status, orv::statusError);
    timespec timestamp{};
    // Starts at -1 so that reading 0 proves the read wrote the PV's initial value, which none of
    // the pushes replaced.
    std::int32_t value = -1;
    pv->read(&timestamp, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(timestamp, at(0));
}

TEST_F(InputPVTest, ReplicaAppliesItsOwnDecimation) {
    auto source = add<orv::PVVariableInImpl<std::int32_t>>("Source", orv::genericInput);
    auto replica = add<orv::PVVariableInImpl<std::int32_t>>("Replica", orv::genericInput);
    Receiver<std::int32_t> receiver("Copy");
    addChild(receiver.pv);
    initialize();
    // Builds the chain source, replica, receiver: the receiver hangs on the replica and sees the
    // source's values through it.
    replica->replicateFrom("Dev-Source");
    receiver.pv->subscribeTo("Dev-Replica");
    source->setDecimation(3);
    replica->setDecimation(2);

    EXPECT_EQ(pushAndCollect(*source, 6), (std::vector<std::int32_t>{3, 6}));
    // The replica gets all six pushes, not just the two that the source publishes, and its factor
    // 2 lets 2, 4 and 6 through. Had it been fed 3 and 6 alone, it would have published once.
    EXPECT_EQ(binding->publishCount("Dev-Replica"), 3u);
    EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-Replica"), 6);
    EXPECT_EQ(receiver.count(), 6u);

    // Stored values reach subscribers only: never the replicas nor the binding.
    source->setValue(at(8), 8);
    EXPECT_EQ(binding->publishCount("Dev-Source"), 2u);
    EXPECT_EQ(binding->publishCount("Dev-Replica"), 3u);
    // The receiver is subscribed to the replica, which a value stored in the source does not
    // reach, so the count stays at 6.
    EXPECT_EQ(receiver.count(), 6u);
}

TEST_F(InputPVTest, DecimationCommandTakesAWholeNumberInTheFactorsRange) {
    auto pv = add<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    initialize();

    // Blanks around the number and a leading plus sign are accepted. 4294967295 is the largest
    // 32-bit factor, so six pushes publish nothing; the "1" after it publishes at once, which
    // shows that a new factor also restarts the countdown instead of waiting for the old one to
    // run out.
    const struct {
        const char* parameter;
        std::vector<std::int32_t> forwarded;  // of six pushes
    } accepted[] = {{"4", {4}},   {" 2", {2, 4, 6}}, {"3 ", {3, 6}}, {"+5", {5}},
                    {"0", {}},    {"4294967295", {}}, {"1", {1, 2, 3, 4, 5, 6}}};
    for (const auto& entry : accepted) {
        binding->runCommand("Dev-Data", "decimation", {entry.parameter});
        EXPECT_EQ(pushAndCollect(*pv, 6), entry.forwarded) << entry.parameter;
    }

    // Refused texts leave the factor (3) as it was, instead of stopping all
    // publishing with a factor of 0 or setting one that was not asked for.
    binding->runCommand("Dev-Data", "decimation", {"3"});
    // Two kinds of refusal: texts without a digit after optional blanks and a plus sign, and texts
    // that begin with a number but go on with something else or exceed 32 bits. 4294967296 is the
    // first value too large. "-2" belongs to the first kind, as a minus sign does not start a
    // number here.
    const struct {
        const char* parameter;
        const char* error;
    } refused[] = {{"abc", "does not begin with a number"},
                   {"", "does not begin with a number"},
                   {"-2", "does not begin with a number"},
                   {"x5", "does not begin with a number"},
                   {"+", "does not begin with a number"},
                   {"+ 5", "does not begin with a number"},
                   {"10abc", "is not a whole number from 0 to 4294967295"},
                   {"2.5", "is not a whole number from 0 to 4294967295"},
                   {"1 2", "is not a whole number from 0 to 4294967295"},
                   {"4294967296", "is not a whole number from 0 to 4294967295"},
                   {"99999999999999999999", "is not a whole number from 0 to 4294967295"}};
    for (const auto& entry : refused) {
        EXPECT_NE(logicError([&] { binding->runCommand("Dev-Data", "decimation", {entry.parameter}); })
                      .find(entry.error),
                  std::string::npos)
            << entry.parameter;
    }
    EXPECT_EQ(pushAndCollect(*pv, 6), (std::vector<std::int32_t>{3, 6}));
    // A missing parameter must raise an error as well; its wording is left open.
    EXPECT_NE(logicError([&] { binding->runCommand("Dev-Data", "decimation", {}); }), "no error");
}

TEST_F(InputPVTest, PushNeedsTheInitializedTreeAndLeavesTheCountdownOtherwise) {
    // Created directly and not through add(), so that it belongs to no tree yet.
    auto pv = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    pv->setDecimation(2);
    EXPECT_THROW(pv->push(at(1), 1, orv::statusOk), orv::NoPortDefinedError);
    // Storing needs no tree.
    pv->setValue(at(2), 2);

    addChild(pv);
    initialize();
    // The push that threw did not use up a step of the countdown. With factor 2 the value 2 is the
    // one published; had the failed push counted, it would have been 1.
    EXPECT_EQ(pushAndCollect(*pv, 2), std::vector<std::int32_t>{2});
}

// The port a PV was published on serves its pushes only while it is
// published and alive: a deinitialized tree still finds its port, a tree
// dropped while initialized leaves the PV under no port.
TEST_F(InputPVTest, PushAfterTheTreeIsDeinitializedOrDroppedAsksTheTree) {
    auto pv = add<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    initialize();
    // The PV stays in its tree, so the push that follows can still find the port by way of its
    // parents and publish.
    deinitialize();
    pv->push(at(1), 1, orv::statusOk);
    EXPECT_EQ(binding->publishCount("Dev-Data"), 1u);

    auto dropped = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    {
        // Declared before the root, so the binding outlives the tree that was initialized with it
        // when the block ends. The PV itself survives the block through the shared pointer held
        // outside.
        auto otherBinding = std::make_shared<orvtest::RecordingBinding>();
        auto otherRoot = std::make_shared<orv::PortImpl>("Dropped", orv::genericNode);
        otherRoot->addChild(dropped);
        otherRoot->initializeRootNode(nullptr, *otherBinding);
        // This push has to succeed first: it shows that the PV had a working port, so the error
        // after the block comes from the loss of the tree and not from a PV that was never set up.
        dropped->push(at(2), 2, orv::statusOk);
        EXPECT_EQ(otherBinding->publishCount("Dropped-Data"), 1u);
    }
    EXPECT_THROW(dropped->push(at(3), 3, orv::statusOk), orv::NoPortDefinedError);
}

TEST_F(InputPVTest, ReceiversAreWrittenOncePerPushAndTwiceBySetValueThenPush) {
    auto pv = add<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    auto stored = add<orv::PVVariableOutImpl<std::int32_t>>("Stored", orv::genericOutput);
    Receiver<std::int32_t> receiver("Copy");
    addChild(receiver.pv);
    initialize();
    receiver.pv->subscribeTo("Dev-Data");
    // The second subscription to the same source adds no second link: the first push below writes
    // the receiver once.
    receiver.pv->subscribeTo("Dev-Data");
    stored->subscribeTo("Dev-Data");

    pv->push(at(1), 1, orv::statusOk);
    EXPECT_EQ(receiver.count(), 1u);
    EXPECT_EQ(stored->getValue(), 1);

    // What the node types' setters do: store, then push the same pair.
    pv->setValue(at(2), 2);
    pv->push(at(2), 2, orv::statusOk);
    const auto values = receiver.values();
    // ASSERT, because the next lines index into the vector.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1], std::make_pair(at(2), 2));
    EXPECT_EQ(values[2], std::make_pair(at(2), 2));
    timespec timestamp{};
    std::int32_t value = 0;
    stored->getValue(&timestamp, &value);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(timestamp, at(2));
}

TEST_F(InputPVTest, SetValueWithoutTimestampUsesThePVsTimestampSource) {
    auto pv = add<orv::PVVariableInImpl<double>>("Data", orv::genericInput);
    // Set on the root while the PV has no timestamp delegate of its own, so the value 1234 s and 5
    // ns shows that the PV takes its time from the node above it.
    root->setTimestampDelegate([] { return at(1234, 5); });
    initialize();
    pv->setValue(2.5);
    timespec timestamp{};
    double value = 0;
    pv->read(&timestamp, &value);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(timestamp, at(1234, 5));
    // Storing does not publish, with or without a timestamp given.
    EXPECT_EQ(binding->publishCount("Dev-Data"), 0u);
}

// A receiver that unsubscribes itself from inside its write gets the value
// being handed out and nothing afterwards, for a push and for a stored value.
TEST_F(InputPVTest, SelfRemovalDuringAHandOutWaitsForItsEnd) {
    auto pv = add<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    orv::Factory factory(binding);
    // The receiver removes its own link while the PV is going through its receivers. The removal
    // has to be deferred, or it would change the collection being iterated.
    Receiver<std::int32_t> onPush("OnPush", [&](const std::int32_t&) { factory.unsubscribe("Dev-OnPush"); });
    Receiver<std::int32_t> onSet("OnSet", [&](const std::int32_t&) { factory.unsubscribe("Dev-OnSet"); });
    Receiver<std::int32_t> stays("Stays");
    for (auto* receiver : {&onPush, &onSet, &stays}) addChild(receiver->pv);
    initialize();
    onPush.pv->subscribeTo("Dev-Data");
    stays.pv->subscribeTo("Dev-Data");

    pv->push(at(1), 1, orv::statusOk);
    pv->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(onPush.count(), 1u);

    // Subscribed only now, so that the first value it sees comes from setValue and the removal is
    // requested during the hand-out of a stored value.
    onSet.pv->subscribeTo("Dev-Data");
    pv->setValue(at(3), 3);
    pv->setValue(at(4), 4);
    pv->push(at(5), 5, orv::statusOk);
    EXPECT_EQ(onSet.count(), 1u);
    EXPECT_EQ(onPush.count(), 1u);
    // Two pushes, two stored values and one more push: the removals of the others cost this
    // receiver nothing.
    EXPECT_EQ(stays.count(), 5u);
}

// Receivers subscribed from inside a hand-out, wherever they fall in the
// order of the others: no receiver is written twice by one push, the new ones
// get at most the value being handed out and every later one, and one of them
// unsubscribed in the same hand-out is gone at its end.
TEST_F(InputPVTest, ReceiversSubscribedDuringAHandOutDoNotRepeatIt) {
    auto pv = add<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    orv::Factory factory(binding);
    // Forty receivers of each group, so that the test does not hinge on where a single new one
    // lands relative to the subscriber.
    constexpr int added = 40;
    std::vector<std::unique_ptr<Receiver<std::int32_t>>> present;
    std::vector<std::unique_ptr<Receiver<std::int32_t>>> later;
    for (int index = 0; index < added; ++index) {
        present.emplace_back(new Receiver<std::int32_t>("Present" + std::to_string(index)));
        later.emplace_back(new Receiver<std::int32_t>("Later" + std::to_string(index)));
    }
    Receiver<std::int32_t> subscriber("Subscriber", [&](const std::int32_t& value) {
        // Acts on the first push only; the second must find the links as the first left them.
        if (value != 1) return;
        // Subscribing goes by full name, so the later receivers are already part of the
        // initialized tree, just without a link.
        for (int index = 0; index < added; ++index) factory.subscribe("Dev-Data", "Dev-Later" + std::to_string(index));
        factory.unsubscribe("Dev-Later0");
    });
    addChild(subscriber.pv);
    for (int index = 0; index < added; ++index) {
        addChild(present[static_cast<std::size_t>(index)]->pv);
        addChild(later[static_cast<std::size_t>(index)]->pv);
    }
    initialize();
    subscriber.pv->subscribeTo("Dev-Data");
    for (int index = 0; index < added; ++index) present[static_cast<std::size_t>(index)]->pv->subscribeTo("Dev-Data");

    pv->push(at(1), 1, orv::statusOk);
    pv->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(subscriber.count(), 2u);
    // Exactly one write per push: a restart of the hand-out after the new subscriptions would show
    // up here as a count above 2.
    for (const auto& receiver : present) EXPECT_EQ(receiver->count(), 2u);
    // Whether it got the value 1 before its removal depends on the order; the value 2 must not
    // reach it.
    EXPECT_LE(later[0]->count(), 1u);
    // Begins at 1 because receiver 0 was unsubscribed. The others hold either just 2 or 1 and 2,
    // so the last value is 2 in both cases; the check for an empty vector protects back().
    for (std::size_t index = 1; index < later.size(); ++index) {
        const auto values = later[index]->values();
        ASSERT_FALSE(values.empty());
        EXPECT_LE(values.size(), 2u);
        EXPECT_EQ(values.back().second, 2);
    }
}

// A receiver's write may push into the same PV again on the same thread: the
// nested hand-out runs fully, and a removal requested inside it waits for the
// outermost hand-out to end.
TEST_F(InputPVTest, NestedHandOutRunsFullyAndRemovalWaitsForTheOutermost) {
    auto pv = add<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    orv::Factory factory(binding);
    Receiver<std::int32_t> echo("Echo", [&](const std::int32_t& value) {
        // Ends the recursion: the nested push delivers 2 to this same receiver, which must not
        // push again.
        if (value != 1) return;
        // Requested before the nested push on purpose. If the end of the inner hand-out carried
        // out the removal, it would happen while the outer one is still iterating.
        factory.unsubscribe("Dev-Watcher");
        pv->push(at(2), 2, orv::statusOk);
    });
    Receiver<std::int32_t> watcher("Watcher");
    addChild(echo.pv);
    addChild(watcher.pv);
    initialize();
    echo.pv->subscribeTo("Dev-Data");
    watcher.pv->subscribeTo("Dev-Data");

    pv->push(at(1), 1, orv::statusOk);
    // The watcher gets both 1 and 2, although its removal was requested before the nested push
    // began.
    EXPECT_EQ(watcher.count(), 2u);
    EXPECT_EQ(echo.count(), 2u);
    EXPECT_EQ(binding->publishCount("Dev-Data"), 2u);

    pv->push(at(3), 3, orv::statusOk);
    // The removal has taken effect once the first push returned, so the value 3 reaches the echo
    // alone.
    EXPECT_EQ(watcher.count(), 2u);
    EXPECT_EQ(echo.count(), 3u);
}

TEST_F(InputPVTest, FailingReceiverStopsThePushAfterItsQueuedRemoval) {
    auto pv = add<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    orv::Factory factory(binding);
    // Queues its own removal and then throws, so the hand-out is left by an exception while a
    // removal is pending.
    Receiver<std::int32_t> failing("Failing", [&](const std::int32_t&) {
        factory.unsubscribe("Dev-Failing");
        throw std::runtime_error("hardware gone");
    });
    addChild(failing.pv);
    initialize();
    failing.pv->subscribeTo("Dev-Data");

    EXPECT_THROW(pv->push(at(1), 1, orv::statusOk), std::runtime_error);
    // The value was published although the push ended in an exception; a failing receiver does not
    // take it back from the binding.
    EXPECT_EQ(binding->publishCount("Dev-Data"), 1u);
    // Does not throw any more: the queued removal was carried out even though the hand-out was cut
    // short. Otherwise the receiver would be called again and this line would fail the test.
    pv->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(failing.count(), 1u);
}

TEST_F(InputPVTest, DelegateReadsAskTheReaderEveryTime) {
    int readerCalls = 0;
    auto pv = add<orv::PVDelegateInImpl<std::int32_t>>(
        "Reading",
        [&](timespec* timestamp, std::int32_t* value) {
            ++readerCalls;
            *timestamp = at(4);
            *value = 42;
        },
        orv::genericInput);
    // A reader that sets nothing, to check that the caller's variables then keep their contents.
    auto silent = add<orv::PVDelegateInImpl<double>>(
        "Silent", [](timespec*, double*) {}, orv::genericInput);
    // A null delegate is accepted on creation; the error comes when a read calls it.
    auto empty = add<orv::PVDelegateInImpl<std::int32_t>>("Empty", nullptr, orv::genericInput);
    Receiver<std::int32_t> receiver("Copy");
    addChild(receiver.pv);
    initialize();
    receiver.pv->subscribeTo("Dev-Reading");

    timespec timestamp{};
    std::int32_t value = 0;
    pv->read(&timestamp, &value);
    // Pushes 7 between two reads. It goes to the receiver and the binding without asking the
    // reader, so the reader is called twice in all and the second read still returns 42, not the
    // pushed value.
    pv->push(at(5), 7, orv::statusOk);
    pv->read(&timestamp, &value);
    EXPECT_EQ(readerCalls, 2);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(timestamp, at(4));
    EXPECT_EQ(receiver.values(), (std::vector<std::pair<timespec, std::int32_t>>{{at(5), 7}}));
    EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-Reading"), 7);

    timespec untouched = at(9);
    double kept = 3.5;
    silent->read(&untouched, &kept);
    EXPECT_EQ(untouched, at(9));
    EXPECT_EQ(kept, 3.5);

    value = 11;
    EXPECT_THROW(empty->read(&timestamp, &value), std::bad_function_call);
    EXPECT_EQ(value, 11);
    // Pushing does not involve the reader, so it works for a PV whose delegate is null.
    empty->push(at(6), 6, orv::statusOk);
    EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-Empty"), 6);
    // An input PV refuses to be written, even with a value of its own type.
    EXPECT_EQ(logicError([&] { pv->write(at(1), 1); }), "Incorrect data type");
}

TEST_F(InputPVTest, HandlesShareThePVAndForward) {
    // Wraps the fixture's root, so PVs added through the handle appear in the tree that
    // initialize() sets up.
    orv::Port port(root);
    orv::PVVariableIn<std::int32_t> data("Data");
    orv::PVDelegateIn<std::int32_t> other("Other", [](timespec*, std::int32_t* value) { *value = 1; });
    orv::PVVariableIn<double> real("Real");
    port.addPV(data);
    port.addPV(other);
    port.addPV(real);
    initialize();

    // Copying a handle to its base type copies the reference and not the PV: the factor set
    // through copy halves the four pushes made through data.
    orv::PVBaseIn copy(data);
    copy.setDecimation(2);
    for (std::int32_t value = 1; value <= 4; ++value) data.push(at(value), value, orv::statusOk);
    EXPECT_EQ(binding->publishCount("Dev-Data"), 2u);

    data.setValue(at(8), 8);
    timespec timestamp = at(1);
    double wrongType = 0.5;
    // The type is compared before anything is stored through the pointers, which is why both
    // variables are checked for being unchanged.
    EXPECT_EQ(logicError([&] { copy.read(&timestamp, &wrongType); }), "Incorrect data type");
    EXPECT_EQ(wrongType, 0.5);
    EXPECT_EQ(timestamp, at(1));
    std::int32_t value = 0;
    copy.read(&timestamp, &value);
    EXPECT_EQ(value, 8);

    // Replication needs equal types; the refused one makes no link.
    EXPECT_EQ(logicError([&] { real.replicateFrom("Dev-Data"); }),
              "The data type of Dev-Real and Dev-Data does not match.");
    other.replicateFrom("Dev-Data");
    // data still has factor 2 and publishes the second of these pushes; other replicates both and
    // ends with 10. real stays without any value, as its link was refused.
    data.push(at(9), 9, orv::statusOk);
    data.push(at(10), 10, orv::statusOk);
    EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-Other"), 10);
    EXPECT_FALSE(binding->hasValue("Dev-Real"));

    // A handle constructed without a name has no PV behind it; using it raises a logic error
    // instead of following a null pointer.
    orv::PVVariableIn<std::int32_t> unassigned;
    EXPECT_EQ(logicError([&] { unassigned.setValue(1); }), "The ORV object has not been allocated");
}

TEST_F(InputPVTest, ReplicateCommandNamesTheSource) {
    auto source = add<orv::PVVariableInImpl<std::int32_t>>("Source", orv::genericInput);
    add<orv::PVVariableInImpl<std::int32_t>>("Replica", orv::genericInput);
    initialize();
    // Compared in order: the log level commands come first, then those for links and decimation.
    EXPECT_EQ(binding->commandsOf("Dev-Replica"),
              (std::vector<std::string>{"setLogLevelDebug", "setLogLevelInfo", "setLogLevelWarning",
                                        "setLogLevelError", "replicate", "decimation"}));
    // The command runs on the destination, and the source is passed by its full name.
    binding->runCommand("Dev-Replica", "replicate", {"Dev-Source"});
    source->push(at(1), 5, orv::statusOk);
    EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-Replica"), 5);
}

// The binding shows clients these usage texts and parameter counts.
TEST_F(InputPVTest, LinkAndDecimationCommandsCarryTheirUsageTexts) {
    add<orv::PVVariableInImpl<std::int32_t>>("In", orv::genericInput);
    add<orv::PVVariableOutImpl<std::int32_t>>("Out", orv::genericOutput);
    initialize();

    // The usage texts name two arguments, but the parameter count is 1: the first one is the
    // object the command is called on, and only the second is passed as a parameter.
    const struct {
        const char* object;
        const char* command;
        const char* usage;
    } expected[] = {{"Dev-In", "replicate", "replicate destination source"},
                    {"Dev-In", "decimation", "decimation node decimationFactor"},
                    {"Dev-Out", "subscribe", "subscribe destination source"}};
    const std::vector<orvtest::PublishedCommand> published = binding->commands();
    for (const auto& entry : expected) {
        SCOPED_TRACE(entry.command);
        auto found = std::find_if(published.begin(), published.end(), [&](const orvtest::PublishedCommand& command) {
            return command.objectName == entry.object && command.command == entry.command;
        });
        // ASSERT, because found is dereferenced right after.
        ASSERT_NE(found, published.end());
        EXPECT_EQ(found->usage, entry.usage);
        EXPECT_EQ(found->numParameters, 1u);
    }
    // An output PV offers "subscribe" in place of "replicate" and has no "decimation", since it
    // does not push.
    EXPECT_EQ(binding->commandsOf("Dev-Out"),
              (std::vector<std::string>{"setLogLevelDebug", "setLogLevelInfo", "setLogLevelWarning",
                                        "setLogLevelError", "subscribe"}));
}

TEST_F(InputPVTest, ExternalNamesFollowTheRulesOfTheirKind) {
    // An empty rule removes the input PV's own part along with its separator, so its external name
    // equals that of its channel. With "o_%s" the name Set becomes "o_Set".
    std::istringstream rules("[rules]\ninputPV=\noutputPV=o_%s\n");
    binding->loadNamingRules(rules);
    auto channel = std::make_shared<orv::NodeImpl>("Ch", orv::genericNode);
    addChild(channel);
    auto input = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Data", orv::genericInput);
    auto output = std::make_shared<orv::PVVariableOutImpl<std::int32_t>>("Set", orv::genericOutput);
    channel->addChild(input);
    channel->addChild(output);
    initialize();

    // The expected names are built from the channel's own external name, so the test does not
    // depend on how a node without a rule here is named.
    EXPECT_EQ(input->getFullExternalName(), channel->getFullExternalName());
    EXPECT_EQ(input->getFullExternalNameFromPort(), channel->getFullExternalNameFromPort());
    EXPECT_EQ(output->getFullExternalName(), channel->getFullExternalName() + "-o_Set");
    EXPECT_EQ(output->getFullExternalNameFromPort(), channel->getFullExternalNameFromPort() + "-o_Set");
    // Naming rules affect external names alone; the internal full name keeps all its parts, and
    // the name from the port merely drops "Dev".
    EXPECT_EQ(input->getFullName(), "Dev-Ch-Data");
    EXPECT_EQ(input->getFullNameFromPort(), "Ch-Data");
}

}  // namespace

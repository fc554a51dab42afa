// The library's internal time-stamping node: its PV table and record, the
// settings that only reach the driver, the validating setters with their
// warning lines (and their silent replacement at log level error), the
// clamped decimation and the one the start step sets unchecked, pushed time
// stamps, and its handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/portImpl.h"
#include "definitions/timestamping.h"
#include "definitions/timestampingImpl.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "driverLog.h"
#include "nodeTree.h"
#include "pvTable.h"
#include "testValues.h"
#include "support/recordingBinding.h"

namespace timestampingtest {
namespace {

using orv::interrupt;
using orv::passive;
using pvtable::isA;

// Exercises the time-stamping node first on its own, then in a tree on a recording binding, and
// last through the public handle that wraps it. Client writes of Enable, Edge and ClearOverflow go
// out to the driver's log, while the node's setters change separate readback PVs and publish them.
// Decimation has two parts: the PV that a client writes, and the factor that thins out pushes,
// which setDecimation changes directly and a start takes over from the PV. Setters and pushes need
// an initialized node, so the runtime tests build and initialize the tree before each test body.
typedef orv::TimestampingImpl<orv::timestamp_t> node_t;

using nodetest::seconds;

// The driver: every write delegate and the start callback leave a line.
struct Driver : nodetest::DriverLog {
    // Only the start callback and the three writers leave lines in the log; the other transitions
    // do nothing. The expected logs therefore hold starts and setting writes alone, even when a
    // test passes through further states.
    orv::TimestampingArgs_t args() {
        auto none = [] {};
        return orv::TimestampingArgs_t(none, none, start(), none, none, allow(), writer("writeEnable"),
                                       writer("writeEdge"), writer("writeClearOverflow"), 0);
    }
};

// The class in each row tells where a written value goes: a delegate PV hands it to the driver, a
// variable PV keeps it in the node. Decimation is the one output of the second kind. The labels
// count from 0, so the three of Edge and the four of Overflow match the ranges 0 to 2 and 0 to 3
// that the setters accept.
const std::vector<pvtable::Row> standardRows = {
    {"Enable", isA<orv::PVDelegateOutImpl<std::int32_t>>, "Enable/Disable timestamping", passive, {}},
    {"Enable_RBV", isA<orv::PVVariableInImpl<std::int32_t>>, "Timestamping status", interrupt, {}},
    {"Edge", isA<orv::PVDelegateOutImpl<std::int32_t>>, "Set timestamp edge detection", passive,
     {"RISING", "FALLING", "ANY"}},
    {"Edge_RBV", isA<orv::PVVariableInImpl<std::int32_t>>, "Get timestamping edge detection", interrupt,
     {"RISING", "FALLING", "ANY"}},
    {"Decimation", isA<orv::PVVariableOutImpl<std::int32_t>>, "Decimation", passive, {}},
    {"ClearOverflow", isA<orv::PVDelegateOutImpl<std::int32_t>>, "Clear timestamp overflow", passive, {"YES", "NO"}},
    {"Timestamps", isA<orv::PVVariableInImpl<orv::timestamp_t>>, "Timestamps on terminal", interrupt, {}, 4},
    {"MaxTimestamps", isA<orv::PVVariableInImpl<std::int32_t>>, "Max. number of timestamps", interrupt, {}},
    {"Overflow", isA<orv::PVVariableInImpl<std::int32_t>>, "Get overflow status", interrupt,
     {"NO", "OVERFLOWED", "FULL", "ERROR"}},
};

// ---------------------------------------------------------------- PV table

TEST(TimestampingPVSet, BothConstructorsBuildTheNinePVsAndAMachine) {
    Driver driver;
    const orv::TimestampingArgs_t a = driver.args();
    // One node comes from the record and three more from the callback form, so the checks below
    // run on four nodes that must look alike.
    std::vector<std::shared_ptr<node_t>> nodes = {std::make_shared<node_t>("TS", a)};
    // The count of the callback form changes nothing, "Timestamps" included.
    for (unsigned long count : {0ul, 1ul, 1000ul}) {
        nodes.push_back(std::make_shared<node_t>("TS", count, a.switchOn, a.switchOff, a.start, a.stop, a.recover,
                                                 a.allowStateChange, a.writeEnable, a.writeEdge,
                                                 a.writeClearOverflow, a.autoEnable));
    }
    for (const auto& node : nodes) {
        pvtable::expectRows(*node, standardRows);
        // None of these has a reader in this record, so there is nothing to fetch from the driver
        // at initialization.
        for (const char* setting : {"Enable", "Edge", "ClearOverflow"}) {
            EXPECT_FALSE(pvtable::pvOf(*node, setting)->getProcessAtInit()) << setting;
        }
        // Decimation starts at 1, which forwards each push, while the other numbers checked here
        // start at 0.
        EXPECT_EQ(node->getDecimation(), 1);
        EXPECT_EQ(node->getEnable(), 0);
        EXPECT_EQ(node->getOverflow(), 0);
        auto stamps = pvtable::readOf<orv::timestamp_t>(*pvtable::pvOf(*node, "Timestamps"));
        EXPECT_EQ(seconds(stamps.first.timestamp), std::make_pair(0L, 0L));
        EXPECT_EQ(stamps.first.id, 0);
        EXPECT_EQ(stamps.first.edge, 0);
        EXPECT_EQ(seconds(node->getStartTimestamp()), std::make_pair(0L, 0L));
    }
    EXPECT_TRUE(driver.log().empty());
}

TEST(TimestampingArgs, ConstructorLeavesTheReadersEmpty) {
    Driver driver;
    orv::TimestampingArgs_t args = driver.args();
    EXPECT_TRUE(args.asynchronous);
    EXPECT_FALSE(args.readEnable);
    EXPECT_FALSE(args.readEdge);
    EXPECT_FALSE(args.readClearOverflow);
    // Calls the delegate directly on the record, without a node, to show that the constructor put
    // the given writer in its place.
    args.writeEdge({1, 2}, 3);
    EXPECT_EQ(driver.log(), std::vector<std::string>{"writeEdge 3 @1.2"});
}

TEST(TimestampingPVSet, OnlyASettingWithAReaderIsProcessedAtInitAndAnswersReads) {
    // Each case pairs a PV name with a function that fills in just that PV's reader. The reader
    // answers 42 at {7, 8}, values that a PV without a reader does not give here.
    const std::vector<std::pair<const char*, std::function<void(orv::TimestampingArgs_t&)>>> cases = {
        {"Enable", [](orv::TimestampingArgs_t& a) { a.readEnable = [](timespec* t, std::int32_t* v) { *t = {7, 8}, *v = 42; }; }},
        {"Edge", [](orv::TimestampingArgs_t& a) { a.readEdge = [](timespec* t, std::int32_t* v) { *t = {7, 8}, *v = 42; }; }},
        {"ClearOverflow",
         [](orv::TimestampingArgs_t& a) { a.readClearOverflow = [](timespec* t, std::int32_t* v) { *t = {7, 8}, *v = 42; }; }},
    };
    Driver driver;
    for (const auto& chosen : cases) {
        SCOPED_TRACE(chosen.first);
        // Built anew on each turn, so that exactly one reader is set when the node is made.
        orv::TimestampingArgs_t args = driver.args();
        chosen.second(args);
        node_t node("TS", args);
        for (const auto& setting : cases) {
            auto pv = pvtable::pvOf(node, setting.first);
            const bool isChosen = std::string(setting.first) == chosen.first;
            EXPECT_EQ(pv->getProcessAtInit(), isChosen) << setting.first;
            auto answer = pvtable::readOf<std::int32_t>(*pv);
            // A setting without a reader yields 0 at {77, 77} through readOf. Since 0 could also
            // be a real answer, the stamp is what shows that the PV supplied nothing.
            EXPECT_EQ(answer.first, isChosen ? 42 : 0) << setting.first;
            EXPECT_EQ(seconds(answer.second), isChosen ? std::make_pair(7L, 8L) : std::make_pair(77L, 77L))
                << setting.first;
        }
    }
}

// ---------------------------------------------------------------- runtime

inline constexpr char timestampingName[] = "TS";

// A port "Dev" holding the node "TS", initialized on a recording binding.
class TimestampingTree : public nodetest::NodeTree<node_t, Driver, timestampingName> {
protected:
    // GoogleTest runs this before each test of the fixture, so a decimation, log level or stored
    // value set in one test does not carry over to the next.
    void SetUp() override {
        add(std::make_shared<node_t>(timestampingName, driver.args()));
        initialize();
    }
    // Which of `count` pushes (numbered from 1) reached the binding.
    std::vector<int> forwardedOf(int count) {
        // Push number n carries n as its id and as its seconds, so the samples can be told apart.
        // With a factor of 3, six pushes give the list {3, 6}.
        return forwardedPushes(count, "Timestamps", [](int n) { return orv::timestamp_t{{n, 0}, n, 1}; });
    }
};

TEST_F(TimestampingTree, ClientWritesOfSettingsReachOnlyTheDriver) {
    // 7 and, for Edge, -1 lie outside the ranges that setEnable and setEdge accept. Client writes
    // do not pass through those setters, so the driver sees the raw numbers and no warning is
    // given.
    pv("Enable")->write(timespec{5, 6}, std::int32_t{7});
    pv("Edge")->write(timespec{5, 6}, std::int32_t{-1});
    pv("ClearOverflow")->write(timespec{5, 6}, std::int32_t{1});
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"writeEnable 7 @5.6", "writeEdge -1 @5.6",
                                                     "writeClearOverflow 1 @5.6"}))
        << "unchecked and unchanged";
    EXPECT_EQ(node->getEnable(), 0) << "the readback is the driver's";
    EXPECT_EQ(node->getEdge(), 0);
    // The counts are unsigned, so a sum of 0 means that neither readback was published.
    EXPECT_EQ(published("Enable_RBV") + published("Edge_RBV"), 0u);
    EXPECT_EQ(warnings(), "");
}

struct SetterCase {
    const char* setter;
    std::int32_t value;
    // What the getter, the readback PV and the published value must show afterwards. It differs
    // from the value passed in when the setter replaces it, as with setEdge 3, which is stored as
    // 2.
    std::int32_t stored;
    // The warning line the value gives; empty when it is accepted.
    const char* warning;
};

// The cases take values at the edges of each range and just outside them. The replacement differs
// by setter: 1 for Enable, 2 for Edge and 0 for Overflow, while setMaxTimestamps keeps even -5.
// The texts are compared character by character, spacing and final newline included, so a change
// of wording in the library has to be made here too.
const std::vector<SetterCase> setterCases = {
    {"setEnable", 0, 0, ""},
    {"setEnable", 1, 1, ""},
    {"setEnable", 2, 1, "Warning: Enable must take values 0 or 1. Value 2 entered. Setting enable value to 1.\n"},
    {"setEnable", -1, 1, "Warning: Enable must take values 0 or 1. Value -1 entered. Setting enable value to 1.\n"},
    {"setEdge", 0, 0, ""},
    {"setEdge", 2, 2, ""},
    {"setEdge", -1, 2,
     "Warning: Edge must take one of the following values: 0(RAISING), 1(FALLING), 2(ANY).Value -1 entered. "
     "Setting edge value to 2.\n"},
    {"setEdge", 3, 2,
     "Warning: Edge must take one of the following values: 0(RAISING), 1(FALLING), 2(ANY).Value 3 entered. "
     "Setting edge value to 2.\n"},
    {"setOverflow", 3, 3, ""},
    {"setOverflow", 0, 0, ""},
    {"setOverflow", 4, 0, "Warning: Value 4 entered. Setting overflow value to 0.\n"},
    {"setOverflow", -2147483647 - 1, 0, "Warning: Value -2147483648 entered. Setting overflow value to 0.\n"},
    {"setMaxTimestamps", -5, -5, ""},
};

struct Setter {
    void (node_t::*set)(const timespec&, const std::int32_t&);
    std::int32_t (node_t::*get)() const;
    // The PV that shows the stored value. Its name does not always follow from the setter's:
    // Enable and Edge have an _RBV partner, while Overflow and MaxTimestamps are read under their
    // own names.
    const char* readback;
};

// Turns the name in a case into the member functions to call. A name that matches none of the
// tests falls through to setMaxTimestamps, so a new setter needs a branch of its own before the
// last line.
Setter setterNamed(const std::string& name) {
    if (name == "setEnable") return {&node_t::setEnable, &node_t::getEnable, "Enable_RBV"};
    if (name == "setEdge") return {&node_t::setEdge, &node_t::getEdge, "Edge_RBV"};
    if (name == "setOverflow") return {&node_t::setOverflow, &node_t::getOverflow, "Overflow"};
    return {&node_t::setMaxTimestamps, &node_t::getMaxTimestamps, "MaxTimestamps"};
}

class ValidatingSetters : public TimestampingTree, public ::testing::WithParamInterface<orv::logLevel_t> {};

TEST_P(ValidatingSetters, ReplaceOutOfRangeValuesAndWarnWhileWarningsAreOn) {
    // The levels are ordered, and a level up to warning lets warnings through. Of the two levels
    // used here this gives true for warning and false for error.
    const bool warningsOn = GetParam() <= orv::logLevel_t::warning;
    node->setLogLevel(GetParam());
    long stamp = 10;
    for (const SetterCase& c : setterCases) {
        SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.value));
        const Setter setter = setterNamed(c.setter);
        // The seconds rise with each case, starting at 11. Several cases store the same number as
        // the one before, so the new stamp is what proves that the setter stored and published
        // again.
        const timespec timestamp{++stamp, 3};
        // The warning text accumulates over the cases, so the expected result is the text up to
        // here plus this case's line.
        const std::string before = warnings();
        (node.get()->*setter.set)(timestamp, c.value);

        EXPECT_EQ((node.get()->*setter.get)(), c.stored);
        auto stored = pvtable::readOf<std::int32_t>(*pv(setter.readback));
        EXPECT_EQ(seconds(stored.second), seconds(timestamp));
        EXPECT_EQ(std::get<std::int32_t>(last(setter.readback).value), c.stored);
        EXPECT_EQ(seconds(last(setter.readback).timestamp), seconds(timestamp));
        // At level error nothing may be added, although the checks above still demand the replaced
        // value. The level silences the message, not the correction.
        EXPECT_EQ(warnings(), before + (warningsOn ? c.warning : ""));
    }
}

INSTANTIATE_TEST_SUITE_P(LogLevels, ValidatingSetters,
                         ::testing::Values(orv::logLevel_t::warning, orv::logLevel_t::error),
                         [](const ::testing::TestParamInfo<orv::logLevel_t>& info) {
                             // This becomes the suffix of the test name, so a failure shows at
                             // which log level it happened.
                             return info.param == orv::logLevel_t::warning ? std::string("Warning")
                                                                           : std::string("Error");
                         });

TEST_F(TimestampingTree, SetDecimationClampsToOneAndLeavesTheDecimationPV) {
    // The PV gets a 7 that differs from the factors set below, so the last getDecimation can show
    // that setDecimation left it alone.
    pv("Decimation")->write(timespec{1, 0}, std::int32_t{7});
    node->setDecimation({1, 0}, 3);
    // With a factor of 3, pushes 1 and 2 are held back and 3 goes through, then the count begins
    // again and 6 is next.
    EXPECT_EQ(forwardedOf(6), (std::vector<int>{3, 6}));
    EXPECT_EQ(warnings(), "");

    node->setDecimation({1, 0}, 0);
    // 0 is replaced by 1, so each push goes through.
    EXPECT_EQ(forwardedOf(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(warnings(),
              "Warning: Decimation must take values greater 1. Value 0 entered.Setting decimation value to 1.\n");
    node->setDecimation({1, 0}, -4);
    EXPECT_EQ(forwardedOf(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(node->getDecimation(), 7) << "what the client wrote, not the factor";

    node->setLogLevel(orv::logLevel_t::error);
    // Keeps the warnings given so far, so that the comparison below looks only at what the last
    // call adds.
    const std::string before = warnings();
    node->setDecimation({1, 0}, 0);
    EXPECT_EQ(forwardedOf(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(warnings(), before) << "replaced silently";
}

TEST_F(TimestampingTree, StartStepSetsTheDecimationPVsValueUnchecked) {
    // Before a start the node's own factor holds; the start replaces it.
    node->setDecimation({1, 0}, 5);
    // The PV still holds its first value, 1, and the start puts it in place of the 5. Had the 5
    // stayed, none of the three pushes below would have come through.
    start();
    EXPECT_EQ(node->getState(), orv::RUNNING);
    EXPECT_EQ(forwardedOf(3), (std::vector<int>{1, 2, 3}));

    // Writing the PV alone does not change the factor in use. It takes effect with the start that
    // follows, after which every second push is forwarded.
    pv("Decimation")->write(timespec{1, 0}, std::int32_t{2});
    start();
    EXPECT_EQ(forwardedOf(4), (std::vector<int>{2, 4}));

    // 0 is taken as it is: the countdown wraps, and nothing is forwarded for
    // a long while.
    pv("Decimation")->write(timespec{1, 0}, std::int32_t{0});
    start();
    // setDecimation would have turned the 0 into 1 and let all 50 pushes through. The start step
    // makes no such correction and gives no warning either.
    EXPECT_EQ(forwardedOf(50), std::vector<int>{});
    EXPECT_EQ(warnings(), "");
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"start", "start", "start"}));
}

TEST_F(TimestampingTree, PushPublishesAStampWithoutStoringIt) {
    // Two times are involved: {1700000000, 9} belongs to the sample, and {4, 5} is the time of the
    // push. They differ so that the checks can tell which one ends up where.
    node->push({4, 5}, orv::timestamp_t{{1700000000, 9}, 12, 1});
    // An assertion rather than an expectation, because the lines below need a published value to
    // look at.
    ASSERT_EQ(published("Timestamps"), 1u);
    const orvtest::PublishedValue pushed = last("Timestamps");
    const auto& stamp = std::get<orv::timestamp_t>(pushed.value);
    EXPECT_EQ(seconds(stamp.timestamp), std::make_pair(1700000000L, 9L));
    EXPECT_EQ(stamp.id, 12);
    EXPECT_EQ(stamp.edge, 1);
    EXPECT_EQ(seconds(pushed.timestamp), std::make_pair(4L, 5L));
    EXPECT_EQ(pushed.status, orv::statusOk);
    // A push goes to the binding and leaves the PV's own value alone, so a later read still finds
    // the initial id 0 and not 12.
    EXPECT_EQ(pvtable::readOf<orv::timestamp_t>(*pv("Timestamps")).first.id, 0) << "not stored";
}

TEST(TimestampingBeforeInitialization, SettersAndPushAreRefused) {
    Driver driver;
    // This node is never added to a port or initialized, so there is no binding to publish to.
    node_t node("TS", driver.args());
    EXPECT_THROW(node.setEnable({1, 0}, 1), std::logic_error);
    // 9 is out of range for an edge, as 0 is for the decimation below, yet the call must still end
    // in the exception rather than just a replaced value.
    EXPECT_THROW(node.setEdge({1, 0}, 9), std::logic_error);
    EXPECT_THROW(node.setDecimation({1, 0}, 0), std::logic_error);
    EXPECT_THROW(node.push({1, 0}, orv::timestamp_t{}), std::logic_error);
}

// ---------------------------------------------------------------- handle

TEST(TimestampingHandle, StartsThroughTheNodesStartStepAndSharesTheNode) {
    Driver driver;
    // Neither zero nor the delegate's {42, 7}, so the final check passes only if the hook ran and
    // read the right time.
    timespec seenAtStart{9, 9};
    orv::Timestamping<orv::timestamp_t> handle;
    // The hook holds the handle by reference. It is still empty at this point, but it has received
    // its node by the time the driver starts and the hook runs.
    driver.setStartHook([&] { seenAtStart = handle.getStartTimestamp(); });
    const orv::TimestampingArgs_t a = driver.args();
    handle = orv::Timestamping<orv::timestamp_t>("TS", 16, a.switchOn, a.switchOff, a.start, a.stop, a.recover,
                                                 a.allowStateChange, a.writeEnable, a.writeEdge,
                                                 a.writeClearOverflow, a.autoEnable);
    orv::Timestamping<orv::timestamp_t> copy(handle);

    auto binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory(binding);
    orv::Port root("Dev", orv::genericNode);
    // The copy goes into the tree, and the original is used afterwards. This works only because
    // both refer to one node.
    root.addNode(copy);
    root.initialize(nullptr, factory);

    EXPECT_EQ(seconds(handle.getStartTimestamp()), std::make_pair(0L, 0L));
    // The delegate has to be set before the move to RUNNING, since the node asks it for the start
    // time on the way there, ahead of the driver's start callback.
    handle.setStartTimestampDelegate([] { return timespec{42, 7}; });
    handle.setState(orv::ON);
    copy.setState(orv::RUNNING);
    EXPECT_EQ(handle.getState(), orv::RUNNING);
    EXPECT_EQ(seconds(seenAtStart), std::make_pair(42L, 7L)) << "taken before the driver starts";

    // Values are set through the copy and read through the original; a handle with a node of its
    // own would still return 0 for the edge.
    copy.setEdge({1, 0}, 1);
    copy.setMaxTimestamps({1, 0}, 64);
    EXPECT_EQ(handle.getEdge(), 1);
    EXPECT_EQ(handle.getMaxTimestamps(), 64);
    handle.push({2, 0}, orv::timestamp_t{{3, 0}, 1, 0});
    EXPECT_EQ(binding->publishCount("Dev-TS-Timestamps"), 1u);
    binding->destroyDevice("");
}

TEST(TimestampingHandle, WithoutANodeRefusesEveryOperation) {
    typedef orv::Timestamping<orv::timestamp_t> handle_t;
    const timespec t{1, 0};
    // Wrapping each call in a function lets one loop apply the same check to calls with different
    // arguments and results. The timestamp is captured by value.
    const std::vector<std::pair<const char*, std::function<void(handle_t&)>>> operations = {
        {"setStartTimestampDelegate", [](handle_t& h) { h.setStartTimestampDelegate([] { return timespec{}; }); }},
        {"getStartTimestamp", [](handle_t& h) { h.getStartTimestamp(); }},
        {"getState", [](handle_t& h) { h.getState(); }},
        {"setState", [](handle_t& h) { h.setState(orv::ON); }},
        {"push", [t](handle_t& h) { h.push(t, orv::timestamp_t{}); }},
        {"getEnable", [](handle_t& h) { h.getEnable(); }},
        {"getDecimation", [](handle_t& h) { h.getDecimation(); }},
        {"setEdge", [t](handle_t& h) { h.setEdge(t, 1); }},
        {"setDecimation", [t](handle_t& h) { h.setDecimation(t, 1); }},
    };
    for (const auto& operation : operations) {
        // A new default-constructed handle for each operation, so that no call can profit from
        // what an earlier one did.
        handle_t empty;
        try {
            operation.second(empty);
            // Reached only when the operation returned without throwing. Without this line such a
            // call would pass unnoticed.
            ADD_FAILURE() << operation.first << " ran on a handle without a node";
        } catch (const std::logic_error& error) {
            // The text is compared as well as the type, because std::logic_error is also what an
            // uninitialized node throws. An exception of an unrelated type is not caught here and
            // fails the test.
            EXPECT_STREQ(error.what(), "The ORV object has not been allocated") << operation.first;
        }
    }
}

}  // namespace
}  // namespace timestampingtest

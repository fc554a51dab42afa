// The future-time-event node from inside the library: its 27 PVs with their
// initial values and zero timestamps, the record, the command PVs that only
// call the driver, the parameters that only store, and the outcome setters.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/portImpl.h"
#include "definitions/FTEImpl.h"
#include "orv/factory.h"
#include "driverLog.h"
#include "nodeTree.h"
#include "pvTable.h"
#include "testValues.h"
#include "support/recordingBinding.h"

namespace ftetest {
namespace {

using orv::interrupt;
using orv::passive;
using pvtable::isA;

typedef orv::FTEImpl<std::string> node_t;
// These aliases name the PV class a row of the table expects. The variable classes hold their own
// value, while the delegate class behind `command` hands a client's write to a driver function.
typedef orv::PVVariableOutImpl<std::int32_t> int32Parameter;
typedef orv::PVVariableOutImpl<timespec> timeParameter;
typedef orv::PVDelegateOutImpl<std::int32_t> command;
typedef orv::PVVariableInImpl<std::string> text;
typedef orv::PVVariableInImpl<std::int32_t> code;

using nodetest::seconds;

// The driver: every command leaves a line.
struct Driver : nodetest::DriverLog {
    // The five transition delegates are silent lambdas, so a state change that runs one of them
    // leaves no line in the log. The four writers log under the names given here, and the expected
    // lines in the runtime test repeat those names.
    orv::FTEArgs_t args(orv::autoEnable_t autoEnable = 0) {
        auto none = [] {};
        return orv::FTEArgs_t(none, none, none, none, none, allow(), writer("writeSet"), writer("writeSuppress"),
                              writer("writeChgPeriod"), writer("writeTerminalPending"), autoEnable);
    }
};

// Both constructors are held to this one table, so they cannot drift apart unnoticed. The scan
// types follow no simple rule and have to be kept row by row: TerminalSet, ModeSet and
// StartTimeSet are passive while the other stored parameters are interrupt, the four commands are
// passive, and Maximum is the single passive PV among the text and code inputs.
const std::vector<pvtable::Row> standardRows = {
    {"TerminalSet", isA<int32Parameter>, "Terminal to set FTE", passive, {}},
    {"ModeSet", isA<int32Parameter>, "Mode (Single, Pulse, Clk, InmLVL)", passive, {}},
    {"StartTimeSet", isA<timeParameter>, "Start Time of FTE", passive, {}},
    {"StopTimeSet", isA<timeParameter>, "Stop Time of FTE", interrupt, {}},
    {"LevelSet", isA<int32Parameter>, "Signal level of FTE", interrupt, {}},
    {"PeriodNsecSet", isA<int32Parameter>, "Period in Nanoseconds", interrupt, {}},
    {"DutyCycleSet", isA<int32Parameter>, "Duty Cycle percentage", interrupt, {}},
    {"Set", isA<command>, "Set FTE", passive, {}},
    {"SetStatus", isA<text>, "Report on FTE configuration", interrupt, {}},
    {"SetCode", isA<code>, "Code of success/error setting FTE configuration", interrupt, {}},
    {"TerminalSuppress", isA<int32Parameter>, "Terminal to suppress FTE", interrupt, {}},
    {"ModeSuppress", isA<int32Parameter>, "Mode of suppress FTE/clock", interrupt, {}},
    {"AllSuppress", isA<int32Parameter>, "Suppress one or Suppress all FTEs", interrupt, {}},
    {"StartTimeSuppress", isA<timeParameter>, "Start Time on FTE suppression", interrupt, {}},
    {"Suppress", isA<command>, "Suppress", passive, {}},
    {"SuppressStatus", isA<text>, "Report on FTE suppression", interrupt, {}},
    {"SuppressCode", isA<code>, "Code of success/error on FTE suppression", interrupt, {}},
    {"TerminalChgPeriod", isA<int32Parameter>, "Terminal to change the period of FTE", interrupt, {}},
    {"PeriodChgPeriod", isA<int32Parameter>, "Period in nanoseconds to change on FTE", interrupt, {}},
    {"ChgPeriod", isA<command>, "ChgPeriod", passive, {}},
    {"ChgPeriodStatus", isA<text>, "Report on FTE clock period change", interrupt, {}},
    {"ChgPeriodCode", isA<code>, "Code of success/error on FTE changing clock period", interrupt, {}},
    {"TerminalPending", isA<command>, "Terminal Pending", passive, {}},
    {"PendingValue", isA<code>, "Pending FTEs in the terminal", interrupt, {}},
    {"PendingStatus", isA<text>, "Report on getting pending FTEs", interrupt, {}},
    {"PendingCode", isA<code>, "Code of success/error on getting pending FTEs", interrupt, {}},
    {"Maximum", isA<code>, "Maximum FTEs", passive, {}},
};

// The integer parameters with their getters.
const std::vector<std::pair<const char*, std::int32_t (node_t::*)() const>> intParameters = {
    {"TerminalSet", &node_t::getTerminalSet},
    {"ModeSet", &node_t::getModeSet},
    {"LevelSet", &node_t::getLevelSet},
    {"PeriodNsecSet", &node_t::getPeriodNsecSet},
    {"DutyCycleSet", &node_t::getDutyCycleSet},
    {"TerminalSuppress", &node_t::getTerminalSuppress},
    {"ModeSuppress", &node_t::getModeSuppress},
    {"AllSuppress", &node_t::getAllSuppress},
    {"TerminalChgPeriod", &node_t::getTerminalChgPeriod},
    {"PeriodChgPeriod", &node_t::getPeriodChgPeriod},
};
// The time getters need a list of their own because the return type is part of a member pointer's
// type, so they cannot share a vector with the int32 getters.
const std::vector<std::pair<const char*, timespec (node_t::*)() const>> timeParameters = {
    {"StartTimeSet", &node_t::getStartTimeSet},
    {"StopTimeSet", &node_t::getStopTimeSet},
    {"StartTimeSuppress", &node_t::getStartTimeSuppress},
};

// ---------------------------------------------------------------- PV table

TEST(FTEPVSet, BothConstructorsBuildTheSamePVsWithTheDefaultValuesAtTimeZero) {
    Driver driver;
    const orv::FTEArgs_t a = driver.args();
    // The first node takes the record whole, the second takes its fields one by one. The argument
    // list has no place for initial values or readers, so the second node has to arrive at the
    // same defaults without being told them.
    const std::vector<std::shared_ptr<node_t>> nodes = {
        std::make_shared<node_t>("FTE", a),
        std::make_shared<node_t>("FTE", a.switchOn, a.switchOff, a.start, a.stop, a.recover, a.allowStateChange,
                                 a.writeSet, a.writeSuppress, a.writeChgPeriod, a.writeTerminalPending,
                                 a.autoEnable)};
    for (const auto& node : nodes) {
        pvtable::expectRows(*node, standardRows);
        for (const auto& parameter : intParameters) {
            SCOPED_TRACE(parameter.first);
            // The record's defaults are 0 for the integer parameters except this one, which starts
            // at 50.
            const std::int32_t expected = std::string(parameter.first) == "PeriodChgPeriod" ? 50 : 0;
            EXPECT_EQ((node.get()->*parameter.second)(), expected);
            auto stored = pvtable::readOf<std::int32_t>(*pvtable::pvOf(*node, parameter.first));
            EXPECT_EQ(stored.first, expected);
            // The stamp has to be exactly zero. A PV that took the clock time when it was built
            // would fail here.
            EXPECT_EQ(seconds(stored.second), std::make_pair(0L, 0L));
        }
        for (const auto& parameter : timeParameters) {
            SCOPED_TRACE(parameter.first);
            // Two different times are checked for these PVs: the getter returns the time held as
            // the value, while `stored.second` below is the stamp that belongs to that value.
            EXPECT_EQ(seconds((node.get()->*parameter.second)()), std::make_pair(0L, 0L));
            auto stored = pvtable::readOf<timespec>(*pvtable::pvOf(*node, parameter.first));
            EXPECT_EQ(seconds(stored.second), std::make_pair(0L, 0L));
        }
        for (const char* name : {"Set", "Suppress", "ChgPeriod", "TerminalPending"}) {
            // With no reader in the record there is nothing to fetch, so the commands must not ask
            // to be processed at init. The test of the record's readers shows the flag turning
            // true once `readSet` is given.
            EXPECT_FALSE(pvtable::pvOf(*node, name)->getProcessAtInit()) << name;
        }
        EXPECT_EQ(node->getState(), orv::OFF);
    }
    // This comes after both nodes were built and their parameters read, so neither step may reach
    // a write delegate.
    EXPECT_TRUE(driver.log().empty());
}

TEST(FTEArgs, ConstructorLeavesReadersEmptyAndSetsTheDefaults) {
    Driver driver;
    // The 5 differs from the default of 0 in `args`, which shows that the constructor passes the
    // argument through.
    orv::FTEArgs_t args = driver.args(5);
    EXPECT_TRUE(args.asynchronous);
    EXPECT_EQ(args.autoEnable, 5);
    // Negating a std::function gives true when it is empty, so the loop can run over plain bools
    // although it asks about four separate readers.
    for (bool empty : {!args.readSet, !args.readSuppress, !args.readChgPeriod, !args.readTerminalPending}) {
        EXPECT_TRUE(empty);
    }
    for (std::int32_t value : {args.initialTerminalSet, args.initialModeSet, args.initialLevelSet,
                               args.initialPeriodNsecSet, args.initialDutyCycleSet, args.initialTerminalSuppress,
                               args.initialModeSuppress, args.initialAllSuppress, args.initialTerminalChgPeriod}) {
        EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(args.initialPeriodChgPeriod, 50);
    for (const timespec& value : {args.initialStartTimeSet, args.initialStopTimeSet, args.initialStartTimeSuppress}) {
        EXPECT_EQ(seconds(value), std::make_pair(0L, 0L));
    }
}

TEST(FTEPVSet, RecordValuesAndReadersAreTaken) {
    Driver driver;
    orv::FTEArgs_t args = driver.args();
    // The fields are changed before the node is built, because the constructor is what takes them
    // over.
    args.initialPeriodChgPeriod = 100;
    args.initialTerminalSet = 3;
    args.initialStopTimeSet = {1700000000, 5};
    // A reader fills in both the time and the value. The other three readers stay empty and serve
    // as the control group at the end of the test.
    args.readSet = [](timespec* t, std::int32_t* v) { *t = {7, 8}, *v = 42; };
    node_t node("FTE", args);

    EXPECT_EQ(node.getPeriodChgPeriod(), 100);
    EXPECT_EQ(node.getTerminalSet(), 3);
    EXPECT_EQ(seconds(node.getStopTimeSet()), std::make_pair(1700000000L, 5L));
    // The initial value and its stamp are independent: the PV holds 1700000000 s and 5 ns as its
    // value, yet the stamp beside it is still zero.
    EXPECT_EQ(seconds(pvtable::readOf<timespec>(*pvtable::pvOf(node, "StopTimeSet")).second), std::make_pair(0L, 0L));

    auto set = pvtable::pvOf(node, "Set");
    // Giving the record a reader is enough to turn the flag on; nothing else was set for this PV.
    EXPECT_TRUE(set->getProcessAtInit());
    auto answer = pvtable::readOf<std::int32_t>(*set);
    EXPECT_EQ(answer.first, 42);
    EXPECT_EQ(seconds(answer.second), std::make_pair(7L, 8L));
    for (const char* name : {"Suppress", "ChgPeriod", "TerminalPending"}) {
        EXPECT_FALSE(pvtable::pvOf(node, name)->getProcessAtInit()) << name;
        EXPECT_EQ(pvtable::readOf<std::int32_t>(*pvtable::pvOf(node, name)).first, 0) << "left untouched";
    }
}

// ---------------------------------------------------------------- runtime

inline constexpr char fteName[] = "FTE";

// A port "Dev" holding the node "FTE", initialized on a recording binding.
class FTETree : public nodetest::NodeTree<node_t, Driver, fteName> {
protected:
    // GoogleTest builds a new fixture and runs this before each TEST_F, so the driver log starts
    // fresh for every test. The node has to be added before `initialize`, which brings up the tree
    // it belongs to.
    void SetUp() override {
        add(std::make_shared<node_t>(fteName, driver.args()));
        initialize();
    }
};

TEST_F(FTETree, ParametersOnlyStoreAndCommandsOnlyCallTheDriver) {
    pv("TerminalSet")->write(timespec{3, 0}, std::int32_t{7});
    pv("StartTimeSet")->write(timespec{3, 0}, timespec{1700000000, 1});
    pv("PeriodChgPeriod")->write(timespec{3, 0}, std::int32_t{-20});
    // Three parameters of both value types have been written by now. The empty log shows that none
    // of these writes went to the driver.
    EXPECT_TRUE(driver.log().empty());

    // The four values differ, so a command wired to the wrong delegate would show up in the log as
    // a wrong name beside the number.
    pv("Set")->write(timespec{5, 6}, std::int32_t{1});
    pv("Suppress")->write(timespec{5, 6}, std::int32_t{2});
    pv("ChgPeriod")->write(timespec{5, 6}, std::int32_t{3});
    pv("TerminalPending")->write(timespec{5, 6}, std::int32_t{-4});
    // A line reads name, value, then seconds and nanoseconds of the client's stamp. Comparing the
    // whole log also proves the order and that no command called the driver twice.
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"writeSet 1 @5.6", "writeSuppress 2 @5.6", "writeChgPeriod 3 @5.6",
                                                     "writeTerminalPending -4 @5.6"}));

    // The parameters are looked at after the commands ran, which shows that a command neither
    // consumes nor resets them: TerminalSet is still 7.
    EXPECT_EQ(node->getTerminalSet(), 7);
    EXPECT_EQ(seconds(node->getStartTimeSet()), std::make_pair(1700000000L, 1L));
    EXPECT_EQ(node->getPeriodChgPeriod(), -20) << "unchecked";
    // The stamp stored with the value is the one the client sent, 3 s, and not the time of the
    // write.
    EXPECT_EQ(seconds(pvtable::readOf<std::int32_t>(*pv("TerminalSet")).second), std::make_pair(3L, 0L));
    // A command does not report its own outcome. These PVs stay silent until the driver calls the
    // setters exercised in the next test.
    for (const char* outcome : {"SetStatus", "SetCode", "PendingValue", "Maximum"}) {
        EXPECT_EQ(published(outcome), 0u) << outcome;
    }
}

TEST_F(FTETree, OutcomeSettersStoreAndPushEveryValue) {
    // The text and code setters differ in their value parameter, so their member pointers have
    // different types and need a list each.
    typedef void (node_t::*textSetter)(const timespec&, const std::string&);
    typedef void (node_t::*codeSetter)(const timespec&, const std::int32_t&);
    const std::vector<std::pair<const char*, textSetter>> texts = {
        {"SetStatus", &node_t::setSetStatus},
        {"SuppressStatus", &node_t::setSuppressStatus},
        {"ChgPeriodStatus", &node_t::setChgPeriodStatus},
        {"PendingStatus", &node_t::setPendingStatus},
    };
    const std::vector<std::pair<const char*, codeSetter>> codes = {
        {"SetCode", &node_t::setSetCode},           {"SuppressCode", &node_t::setSuppressCode},
        {"ChgPeriodCode", &node_t::setChgPeriodCode}, {"PendingValue", &node_t::setPendingValue},
        {"PendingCode", &node_t::setPendingCode},   {"Maximum", &node_t::setMaximum},
    };
    // The empty string is tried as well because it has to be stored and published like other text,
    // not skipped as if there were nothing to report.
    for (const std::string value : {"done", ""}) {
        for (const auto& setter : texts) {
            SCOPED_TRACE(setter.first);
            (node.get()->*setter.second)({8, 9}, value);
            EXPECT_EQ(pvtable::readOf<std::string>(*pv(setter.first)).first, value);
            // std::get checks the type along with the value: a text published as some other type
            // would throw here instead of comparing unequal.
            EXPECT_EQ(std::get<std::string>(last(setter.first).value), value);
            EXPECT_EQ(seconds(last(setter.first).timestamp), std::make_pair(8L, 9L));
        }
    }
    // The negative value shows that a code keeps its sign, both in the stored copy and in the
    // published one.
    for (std::int32_t value : {-1, 12}) {
        for (const auto& setter : codes) {
            SCOPED_TRACE(setter.first);
            (node.get()->*setter.second)({8, 9}, value);
            auto stored = pvtable::readOf<std::int32_t>(*pv(setter.first));
            EXPECT_EQ(stored.first, value);
            EXPECT_EQ(seconds(stored.second), std::make_pair(8L, 9L));
            EXPECT_EQ(std::get<std::int32_t>(last(setter.first).value), value);
        }
    }
    // Two values went through each setter, so a count of 2 means one publication per call.
    // SetStatus is interrupt and Maximum is passive, which shows that a setter publishes whatever
    // the scan type is.
    EXPECT_EQ(published("SetStatus"), 2u);
    EXPECT_EQ(published("Maximum"), 2u);
}

TEST_F(FTETree, TransitionsKeepTheStoredValues) {
    pv("ModeSet")->write(timespec{3, 0}, std::int32_t{2});
    node->setSetCode({1, 0}, 4);
    // The states are set directly, up to RUNNING and back down to OFF, so both directions are
    // covered before the values are looked at.
    node->setState(orv::ON);
    node->setState(orv::RUNNING);
    node->setState(orv::ON);
    node->setState(orv::OFF);
    EXPECT_EQ(node->getModeSet(), 2);
    EXPECT_EQ(pvtable::readOf<std::int32_t>(*pv("SetCode")).first, 4);
    // The single publication is the one made by `setSetCode` above. A transition that reset or
    // republished the code would raise the count or change the 4.
    EXPECT_EQ(published("SetCode"), 1u);
}

}  // namespace
}  // namespace ftetest

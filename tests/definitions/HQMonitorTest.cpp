// What a device-health node is made of and how it behaves: its 25 PVs (class,
// value type, description, scan type, labels, initial value, creation order),
// the optional readers of its settings, readings that ask the driver on every
// read, readback setters, a "Decimation" that is only held, and push.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "definitions/HQMonitorImpl.h"
#include "nodeTypeTree.h"
#include "orv/pvBaseImpl.h"
#include "statemachine/stateMachineImpl.h"

namespace hqtest {
namespace {

using namespace nodetypetest;
using orv::interrupt;
using orv::passive;

typedef orv::HQMonitorArgs_t args_t;

// Readings answer 1.5 (power), 2.5, 3.5, 4.5 (current), "all good" and 1.
args_t recordFor(DriverLog& d, orv::autoEnable_t autoEnable = orv::OFF) {
    // The arguments are positional and many neighbours share a type, such as the eight int32
    // writers in a row, so the compiler would not notice two of them swapped. The separate log
    // names and the distinct answers of the double readers let the tests notice it. The nine
    // readers for the settings have no argument here; a test that wants one assigns the field on
    // the returned record before building the node.
    return args_t(d.transition("switchOn"), d.transition("switchOff"), d.transition("start"), d.transition("stop"),
                  d.transition("recover"), [](orv::state_t, orv::state_t, orv::state_t) { return true; },
                  d.reader<double>("readDevPower", 1.5), d.reader<double>("readDevTemperature", 2.5),
                  d.reader<double>("readDevVoltage", 3.5), d.reader<double>("readDevCurrent", 4.5),
                  d.writer<std::int32_t>("writeSEUEnable"), d.writer<std::int32_t>("writeDAQEnable"),
                  d.writer<std::int32_t>("writeTestEnable"), d.writer<std::int32_t>("writeTestType"),
                  d.writer<std::int32_t>("writeTestVerboseEnable"), d.writer<std::int32_t>("writeTestIDEnable"),
                  d.writer<std::int32_t>("writeTestTxtEnable"), d.writer<std::int32_t>("writeTestCodeResultEnable"),
                  d.reader<std::string>("readTestTxtResult", "all good"), d.reader<std::int32_t>("readSignalQFlag", 1),
                  d.writer<double>("writeSignalQFlagTrigLevel"), autoEnable);
}

std::shared_ptr<orv::HQMonitorImpl> buildFromList(const args_t& a) {
    // The fields are handed over in the order of the record's own constructor. The optional
    // readers of the settings cannot be passed this way, so a node built here has none, even when
    // the record carries some.
    return std::make_shared<orv::HQMonitorImpl>(
        "N", a.switchOn, a.switchOff, a.start, a.stop, a.recover, a.allowStateChange, a.readDevPower,
        a.readDevTemperature, a.readDevVoltage, a.readDevCurrent, a.writeSEUEnable, a.writeDAQEnable,
        a.writeTestEnable, a.writeTestType, a.writeTestVerboseEnable, a.writeTestIDEnable, a.writeTestTxtEnable,
        a.writeTestCodeResultEnable, a.readTestTxtResult, a.readSignalQFlag, a.writeSignalQFlagTrigLevel,
        a.autoEnable);
}

// ---------------------------------------------------------------- the PV set

enum class value_t { float64, int32, text };

// One row of expectations for a PV. The `value` member exists because a table cannot hold a type:
// the test switches on it to choose the template argument for its typed checks.
struct HealthPV {
    const char* name;
    pvClass_t pvClass;
    value_t value;
    const char* description;
    orv::scanType_t scanType;
    // Passive every second, the PV's default, for the integer settings.
    double period;
    std::list<std::string> labels;
};

// These constants have to stay above `healthSet`. Objects at namespace scope with run-time
// construction are initialized from top to bottom within a source file, and the table copies these
// lists, so moving them below it would copy lists that do not exist yet.
const std::list<std::string> none;
const std::list<std::string> testTypes{"Quick-Test", "Full-Test"};
// The short names tell apart where a value comes from: a reading is fetched from the driver when
// asked, a setting passes a client's write on to the driver, and a readback holds what its setter
// last stored.
const pvClass_t reading = pvClass_t::reading;
const pvClass_t setting = pvClass_t::setting;
const pvClass_t readback = pvClass_t::storedInput;

// In creation order.
const std::vector<HealthPV> healthSet = {
    {"DevPower", reading, value_t::float64, "Device Power", interrupt, 0, none},
    {"DevTemperature", reading, value_t::float64, "Device Temperature", interrupt, 0, none},
    {"DevVoltage", reading, value_t::float64, "Device Volt", interrupt, 0, none},
    {"DevCurrent", reading, value_t::float64, "Device Current", interrupt, 0, none},
    {"SEUEnable", setting, value_t::int32, "Enable Detection of Single Events Upsets", passive, 1, none},
    {"SEUEnable_RBV", readback, value_t::int32, "Enable Detection of SEU ReadBack", interrupt, 0, none},
    {"DAQEnable", setting, value_t::int32, "Enable Monitoring of DAQ anomalies", passive, 1, none},
    {"DAQEnable_RBV", readback, value_t::int32, "Enable Monitor of DAQ anomalies ReadBack", interrupt, 0, none},
    {"TestEnable", setting, value_t::int32, "Enable (start) the Self-Test", passive, 1, none},
    {"TestEnable_RBV", readback, value_t::int32, "Enable the Self-Test ReadBack", interrupt, 0, none},
    {"TestType", setting, value_t::int32, "Type of Self-Test", passive, 1, testTypes},
    {"TestType_RBV", readback, value_t::int32, "Type of Self-Test ReadBack", interrupt, 0, testTypes},
    {"TestVerboseEnable", setting, value_t::int32, "Enable the Self-Test Verbose", passive, 1, none},
    {"TestVerboseEnable_RBV", readback, value_t::int32, "Enable Verbose Self-Test Verbose RBV", interrupt, 0, none},
    {"TestIDEnable", setting, value_t::int32, "Enable the Self-Test ID", passive, 1, none},
    {"TestIDEnable_RBV", readback, value_t::int32, "Enable the Self-Test ID ReadBack", interrupt, 0, none},
    {"TestTxtEnable", setting, value_t::int32, "Enable the Self-Test text description", passive, 1, none},
    {"TestTxtEnable_RBV", readback, value_t::int32, "Enable the Self-Test text description RBV", interrupt, 0, none},
    {"TestCodeResultEnable", setting, value_t::int32, "Enable Self-Test result number", passive, 1, none},
    {"TestCodeResultEnable_RBV", readback, value_t::int32, "Enable Self-Test result number RBV", interrupt, 0, none},
    {"TestTxtResult", reading, value_t::text, "Text detailing the Self-Test result", interrupt, 0, none},
    {"SignalQFlag", reading, value_t::int32, "Read the flag of low quality signal", interrupt, 0, none},
    {"SignalQFlagTrigLevel", setting, value_t::float64, "Quality Flag trigger level", passive, 0, none},
    {"SignalQFlagTrigLevel_RBV", readback, value_t::float64, "Quality Flag trigger level ReadBack", interrupt, 0,
     none},
    {"Decimation", pvClass_t::storedOutput, value_t::int32, "Decimation", passive, 0, none},
};

TEST(HealthSet, BothConstructorsBuildTheTwentyFivePVsAndAMachine) {
    DriverLog driver;
    timespec before;
    // The clock is read before and after building, which gives the bounds for the stamp of
    // Decimation further down.
    clock_gettime(CLOCK_REALTIME, &before);
    // The two records come from the same driver log, so the check that it is empty at the end of
    // the test covers both constructors.
    const std::vector<std::shared_ptr<orv::HQMonitorImpl>> nodes = {
        std::make_shared<orv::HQMonitorImpl>("N", recordFor(driver)), buildFromList(recordFor(driver))};
    timespec after;
    clock_gettime(CLOCK_REALTIME, &after);

    for (const auto& node : nodes) {
        expectChildren(*node, healthSet);
        EXPECT_EQ(node->getNodeType(), orv::sourceNode);

        for (const HealthPV& row : healthSet) {
            SCOPED_TRACE(row.name);
            auto pv = expectPresentedAs(*node, row, row.period, 1);
            // ASSERT rather than EXPECT, because the switch below dereferences the pointer and
            // must not be reached with null.
            ASSERT_NE(pv, nullptr);
            switch (row.value) {
                case value_t::float64: expectKindAndInitialValue<double>(*pv, row.pvClass); break;
                case value_t::int32: expectKindAndInitialValue<std::int32_t>(*pv, row.pvClass); break;
                case value_t::text: expectKindAndInitialValue<std::string>(*pv, row.pvClass); break;
            }
        }

        timespec stamp{};
        // Starting from -1 makes a read that writes nothing fail, since the expected value is 1.
        std::int32_t decimation = -1;
        std::dynamic_pointer_cast<orv::PVBaseImpl>(node->getChildren().at("Decimation"))->read(&stamp, &decimation);
        EXPECT_EQ(decimation, 1);
        // Decimation is stamped with the time it was built. The comparison is between pairs of
        // seconds and nanoseconds, where the seconds decide first: 10 s and 900 ns counts as
        // earlier than 11 s and 5 ns.
        EXPECT_GE(seconds(stamp), seconds(before));
        EXPECT_LE(seconds(stamp), seconds(after));

        expectOwnMachineInOff(*node);
        // No setter has been called yet, so the getters of the readbacks return zero.
        EXPECT_EQ(node->getSEUEnable(), 0);
        EXPECT_EQ(node->getSignalQualityFlagLevel(), 0.0);
    }
    EXPECT_TRUE(driver.log().empty()) << "construction runs no driver code";
}

TEST(HealthSet, PVsAndTheMachineAreMadeInTableOrder) {
    // The trace objects share this list, and the copies made of them go on writing to it, hence
    // the shared pointer.
    auto order = std::make_shared<std::vector<std::string>>();
    auto trace = [&order](const char* tag) { return CopyTrace(tag, order); };
    // Each delegate carries the tag of the part that takes it. Four of the transition delegates
    // share the tag StateMachine, while `start` has its own because the node takes a copy of it
    // before the first PV is made, long before the machine.
    args_t args(trace("StateMachine"), trace("StateMachine"), trace("start"), trace("StateMachine"),
                trace("StateMachine"), [](orv::state_t, orv::state_t, orv::state_t) { return true; },
                trace("DevPower"), trace("DevTemperature"), trace("DevVoltage"), trace("DevCurrent"),
                trace("SEUEnable"), trace("DAQEnable"), trace("TestEnable"), trace("TestType"),
                trace("TestVerboseEnable"), trace("TestIDEnable"), trace("TestTxtEnable"),
                trace("TestCodeResultEnable"), trace("TestTxtResult"), trace("SignalQFlag"),
                trace("SignalQFlagTrigLevel"), 0);
    // Filling the record has already copied the delegates. Clearing the list here leaves just the
    // copies made by the node's constructor.
    order->clear();
    orv::HQMonitorImpl node("N", args);
    // StateMachine comes last, so the machine is made after the PVs that take a delegate. The
    // readbacks and Decimation take none and therefore leave no tag; their places are given by
    // `healthSet`.
    EXPECT_EQ(*order, (std::vector<std::string>{"start", "DevPower", "DevTemperature", "DevVoltage", "DevCurrent",
                                                "SEUEnable", "DAQEnable", "TestEnable", "TestType",
                                                "TestVerboseEnable", "TestIDEnable", "TestTxtEnable",
                                                "TestCodeResultEnable", "TestTxtResult", "SignalQFlag",
                                                "SignalQFlagTrigLevel", "StateMachine"}));
}

TEST(HealthArgs, ConstructorFillsTheStateMachinePartAndLeavesTheOptionalReadersEmpty) {
    DriverLog driver;
    // A number other than the default OFF shows that the last argument reaches the record.
    const args_t args = recordFor(driver, 6);
    EXPECT_TRUE(args.asynchronous);
    EXPECT_EQ(args.autoEnable, 6);
    // The conversion of a std::function to bool is explicit, so each reader has to be converted by
    // hand before it can go into a list of bools.
    for (bool set : {bool(args.readSEUEnable), bool(args.readDAQEnable), bool(args.readTestEnable),
                     bool(args.readTestType), bool(args.readTestVerboseEnable), bool(args.readTestIDEnable),
                     bool(args.readTestTxtEnable), bool(args.readTestCodeResultEnable),
                     bool(args.readSignalQFlagTrigLevel)}) {
        EXPECT_FALSE(set);
    }
    // This follows the setting one step further, from the record through the node into its state
    // machine.
    orv::HQMonitorImpl node("N", recordFor(driver, orv::RUNNING));
    EXPECT_EQ(node.getStateMachine()->getAutoEnable(), orv::RUNNING);
}

// ---------------------------------------------------------------- optional readers

struct ReaderCase {
    const char* setting;
    // Puts a reader into the record. It has to run before the node is built, since the constructor
    // decides from the record which settings get a reader.
    std::function<void(args_t&, DriverLog&)> install;
};

// The member to assign is a name and not a value, so a macro fills it in. All the readers log as
// "read", which lets the test count the calls across the whole node with one lookup. The double
// setting does not fit the int32 reader and is written out below.
#define HEALTH_INT_READER(FIELD, PV) \
    { PV, [](args_t& a, DriverLog& d) { a.FIELD = d.reader<std::int32_t>("read", 42); } }
const std::vector<ReaderCase> readerCases = {
    HEALTH_INT_READER(readSEUEnable, "SEUEnable"),
    HEALTH_INT_READER(readDAQEnable, "DAQEnable"),
    HEALTH_INT_READER(readTestEnable, "TestEnable"),
    HEALTH_INT_READER(readTestType, "TestType"),
    HEALTH_INT_READER(readTestVerboseEnable, "TestVerboseEnable"),
    HEALTH_INT_READER(readTestIDEnable, "TestIDEnable"),
    HEALTH_INT_READER(readTestTxtEnable, "TestTxtEnable"),
    HEALTH_INT_READER(readTestCodeResultEnable, "TestCodeResultEnable"),
    {"SignalQFlagTrigLevel", [](args_t& a, DriverLog& d) { a.readSignalQFlagTrigLevel = d.reader<double>("read", 42); }},
};
#undef HEALTH_INT_READER

TEST(SettingReaders, OnlyTheSettingWithAReaderIsProcessedAtInitAndAnswersReads) {
    // Each of the nine settings takes its turn as the one with a reader, and all nine are then
    // read, so a reader attached to the wrong PV fails in two places: the chosen setting does not
    // answer and another one does.
    for (const ReaderCase& chosen : readerCases) {
        SCOPED_TRACE(chosen.setting);
        DriverLog driver;
        args_t args = recordFor(driver);
        chosen.install(args, driver);
        orv::HQMonitorImpl node("N", args);
        for (const ReaderCase& other : readerCases) {
            SCOPED_TRACE(other.setting);
            auto pv = std::dynamic_pointer_cast<orv::PVBaseImpl>(node.getChildren().at(other.setting));
            const bool isChosen = std::string(other.setting) == chosen.setting;
            // Only the flag is checked here. The node is never initialized in this test, so
            // nothing is processed because of it.
            EXPECT_EQ(pv->getProcessAtInit(), isChosen);
            // The 99s and the -5 are markers. A setting without a reader has to leave the caller's
            // time and value as they were, so the markers must still be there after the read.
            timespec stamp{99, 99};
            double answer = -5;
            if (pv->getDataType() == orv::PVBaseImpl::getDataTypeForCPPType<double>()) {
                pv->read(&stamp, &answer);
            } else {
                // The variable has to match the PV's value type, so the int32 settings are read
                // into one of their own. Widening to double is exact for 42 and -5, which allows a
                // single comparison below.
                std::int32_t value = -5;
                pv->read(&stamp, &value);
                answer = value;
            }
            EXPECT_EQ(answer, isChosen ? 42.0 : -5.0);
            EXPECT_EQ(seconds(stamp), isChosen ? std::make_pair(7L, 8L) : std::make_pair(99L, 99L));
        }
        // One call for nine reads: the chosen setting asked once, and building the node did not
        // ask at all.
        EXPECT_EQ(driver.count("read"), 1u);
    }
}

// ---------------------------------------------------------------- runtime

class HealthRuntime : public NodeTypeTree<orv::HQMonitorImpl> {
protected:
    // Takes the record as an argument so that a test can change delegates first. A test that needs
    // further nodes, such as sinks, adds them before calling this, because it initializes the tree
    // as its last step.
    void buildAndInitialize(const args_t& args) {
        add(std::make_shared<orv::HQMonitorImpl>("N", args));
        initialize();
    }
    void buildAndInitialize() { buildAndInitialize(recordFor(driver)); }
};

// A reading: its PV, its reader's log line, what the getter gives, and its
// setter with a value that differs from the reader's.
struct ReadingCase {
    const char* pv;
    const char* reader;
    // Returns text, so that double, int32 and string readings fit into one table and compare
    // against `got`.
    std::function<std::string(orv::HQMonitorImpl&)> get;
    // Pushes a fixed value through the node's setter. DevPower gets 3.5 while its reader answers
    // 1.5, so a setter that stored its value would be caught by the next read.
    std::function<void(orv::HQMonitorImpl&, const timespec&)> set;
    const char* got;
};

const std::vector<ReadingCase> readingCases = {
    {"DevPower", "readDevPower", [](orv::HQMonitorImpl& n) { return text(n.getDevicePower()); },
     [](orv::HQMonitorImpl& n, const timespec& t) { n.setDevicePower(t, 3.5); }, "1.5"},
    {"DevTemperature", "readDevTemperature", [](orv::HQMonitorImpl& n) { return text(n.getDeviceTemperature()); },
     [](orv::HQMonitorImpl& n, const timespec& t) { n.setDeviceTemperature(t, 30); }, "2.5"},
    {"DevVoltage", "readDevVoltage", [](orv::HQMonitorImpl& n) { return text(n.getDeviceVoltage()); },
     [](orv::HQMonitorImpl& n, const timespec& t) { n.setDeviceVoltage(t, 12); }, "3.5"},
    {"DevCurrent", "readDevCurrent", [](orv::HQMonitorImpl& n) { return text(n.getDeviceCurrent()); },
     [](orv::HQMonitorImpl& n, const timespec& t) { n.setDeviceCurrent(t, 0.1); }, "4.5"},
    {"TestTxtResult", "readTestTxtResult", [](orv::HQMonitorImpl& n) { return n.getSelfTextTxtResult(); },
     [](orv::HQMonitorImpl& n, const timespec& t) { n.setSelfTextTxtResult(t, "failed"); }, "all good"},
    {"SignalQFlag", "readSignalQFlag", [](orv::HQMonitorImpl& n) { return text(n.getSignalQualityFlag()); },
     [](orv::HQMonitorImpl& n, const timespec& t) { n.setSignalQualityFlag(t, -1); }, "1"},
};

TEST_F(HealthRuntime, ReadingsAskTheDriverOnEveryReadAndSettersPublishWithoutStoring) {
    buildAndInitialize();
    // Inside the loop `reading` is the current case and hides the PV class constant of the same
    // name.
    for (const ReadingCase& reading : readingCases) {
        SCOPED_TRACE(reading.pv);
        // Clearing the log for each case makes the counts below start from zero.
        driver.clear();
        EXPECT_EQ(reading.get(*node), reading.got);
        timespec stamp{};
        // The client read has to use the PV's own value type, so the type is looked up before the
        // template argument is chosen.
        if (pv(reading.pv)->getDataType() == orv::PVBaseImpl::getDataTypeForCPPType<std::string>()) {
            EXPECT_EQ(clientRead<std::string>(reading.pv, &stamp), reading.got);
        } else if (pv(reading.pv)->getDataType() == orv::PVBaseImpl::getDataTypeForCPPType<double>()) {
            EXPECT_EQ(text(clientRead<double>(reading.pv, &stamp)), reading.got);
        } else {
            EXPECT_EQ(text(clientRead<std::int32_t>(reading.pv, &stamp)), reading.got);
        }
        // The 7 s and 8 ns come from the driver's reader, so a reading carries the time the driver
        // gave and not the time of the read.
        EXPECT_EQ(seconds(stamp), std::make_pair(7L, 8L));
        EXPECT_EQ(driver.count(reading.reader), 2u) << "getter and client read each asked";

        reading.set(*node, {40, 41});
        // The count of 1 belongs to the setter call just above; the getter and the client read
        // before it published nothing.
        EXPECT_EQ(published(reading.pv), 1u);
        const orvtest::PublishedValue last = binding->lastPublished(fullName(reading.pv));
        EXPECT_EQ(seconds(last.timestamp), std::make_pair(40L, 41L));
        EXPECT_EQ(last.status, orv::statusOk);
        // For DevPower this still gives 1.5 after 3.5 was published. The getter asks the driver a
        // third time, and the count of 3 below shows that the setter did not ask.
        EXPECT_EQ(reading.get(*node), reading.got) << "nothing was stored";
        EXPECT_EQ(driver.count(reading.reader), 3u);
    }
}

TEST_F(HealthRuntime, ReaderThatLeavesTheValueUnsetReadsAsZeroAndAnEmptyReaderFails) {
    args_t args = recordFor(driver);
    // These readers return without touching their arguments, so the getters have to supply the
    // zero or the empty string themselves.
    args.readDevPower = [](timespec*, double*) {};
    args.readTestTxtResult = [](timespec*, std::string*) {};
    args.readSignalQFlag = [](timespec*, std::int32_t*) {};
    // A null assignment leaves the std::function empty. Building and initializing the node still
    // succeed; the exception appears when the value is asked for, and the getter lets it through
    // to its caller.
    args.readDevCurrent = nullptr;
    buildAndInitialize(args);
    EXPECT_EQ(node->getDevicePower(), 0.0);
    EXPECT_EQ(node->getSelfTextTxtResult(), "");
    EXPECT_EQ(node->getSignalQualityFlag(), 0);
    EXPECT_THROW(node->getDeviceCurrent(), std::bad_function_call);
}

// A readback setter and its getter, with a negative value to see the sign
// extension of the int32 readbacks.
struct ReadbackCase {
    const char* pv;
    std::function<void(orv::HQMonitorImpl&, const timespec&)> set;
    // Returns text for the same reason as in the reading cases: int32 and double readbacks share
    // one table.
    std::function<std::string(orv::HQMonitorImpl&)> get;
    const char* expected;
};

// SETTER and GETTER are member names, so they are filled in by the macro. The value -1 is fixed
// here and shared by the integer rows.
#define HEALTH_INT_READBACK(SETTER, GETTER, PV)                                          \
    {                                                                                    \
        PV, [](orv::HQMonitorImpl& n, const timespec& t) { n.SETTER(t, -1); },            \
            [](orv::HQMonitorImpl& n) { return text(n.GETTER()); }, "-1"                 \
    }
// The method names do not always follow the PV names, and this table is the place to look them up:
// `setDAQMonitorEnable` feeds DAQEnable_RBV, and `setSelfTestTextEnable` feeds TestTxtEnable_RBV.
// The double row uses 0.75, which binary floating point holds exactly.
const std::vector<ReadbackCase> readbackCases = {
    HEALTH_INT_READBACK(setSEUEnable, getSEUEnable, "SEUEnable_RBV"),
    HEALTH_INT_READBACK(setDAQMonitorEnable, getDAQMonitorEnable, "DAQEnable_RBV"),
    HEALTH_INT_READBACK(setSelfTestEnable, getSelfTestEnable, "TestEnable_RBV"),
    HEALTH_INT_READBACK(setSelfTestType, getSelfTestType, "TestType_RBV"),
    HEALTH_INT_READBACK(setSelfTestVerboseEnable, getSelfTestVerboseEnable, "TestVerboseEnable_RBV"),
    HEALTH_INT_READBACK(setSelfTestIDEnable, getSelfTestIDEnable, "TestIDEnable_RBV"),
    HEALTH_INT_READBACK(setSelfTestTextEnable, getSelfTestTextEnable, "TestTxtEnable_RBV"),
    HEALTH_INT_READBACK(setSelfTestCodeResultEnable, getSelfTestCodeResultEnable, "TestCodeResultEnable_RBV"),
    {"SignalQFlagTrigLevel_RBV", [](orv::HQMonitorImpl& n, const timespec& t) { n.setSignalQualityFlagLevel(t, 0.75); },
     [](orv::HQMonitorImpl& n) { return text(n.getSignalQualityFlagLevel()); }, "0.75"},
};
#undef HEALTH_INT_READBACK

TEST_F(HealthRuntime, ReadbackSettersStoreThenPublishAndReachSubscribersTwice) {
    // There is one sink for each value type of the readbacks, and both are added before the tree
    // is initialized.
    auto intSink = addSink<std::int32_t>("IntSink");
    auto doubleSink = addSink<double>("DoubleSink");
    buildAndInitialize();
    for (const ReadbackCase& readback : readbackCases) {
        SCOPED_TRACE(readback.pv);
        const bool isDouble = pv(readback.pv)->getDataType() == orv::PVBaseImpl::getDataTypeForCPPType<double>();
        subscribe(readback.pv, isDouble ? "DoubleSink" : "IntSink");
        // The sinks live through the whole loop, so the writes are counted as a difference. The
        // number is taken after subscribing, which keeps anything delivered by the subscription
        // itself out of it.
        const int before = intSink->writes + doubleSink->writes;

        readback.set(*node, {50, 51});
        EXPECT_EQ(readback.get(*node), readback.expected);
        // Unlike a reading, a readback answers a client from its stored copy, with the stamp that
        // was given to the setter.
        timespec stamp{};
        const std::string stored =
            isDouble ? text(clientRead<double>(readback.pv, &stamp)) : text(clientRead<std::int32_t>(readback.pv, &stamp));
        EXPECT_EQ(stored, readback.expected);
        EXPECT_EQ(seconds(stamp), std::make_pair(50L, 51L));
        // The binding sees one publication while the subscribed sink sees two writes: storing the
        // value reaches subscribers once and the push reaches them again. A subscriber that counts
        // or accumulates has to expect both.
        EXPECT_EQ(published(readback.pv), 1u);
        EXPECT_EQ(binding->lastPublished(fullName(readback.pv)).status, orv::statusOk);
        EXPECT_EQ(intSink->writes + doubleSink->writes, before + 2) << "store, then push";
    }
    // The getter returns a wider integer than the PV holds. Widening the 32-bit pattern without
    // its sign would give 4294967295 here.
    EXPECT_EQ(node->getSelfTestType(), -1) << "a 64-bit -1, not 2^32 - 1";
    EXPECT_TRUE(driver.log().empty()) << "no write delegate is involved";
}

TEST_F(HealthRuntime, ClientWritesReachTheWriteDelegatesAndLeaveTheReadbacks) {
    buildAndInitialize();
    const char* const settings[] = {"SEUEnable",         "DAQEnable",    "TestEnable",    "TestType",
                                    "TestVerboseEnable", "TestIDEnable", "TestTxtEnable", "TestCodeResultEnable"};
    // One stamp and one value serve for all eight, so the log lines differ in the delegate's name
    // alone, and a crossed pair of delegates would break the expected order.
    for (const char* name : settings) clientWrite<std::int32_t>(name, 1, {5, 6});
    clientWrite<double>("SignalQFlagTrigLevel", 0.5, {5, 6});
    EXPECT_EQ(driver.log(),
              (std::vector<std::string>{"writeSEUEnable 1 @5.6", "writeDAQEnable 1 @5.6", "writeTestEnable 1 @5.6",
                                        "writeTestType 1 @5.6", "writeTestVerboseEnable 1 @5.6",
                                        "writeTestIDEnable 1 @5.6", "writeTestTxtEnable 1 @5.6",
                                        "writeTestCodeResultEnable 1 @5.6", "writeSignalQFlagTrigLevel 0.5 @5.6"}));
    // Writing a setting does not claim that the device took it. The readback stays 0 until the
    // driver reports through the matching setter, even though the client wrote 1.
    EXPECT_EQ(node->getSEUEnable(), 0);
    EXPECT_EQ(node->getSignalQualityFlagLevel(), 0.0);
}

TEST_F(HealthRuntime, DecimationIsHeldAndAppliedToNothingAndPushDoesNothing) {
    buildAndInitialize();
    // A factor of 3 is set before the node runs, so that dropping values would show in the count
    // of the three below.
    clientWrite<std::int32_t>("Decimation", 3);
    EXPECT_EQ(clientRead<std::int32_t>("Decimation"), 3);
    // The delegate is installed before the start so that the start time is the fixed 60 s and 61
    // ns instead of a clock reading that the test could not predict.
    node->setStartTimestampDelegate([] { return timespec{60, 61}; });
    start();
    EXPECT_EQ(node->getState(), orv::RUNNING);
    EXPECT_EQ(seconds(node->getStartTimestamp()), std::make_pair(60L, 61L));
    // Three values go out and three publications are expected. Had the decimation of 3 been
    // applied, one publication would remain.
    for (int n = 1; n <= 3; ++n) node->setDevicePower({n, 0}, 1.0);
    EXPECT_EQ(published("DevPower"), 3u) << "every value is published";

    // The comparison uses the number of all calls the binding has recorded and not the count of a
    // single PV, so a publication on whichever PV would be noticed.
    const std::size_t valuesBefore = binding->calls().size();
    node->push({1, 0}, 7);
    EXPECT_EQ(binding->calls().size(), valuesBefore) << "push publishes nothing";
}

}  // namespace
}  // namespace hqtest

// What a digital I/O node is made of and how it behaves: its twelve PVs for
// every value type (class, value type, description, scan type, element count,
// labels, initial value, creation order), the initial-value readers of the
// settings, the wiring of the driver's callbacks, push, the readback setters
// and the decimation that the start step applies to "DataIn".
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "definitions/digitalIOImpl.h"
#include "nodeTypeTree.h"
#include "orv/exceptions.h"
#include "orv/pvBaseImpl.h"
#include "sampleTypeLists.h"
#include "statemachine/stateMachineImpl.h"

namespace diotest {
namespace {

using namespace nodetypetest;
using orv::interrupt;
using orv::passive;

// Mask and direction have this type whatever the node's value type is. For a node of bits_t the
// data PVs therefore share it too.
typedef std::vector<bool> bits_t;

// Builds a record whose transition and write callbacks report to `driver`. The read delegates stay
// empty and the initial values keep their defaults; a test that needs others sets them on the
// returned record before it builds the node.
template <typename T>
orv::DigitalIOArgs_t<T> recordFor(DriverLog& driver, orv::autoEnable_t autoEnable = orv::OFF) {
    return orv::DigitalIOArgs_t<T>(driver.transition("switchOn"), driver.transition("switchOff"),
                                   driver.transition("start"), driver.transition("stop"),
                                   driver.transition("recover"),
                                   [](orv::state_t, orv::state_t, orv::state_t) { return true; },
                                   driver.writer<bits_t>("writeDataOutMask"), driver.writer<double>("writeVoltLevelHigh"),
                                   driver.writer<double>("writeVoltLevelLow"), driver.writer<bits_t>("writeChannelDir"),
                                   autoEnable);
}

// Hands the record's fields to the long constructor in order. Read delegates and initial values
// are not passed on, so use it only with records that leave them alone.
template <typename T>
std::shared_ptr<orv::DigitalIOImpl<T>> buildFromList(const orv::DigitalIOArgs_t<T>& a, std::uint64_t maxElements) {
    return std::make_shared<orv::DigitalIOImpl<T>>("N", maxElements, a.switchOn, a.switchOff, a.start, a.stop,
                                                   a.recover, a.allowStateChange, a.writeDataOutMask,
                                                   a.writeVoltLevelHigh, a.writeVoltLevelLow, a.writeChannelDir,
                                                   a.autoEnable);
}

// ---------------------------------------------------------------- the PV set

enum class value_t { data, bits, float64, int32 };
// Element counts are symbolic because two of them are known only inside the typed test:
// maxElements comes from the node and bitWidth from the value type.
enum class count_t { maxElements, bitWidth, one };

// One expected PV. The rows serve both to check the set of children and to pick the typed checks
// for each child.
struct DigitalPV {
    const char* name;
    pvClass_t pvClass;
    value_t value;
    const char* description;
    orv::scanType_t scanType;
    count_t count;
    std::list<std::string> labels;
};

// These lists must stay above digitalSet: objects at namespace scope are initialized in order of
// definition, and the table copies them.
const std::list<std::string> none;
const std::list<std::string> inOut{"In", "Out"};

// In creation order.
const std::vector<DigitalPV> digitalSet = {
    {"DataIn", pvClass_t::storedInput, value_t::data, "digital input", interrupt, count_t::maxElements, none},
    {"DataOut", pvClass_t::storedOutput, value_t::data, "digital output", passive, count_t::maxElements, none},
    {"DataOutMask", pvClass_t::setting, value_t::bits, "Digital output mask", passive, count_t::bitWidth, none},
    {"DataOutMask_RBV", pvClass_t::storedInput, value_t::bits, "Digital Output Mask ReadBack", interrupt,
     count_t::bitWidth, none},
    {"Decimation", pvClass_t::storedOutput, value_t::int32, "Decimation", passive, count_t::one, none},
    {"VoltLevelHigh", pvClass_t::setting, value_t::float64, "Volt Level High ", passive, count_t::one, none},
    {"VoltLevelHigh_RBV", pvClass_t::storedInput, value_t::float64, "Volt Level High ReadBack", interrupt,
     count_t::one, none},
    {"VoltLevelLow", pvClass_t::setting, value_t::float64, "Volt Level Low", passive, count_t::one, none},
    {"VoltLevelLow_RBV", pvClass_t::storedInput, value_t::float64, "Volt Level Low Readback", interrupt,
     count_t::one, none},
    {"ChannelDir", pvClass_t::setting, value_t::bits, "Channel Direction: In/Out", passive, count_t::bitWidth,
     inOut},
    {"ChannelDir_RBV", pvClass_t::storedInput, value_t::bits, "Channel Direction: In/Out Readback", interrupt,
     count_t::bitWidth, inOut},
    {"NumberOfPushedDataBlocks", pvClass_t::storedInput, value_t::int32, "Number Of Pushed Data Blocks", interrupt,
     count_t::one, none},
};

// The value type's data-type code and the bit width of one of its elements.
struct ValueTypeFacts {
    orv::dataType_t dataType;
    std::uint64_t bitWidth;
};
// Declared without a body, so a value type added to the type list without a specialization fails
// to link instead of being tested against wrong facts.
template <typename T>
ValueTypeFacts factsOf();
// The codes are written as numbers so that renumbering the enum makes the test fail. A bool
// element is one bit wide, so mask and direction hold a single element for this type.
template <> ValueTypeFacts factsOf<std::vector<bool>>() { return {static_cast<orv::dataType_t>(4), 1}; }
template <> ValueTypeFacts factsOf<std::vector<std::int8_t>>() { return {static_cast<orv::dataType_t>(8), 8}; }
template <> ValueTypeFacts factsOf<std::vector<std::int16_t>>() { return {static_cast<orv::dataType_t>(9), 16}; }
template <> ValueTypeFacts factsOf<std::vector<std::int32_t>>() { return {static_cast<orv::dataType_t>(10), 32}; }
template <> ValueTypeFacts factsOf<std::vector<std::int64_t>>() { return {static_cast<orv::dataType_t>(18), 64}; }

template <typename T>
class DigitalSetTest : public ::testing::Test {};

typedef orvtest::DigitalIOTypes DigitalTypes;
TYPED_TEST_SUITE(DigitalSetTest, DigitalTypes);

TYPED_TEST(DigitalSetTest, BothConstructorsBuildTheTwelvePVsAndAMachine) {
    DriverLog driver;
    const ValueTypeFacts facts = factsOf<TypeParam>();
    // The clock is read before and after construction, so a stamp taken while building has to fall
    // between the two readings.
    timespec before;
    clock_gettime(CLOCK_REALTIME, &before);
    // One node comes from each constructor, and both go through every check below.
    const std::vector<std::shared_ptr<orv::DigitalIOImpl<TypeParam>>> nodes = {
        std::make_shared<orv::DigitalIOImpl<TypeParam>>("N", 100, recordFor<TypeParam>(driver)),
        buildFromList<TypeParam>(recordFor<TypeParam>(driver), 100)};
    timespec after;
    clock_gettime(CLOCK_REALTIME, &after);

    for (const auto& node : nodes) {
        expectChildren(*node, digitalSet);
        EXPECT_EQ(node->getNodeType(), orv::sourceNode);

        for (const DigitalPV& row : digitalSet) {
            SCOPED_TRACE(row.name);
            // For std::int16_t, "DataIn" expects 100 elements, "DataOutMask" 16 and "Decimation"
            // 1.
            const std::uint64_t count = row.count == count_t::maxElements ? 100
                                        : row.count == count_t::bitWidth  ? facts.bitWidth
                                                                          : 1;
            auto pv = expectPresentedAs(*node, row, 0.0, count);
            // A fatal check, because the lines below dereference the pointer.
            ASSERT_NE(pv, nullptr);
            // The row is known only at run time but the helper needs a compile-time type, so each
            // case names its own. Only the data rows vary with TypeParam, hence the extra check of
            // the data-type code there.
            switch (row.value) {
                case value_t::data:
                    expectKindAndInitialValue<TypeParam>(*pv, row.pvClass);
                    EXPECT_EQ(pv->getDataType(), facts.dataType);
                    break;
                case value_t::bits: expectKindAndInitialValue<bits_t>(*pv, row.pvClass); break;
                case value_t::float64: expectKindAndInitialValue<double>(*pv, row.pvClass); break;
                case value_t::int32: expectKindAndInitialValue<std::int32_t>(*pv, row.pvClass); break;
            }
        }

        // The two stored outputs hold the record's defaults, stamped with the
        // clock while the node was built.
        timespec stamp{};
        TypeParam dataOut{};
        // Filled with three elements first, so an empty result proves that the read replaced the
        // contents.
        dataOut.resize(3);
        std::dynamic_pointer_cast<orv::PVBaseImpl>(node->getChildren().at("DataOut"))->read(&stamp, &dataOut);
        EXPECT_TRUE(dataOut.empty());
        // The values are compared as pairs, seconds first and nanoseconds second, so the bounds
        // hold within one second as well.
        EXPECT_GE(seconds(stamp), seconds(before));
        EXPECT_LE(seconds(stamp), seconds(after));
        // Starts at a value other than the expected 1, so a read that wrote nothing would fail.
        std::int32_t decimation = -1;
        std::dynamic_pointer_cast<orv::PVBaseImpl>(node->getChildren().at("Decimation"))->read(&stamp, &decimation);
        EXPECT_EQ(decimation, 1);
        EXPECT_GE(seconds(stamp), seconds(before));
        EXPECT_LE(seconds(stamp), seconds(after));

        expectOwnMachineInOff(*node);
        EXPECT_EQ(node->getMaxElements(), 100u);
        EXPECT_TRUE(node->getDataOutMask().empty());
        EXPECT_TRUE(node->getChannelDir().empty());
        EXPECT_EQ(node->getVoltLevelHigh(), 0.0);
        EXPECT_EQ(node->getVoltLevelLow(), 0.0);
    }
    // Both nodes share this log, so one check after the loop covers both constructors.
    EXPECT_TRUE(driver.log().empty()) << "construction runs no driver code";
}

TEST(DigitalSet, MaximumElementsAreStoredAsGiven) {
    DriverLog driver;
    // Zero is accepted, and 2 to the power of 40 does not fit in 32 bits, so a narrower type on
    // the way would change it.
    for (std::uint64_t maxElements : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 40}) {
        orv::DigitalIOImpl<std::vector<std::int16_t>> node("N", maxElements, recordFor<std::vector<std::int16_t>>(driver));
        EXPECT_EQ(node.getMaxElements(), maxElements);
        auto dataOut = std::dynamic_pointer_cast<orv::PVBaseImpl>(node.getChildren().at("DataOut"));
        // The data PV must report the same limit as the node.
        EXPECT_EQ(dataOut->getMaxElements(), maxElements);
    }
}

TEST(DigitalSet, PVsAndTheMachineAreMadeInTableOrder) {
    // Each callback is traced under the child it is copied into.
    auto order = std::make_shared<std::vector<std::string>>();
    // Every tracer holds the same shared list, so copies made deep inside the node still report to
    // `order`.
    auto trace = [&order](const char* tag) { return CopyTrace(tag, order); };
    // The start callback has its own tag, apart from the other machine callbacks, because the node
    // keeps it for itself and it is expected at a different place in the order.
    orv::DigitalIOArgs_t<bits_t> args(trace("StateMachine"), trace("StateMachine"), trace("start"),
                                      trace("StateMachine"), trace("StateMachine"),
                                      [](orv::state_t, orv::state_t, orv::state_t) { return true; },
                                      trace("DataOutMask"), trace("VoltLevelHigh"), trace("VoltLevelLow"),
                                      trace("ChannelDir"), 0);
    // The reader and the writer of a setting carry the same tag, since both belong to one child.
    // The expected order names each child once.
    args.readDataOutMask = trace("DataOutMask");
    args.readVoltLevelHigh = trace("VoltLevelHigh");
    args.readVoltLevelLow = trace("VoltLevelLow");
    args.readChannelDir = trace("ChannelDir");
    // Filling the record already copies tracers. Clearing here leaves only the copies made by the
    // node's constructor.
    order->clear();

    orv::DigitalIOImpl<bits_t> node("N", 4, args);
    // The driver's start callback is kept before anything is built.
    EXPECT_EQ(*order, (std::vector<std::string>{"start", "DataOutMask", "VoltLevelHigh", "VoltLevelLow", "ChannelDir",
                                                "StateMachine"}));
}

TEST(DigitalArgs, ConstructorFillsTheStateMachinePartAndDefaults) {
    DriverLog driver;
    orv::DigitalIOArgs_t<std::vector<std::int32_t>> args = recordFor<std::vector<std::int32_t>>(driver, 6);
    EXPECT_TRUE(args.asynchronous);
    // The level 6 differs from the default and must come through unchanged.
    EXPECT_EQ(args.autoEnable, 6);
    EXPECT_EQ(args.initialDecimation, 1);
    EXPECT_TRUE(args.initialDataOut.empty());
    // An empty std::function converts to false, so a single filled reader would make the whole
    // expression true.
    EXPECT_FALSE(args.readDataOutMask || args.readVoltLevelHigh || args.readVoltLevelLow || args.readChannelDir);
    // Several parameters have the same type, such as the high and the low level writer, so the
    // compiler would not notice two being swapped. Calling each field and comparing the logged
    // names does.
    args.switchOn();
    args.switchOff();
    args.start();
    args.stop();
    args.recover();
    args.writeDataOutMask({1, 0}, {true});
    args.writeVoltLevelHigh({1, 0}, 1.5);
    args.writeVoltLevelLow({1, 0}, 0.5);
    args.writeChannelDir({1, 0}, {false});
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"switchOn", "switchOff", "start", "stop", "recover",
                                                        "writeDataOutMask [1] @1.0", "writeVoltLevelHigh 1.5 @1.0",
                                                        "writeVoltLevelLow 0.5 @1.0", "writeChannelDir [0] @1.0"}));
}

// ---------------------------------------------------------------- readers and initial values

struct ReaderCase {
    std::string setting;
    // Sets one read delegate on the record and leaves the other three empty.
    std::function<void(orv::DigitalIOArgs_t<bits_t>&, DriverLog&)> install;
};

// All readers log the same word "read", so one count covers whichever was installed. Bit settings
// answer {true, false} and levels answer 4.5.
const std::vector<ReaderCase> readerCases = {
    {"DataOutMask", [](orv::DigitalIOArgs_t<bits_t>& a, DriverLog& d) { a.readDataOutMask = d.reader<bits_t>("read", {true, false}); }},
    {"VoltLevelHigh", [](orv::DigitalIOArgs_t<bits_t>& a, DriverLog& d) { a.readVoltLevelHigh = d.reader<double>("read", 4.5); }},
    {"VoltLevelLow", [](orv::DigitalIOArgs_t<bits_t>& a, DriverLog& d) { a.readVoltLevelLow = d.reader<double>("read", 4.5); }},
    {"ChannelDir", [](orv::DigitalIOArgs_t<bits_t>& a, DriverLog& d) { a.readChannelDir = d.reader<bits_t>("read", {true, false}); }},
};

TEST(SettingReaders, OnlyTheSettingWithAReaderIsProcessedAtInitAndAnswersReads) {
    // Each of the four settings in turn gets the reader, and all four are then read, giving
    // sixteen combinations.
    for (const ReaderCase& chosen : readerCases) {
        SCOPED_TRACE(chosen.setting);
        DriverLog driver;
        orv::DigitalIOArgs_t<bits_t> args = recordFor<bits_t>(driver);
        chosen.install(args, driver);
        orv::DigitalIOImpl<bits_t> node("N", 1, args);
        for (const ReaderCase& setting : readerCases) {
            SCOPED_TRACE(setting.setting);
            auto pv = std::dynamic_pointer_cast<orv::PVBaseImpl>(node.getChildren().at(setting.setting));
            const bool isChosen = setting.setting == chosen.setting;
            EXPECT_EQ(pv->getProcessAtInit(), isChosen);
            // The stamp and both buffers start with marker values. A setting without a reader must
            // leave them as they are, while the installed reader answers with the stamp 7.8.
            timespec stamp{99, 99};
            std::string answer;
            // The PV's data type decides which buffer is passed: a double for the levels, bits for
            // mask and direction.
            if (pv->getDataType() == orv::PVBaseImpl::getDataTypeForCPPType<double>()) {
                double value = -5;
                pv->read(&stamp, &value);
                answer = text(value);
            } else {
                bits_t value{false, false, false};
                pv->read(&stamp, &value);
                answer = text(value);
            }
            if (isChosen) {
                EXPECT_EQ(seconds(stamp), std::make_pair(7L, 8L));
                // Two texts are accepted because the chosen setting may be a level or a bit list.
                EXPECT_TRUE(answer == "4.5" || answer == "[1,0]") << answer;
            } else {
                EXPECT_EQ(seconds(stamp), std::make_pair(99L, 99L)) << "left untouched";
                EXPECT_TRUE(answer == "-5" || answer == "[0,0,0]") << answer;
            }
        }
        // The one call comes from the read above, so construction itself did not run the reader.
        EXPECT_EQ(driver.count("read"), 1u);
    }
}

TEST(InitialValues, RecordValuesAreStoredUnchanged) {
    DriverLog driver;
    // Zero and negative factors are stored as given, with no clamping or replacement by the
    // default.
    for (std::int32_t decimation : {4, 0, -3}) {
        orv::DigitalIOArgs_t<std::vector<std::int8_t>> args = recordFor<std::vector<std::int8_t>>(driver);
        args.initialDataOut = {1, -2, 3};
        args.initialDecimation = decimation;
        orv::DigitalIOImpl<std::vector<std::int8_t>> node("N", 3, args);
        timespec stamp{};
        std::vector<std::int8_t> dataOut;
        // The marker 99 is none of the tested factors, so a read that does nothing is noticed.
        std::int32_t stored = 99;
        std::dynamic_pointer_cast<orv::PVBaseImpl>(node.getChildren().at("DataOut"))->read(&stamp, &dataOut);
        std::dynamic_pointer_cast<orv::PVBaseImpl>(node.getChildren().at("Decimation"))->read(&stamp, &stored);
        EXPECT_EQ(dataOut, (std::vector<std::int8_t>{1, -2, 3}));
        EXPECT_EQ(stored, decimation);
    }
}

// ---------------------------------------------------------------- runtime

template <typename T>
class DigitalTree : public NodeTypeTree<orv::DigitalIOImpl<T>> {
protected:
    // The node has to be added before the tree is initialized. The explicit `this->` is needed
    // because the base class depends on T.
    void buildAndInitialize() {
        this->add(std::make_shared<orv::DigitalIOImpl<T>>("N", 16, recordFor<T>(this->driver)));
        this->initialize();
    }
    // Which of `count` pushes (numbered from 1) reached the binding.
    std::vector<int> forwardedOf(int count) {
        // Compares the publication count before and after each push. With a factor of 3, nine
        // pushes after a start give {3, 6, 9}. Numbers restart at 1 with every call, but the node
        // keeps its own countdown between calls.
        std::vector<int> forwarded;
        for (int n = 1; n <= count; ++n) {
            std::size_t before = this->published("DataIn");
            this->node->push({n, 0}, T{true, false});
            if (this->published("DataIn") > before) forwarded.push_back(n);
        }
        return forwarded;
    }
};

class DigitalRuntime : public DigitalTree<bits_t> {};

TEST_F(DigitalRuntime, PushPublishesAndHandsOnWithoutStoring) {
    // The sink is created before the tree is initialized; the subscription follows afterwards.
    auto received = addSink<bits_t>("Sink");
    buildAndInitialize();
    subscribe("DataIn", "Sink");

    node->push({3, 4}, bits_t{true, false, true});
    EXPECT_EQ(published("DataIn"), 1u);
    timespec stamp{};
    // Preset to an error, so statusOk can only come from the published value.
    orv::statusPV_t status = orv::statusError;
    EXPECT_EQ(lastPublished<bits_t>("DataIn", &stamp, &status), (bits_t{true, false, true}));
    EXPECT_EQ(seconds(stamp), std::make_pair(3L, 4L));
    EXPECT_EQ(status, orv::statusOk);
    // A push reaches a subscriber once, unlike the readback setters, which reach it twice.
    EXPECT_EQ(received->writes, 1);
    EXPECT_EQ(received->last, (bits_t{true, false, true}));

    // "DataIn" keeps the value of its construction; no getter changes.
    EXPECT_TRUE(clientRead<bits_t>("DataIn", &stamp).empty());
    // The stamp still held 3.4 from the check above, so zero shows that the read returned the PV's
    // untouched construction stamp.
    EXPECT_EQ(seconds(stamp), std::make_pair(0L, 0L));
    EXPECT_TRUE(node->getDataOutMask().empty());
    EXPECT_TRUE(node->getChannelDir().empty());
}

struct DecimationCase {
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    std::int32_t decimation;
    // The pushes expected to reach the binding out of nine made after a start, numbered from 1.
    std::vector<int> forwardedOfNine;
};

class StartDecimation : public DigitalTree<std::vector<std::int16_t>>,
                        public ::testing::WithParamInterface<DecimationCase> {};

TEST_P(StartDecimation, TakesEffectAtTheNextStartAndLeavesSubscribersEveryValue) {
    auto received = addSink<std::vector<std::int16_t>>("Sink");
    buildAndInitialize();
    subscribe("DataIn", "Sink");

    EXPECT_EQ(forwardedOf(2), (std::vector<int>{1, 2})) << "every push before the first start";
    // Written before start() because the factor is picked up during that step. The two pushes
    // after the write still go through undecimated.
    clientWrite<std::int32_t>("Decimation", GetParam().decimation);
    EXPECT_EQ(forwardedOf(2), (std::vector<int>{1, 2})) << "a write alone changes nothing";

    start();
    EXPECT_EQ(forwardedOf(9), GetParam().forwardedOfNine);
    // 2 pushes before the write, 2 after it and 9 after the start make 13, whatever the factor is.
    EXPECT_EQ(received->writes, 13) << "subscribers are never decimated";

    // Written while running: applied only by the next start.
    clientWrite<std::int32_t>("Decimation", 1);
    std::vector<int> stillDecimated = forwardedOf(9);
    // Only factor 1 forwards all nine; factor 3 forwards three, and 0 and -1 forward none.
    // Comparing the two conditions lets one line serve every case.
    EXPECT_EQ(stillDecimated.size() == 9, GetParam().decimation == 1);
    start();
    // The start must also replace a countdown still in progress. After the cases 0 and -1, a
    // leftover one would hold back all three pushes.
    EXPECT_EQ(forwardedOf(3), (std::vector<int>{1, 2, 3}));
}

// For 0 and -1 nine pushes are far too few to reach the first forwarded one, hence the empty
// lists. The lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Factors, StartDecimation,
    ::testing::Values(DecimationCase{"One", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, DecimationCase{"Three", 3, {3, 6, 9}},
                      // 0 wraps to the largest countdown, -1 is the largest factor.
                      DecimationCase{"Zero", 0, {}}, DecimationCase{"MinusOne", -1, {}}),
    [](const ::testing::TestParamInfo<DecimationCase>& info) { return std::string(info.param.name); });

TEST_F(DigitalRuntime, StartTakesTheTimestampAndTheDecimationBeforeTheDriverStart) {
    buildAndInitialize();
    std::vector<std::string> seen;
    // The delegate refers to the local `seen`, so the node must not be started once this test body
    // has ended.
    node->setStartTimestampDelegate([&seen] {
        seen.push_back("timestamp");
        return timespec{11, 12};
    });
    clientWrite<std::int32_t>("Decimation", 2);
    node->setState(orv::ON);
    node->setState(orv::RUNNING);
    // Exactly one entry: the move to ON does not ask for a timestamp, only the move to RUNNING
    // does.
    EXPECT_EQ(seen, std::vector<std::string>{"timestamp"});
    EXPECT_EQ(seconds(node->getStartTimestamp()), std::make_pair(11L, 12L));
    EXPECT_EQ(driver.count("start"), 1u);
    // A factor of 2 counts from the start, so the first push is held back and the second goes out.
    EXPECT_EQ(forwardedOf(4), (std::vector<int>{2, 4}));
}

class FailingStart : public DigitalTree<bits_t> {};

TEST_F(FailingStart, LeavesTimestampAndDecimationApplied) {
    orv::DigitalIOArgs_t<bits_t> args = recordFor<bits_t>(driver);
    // Replaces the logging callback in the record before the node is built from it, which is why
    // this test does not use buildAndInitialize().
    args.start = [] { throw std::runtime_error("hardware gone"); };
    add(std::make_shared<orv::DigitalIOImpl<bits_t>>("N", 1, args));
    initialize();
    node->setStartTimestampDelegate([] { return timespec{21, 22}; });
    clientWrite<std::int32_t>("Decimation", 2);
    start();
    // The driver's exception does not leave start(); it shows as the FAULT state.
    EXPECT_EQ(node->getState(), orv::FAULT);
    EXPECT_EQ(seconds(node->getStartTimestamp()), std::make_pair(21L, 22L));
    // The new timestamp and factor are in force although the driver's callback threw. Both are
    // therefore applied before that callback runs, and a failure does not undo them.
    EXPECT_EQ(forwardedOf(4), (std::vector<int>{2, 4}));
}

// A readback setter, the PV it fills and its getter (none for the count).
struct SetterCase {
    const char* pv;
    std::function<void(orv::DigitalIOImpl<bits_t>&, const timespec&)> set;
    // May be empty, and the loop tests it before calling.
    std::function<std::string(orv::DigitalIOImpl<bits_t>&)> get;
    // Reads the PV itself, so the stored value is checked independently of the getter.
    std::function<std::string(const orv::PVBaseImpl&)> stored;
    // The value alone as text; the test appends the stamp's seconds, as in "42 @30".
    const char* expected;
};

// Hides the value type V behind one function signature, so rows for bits, doubles and integers fit
// into one table. The read fills both the value and its stamp.
template <typename V>
std::function<std::string(const orv::PVBaseImpl&)> storedText() {
    return [](const orv::PVBaseImpl& pv) {
        timespec stamp{};
        V value{};
        pv.read(&stamp, &value);
        return text(value) + " @" + std::to_string(stamp.tv_sec);
    };
}

// The levels 1.5 and -0.25 are exact in binary, so comparing them as text involves no rounding.
const std::vector<SetterCase> setterCases = {
    {"DataOutMask_RBV", [](orv::DigitalIOImpl<bits_t>& n, const timespec& t) { n.setDataOutMask(t, {true, true, false}); },
     [](orv::DigitalIOImpl<bits_t>& n) { return text(n.getDataOutMask()); }, storedText<bits_t>(), "[1,1,0]"},
    {"VoltLevelHigh_RBV", [](orv::DigitalIOImpl<bits_t>& n, const timespec& t) { n.setVoltLevelHigh(t, 1.5); },
     [](orv::DigitalIOImpl<bits_t>& n) { return text(n.getVoltLevelHigh()); }, storedText<double>(), "1.5"},
    {"VoltLevelLow_RBV", [](orv::DigitalIOImpl<bits_t>& n, const timespec& t) { n.setVoltLevelLow(t, -0.25); },
     [](orv::DigitalIOImpl<bits_t>& n) { return text(n.getVoltLevelLow()); }, storedText<double>(), "-0.25"},
    {"ChannelDir_RBV", [](orv::DigitalIOImpl<bits_t>& n, const timespec& t) { n.setChannelDir(t, {false, true}); },
     [](orv::DigitalIOImpl<bits_t>& n) { return text(n.getChannelDir()); }, storedText<bits_t>(), "[0,1]"},
    {"NumberOfPushedDataBlocks", [](orv::DigitalIOImpl<bits_t>& n, const timespec& t) { n.setNumberOfPushedDataBlocks(t, 42); },
     nullptr, storedText<std::int32_t>(), "42"},
};

TEST_F(DigitalRuntime, ReadbackSettersStoreThenPublishAndReachSubscribersTwice) {
    // One sink for each value type that occurs in the table; the PV's data type selects which one
    // is subscribed.
    auto bitsSink = addSink<bits_t>("BitsSink");
    auto doubleSink = addSink<double>("DoubleSink");
    auto intSink = addSink<std::int32_t>("IntSink");
    buildAndInitialize();
    for (const SetterCase& setter : setterCases) {
        SCOPED_TRACE(setter.pv);
        const auto dataType = pv(setter.pv)->getDataType();
        const std::string sink = dataType == orv::PVBaseImpl::getDataTypeForCPPType<bits_t>() ? "BitsSink"
                                 : dataType == orv::PVBaseImpl::getDataTypeForCPPType<double>() ? "DoubleSink"
                                                                                                : "IntSink";
        subscribe(setter.pv, sink);
        // The sinks live through the whole loop and keep counting, so each row is measured against
        // the sum before its call. Summing all three also catches a value delivered to the wrong
        // sink.
        const int before = bitsSink->writes + doubleSink->writes + intSink->writes;

        setter.set(*node, {30, 31});
        EXPECT_EQ(setter.stored(*pv(setter.pv)), std::string(setter.expected) + " @30");
        if (setter.get) {
            EXPECT_EQ(setter.get(*node), setter.expected);
        }
        // Subscribers see two deliveries but the binding sees one publication, as only the push
        // publishes.
        EXPECT_EQ(published(setter.pv), 1u);
        orvtest::PublishedValue last = binding->lastPublished(fullName(setter.pv));
        EXPECT_EQ(seconds(last.timestamp), std::make_pair(30L, 31L));
        EXPECT_EQ(last.status, orv::statusOk);
        EXPECT_EQ(bitsSink->writes + doubleSink->writes + intSink->writes, before + 2) << "store, then push";
    }
    EXPECT_TRUE(driver.log().empty()) << "no setting or write delegate is involved";
}

TEST_F(DigitalRuntime, ClientWritesReachTheWriteDelegatesOnly) {
    buildAndInitialize();
    clientWrite<bits_t>("DataOutMask", {true, false}, {5, 6});
    clientWrite<double>("VoltLevelHigh", 3.3, {5, 6});
    clientWrite<double>("VoltLevelLow", 0.5, {5, 6});
    clientWrite<bits_t>("ChannelDir", {false, true}, {5, 6});
    clientWrite<bits_t>("DataOut", {true}, {5, 6});
    // Five writes give four entries, because "DataOut" has no write delegate. Each delegate
    // receives the client's stamp 5.6 unchanged.
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"writeDataOutMask [1,0] @5.6", "writeVoltLevelHigh 3.3 @5.6",
                                                        "writeVoltLevelLow 0.5 @5.6", "writeChannelDir [0,1] @5.6"}));
    // Readbacks wait for the driver; "DataOut" is only stored.
    EXPECT_TRUE(node->getChannelDir().empty());
    EXPECT_TRUE(node->getDataOutMask().empty());
    EXPECT_EQ(node->getVoltLevelHigh(), 0.0);
    EXPECT_EQ(clientRead<bits_t>("DataOut"), bits_t{true});
    // The counts are unsigned, so a sum of zero means that each one is zero.
    EXPECT_EQ(published("DataOutMask_RBV") + published("ChannelDir_RBV") + published("VoltLevelHigh_RBV"), 0u);
}

TEST_F(DigitalRuntime, TransitionsRunTheDriverCallbacksAndTheCommandsDriveTheMachine) {
    buildAndInitialize();
    for (const char* command : {"switchOn", "switchOff", "start", "stop"}) {
        // The commands are registered under the node's full name, "Dev-N".
        EXPECT_TRUE(binding->hasCommand("Dev-N", command)) << command;
    }
    // The way up uses client commands and the way down uses setState, and both must run the same
    // driver callbacks.
    binding->runCommand("Dev-N", "switchOn");
    binding->runCommand("Dev-N", "start");
    EXPECT_EQ(node->getState(), orv::RUNNING);
    node->setState(orv::ON);
    node->setState(orv::OFF);
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"switchOn", "start", "stop", "switchOff"}));
    // The node is in OFF again, and there is no direct step from there to RUNNING. The record's
    // predicate allows everything, so this is a missing transition and not a denied one.
    EXPECT_THROW(node->setState(orv::RUNNING), orv::StateMachineNoSuchTransition);
}

TEST(DigitalWiring, RecordSetsTheMachineAutoEnableLevel) {
    DriverLog driver;
    orv::DigitalIOImpl<std::vector<std::int64_t>> node("N", 1, recordFor<std::vector<std::int64_t>>(driver, orv::RUNNING));
    // The node is in no tree and is never initialized, so this checks only that the level reaches
    // the machine, not that the machine acts on it.
    EXPECT_EQ(node.getStateMachine()->getAutoEnable(), orv::RUNNING);
}

}  // namespace
}  // namespace diotest

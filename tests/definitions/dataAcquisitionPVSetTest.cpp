// What an acquisition node is made of: its argument record, the 28 standard
// PVs with their classes, value types, descriptions, scan types, labels and
// initial values, the initial-value readers of the settings, the wiring of the
// driver's callbacks, and a construction that fails half-way.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "acquisitionDriver.h"
#include "acquisitionTree.h"
#include "copyProbes.h"
#include "definitions/dataAcquisitionImpl.h"
#include "orv/exceptions.h"
#include "orv/pvBaseImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "sampleTypeLists.h"
#include "statemachine/stateMachineImpl.h"

namespace daqtest {
namespace {

using orv::interrupt;
using orv::passive;

// How a PV is implemented, matched to a class in hasClass: storedInput is PVVariableInImpl,
// storedOutput is PVVariableOutImpl, and setting is PVDelegateOutImpl, whose writes go to a driver
// callback.
enum class pvClass_t { storedInput, storedOutput, setting };
// The PV's value type. `sample` stands for the channel's own sample type and is resolved
// separately in each typed test; the other two are the same for every channel.
enum class value_t { sample, int32, float64 };

// One expected PV. The name is its key among the node's children, and the remaining fields are
// compared with what the PV reports about itself.
struct StandardPV {
    const char* name;
    pvClass_t pvClass;
    value_t value;
    const char* description;
    orv::scanType_t scanType;
    std::list<std::string> labels;
};

// These lists must stay above standardSet: namespace-scope objects in one source file are
// initialized in order of definition, and the table copies the lists while it is being built.
// Label order counts too, since list comparison is ordered: {"Off", "On"} would not match.
const std::list<std::string> none;
const std::list<std::string> acDc{"AC", "DC"};
const std::list<std::string> reference{"SingleEnded", "Differential"};
const std::list<std::string> onOff{"On", "Off"};

// The standard set, in creation order.
const std::vector<StandardPV> standardSet = {
    {"Data", pvClass_t::storedInput, value_t::sample, "Data Acquired", interrupt, none},
    {"Decimation", pvClass_t::storedOutput, value_t::int32, "Decimation", passive, none},
    {"DecimationType", pvClass_t::storedOutput, value_t::int32, "block or sample", passive, {"block", "sample"}},
    {"Gain", pvClass_t::setting, value_t::float64, "Gain of the Channel", passive, none},
    {"Gain_RBV", pvClass_t::storedInput, value_t::float64, "Gain of the Channel", interrupt, none},
    {"Offset", pvClass_t::setting, value_t::float64, "Offset", passive, none},
    {"Offset_RBV", pvClass_t::storedInput, value_t::float64, "Offset ReadBack", interrupt, none},
    {"BandWidth", pvClass_t::setting, value_t::float64, "BandWidth", passive, none},
    {"BandWidth_RBV", pvClass_t::storedInput, value_t::float64, "BandWidth ReadBack", interrupt, none},
    {"Resolution", pvClass_t::setting, value_t::float64, "Number of Bits per Sample", passive, none},
    {"Resolution_RBV", pvClass_t::storedInput, value_t::float64, "Number of Bits per Sample ReadBack", interrupt,
     none},
    {"Impedance", pvClass_t::setting, value_t::float64, "Impedance", passive, none},
    {"Impedance_RBV", pvClass_t::storedInput, value_t::float64, "Impedance ReadBack", interrupt, none},
    {"Coupling", pvClass_t::setting, value_t::int32, "AC or DC", passive, acDc},
    {"Coupling_RBV", pvClass_t::storedInput, value_t::int32, "AC or DC ReadBack", interrupt, acDc},
    {"SignalRefType", pvClass_t::setting, value_t::int32, "Differential or Single Ended", passive, reference},
    {"SignalRefType_RBV", pvClass_t::storedInput, value_t::int32, "Differential or Single Ended", interrupt,
     reference},
    {"Ground", pvClass_t::setting, value_t::int32, "Ground State", passive, onOff},
    {"Ground_RBV", pvClass_t::storedInput, value_t::int32, "Ground State ReadBack", interrupt, onOff},
    {"NumberOfPushedDataBlocks", pvClass_t::storedInput, value_t::int32, "Number Of Pushed Data Blocks", interrupt,
     none},
    {"DMABufferSize", pvClass_t::storedInput, value_t::int32, "Internal DMA Buffer Size", interrupt, none},
    {"DMAEnable", pvClass_t::setting, value_t::int32, "Enable DMA", passive, none},
    {"DMAEnable_RBV", pvClass_t::storedInput, value_t::int32, "Enable DMA ReadBack Value", interrupt, none},
    {"DMANumChannels", pvClass_t::storedInput, value_t::int32, "Number of DMA Channels", interrupt, none},
    {"DMAFrameType", pvClass_t::storedInput, value_t::int32, "DMA Frame Type", interrupt, none},
    {"DMASampleSize", pvClass_t::storedInput, value_t::int32, "DMA Sample Size", interrupt, none},
    {"SamplingRate", pvClass_t::setting, value_t::float64, "Sampling Rate", interrupt, none},
    {"SamplingRate_RBV", pvClass_t::storedInput, value_t::float64, "Sampling Rate ReadBack", interrupt, none},
};

// The cast checks class and value type together: a PVVariableInImpl<double> is not a
// PVVariableInImpl<int32_t>, so a PV of the right class with the wrong V gives false. A null
// pointer gives false as well.
template <typename V>
bool hasClass(const orv::BaseImpl* pv, pvClass_t pvClass) {
    switch (pvClass) {
        case pvClass_t::storedInput: return dynamic_cast<const orv::PVVariableInImpl<V>*>(pv) != nullptr;
        case pvClass_t::storedOutput: return dynamic_cast<const orv::PVVariableOutImpl<V>*>(pv) != nullptr;
        case pvClass_t::setting: return dynamic_cast<const orv::PVDelegateOutImpl<V>*>(pv) != nullptr;
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return false;
}

// Class and value type of the row, the type code the binding sees, and the
// value the PV answers a read with right after construction.
template <typename V>
void expectKindAndInitialValue(const orv::PVBaseImpl& pv, const StandardPV& row) {
    EXPECT_TRUE(hasClass<V>(&pv, row.pvClass));
    EXPECT_EQ(pv.getDataType(), orv::PVBaseImpl::getDataTypeForCPPType<V>());
    EXPECT_EQ(pv.getDataDirection(), row.pvClass == pvClass_t::storedInput ? orv::input : orv::output);
    // Only stored inputs are read here. Stored outputs carry a clock stamp, which the calling test
    // checks against a time range, and a setting without a reader leaves the caller's variables as
    // they were, which SettingReaders covers.
    if (row.pvClass == pvClass_t::storedInput) {
        // Starts away from zero, so the {0, 0} expected below can only come from the read.
        timespec timestamp{5, 5};
        V value{};
        pv.read(&timestamp, &value);
        EXPECT_EQ(value, V{});
        EXPECT_EQ(seconds(timestamp), std::make_pair(0L, 0L));
    }
}

// Goes through the list constructor and returns a shared node that can join a tree. Many
// neighbouring arguments have the same type, so swapping two of them still compiles; WiringTest,
// which builds nodes with this function, would show the mix-up in the driver's log.
template <typename T>
std::shared_ptr<orv::DataAcquisitionImpl<T>> buildFromList(RecordingDriver& driver, std::uint64_t maxElements) {
    orv::DataAcquisitionArgs_t a = driver.args();
    return std::make_shared<orv::DataAcquisitionImpl<T>>(
        "Ch", maxElements, a.switchOn, a.switchOff, a.start, a.stop, a.recover, a.allowStateChange, a.writeGain,
        a.writeOffset, a.writeBandWidth, a.writeResolution, a.writeImpedance, a.writeCoupling, a.writeSignalRefType,
        a.writeGround, a.writeDMAEnable, a.writeSamplingRate, a.autoEnable);
}

template <typename T>
class StandardSetTest : public ::testing::Test {};

typedef orvtest::SampleTypes SampleTypes;
TYPED_TEST_SUITE(StandardSetTest, SampleTypes);

// Holds both constructors to the same table, so a PV that is added, renamed or changed in only one
// of them fails here. The nodes are examined as built, without a tree or a binding.
TYPED_TEST(StandardSetTest, BothConstructorsBuildTheStandardSetAndAMachine) {
    RecordingDriver driver;
    // The two clock readings enclose both constructions, giving the range in which the stamps of
    // the stored outputs must fall.
    timespec before;
    clock_gettime(CLOCK_REALTIME, &before);
    const std::vector<std::shared_ptr<orv::DataAcquisitionImpl<TypeParam>>> channels = {
        std::make_shared<orv::DataAcquisitionImpl<TypeParam>>("Ch", 100, driver.args()),
        buildFromList<TypeParam>(driver, 100)};
    timespec after;
    clock_gettime(CLOCK_REALTIME, &after);

    // Comparing sets of names catches a surplus child as well as a missing one: the 28 rows plus
    // "StateMachine" make 29 names.
    for (const auto& channel : channels) {
        std::set<std::string> expectedNames{"StateMachine"};
        for (const StandardPV& row : standardSet) expectedNames.insert(row.name);
        std::set<std::string> names;
        for (const auto& child : channel->getChildren()) names.insert(child.first);
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(channel->getNodeType(), orv::sourceNode);

        for (const StandardPV& row : standardSet) {
            SCOPED_TRACE(row.name);
            auto pv = std::dynamic_pointer_cast<orv::PVBaseImpl>(channel->getChildren().at(row.name));
            // Ends the test if the child is not a PV, because the checks below dereference the
            // pointer.
            ASSERT_NE(pv, nullptr);
            EXPECT_EQ(pv->getDescription(), row.description);
            EXPECT_EQ(pv->getUnits(), "");
            EXPECT_EQ(pv->getScanType(), row.scanType);
            EXPECT_EQ(pv->getScanPeriodSeconds(), 0.0);
            EXPECT_EQ(pv->getEnumerations(), row.labels);
            // Only "Data" takes the channel's maximum of 100, even when the sample type is a
            // scalar. The other 27 PVs hold one element.
            EXPECT_EQ(pv->getMaxElements(), row.value == value_t::sample ? 100u : 1u);
            EXPECT_FALSE(pv->getProcessAtInit());
            // Turns the row's run-time value type into the template argument that the class check
            // and the read need.
            switch (row.value) {
                case value_t::sample: expectKindAndInitialValue<TypeParam>(*pv, row); break;
                case value_t::int32: expectKindAndInitialValue<std::int32_t>(*pv, row); break;
                case value_t::float64: expectKindAndInitialValue<double>(*pv, row); break;
            }
        }

        // The two stored outputs hold the record's initial values, stamped
        // with the clock while the node was built.
        for (const char* name : {"Decimation", "DecimationType"}) {
            SCOPED_TRACE(name);
            timespec stamp{};
            // Neither -1 here nor the zero stamp above is an accepted result, so a read that
            // stores nothing cannot pass.
            std::int32_t value = -1;
            std::dynamic_pointer_cast<orv::PVBaseImpl>(channel->getChildren().at(name))->read(&stamp, &value);
            EXPECT_EQ(value, std::string(name) == "Decimation" ? 1 : 0);
            // The stamps compare as pairs, seconds first and nanoseconds on a tie: {10, 5} is
            // before {10, 7}, which is before {11, 0}. Both bounds are inclusive because two clock
            // readings may be equal.
            EXPECT_GE(seconds(stamp), seconds(before));
            EXPECT_LE(seconds(stamp), seconds(after));
        }

        // The machine is the node's, last built, and starts in OFF.
        auto machine = std::dynamic_pointer_cast<orv::StateMachineImpl>(channel->getChildren().at("StateMachine"));
        ASSERT_NE(machine, nullptr);
        // The accessor and the child entry must be the same object; a second machine would let the
        // node's state and the one in the tree drift apart.
        EXPECT_EQ(channel->getStateMachine(), machine);
        EXPECT_EQ(channel->getState(), orv::OFF);
        EXPECT_EQ(channel->getMaxElements(), 100u);
        // Before the first start the start timestamp is zero.
        EXPECT_EQ(seconds(channel->getStartTimestamp()), std::make_pair(0L, 0L));
    }
    EXPECT_TRUE(driver.log().empty()) << "construction runs no driver code";
}

// Zero must not be raised to one, and 2^40 must not be narrowed: cut to 32 bits it would become 0.
// A scalar and a block channel are both checked.
TEST(StandardSet, MaximumElementsAreStoredAsGiven) {
    RecordingDriver driver;
    for (std::uint64_t maxElements : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 40}) {
        orv::DataAcquisitionImpl<double> scalar("Ch", maxElements, driver.args());
        orv::DataAcquisitionImpl<std::vector<std::int16_t>> block("Ch", maxElements, driver.args());
        EXPECT_EQ(scalar.getMaxElements(), maxElements);
        EXPECT_EQ(block.getMaxElements(), maxElements);
    }
}

// Each transition callback adds its own power of ten, so the sum shows how often each one ran.
// Were switchOn stored in the switchOff field as well, the total would be 1+1+100+1000+10000 =
// 11102 instead of 11111.
TEST(AcquisitionArgs, ConstructorFillsTheStateMachinePartAndDefaults) {
    int calls = 0;
    orv::DataAcquisitionArgs_t args(
        [&] { calls += 1; }, [&] { calls += 10; }, [&] { calls += 100; }, [&] { calls += 1000; },
        [&] { calls += 10000; }, [](orv::state_t, orv::state_t, orv::state_t) { return false; }, {}, {}, {}, {}, {},
        {}, {}, {}, {}, {}, 6);
    // The record asks for asynchronous transitions by default, but the node does not act on it:
    // WiringTest finds the start callback running on the caller's thread.
    EXPECT_TRUE(args.asynchronous);
    EXPECT_EQ(args.autoEnable, 6);
    EXPECT_EQ(args.initialDecimation, 1);
    EXPECT_EQ(args.initialDecimationType, 0);
    // The constructor has no reader parameters, so all ten reader fields begin empty. A driver
    // that wants one assigns the field afterwards, as readerCases does.
    for (bool empty : {!args.readGain, !args.readOffset, !args.readBandWidth, !args.readResolution,
                       !args.readImpedance, !args.readCoupling, !args.readSignalRefType, !args.readGround,
                       !args.readDMAEnable, !args.readSamplingRate}) {
        EXPECT_TRUE(empty);
    }
    args.switchOn();
    args.switchOff();
    args.start();
    args.stop();
    args.recover();
    EXPECT_EQ(calls, 11111) << "each callback lands in its own field";
    // The lambda given above answers false, so this shows that the record holds the predicate it
    // was given.
    EXPECT_FALSE(args.allowStateChange(orv::OFF, orv::OFF, orv::ON));
}

// ---------------------------------------------------------------- readers

// The settings by name, with whether their value is an int32.
const std::vector<std::pair<std::string, bool>> settings = {
    {"Gain", false},     {"Offset", false},        {"BandWidth", false}, {"Resolution", false},
    {"Impedance", false}, {"Coupling", true},      {"SignalRefType", true}, {"Ground", true},
    {"DMAEnable", true},  {"SamplingRate", false}};

// Makes a reader with a fixed answer, {7, 8} and 42. These differ from what readSetting puts in
// beforehand, so an answered read and an untouched one cannot be confused.
template <typename V>
std::function<void(timespec*, V*)> reader() {
    return [](timespec* timestamp, V* value) {
        *timestamp = {7, 8};
        *value = 42;
    };
}

// Pairs a setting's PV name with the assignment of its reader. It is a function because the reader
// fields differ in name and in value type.
struct ReaderCase {
    std::string setting;
    std::function<void(orv::DataAcquisitionArgs_t&)> install;
};

// One row for each entry of `settings`. Coupling, SignalRefType, Ground and DMAEnable take int32
// readers, in line with the flags there; a new setting needs an entry in both tables.
const std::vector<ReaderCase> readerCases = {
    {"Gain", [](orv::DataAcquisitionArgs_t& a) { a.readGain = reader<double>(); }},
    {"Offset", [](orv::DataAcquisitionArgs_t& a) { a.readOffset = reader<double>(); }},
    {"BandWidth", [](orv::DataAcquisitionArgs_t& a) { a.readBandWidth = reader<double>(); }},
    {"Resolution", [](orv::DataAcquisitionArgs_t& a) { a.readResolution = reader<double>(); }},
    {"Impedance", [](orv::DataAcquisitionArgs_t& a) { a.readImpedance = reader<double>(); }},
    {"Coupling", [](orv::DataAcquisitionArgs_t& a) { a.readCoupling = reader<std::int32_t>(); }},
    {"SignalRefType", [](orv::DataAcquisitionArgs_t& a) { a.readSignalRefType = reader<std::int32_t>(); }},
    {"Ground", [](orv::DataAcquisitionArgs_t& a) { a.readGround = reader<std::int32_t>(); }},
    {"DMAEnable", [](orv::DataAcquisitionArgs_t& a) { a.readDMAEnable = reader<std::int32_t>(); }},
    {"SamplingRate", [](orv::DataAcquisitionArgs_t& a) { a.readSamplingRate = reader<double>(); }},
};

// Reads into variables preset to {99, 99} and -5, so the caller can tell an answer from no answer.
// The value is widened to double, which is exact for an int32, so that both value types give the
// same result type.
template <typename V>
std::pair<std::pair<long, long>, double> readSetting(const orv::PVBaseImpl& pv) {
    timespec timestamp{99, 99};
    V value = -5;
    pv.read(&timestamp, &value);
    return {seconds(timestamp), static_cast<double>(value)};
}

// Builds ten channels, each with a reader for a single setting, and examines all ten settings on
// each. A reader attached to the wrong PV therefore fails twice: on the PV that got it and on the
// one that did not.
TEST(SettingReaders, OnlyTheSettingWithAReaderIsProcessedAtInitAndAnswersReads) {
    RecordingDriver driver;
    for (const ReaderCase& chosen : readerCases) {
        SCOPED_TRACE(chosen.setting);
        orv::DataAcquisitionArgs_t args = driver.args();
        // Must come before the node is built, which takes its callbacks from the record at
        // construction.
        chosen.install(args);
        orv::DataAcquisitionImpl<double> channel("Ch", 1, args);
        for (const auto& setting : settings) {
            SCOPED_TRACE(setting.first);
            auto pv = std::dynamic_pointer_cast<orv::PVBaseImpl>(channel.getChildren().at(setting.first));
            const bool isChosen = setting.first == chosen.setting;
            EXPECT_EQ(pv->getProcessAtInit(), isChosen);
            // V has to match the PV's stored type, because the read writes through a pointer to
            // it; the flag in `settings` makes that choice.
            auto answer = setting.second ? readSetting<std::int32_t>(*pv) : readSetting<double>(*pv);
            if (isChosen) {
                EXPECT_EQ(answer, std::make_pair(std::make_pair(7L, 8L), 42.0));
            } else {
                EXPECT_EQ(answer, std::make_pair(std::make_pair(99L, 99L), -5.0)) << "left untouched";
            }
        }
    }
}

// ---------------------------------------------------------------- wiring

enum class built_t { fromList, fromRecord };

// Lets GoogleTest print the parameter in words. It is found by argument-dependent lookup, so it
// has to stay in the same namespace as built_t.
std::ostream& operator<<(std::ostream& out, built_t built) {
    return out << (built == built_t::fromList ? "from a callback list" : "from a record");
}

// Repeats the wiring tests for both constructors. The tree fixture already is a test class, so
// only the parameter interface is added to it.
class WiringTest : public AcquisitionTree<double>, public ::testing::WithParamInterface<built_t> {
protected:
    // `channel` is a reference to the base fixture's `node`, so assigning it also gives the node
    // to the inherited helpers. The node joins the port before initialize() runs.
    void SetUp() override {
        if (GetParam() == built_t::fromList) {
            channel = buildFromList<double>(driver, 8);
        } else {
            // The record goes before the node is used: the node keeps copies.
            orv::DataAcquisitionArgs_t args = driver.args();
            channel = std::make_shared<channel_t>("Ch", 8, args);
        }
        root->addChild(channel);
        initialize();
    }
};

// Writes all ten settings and compares the whole log, so a value sent to another setting's
// callback, or to two, is caught. The stamp {5, 6} has to arrive unchanged as "@5.6".
TEST_P(WiringTest, EachSettingReachesItsOwnWriteDelegate) {
    for (const auto& setting : settings) {
        if (setting.second) {
            clientWrite<std::int32_t>(setting.first, 3, {5, 6});
        } else {
            clientWrite<double>(setting.first, 2.5, {5, 6});
        }
    }
    EXPECT_EQ(driver.log(), (std::vector<std::string>{
                                "writeGain 2.5 @5.6", "writeOffset 2.5 @5.6", "writeBandWidth 2.5 @5.6",
                                "writeResolution 2.5 @5.6", "writeImpedance 2.5 @5.6", "writeCoupling 3 @5.6",
                                "writeSignalRefType 3 @5.6", "writeGround 3 @5.6", "writeDMAEnable 3 @5.6",
                                "writeSamplingRate 2.5 @5.6"}));
}

TEST_P(WiringTest, TransitionsRunTheDriverCallbacksOnTheCallingThread) {
    std::thread::id startThread;
    // The hook runs inside the driver's start callback and notes its thread, which is compared
    // with the test's own thread further down.
    driver.setStartHook([&] { startThread = std::this_thread::get_id(); });

    channel->setState(orv::ON);
    EXPECT_EQ(driver.log(), std::vector<std::string>{"switchOn"}) << "done before setState returns";
    channel->setState(orv::RUNNING);
    // Leaving RUNNING for ON runs stop, and going on to OFF runs switchOff, so the full round trip
    // logs four callbacks in that order.
    channel->setState(orv::ON);
    channel->setState(orv::OFF);
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"switchOn", "start", "stop", "switchOff"}));
    EXPECT_EQ(startThread, std::this_thread::get_id()) << "the record's asynchronous flag is not used";

    driver.setAllow(false);
    // A refusal reaches the caller as an exception and leaves the state where it was.
    EXPECT_THROW(channel->setState(orv::ON), orv::StateMachineTransitionDenied);
    EXPECT_EQ(channel->getState(), orv::OFF);

    // The predicate has to allow changes again first, or the next setState would be refused before
    // the failing start was reached.
    driver.setAllow(true);
    driver.setStartHook([] { throw std::runtime_error("hardware gone"); });
    channel->setState(orv::ON);
    // An exception from the start callback does not leave setState; the machine goes to FAULT
    // instead. The state is asserted because the recovery below makes sense only from there.
    channel->setState(orv::RUNNING);
    ASSERT_EQ(channel->getState(), orv::FAULT);
    // The target is OFF, as in a normal switch-off, but from FAULT the driver's recover callback
    // is the one that runs.
    channel->setState(orv::OFF);
    EXPECT_EQ(driver.log().back(), "recover");
    EXPECT_EQ(channel->getState(), orv::OFF);
}

// Drives the node by command name through the binding, as a client would, and checks that the
// state and the driver both follow.
TEST_P(WiringTest, NodeOffersTheFourStateCommands) {
    for (const char* command : {"switchOn", "switchOff", "start", "stop"}) {
        EXPECT_TRUE(binding->hasCommand("Dev-Ch", command)) << command;
    }
    binding->runCommand("Dev-Ch", "switchOn");
    binding->runCommand("Dev-Ch", "start");
    EXPECT_EQ(channel->getState(), orv::RUNNING);
    EXPECT_EQ(driver.count("start"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Constructors, WiringTest, ::testing::Values(built_t::fromList, built_t::fromRecord));

// The channel is neither put in a tree nor initialized, so this checks the level the machine
// stores and not any transition it may cause.
TEST(Wiring, RecordSetsTheMachineAutoEnableLevel) {
    RecordingDriver driver;
    orv::DataAcquisitionImpl<float> channel("Ch", 1, driver.args(orv::RUNNING));
    auto machine = std::dynamic_pointer_cast<orv::StateMachineImpl>(channel.getChildren().at("StateMachine"));
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->getAutoEnable(), orv::RUNNING);
}

// ---------------------------------------------------------------- initial values

struct InitialValues {
    std::int32_t decimation;
    std::int32_t decimationType;
};

// Gives GoogleTest a readable form of the parameter for its failure messages.
std::ostream& operator<<(std::ostream& out, const InitialValues& values) {
    return out << "Decimation " << values.decimation << ", DecimationType " << values.decimationType;
}

class InitialValuesTest : public AcquisitionTree<std::int32_t>, public ::testing::WithParamInterface<InitialValues> {};

// The initial values are kept without a range check and stay mere stored values until a start, so
// even a factor of 8 holds back none of the three pushes.
TEST_P(InitialValuesTest, AreStoredUnchangedAndLeaveDataForwardingEveryPush) {
    orv::DataAcquisitionArgs_t args = driver.args();
    args.initialDecimation = GetParam().decimation;
    args.initialDecimationType = GetParam().decimationType;
    buildAndInitialize(args);

    // Read back through the binding after initialization, which must not have altered the values
    // either.
    EXPECT_EQ(clientRead<std::int32_t>("Decimation"), GetParam().decimation);
    EXPECT_EQ(clientRead<std::int32_t>("DecimationType"), GetParam().decimationType);
    // The value reaches "Data" only at a start.
    EXPECT_EQ(forwardedOf(3), (std::vector<int>{1, 2, 3}));
}

// Two records have usable factors, one for each decimation type. The others hold a zero or
// negative factor, and 7 is a type beyond the two labels "block" and "sample".
INSTANTIATE_TEST_SUITE_P(Records, InitialValuesTest,
                         ::testing::Values(InitialValues{4, 1}, InitialValues{8, 0}, InitialValues{0, 7},
                                           InitialValues{-3, 0}));

// ---------------------------------------------------------------- failure

using nodetest::CountedDelegate;
using nodetest::RefusingCallback;

// Makes the copying of one callback throw during construction, then counts the live copies of
// another callback that had already been handed to a PV, to see that the half-built node released
// it.
TEST(FailedConstruction, LeavesNothingBehindAndReportsTheError) {
    // A copy that fails among the PVs, and one that fails at the machine,
    // after all 28 PVs were made.
    const std::vector<std::function<void(orv::DataAcquisitionArgs_t&)>> failures = {
        [](orv::DataAcquisitionArgs_t& a) { a.writeSamplingRate = RefusingCallback(); },
        [](orv::DataAcquisitionArgs_t& a) { a.recover = RefusingCallback(); },
    };
    RecordingDriver driver;
    for (const auto& install : failures) {
        orv::DataAcquisitionArgs_t args = driver.args();
        args.writeGain = CountedDelegate();
        install(args);
        // The temporary is gone by now, leaving the copy in the record. This is the baseline for
        // the count after the failure.
        ASSERT_EQ(CountedDelegate::live, 1);

        // Armed only around the construction: filling the record above copies the callback too,
        // and would throw if the flag were already set.
        RefusingCallback::armed = true;
        try {
            orv::DataAcquisitionImpl<std::vector<double>> channel("Ch", 4, args);
            ADD_FAILURE() << "construction should fail";
        } catch (const std::runtime_error& error) {
            // The text shows that the callback's own exception comes out of the constructor and is
            // not replaced by another.
            EXPECT_STREQ(error.what(), "copy refused");
        }
        // The flag is static and outlives this round, so leaving it set would make the next
        // install throw outside the try block.
        RefusingCallback::armed = false;
        // Only the record still holds its delegate: every PV built so far,
        // "Gain" with its copy among them, is gone.
        EXPECT_EQ(CountedDelegate::live, 1);
    }
    // Each round's record is destroyed at the end of its loop body and takes the last copy with
    // it.
    EXPECT_EQ(CountedDelegate::live, 0);
}

}  // namespace
}  // namespace daqtest

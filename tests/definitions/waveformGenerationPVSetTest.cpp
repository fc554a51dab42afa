// What a waveform-generation node is made of: its argument record, the 34
// standard PVs with their classes, value types, descriptions, units, scan
// types, labels and initial values, the initial-value readers of the settings,
// the wiring of the driver's callbacks, and a construction that fails
// half-way.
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

#include "definitions/waveformGenerationImpl.h"
#include "generatorDriver.h"
#include "copyProbes.h"
#include "generatorTree.h"
#include "orv/exceptions.h"
#include "orv/pvBaseImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "sampleTypeLists.h"
#include "statemachine/stateMachineImpl.h"

namespace wgtest {
namespace {

using orv::interrupt;
using orv::passive;

// The class decides where a value lives: the stored kinds are PVVariableInImpl and
// PVVariableOutImpl and hold it themselves, while a setting is a PVDelegateOutImpl that passes
// reads and writes to the driver's delegates.
enum class pvClass_t { storedInput, storedOutput, setting };
// "sample" stands for the node's own template type, so one table serves every sample type; the
// other two are the same for each node.
enum class value_t { sample, int32, float64 };

// One expected row per PV. Properties that are equal for the whole set, such as the scan period of
// 0 and no processing at init, are checked in the test instead of being listed here.
struct StandardPV {
    const char* name;
    pvClass_t pvClass;
    value_t value;
    const char* description;
    orv::scanType_t scanType;
    std::list<std::string> labels;
    const char* units;
};

// These lists must stay above the table: objects in one source file are initialized from top to
// bottom, and the rows copy the lists while the table is built. The order of labels counts, as
// list equality compares element by element.
const std::list<std::string> none;
const std::list<std::string> impedance{"50ohm", "Inf"};
const std::list<std::string> acDc{"AC", "DC"};
const std::list<std::string> reference{"SingleEnded", "Differential"};
const std::list<std::string> signalTypes{"WaveForm", "Spline", "DC",    "Sin",
                                         "Square",   "Triangle", "Pulse", "Sawtooth"};
const std::list<std::string> onOff{"On", "Off"};

const pvClass_t in = pvClass_t::storedInput;
const pvClass_t setting = pvClass_t::setting;

// The standard set, in creation order.
const std::vector<StandardPV> standardSet = {
    {"Data", in, value_t::sample, "Waveform Generated", interrupt, none, ""},
    {"DataAWG", pvClass_t::storedOutput, value_t::sample, "AWG Samples for signal generation", passive, none, ""},
    {"Decimation", pvClass_t::storedOutput, value_t::int32, "Decimation", passive, none, ""},
    {"Frequency_RBV", in, value_t::float64, "Generation frequency ReadBack", interrupt, none, ""},
    {"Frequency", setting, value_t::float64, "Generation frequency", passive, none, "Hz"},
    {"RefFrequency", setting, value_t::float64, "Reference frequency", passive, none, ""},
    {"RefFrequency_RBV", in, value_t::float64, "Reference frequency", interrupt, none, ""},
    {"Amplitude", setting, value_t::float64, "Amplitude", passive, none, ""},
    {"Amplitude_RBV", in, value_t::float64, "Amplitude ReadBack", interrupt, none, ""},
    {"Phase", setting, value_t::float64, "Phase", passive, none, ""},
    {"Phase_RBV", in, value_t::float64, "Phase ReadBack", interrupt, none, ""},
    {"UpdateRate", setting, value_t::float64, "Update Rate", passive, none, ""},
    {"UpdateRate_RBV", in, value_t::float64, "Update Rate ReadBack", interrupt, none, ""},
    {"DutyCycle", setting, value_t::float64, "Signal Duty Cycle", passive, none, ""},
    {"DutyCycle_RBV", in, value_t::float64, "Signal Duty Cycle ReadBack", interrupt, none, ""},
    {"Gain", setting, value_t::float64, "Gain of the Channel", passive, none, ""},
    {"Gain_RBV", in, value_t::float64, "Gain of the Channel ReadBack", interrupt, none, ""},
    {"Offset", setting, value_t::float64, "Offset", passive, none, ""},
    {"Offset_RBV", in, value_t::float64, "Offset ReadBack", interrupt, none, ""},
    {"BandWidth", setting, value_t::float64, "BandWidth", passive, none, ""},
    {"BandWidth_RBV", in, value_t::float64, "BandWidth ReadBack", interrupt, none, ""},
    {"Resolution", setting, value_t::float64, "Resolution: Number of Bits per Sample", passive, none, ""},
    {"Resolution_RBV", in, value_t::float64, "Resolution: Number of Bits per Sample ReadBack", interrupt, none, ""},
    {"Impedance", setting, value_t::int32, "Impedance: 50 ohm or Inf ", passive, impedance, ""},
    {"Impedance_RBV", in, value_t::int32, "Impedance ReadBack", interrupt, impedance, ""},
    {"Coupling", setting, value_t::int32, "Coupling: AC or DC", passive, acDc, ""},
    {"Coupling_RBV", in, value_t::int32, "Coupling: AC or DC ReadBack", interrupt, acDc, ""},
    {"SignalRefType", setting, value_t::int32, "Type of input: Differential or Single Ended", passive, reference, ""},
    {"SignalRefType_RBV", in, value_t::int32, "Type of input: Differential or Single Ended ReadBack", interrupt,
     reference, ""},
    {"SignalType", setting, value_t::int32, "Signal type generated", passive, signalTypes, ""},
    {"SignalType_RBV", in, value_t::int32, "Signal type generated ReadBack", interrupt, signalTypes, ""},
    {"Ground", setting, value_t::int32, "Ground State", passive, onOff, ""},
    {"Ground_RBV", in, value_t::int32, "Ground State ReadBack", interrupt, onOff, ""},
    {"NumberOfPushedDataBlocks", in, value_t::int32, "Number Of Pushed Data Blocks", interrupt, none, ""},
};

// The cast checks class and value type at once: a PVDelegateOutImpl<double> tested with V = int32
// gives null, just as a PV of another class does.
template <typename V>
bool hasClass(const orv::BaseImpl* pv, pvClass_t pvClass) {
    switch (pvClass) {
        case pvClass_t::storedInput: return dynamic_cast<const orv::PVVariableInImpl<V>*>(pv) != nullptr;
        case pvClass_t::storedOutput: return dynamic_cast<const orv::PVVariableOutImpl<V>*>(pv) != nullptr;
        case pvClass_t::setting: return dynamic_cast<const orv::PVDelegateOutImpl<V>*>(pv) != nullptr;
    }
    // Reached only for a value outside the enumeration, as each enumerator returns from the
    // switch.
    return false;
}

// Class and value type of the row and the type code the binding sees; a
// stored input reads zero with a zero timestamp right after construction.
template <typename V>
void expectKindAndInitialValue(const orv::PVBaseImpl& pv, const StandardPV& row) {
    EXPECT_TRUE(hasClass<V>(&pv, row.pvClass));
    EXPECT_EQ(pv.getDataType(), orv::PVBaseImpl::getDataTypeForCPPType<V>());
    // Stored outputs and settings both count as outputs, so the direction cannot tell them apart;
    // the class check above does.
    EXPECT_EQ(pv.getDataDirection(), row.pvClass == pvClass_t::storedInput ? orv::input : orv::output);
    // The other two kinds are left out because they answer differently: a stored output carries
    // the time of construction, and a setting without a reader leaves the arguments untouched.
    if (row.pvClass == pvClass_t::storedInput) {
        // The arguments start with other contents, so a read that wrote nothing would keep the
        // timestamp {5, 5} and fail the comparison with zero.
        timespec timestamp{5, 5};
        V value = Sample<V>::make(9);
        pv.read(&timestamp, &value);
        EXPECT_EQ(value, V{});
        EXPECT_EQ(seconds(timestamp), std::make_pair(0L, 0L));
    }
}

// Builds the node itself, not the public handle, with the constructor that takes the callbacks one
// by one. The name "Gen" matches the nodes made from a record, so tests can treat both alike.
template <typename T>
std::shared_ptr<orv::WaveformGenerationImpl<T>> buildFromList(GeneratorDriver& driver, std::uint64_t maxElements) {
    return driver.buildFromList<T>([maxElements](auto... callbacks) {
        return std::make_shared<orv::WaveformGenerationImpl<T>>("Gen", maxElements, callbacks...);
    });
}

template <typename T>
class StandardSetTest : public ::testing::Test {};

typedef orvtest::SampleTypes SampleTypes;
TYPED_TEST_SUITE(StandardSetTest, SampleTypes);

// Runs the same checks on a node from each constructor, so the two cannot drift apart. Everything
// is inspected without a tree or an initialization, which shows the state that construction alone
// leaves behind.
TYPED_TEST(StandardSetTest, BothConstructorsBuildTheStandardSetAndAMachine) {
    GeneratorDriver driver;
    // The clock is read before the first node and after the second, so the timestamps of both
    // nodes must lie between these two readings.
    timespec before;
    clock_gettime(CLOCK_REALTIME, &before);
    const std::vector<std::shared_ptr<orv::WaveformGenerationImpl<TypeParam>>> generators = {
        std::make_shared<orv::WaveformGenerationImpl<TypeParam>>("Gen", 100, driver.args<TypeParam>()),
        buildFromList<TypeParam>(driver, 100)};
    timespec after;
    clock_gettime(CLOCK_REALTIME, &after);

    for (const auto& generator : generators) {
        // Comparing whole sets of names finds a missing child as well as a surplus one: 34 PVs and
        // the state machine make 35 children.
        std::set<std::string> expectedNames{"StateMachine"};
        for (const StandardPV& row : standardSet) expectedNames.insert(row.name);
        std::set<std::string> names;
        for (const auto& child : generator->getChildren()) names.insert(child.first);
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(generator->getNodeType(), orv::sourceNode);

        for (const StandardPV& row : standardSet) {
            SCOPED_TRACE(row.name);
            // A missing name makes at() throw, and a child that is no PV gives a null pointer,
            // which the assertion stops on before it is dereferenced.
            auto pv = std::dynamic_pointer_cast<orv::PVBaseImpl>(generator->getChildren().at(row.name));
            ASSERT_NE(pv, nullptr);
            EXPECT_EQ(pv->getDescription(), row.description);
            EXPECT_EQ(pv->getUnits(), row.units);
            EXPECT_EQ(pv->getScanType(), row.scanType);
            // The period is 0 in each row because the set has only passive and interrupt PVs, none
            // that is scanned periodically.
            EXPECT_EQ(pv->getScanPeriodSeconds(), 0.0);
            EXPECT_EQ(pv->getEnumerations(), row.labels);
            // Only "Data" and "DataAWG" take the node's limit of 100; the remaining PVs hold a
            // single value whatever the limit is.
            EXPECT_EQ(pv->getMaxElements(), row.value == value_t::sample ? 100u : 1u);
            // The driver's record installs no read delegates, and only a setting with a reader is
            // processed at init.
            EXPECT_FALSE(pv->getProcessAtInit());
            // The value type is known only at run time here, so the switch turns it into the
            // template argument the check needs.
            switch (row.value) {
                case value_t::sample: expectKindAndInitialValue<TypeParam>(*pv, row); break;
                case value_t::int32: expectKindAndInitialValue<std::int32_t>(*pv, row); break;
                case value_t::float64: expectKindAndInitialValue<double>(*pv, row); break;
            }
        }

        // The two stored outputs hold the record's defaults, stamped with the
        // clock while the node was built.
        timespec stamp{};
        TypeParam samples = Sample<TypeParam>::make(9);
        std::dynamic_pointer_cast<orv::PVBaseImpl>(generator->getChildren().at("DataAWG"))->read(&stamp, &samples);
        EXPECT_EQ(samples, TypeParam{});
        // The pairs hold seconds and nanoseconds and compare seconds first, so the order of the
        // pairs is the order in time.
        EXPECT_GE(seconds(stamp), seconds(before));
        EXPECT_LE(seconds(stamp), seconds(after));
        // Starting from -1 keeps an untouched variable from passing for the default of 1.
        std::int32_t decimation = -1;
        std::dynamic_pointer_cast<orv::PVBaseImpl>(generator->getChildren().at("Decimation"))->read(&stamp, &decimation);
        EXPECT_EQ(decimation, 1);
        EXPECT_GE(seconds(stamp), seconds(before));
        EXPECT_LE(seconds(stamp), seconds(after));

        // The machine is the node's, and starts in OFF.
        auto machine = std::dynamic_pointer_cast<orv::StateMachineImpl>(generator->getChildren().at("StateMachine"));
        ASSERT_NE(machine, nullptr);
        // Both ways to the machine must give the same object; with two machines, a client's state
        // change in the tree would not be seen by the node.
        EXPECT_EQ(generator->getStateMachine(), machine);
        EXPECT_EQ(generator->getState(), orv::OFF);
        EXPECT_EQ(generator->getMaxElements(), 100u);
        EXPECT_EQ(generator->getDataAWG(), TypeParam{});
        // The start timestamp stays zero until the first start.
        EXPECT_EQ(seconds(generator->getStartTimestamp()), std::make_pair(0L, 0L));
    }
    EXPECT_TRUE(driver.log().empty()) << "construction runs no driver code";
}

// The limit is neither clamped nor narrowed, not even for a scalar sample type. Zero is taken as
// it is, and 2^40 needs more than 32 bits: cut down to 32 it would read back as 0.
TEST(StandardSet, MaximumElementsReachDataAndDataAWGAsGiven) {
    GeneratorDriver driver;
    for (std::uint64_t maxElements : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 40}) {
        orv::WaveformGenerationImpl<double> scalar("Gen", maxElements, driver.args<double>());
        orv::WaveformGenerationImpl<std::vector<std::int16_t>> block("Gen", maxElements,
                                                                     driver.args<std::vector<std::int16_t>>());
        EXPECT_EQ(scalar.getMaxElements(), maxElements);
        EXPECT_EQ(block.getMaxElements(), maxElements);
        for (const char* name : {"Data", "DataAWG"}) {
            EXPECT_EQ(std::dynamic_pointer_cast<orv::PVBaseImpl>(scalar.getChildren().at(name))->getMaxElements(),
                      maxElements);
            EXPECT_EQ(std::dynamic_pointer_cast<orv::PVBaseImpl>(block.getChildren().at(name))->getMaxElements(),
                      maxElements);
        }
    }
}

// The settings take their delegates in creation order: Frequency first,
// Ground last, each setting after the one before it in the record.
TEST(StandardSet, SettingsAreCreatedInTheRecordsOrder) {
    // Static because the member functions of a local class cannot use the automatic variables of
    // the function around it.
    static std::vector<std::string> copies;
    // A read delegate that notes every copy made of it.
    struct NotedReader {
        std::string name;
        NotedReader(std::string settingName) : name(std::move(settingName)) {}
        // Declaring the copy constructor suppresses the implicit move constructor, so a move of a
        // reader is noted as a copy too.
        NotedReader(const NotedReader& other) : name(other.name) { copies.push_back(name); }
        // The two overloads let the same class fill the reader fields of both value types, double
        // and int32.
        void operator()(timespec*, double*) const {}
        void operator()(timespec*, std::int32_t*) const {}
    };
    GeneratorDriver driver;
    orv::WaveformGenerationArgs_t<float> a = driver.args<float>();
    a.readFrequency = NotedReader("Frequency");
    a.readRefFrequency = NotedReader("RefFrequency");
    a.readAmplitude = NotedReader("Amplitude");
    a.readPhase = NotedReader("Phase");
    a.readUpdateRate = NotedReader("UpdateRate");
    a.readDutyCycle = NotedReader("DutyCycle");
    a.readGain = NotedReader("Gain");
    a.readOffset = NotedReader("Offset");
    a.readBandWidth = NotedReader("BandWidth");
    a.readResolution = NotedReader("Resolution");
    a.readImpedance = NotedReader("Impedance");
    a.readCoupling = NotedReader("Coupling");
    a.readSignalRefType = NotedReader("SignalRefType");
    a.readSignalType = NotedReader("SignalType");
    a.readGround = NotedReader("Ground");
    // Filling the record has already made copies of the readers. Clearing the notes here leaves
    // only those made while the node is built.
    copies.clear();
    orv::WaveformGenerationImpl<float> generator("Gen", 1, a);

    // A reader may be copied several times on its way into its PV, so neighbouring repeats are
    // folded: Frequency, Frequency, RefFrequency becomes Frequency, RefFrequency. A name that
    // returns after another one is kept and makes the comparison fail, so this also notices a
    // second pass over the settings.
    std::vector<std::string> firstCopies;
    for (const std::string& name : copies) {
        if (firstCopies.empty() || firstCopies.back() != name) firstCopies.push_back(name);
    }
    std::vector<std::string> expected;
    for (const auto& s : settings) expected.push_back(s.first);
    EXPECT_EQ(firstCopies, expected);
}

TEST(GenerationArgs, ConstructorFillsTheStateMachinePartAndDefaults) {
    // Each callback adds its own power of ten, so five calls give 11111 only if each callback ran
    // once. One stored in two fields would show: the first in place of the second gives 11102.
    int calls = 0;
    orv::WaveformGenerationArgs_t<std::vector<float>> args(
        [&] { calls += 1; }, [&] { calls += 10; }, [&] { calls += 100; }, [&] { calls += 1000; },
        [&] { calls += 10000; }, [](orv::state_t, orv::state_t, orv::state_t) { return false; }, {}, {}, {}, {}, {},
        {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 6);
    EXPECT_TRUE(args.asynchronous);
    EXPECT_EQ(args.autoEnable, 6);
    EXPECT_EQ(args.initialDecimation, 1);
    EXPECT_TRUE(args.initialDataAWG.empty());
    // The constructor has no parameters for the readers. They start as empty functions, and a
    // driver that wants one assigns the field afterwards.
    for (bool empty : {!args.readFrequency, !args.readRefFrequency, !args.readAmplitude, !args.readPhase,
                       !args.readUpdateRate, !args.readDutyCycle, !args.readGain, !args.readOffset,
                       !args.readBandWidth, !args.readResolution, !args.readImpedance, !args.readCoupling,
                       !args.readSignalRefType, !args.readSignalType, !args.readGround}) {
        EXPECT_TRUE(empty);
    }
    args.switchOn();
    args.switchOff();
    args.start();
    args.stop();
    args.recover();
    EXPECT_EQ(calls, 11111) << "each callback lands in its own field";
    // The guard passed in refuses, so the false result shows that the given function was stored
    // and called.
    EXPECT_FALSE(args.allowStateChange(orv::OFF, orv::OFF, orv::ON));

    // For an arithmetic sample type the default must be an explicit zero; a member left without an
    // initializer would have an undetermined value.
    orv::WaveformGenerationArgs_t<std::int64_t> scalar(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, {},
                                                       {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 0);
    EXPECT_EQ(scalar.initialDataAWG, 0);
}

// ---------------------------------------------------------------- readers

template <typename V>
std::function<void(timespec*, V*)> reader() {
    // The results differ from the presets in readSetting, and 42 is exact in both int32 and
    // double, so one expected value fits both kinds of setting.
    return [](timespec* timestamp, V* value) {
        *timestamp = {7, 8};
        *value = 42;
    };
}

// The presets 99 and -5 come back unchanged when no reader answers, which separates "not answered"
// from a real zero. The value is returned as double so that callers can compare both value types
// alike; each int32 fits a double exactly.
template <typename V>
std::pair<std::pair<long, long>, double> readSetting(const orv::PVBaseImpl& pv) {
    timespec timestamp{99, 99};
    V value = -5;
    pv.read(&timestamp, &value);
    return {seconds(timestamp), static_cast<double>(value)};
}

typedef orv::WaveformGenerationArgs_t<std::vector<double>> blockArgs_t;

// The reader fields differ in type, so a case holds a function that fills the right one instead of
// a pointer to the member.
struct ReaderCase {
    std::string setting;
    std::function<void(blockArgs_t&)> install;
};

const std::vector<ReaderCase> readerCases = {
    {"Frequency", [](blockArgs_t& a) { a.readFrequency = reader<double>(); }},
    {"RefFrequency", [](blockArgs_t& a) { a.readRefFrequency = reader<double>(); }},
    {"Amplitude", [](blockArgs_t& a) { a.readAmplitude = reader<double>(); }},
    {"Phase", [](blockArgs_t& a) { a.readPhase = reader<double>(); }},
    {"UpdateRate", [](blockArgs_t& a) { a.readUpdateRate = reader<double>(); }},
    {"DutyCycle", [](blockArgs_t& a) { a.readDutyCycle = reader<double>(); }},
    {"Gain", [](blockArgs_t& a) { a.readGain = reader<double>(); }},
    {"Offset", [](blockArgs_t& a) { a.readOffset = reader<double>(); }},
    {"BandWidth", [](blockArgs_t& a) { a.readBandWidth = reader<double>(); }},
    {"Resolution", [](blockArgs_t& a) { a.readResolution = reader<double>(); }},
    {"Impedance", [](blockArgs_t& a) { a.readImpedance = reader<std::int32_t>(); }},
    {"Coupling", [](blockArgs_t& a) { a.readCoupling = reader<std::int32_t>(); }},
    {"SignalRefType", [](blockArgs_t& a) { a.readSignalRefType = reader<std::int32_t>(); }},
    {"SignalType", [](blockArgs_t& a) { a.readSignalType = reader<std::int32_t>(); }},
    {"Ground", [](blockArgs_t& a) { a.readGround = reader<std::int32_t>(); }},
};

// Fifteen nodes are built, each with one reader, and all fifteen settings are checked on each
// node. A reader wired to the wrong setting therefore fails twice in its round: at the setting
// that lacks it and at the one that got it.
TEST(SettingReaders, OnlyTheSettingWithAReaderIsProcessedAtInitAndAnswersReads) {
    GeneratorDriver driver;
    for (const ReaderCase& chosen : readerCases) {
        SCOPED_TRACE(chosen.setting);
        // A fresh record for each case, so the reader of the previous round does not remain
        // installed.
        blockArgs_t args = driver.args<std::vector<double>>();
        chosen.install(args);
        orv::WaveformGenerationImpl<std::vector<double>> generator("Gen", 1, args);
        for (const auto& setting : settings) {
            SCOPED_TRACE(setting.first);
            auto pv = std::dynamic_pointer_cast<orv::PVBaseImpl>(generator.getChildren().at(setting.first));
            const bool isChosen = setting.first == chosen.setting;
            EXPECT_EQ(pv->getProcessAtInit(), isChosen);
            // The flag in "settings" is true for an int32 setting and false for a double one, and
            // the buffer given to the read must have the matching type.
            auto answer = setting.second ? readSetting<std::int32_t>(*pv) : readSetting<double>(*pv);
            if (isChosen) {
                EXPECT_EQ(answer, std::make_pair(std::make_pair(7L, 8L), 42.0));
            } else {
                EXPECT_EQ(answer, std::make_pair(std::make_pair(99L, 99L), -5.0)) << "left untouched";
            }
        }
    }
    EXPECT_TRUE(driver.log().empty()) << "no reader runs during construction";
}

// ---------------------------------------------------------------- wiring

enum class built_t { fromList, fromRecord };

// Lets GoogleTest print the parameter in words when a parameterized test fails.
std::ostream& operator<<(std::ostream& out, built_t built) {
    return out << (built == built_t::fromList ? "from a callback list" : "from a record");
}

// Builds the node in SetUp by the constructor the parameter names, so each test below starts with
// an initialized tree and runs once for each constructor.
class WiringTest : public GeneratorTree<double>, public ::testing::WithParamInterface<built_t> {
protected:
    void SetUp() override {
        if (GetParam() == built_t::fromList) {
            generator = buildFromList<double>(driver, 8);
        } else {
            // The record goes before the node is used: the node keeps copies.
            orv::WaveformGenerationArgs_t<double> args = driver.args<double>();
            generator = std::make_shared<generator_t>("Gen", 8, args);
        }
        root->addChild(generator);
        initialize();
    }
};

// Each write is logged under the name of the delegate it reached, so a crossed pair shows as a
// changed line. The value 2.5 has a fraction that would be lost on a detour through an integer,
// and {5, 6} appears as "@5.6".
TEST_P(WiringTest, EachSettingReachesItsOwnWriteDelegate) {
    for (const auto& setting : settings) {
        if (setting.second) {
            clientWrite<std::int32_t>(setting.first, 3, {5, 6});
        } else {
            clientWrite<double>(setting.first, 2.5, {5, 6});
        }
    }
    EXPECT_EQ(driver.log(),
              (std::vector<std::string>{"writeFrequency 2.5 @5.6", "writeRefFrequency 2.5 @5.6",
                                        "writeAmplitude 2.5 @5.6", "writePhase 2.5 @5.6", "writeUpdateRate 2.5 @5.6",
                                        "writeDutyCycle 2.5 @5.6", "writeGain 2.5 @5.6", "writeOffset 2.5 @5.6",
                                        "writeBandWidth 2.5 @5.6", "writeResolution 2.5 @5.6",
                                        "writeImpedance 3 @5.6", "writeCoupling 3 @5.6", "writeSignalRefType 3 @5.6",
                                        "writeSignalType 3 @5.6", "writeGround 3 @5.6"}));
    // A setting stores nothing: its readback stays as it was.
    EXPECT_EQ(generator->getPhase(), 0.0);
    EXPECT_EQ(generator->getSignalType(), 0);
}

TEST_P(WiringTest, TransitionsRunTheDriverCallbacksOnTheCallingThread) {
    // A default id stands for no thread, so the comparison further down also fails if the start
    // hook never ran.
    std::thread::id startThread;
    driver.setStartHook([&] { startThread = std::this_thread::get_id(); });

    generator->setState(orv::ON);
    EXPECT_EQ(driver.log(), std::vector<std::string>{"switchOn"}) << "done before setState returns";
    generator->setState(orv::RUNNING);
    generator->setState(orv::ON);
    generator->setState(orv::OFF);
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"switchOn", "start", "stop", "switchOff"}));
    EXPECT_EQ(startThread, std::this_thread::get_id()) << "the record's asynchronous flag is not used";

    // The two errors differ: ON exists as a transition from OFF but the driver's guard refuses it,
    // whereas RUNNING cannot be reached from OFF. The guard still refuses at the second call, so
    // the missing transition is reported ahead of it. The refused request leaves the state at OFF.
    driver.setAllow(false);
    EXPECT_THROW(generator->setState(orv::ON), orv::StateMachineTransitionDenied);
    EXPECT_EQ(generator->getState(), orv::OFF);
    EXPECT_THROW(generator->setState(orv::RUNNING), orv::StateMachineNoSuchTransition);

    driver.setAllow(true);
    // The exception from the start callback does not leave setState; the machine catches it and
    // goes to FAULT, so a caller has to look at the state to learn of the failure.
    driver.setStartHook([] { throw std::runtime_error("hardware gone"); });
    generator->setState(orv::ON);
    generator->setState(orv::RUNNING);
    ASSERT_EQ(generator->getState(), orv::FAULT);
    // Leaving FAULT for OFF runs "recover", not "switchOff" as the way from ON does.
    generator->setState(orv::OFF);
    EXPECT_EQ(driver.log().back(), "recover");
    EXPECT_EQ(generator->getState(), orv::OFF);
}

// The commands are looked up under the node's own name, not that of its StateMachine child, and
// running them by name drives the same machine that getState reads.
TEST_P(WiringTest, NodeOffersTheFourStateCommands) {
    for (const char* command : {"switchOn", "switchOff", "start", "stop"}) {
        EXPECT_TRUE(binding->hasCommand("Dev-Gen", command)) << command;
    }
    binding->runCommand("Dev-Gen", "switchOn");
    binding->runCommand("Dev-Gen", "start");
    EXPECT_EQ(generator->getState(), orv::RUNNING);
    EXPECT_EQ(driver.count("start"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Constructors, WiringTest, ::testing::Values(built_t::fromList, built_t::fromRecord));

// The level is only read back from the machine. Nothing is initialized here, so no transition is
// attempted.
TEST(Wiring, RecordSetsTheMachineAutoEnableLevel) {
    GeneratorDriver driver;
    orv::WaveformGenerationImpl<float> generator("Gen", 1, driver.args<float>(orv::RUNNING));
    auto machine = std::dynamic_pointer_cast<orv::StateMachineImpl>(generator.getChildren().at("StateMachine"));
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->getAutoEnable(), orv::RUNNING);
}

class EmptyWriteDelegateTest : public GeneratorTree<std::int32_t> {};

// An empty delegate passes construction and initialization and shows only when a client writes:
// calling an empty std::function throws bad_function_call, which reaches the writer. The write to
// "Ground" then shows that the other settings still work.
TEST_F(EmptyWriteDelegateTest, IsAcceptedAndRefusesTheClientsWrite) {
    orv::WaveformGenerationArgs_t<std::int32_t> args = driver.args<std::int32_t>();
    args.writeSignalType = nullptr;
    buildAndInitialize(args);
    EXPECT_THROW(clientWrite<std::int32_t>("SignalType", 3), std::bad_function_call);
    clientWrite<std::int32_t>("Ground", 1);
    EXPECT_EQ(driver.log(), std::vector<std::string>{"writeGround 1 @1.0"});
}

// ---------------------------------------------------------------- initial values

class InitialValuesTest : public GeneratorTree<std::vector<std::int16_t>> {};

TEST_F(InitialValuesTest, AreStoredUnchangedAndDecimationReachesDataAtTheFirstStart) {
    orv::WaveformGenerationArgs_t<std::vector<std::int16_t>> args = driver.args<std::vector<std::int16_t>>();
    args.initialDataAWG = {1, -2, 3};
    args.initialDecimation = 4;
    buildAndInitialize(args);

    // The samples are read both through the PV and through the node's getter, which must agree on
    // the stored value.
    EXPECT_EQ(clientRead<std::vector<std::int16_t>>("DataAWG"), (std::vector<std::int16_t>{1, -2, 3}));
    EXPECT_EQ(generator->getDataAWG(), (std::vector<std::int16_t>{1, -2, 3}));
    EXPECT_EQ(clientRead<std::int32_t>("Decimation"), 4);
    // The value reaches "Data" only at a start.
    EXPECT_EQ(forwardedOf(3), (std::vector<int>{1, 2, 3}));
    // The start passes the decimation of 4 to "Data", so of twelve blocks numbers 4, 8 and 12 go
    // through. The three pushed before the start do not count, or the pattern would be shifted.
    start();
    EXPECT_EQ(forwardedOf(12), (std::vector<int>{4, 8, 12}));
}

// The constructor stores the record's values without a range check, so 0 and -3 read back as they
// were given.
TEST(InitialValues, ZeroAndNegativeDecimationAreStoredUnchanged) {
    GeneratorDriver driver;
    for (std::int32_t decimation : {0, -3}) {
        orv::WaveformGenerationArgs_t<double> args = driver.args<double>();
        args.initialDecimation = decimation;
        args.initialDataAWG = 2.5;
        orv::WaveformGenerationImpl<double> generator("Gen", 1, args);
        timespec stamp{};
        std::int32_t value = 99;
        std::dynamic_pointer_cast<orv::PVBaseImpl>(generator.getChildren().at("Decimation"))->read(&stamp, &value);
        EXPECT_EQ(value, decimation);
        EXPECT_EQ(generator.getDataAWG(), 2.5);
    }
}

// ---------------------------------------------------------------- failure

using nodetest::CountedDelegate;
using nodetest::RefusingCallback;

// Holds the constructors to releasing whatever they have built when a later step throws. The
// delegate on "Frequency", the first setting, serves as the witness, since its PV exists before
// either failure.
TEST(FailedConstruction, LeavesNothingBehindAndReportsTheError) {
    // A copy that fails among the PVs, and one that fails at the machine,
    // after all 34 PVs were made.
    typedef orv::WaveformGenerationArgs_t<std::vector<double>> args_t;
    // Ground is the last setting, so the first case fails late among the PVs; the second fails
    // once the callbacks of the state machine are copied.
    const std::vector<std::function<void(args_t&)>> failures = {
        [](args_t& a) { a.writeGround = RefusingCallback(); },
        [](args_t& a) { a.recover = RefusingCallback(); },
    };
    GeneratorDriver driver;
    for (const auto& install : failures) {
        args_t args = driver.args<std::vector<double>>();
        args.writeFrequency = CountedDelegate();
        install(args);
        // The temporary delegate is gone by now and the copy inside the record is the one left.
        // This is the baseline for the count after the failure.
        ASSERT_EQ(CountedDelegate::live, 1);

        // Armed only once the record is complete, because filling its fields may copy the callback
        // as well and would throw outside the try block.
        RefusingCallback::armed = true;
        try {
            // After the throw there is no generator left to destroy, so the release has to happen
            // while the exception unwinds the unfinished object.
            orv::WaveformGenerationImpl<std::vector<double>> generator("Gen", 4, args);
            ADD_FAILURE() << "construction should fail";
        } catch (const std::runtime_error& error) {
            // The caller gets the error of the failed copy with its own text, not a replacement.
            EXPECT_STREQ(error.what(), "copy refused");
        }
        // Disarmed before the next round, which fills a new record and has to be able to copy the
        // callback again.
        RefusingCallback::armed = false;
        // Only the record still holds its delegate: every PV built so far,
        // "Frequency" with its copy among them, is gone.
        EXPECT_EQ(CountedDelegate::live, 1);
    }
    // Each record ended with its round, so a count above zero here would mean that a copy outlived
    // both the record and the failed node.
    EXPECT_EQ(CountedDelegate::live, 0);
}

}  // namespace
}  // namespace wgtest

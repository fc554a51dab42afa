// What a driver does with a waveform-generation channel once its tree is
// initialized: the readback setters and getters, pushing generated data,
// reading the arbitrary-waveform samples, and the start step (start
// timestamp, decimation, then the driver's start) with its failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "generatorDriver.h"
#include "generatorTree.h"
#include "orv/exceptions.h"
#include "orv/pvVariableInImpl.h"

namespace wgtest {
namespace {

// ---------------------------------------------------------------- readbacks

typedef orv::WaveformGenerationImpl<std::vector<float>> blockGenerator_t;

// One readback: its PV, how the driver stores it and how it reads it back.
struct Readback {
    const char* pv;
    // Takes a double for both kinds of PV, so that one table and one loop serve them; the int32
    // entries convert it before the call.
    std::function<void(blockGenerator_t&, const timespec&, double)> set;
    std::function<double(blockGenerator_t&)> get;  // none for the push count
    bool int32;
};

// In both macros NAME is pasted behind set and get, so it is the method's suffix and may differ
// from the PV: "BandWidth_RBV" goes with setBandwidth, "SignalRefType_RBV" with setSignalRef.
#define DOUBLE_READBACK(PV, NAME) \
    Readback{PV, [](blockGenerator_t& g, const timespec& t, double v) { g.set##NAME(t, v); }, \
             [](blockGenerator_t& g) { return g.get##NAME(); }, false}
// The casts lose nothing as long as the test's values are whole numbers: 12.0 becomes 12 and is
// read back as 12.0.
#define INT32_READBACK(PV, NAME)                                                                          \
    Readback{PV,                                                                                          \
             [](blockGenerator_t& g, const timespec& t, double v) { g.set##NAME(t, static_cast<std::int32_t>(v)); }, \
             [](blockGenerator_t& g) { return static_cast<double>(g.get##NAME()); }, true}

// The loop hands out values by position: the first entry is set to 2, the sixteenth and last to
// 17. A new readback needs one entry here and no other change in the test.
const std::vector<Readback> readbacks = {
    DOUBLE_READBACK("Frequency_RBV", Frequency),
    DOUBLE_READBACK("RefFrequency_RBV", RefFrequency),
    DOUBLE_READBACK("Amplitude_RBV", Amplitude),
    DOUBLE_READBACK("Phase_RBV", Phase),
    DOUBLE_READBACK("UpdateRate_RBV", UpdateRate),
    DOUBLE_READBACK("DutyCycle_RBV", DutyCycle),
    DOUBLE_READBACK("Gain_RBV", Gain),
    DOUBLE_READBACK("Offset_RBV", Offset),
    DOUBLE_READBACK("BandWidth_RBV", Bandwidth),
    DOUBLE_READBACK("Resolution_RBV", Resolution),
    INT32_READBACK("Impedance_RBV", Impedance),
    INT32_READBACK("Coupling_RBV", Coupling),
    INT32_READBACK("SignalRefType_RBV", SignalRef),
    INT32_READBACK("SignalType_RBV", SignalType),
    INT32_READBACK("Ground_RBV", Ground),
    Readback{"NumberOfPushedDataBlocks",
             [](blockGenerator_t& g, const timespec& t, double v) {
                 g.setNumberOfPushedDataBlocks(t, static_cast<std::int32_t>(v));
             },
             nullptr, true},
};

#undef DOUBLE_READBACK
#undef INT32_READBACK

class ReadbackTest : public GeneratorTree<std::vector<float>> {};

// Each PV gets a value of its own, so a setter that reached a neighbour would show as a wrong
// value or as a second publication in the closing loop.
TEST_F(ReadbackTest, EachSetterStoresAndPublishesItsOwnPVAndTheGetterReadsIt) {
    buildAndInitialize(driver.args<std::vector<float>>());
    for (const Readback& readback : readbacks) {
        if (readback.get) {
            EXPECT_EQ(readback.get(*generator), 0.0) << readback.pv << " before any setter";
        }
    }
    // Raised before each use, so 0, the value before any setter, is never written and cannot pass
    // for a stored one.
    double value = 1.0;
    for (const Readback& readback : readbacks) {
        SCOPED_TRACE(readback.pv);
        value += 1.0;
        readback.set(*generator, {40, 2}, value);
        EXPECT_EQ(published(readback.pv), 1u);
        const orvtest::PublishedValue last = binding->lastPublished(fullName(readback.pv));
        // timespec has no operator==; seconds() turns it into a pair that EXPECT_EQ can compare,
        // here 40 s and 2 ns.
        EXPECT_EQ(seconds(last.timestamp), std::make_pair(40L, 2L));
        if (readback.int32) {
            EXPECT_EQ(clientRead<std::int32_t>(readback.pv), static_cast<std::int32_t>(value));
        } else {
            EXPECT_EQ(clientRead<double>(readback.pv), value);
        }
        if (readback.get) {
            EXPECT_EQ(readback.get(*generator), value);
        }
    }
    // Every setter reached its own PV only: each was published once.
    for (const Readback& readback : readbacks) EXPECT_EQ(published(readback.pv), 1u) << readback.pv;
    EXPECT_TRUE(driver.log().empty()) << "no setting and no write delegate took part";
}

TEST_F(ReadbackTest, SubscribedOutputIsWrittenByTheStoreAndByThePush) {
    auto sink = addSink<double>("Sink");
    buildAndInitialize(driver.args<std::vector<float>>());
    subscribe("Gain_RBV", "Sink");
    generator->setGain({3, 0}, 2.5);
    // One setGain() reaches the subscriber twice, once when the value is stored and once when it
    // is pushed.
    EXPECT_EQ(sink->writes, 2);
    EXPECT_EQ(sink->last, 2.5);
    EXPECT_EQ(generator->getGain(), 2.5);
}

// ---------------------------------------------------------------- data

template <typename T>
class PushTest : public GeneratorTree<T> {};

// Two scalars and two vectors: TypeParam{} is 0 for the former and an empty vector for the latter,
// which the tests take as the value nobody has set.
typedef ::testing::Types<std::int32_t, double, std::vector<std::uint8_t>, std::vector<double>> PushTypes;
TYPED_TEST_SUITE(PushTest, PushTypes);

TYPED_TEST(PushTest, PublishesTheCallersValueWithoutStoringOrCountingIt) {
    // The base class depends on TypeParam, so its members need this-> and its member templates the
    // word template as well.
    auto sink = this->template addSink<TypeParam>("Sink");
    this->buildAndInitialize(this->driver.template args<TypeParam>());
    this->subscribe("Data", "Sink");

    const TypeParam value = Sample<TypeParam>::make(5);
    this->generator->push({9, 1}, value);
    EXPECT_EQ(this->published("Data"), 1u);
    EXPECT_EQ(this->binding->template lastValue<TypeParam>(this->fullName("Data")), value);
    // Equal addresses, not just equal values, show that the linked PV was handed the pushed object
    // without a copy in between.
    EXPECT_EQ(sink->address, static_cast<const void*>(&value)) << "the receiver got the caller's object";
    EXPECT_EQ(this->template clientRead<TypeParam>("Data"), TypeParam{}) << "push stores nothing";
    EXPECT_EQ(this->template clientRead<std::int32_t>("NumberOfPushedDataBlocks"), 0);
    EXPECT_EQ(this->published("NumberOfPushedDataBlocks"), 0u);
}

TYPED_TEST(PushTest, DataAWGIsReadAsACopyOfWhatAClientLoaded) {
    this->buildAndInitialize(this->driver.template args<TypeParam>());
    EXPECT_EQ(this->generator->getDataAWG(), TypeParam{});
    const TypeParam loaded = Sample<TypeParam>::make(3);
    this->template clientWrite<TypeParam>("DataAWG", loaded);
    TypeParam copy = this->generator->getDataAWG();
    EXPECT_EQ(copy, loaded);
    copy = Sample<TypeParam>::make(8);
    EXPECT_EQ(this->generator->getDataAWG(), loaded) << "changing the copy leaves the PV";
    EXPECT_TRUE(this->driver.log().empty());
}

// ---------------------------------------------------------------- start step

struct DecimationCase {
    const char* label;
    // Factor given to "Data" by its "decimation" command before the start; 0: none.
    int commandFactor;
    std::int32_t decimation;
    int pushes;
    // Numbers, counted from 1, of the pushes that reach the control system: factor 4 over 12
    // pushes lets 4, 8 and 12 through.
    std::vector<int> forwarded;
};

std::ostream& operator<<(std::ostream& out, const DecimationCase& c) { return out << c.label; }

class StartDecimationTest : public GeneratorTree<std::vector<std::int16_t>>,
                            public ::testing::WithParamInterface<DecimationCase> {};

TEST_P(StartDecimationTest, EveryStartAppliesDecimationToData) {
    auto sink = addSink<std::vector<std::int16_t>>("Sink");
    buildAndInitialize(driver.args<std::vector<std::int16_t>>());
    subscribe("Data", "Sink");
    if (GetParam().commandFactor != 0) {
        // Sets another factor first, so that the case can tell a start that replaces it from one
        // that leaves it.
        binding->runCommand(fullName("Data"), "decimation", {std::to_string(GetParam().commandFactor)});
    }
    clientWrite<std::int32_t>("Decimation", GetParam().decimation);
    start();
    ASSERT_EQ(generator->getState(), orv::RUNNING);

    // forwardedOf() makes the pushes, so the sink's count can be checked only after it.
    EXPECT_EQ(forwardedOf(GetParam().pushes), GetParam().forwarded);
    EXPECT_EQ(sink->writes, GetParam().pushes) << "linked PVs get every push";
}

// In the third case the command's 3 would forward pushes 3 and 6; the expected 2, 4 and 6 show
// that the start's 2 took its place.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartDecimationTest,
    ::testing::Values(DecimationCase{"factor 1", 0, 1, 3, {1, 2, 3}},
                      DecimationCase{"factor 4", 0, 4, 12, {4, 8, 12}},
                      DecimationCase{"start overrides the decimation command", 3, 2, 6, {2, 4, 6}},
                      DecimationCase{"factor 0 forwards nothing", 0, 0, 10, {}}));

class StartStepTest : public GeneratorTree<double> {};

TEST_F(StartStepTest, DecimationWrittenWhileRunningWaitsForTheNextStart) {
    buildAndInitialize(driver.args<double>());
    clientWrite<std::int32_t>("Decimation", 2);
    start();
    clientWrite<std::int32_t>("Decimation", 3);
    EXPECT_EQ(forwardedOf(6), (std::vector<int>{2, 4, 6}));
    start();
    // The new start picks up the 3, and counting begins afresh: of six more pushes the third and
    // sixth pass.
    EXPECT_EQ(forwardedOf(6), (std::vector<int>{3, 6}));
}

TEST_F(StartStepTest, DriverStartSeesTheNewTimestampWhileStarting) {
    buildAndInitialize(driver.args<double>());
    generator->setStartTimestampDelegate([] { return timespec{11, 12}; });
    // Starts as UNKNOWN, so a hook that was never run cannot look like the STARTING expected
    // below.
    orv::state_t stateInStart = orv::UNKNOWN;
    timespec timestampInStart{};
    // Reads the channel from inside the driver's start, when the timestamp is set and RUNNING is
    // not yet reached.
    driver.setStartHook([&] {
        stateInStart = generator->getState();
        timestampInStart = generator->getStartTimestamp();
    });
    start();
    EXPECT_EQ(stateInStart, orv::STARTING);
    EXPECT_EQ(seconds(timestampInStart), std::make_pair(11L, 12L));
    EXPECT_EQ(generator->getState(), orv::RUNNING);

    // A second start overwrites the timestamp.
    generator->setStartTimestampDelegate([] { return timespec{13, 14}; });
    start();
    EXPECT_EQ(seconds(generator->getStartTimestamp()), std::make_pair(13L, 14L));
}

TEST_F(StartStepTest, RefusedStartRunsNoStartStep) {
    buildAndInitialize(driver.args<double>());
    generator->setState(orv::ON);
    generator->setStartTimestampDelegate([] { return timespec{11, 12}; });
    clientWrite<std::int32_t>("Decimation", 5);
    // Set after ON is reached, so that the refusal meets the start and not the switching on.
    driver.setAllow(false);
    // A refusal is thrown to the caller and leaves the start step unentered; a failure within the
    // step ends in FAULT without an exception, as FailingStartTest shows.
    EXPECT_THROW(generator->setState(orv::RUNNING), orv::StateMachineTransitionDenied);
    EXPECT_EQ(seconds(generator->getStartTimestamp()), std::make_pair(0L, 0L));
    EXPECT_EQ(forwardedOf(2), (std::vector<int>{1, 2})) << "the decimation was not applied";
    EXPECT_EQ(driver.count("start"), 0u);
}

struct StartFailure {
    const char* label;
    // The timestamp delegate is emptied; otherwise the driver's start throws.
    bool emptyDelegate;
    bool driverStarted;
    // Seconds and nanoseconds left behind; {0, 0} means that the step failed before the timestamp
    // was set.
    std::pair<long, long> startTimestamp;
    std::vector<int> forwarded;
};

std::ostream& operator<<(std::ostream& out, const StartFailure& f) { return out << f.label; }

class FailingStartTest : public GeneratorTree<double>, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(FailingStartTest, GoesToFaultAndKeepsTheStepsDoneBeforeTheFailure) {
    buildAndInitialize(driver.args<double>());
    generator->setState(orv::ON);
    clientWrite<std::int32_t>("Decimation", 2);
    if (GetParam().emptyDelegate) {
        // The very first action of the step fails, so neither the decimation nor the driver's
        // start is reached.
        generator->setStartTimestampDelegate(nullptr);
    } else {
        generator->setStartTimestampDelegate([] { return timespec{21, 22}; });
        // Throws after timestamp and decimation are in place, and both are kept.
        driver.setStartHook([] { throw std::runtime_error("hardware gone"); });
    }
    generator->setState(orv::RUNNING);
    EXPECT_EQ(generator->getState(), orv::FAULT);
    EXPECT_EQ(driver.count("start"), GetParam().driverStarted ? 1u : 0u);
    EXPECT_EQ(seconds(generator->getStartTimestamp()), GetParam().startTimestamp);
    EXPECT_EQ(forwardedOf(4), GetParam().forwarded);
}

// The four pushes tell how far the step got: with the factor 2 applied 2 and 4 pass, without it
// all four.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailingStartTest,
    ::testing::Values(StartFailure{"empty timestamp delegate", true, false, {0, 0}, {1, 2, 3, 4}},
                      StartFailure{"throwing driver start", false, true, {21, 22}, {2, 4}}));

}  // namespace
}  // namespace wgtest

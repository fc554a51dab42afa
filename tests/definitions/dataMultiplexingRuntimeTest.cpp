// What a multiplexer does once its tree is initialized: the blocks it builds
// from given channel contents, its refusals (short channels, settings outside
// ON, a start without samples), the timestamps it stamps blocks with, and
// the size check of a block.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "definitions/dataMultiplexingImpl.h"
#include "orv/exceptions.h"
#include "sampleTypeLists.h"
#include "schedulingTree.h"
#include "support/boundedWait.h"

namespace schedtest {
namespace {

// Both texts are compared whole, trailing newline included. This one is expected on standard
// output when a start is denied; the one below goes to the tree's error log, or to standard error
// for a node outside a tree.
const char* const refusalLine = "DataMultiplexing: State cannot be changed. SamplesPerChannel must be greater than 0.\n";
const char* const settingLine = "The number of samples per channel can only be modified in ON state.\n";

// T is the whole vector type of a channel, not its element. build() has to run first, since the
// other helpers need the node and its PVs. Calls go through this-> because the base class depends
// on T.
template <typename T>
class Multiplexer : public SchedulingTree<orv::DataMultiplexingImpl<T>> {
protected:
    typedef SchedulingTree<orv::DataMultiplexingImpl<T>> tree_t;

    void build(std::uint64_t channels) {
        this->add(std::make_shared<orv::DataMultiplexingImpl<T>>("N", channels));
        this->initialize();
    }
    // Switched on, given N and started.
    void runWith(std::int32_t samplesPerChannel) {
        this->node->setState(orv::ON);
        // Belongs between the two state changes: a setting is refused outside ON, and the start is
        // denied while N is below 1.
        this->node->setSamplesPerChannel({1, 0}, samplesPerChannel);
        this->node->setState(orv::RUNNING);
    }
    // Entry k goes whole to DataIn_k, whatever its length. Channels past the end of the list keep
    // what they held, and an empty list writes nothing.
    void fill(const std::vector<T>& channels) {
        for (std::size_t k = 0; k < channels.size(); ++k) this->clientWrite("DataIn_" + std::to_string(k), channels[k]);
    }
    // The block is built inside this write, so an error in building it is thrown at the caller.
    void trigger(std::int32_t value = 1) { this->template clientWrite<std::int32_t>("Trigger", value); }
    T output() const { return this->template clientRead<T>("DataOut_0"); }
};

// Lets one list of ints serve for every element type. The cast changes a value outside the
// element's range without notice, so test values have to stay small.
template <typename T>
T block(std::initializer_list<int> values) {
    T result;
    for (int v : values) result.push_back(static_cast<typename T::value_type>(v));
    return result;
}

template <typename T>
class MultiplexingTypesTest : public Multiplexer<T> {};
typedef orvtest::VectorSampleTypes VectorTypes;
TYPED_TEST_SUITE(MultiplexingTypesTest, VectorTypes);

// With N = 2 the channels hold 3, 2 and 4 samples. Only the first two of each count, so 3, 8 and 9
// are dropped and the block is 1 2, 4 5, 6 7.
TYPED_TEST(MultiplexingTypesTest, TriggerConcatenatesTheFirstSamplesOfEachChannel) {
    typedef TypeParam T;
    this->build(3);
    this->runWith(2);
    this->fill({block<T>({1, 2, 3}), block<T>({4, 5}), block<T>({6, 7, 8, 9})});
    this->trigger();
    EXPECT_EQ(this->output(), block<T>({1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(this->binding->template lastValue<T>(this->fullName("DataOut_0")), block<T>({1, 2, 4, 5, 6, 7}));
}

struct BlockCase {
    const char* what;
    std::int32_t samplesPerChannel;
    std::vector<std::vector<std::int32_t>> channels;
    std::vector<std::int32_t> expected;
};

class Blocks : public Multiplexer<std::vector<std::int32_t>>, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Blocks, HoldChannelAfterChannel) {
    build(GetParam().channels.size());
    runWith(GetParam().samplesPerChannel);
    fill(GetParam().channels);
    trigger();
    EXPECT_EQ(output(), GetParam().expected);
    // Needed above all for the case without channels: its empty block equals the initial value of
    // DataOut_0, so only this count shows that the trigger made and pushed a block.
    EXPECT_EQ(published("DataOut_0"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, Blocks,
    ::testing::Values(BlockCase{"exactly N samples", 3, {{1, 2, 3}, {4, 5, 6}}, {1, 2, 3, 4, 5, 6}},
                      BlockCase{"one sample", 1, {{9, 8}, {7}, {6, 5, 4}}, {9, 7, 6}},
                      BlockCase{"one channel", 2, {{-1, -2, -3}}, {-1, -2}},
                      BlockCase{"no channels", 5, {}, {}}),
    [](const ::testing::TestParamInfo<BlockCase>& info) {
        // GoogleTest takes only letters, digits and underscores here, so "one sample" becomes
        // "one_sample". The names must also differ from each other.
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

typedef Multiplexer<std::vector<std::int32_t>> MultiplexerTest;

TEST_F(MultiplexerTest, ShortChannelFailsTheTriggerAndChangesNothing) {
    build(3);
    runWith(2);
    fill({{1, 2}, {3, 4}, {5, 6}});
    trigger();
    timespec storedAt{};
    const std::vector<std::int32_t> before = clientRead<std::vector<std::int32_t>>("DataOut_0", &storedAt);

    struct Case {
        std::vector<std::vector<std::int32_t>> channels;
        const char* message;
    };
    // The channels are tested in order of their number and the first short one is named: in the
    // second case DataIn_1 (1 sample) and DataIn_2 (none) both fall short of 2, and the message
    // gives DataIn_1.
    const Case cases[] = {
        {{{1, 2}, {3}, {5, 6}}, "Dev-N-SamplesPerChannel_RBV greater than Dev-N-DataIn_1 (2 > 1)"},
        {{{1, 2}, {3}, {}}, "Dev-N-SamplesPerChannel_RBV greater than Dev-N-DataIn_1 (2 > 1)"},
        {{{}, {3, 4}, {5, 6}}, "Dev-N-SamplesPerChannel_RBV greater than Dev-N-DataIn_0 (2 > 0)"},
    };
    for (const Case& c : cases) {
        fill(c.channels);
        try {
            trigger();
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const orv::OrvError&) {
            // Caught ahead of std::runtime_error, so that an error carrying a status cannot pass
            // for the plain kind expected below.
            ADD_FAILURE() << "a plain runtime error, without status";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        timespec stillAt{};
        EXPECT_EQ(clientRead<std::vector<std::int32_t>>("DataOut_0", &stillAt), before);
        EXPECT_EQ(seconds(stillAt), seconds(storedAt));
        EXPECT_EQ(published("DataOut_0"), 1u);
        EXPECT_EQ(node->getState(), orv::RUNNING);
    }

    fill({{7, 8}, {9, 10}, {11, 12}});
    trigger();
    EXPECT_EQ(output(), (std::vector<std::int32_t>{7, 8, 9, 10, 11, 12})) << "the next trigger tries again";
}

// DataIn_1 keeps its initial empty vector, so even N = 1 is one sample too many. An unwritten
// channel is treated as short, not skipped.
TEST_F(MultiplexerTest, ChannelThatNoClientWroteHoldsNoSamples) {
    build(2);
    runWith(1);
    clientWrite<std::vector<std::int32_t>>("DataIn_0", {1});
    // The inner try checks the text and throws again, because EXPECT_THROW tests the type alone
    // and swallows the exception.
    EXPECT_THROW(
        {
            try {
                trigger();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Dev-N-SamplesPerChannel_RBV greater than Dev-N-DataIn_1 (1 > 0)");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(MultiplexerTest, OnlyANonZeroTriggerWhileRunningMakesABlock) {
    build(1);
    fill({{4, 5}});
    struct Case {
        orv::state_t state;
        std::int32_t value;
        // Total pushed since the beginning of the test, not per case: -1 gives the first block, 7
        // the second, and the last case, back in ON, adds none.
        std::size_t blocks;
    };
    // From OFF on, each case moves the node on before its trigger.
    const Case cases[] = {{orv::OFF, 1, 0}, {orv::ON, 1, 0},     {orv::RUNNING, 0, 0},
                          {orv::RUNNING, -1, 1}, {orv::RUNNING, 7, 2}, {orv::ON, -1, 2}};
    for (const Case& c : cases) {
        // Runs once, on the way up from OFF. N has to be set here, before the first RUNNING case;
        // the last ON case comes down from RUNNING and skips this.
        if (c.state == orv::ON && node->getState() == orv::OFF) {
            node->setState(orv::ON);
            node->setSamplesPerChannel({1, 0}, 2);
        }
        node->setState(c.state);
        EXPECT_NO_THROW(trigger(c.value));
        EXPECT_EQ(published("DataOut_0"), c.blocks) << "state " << c.state << ", trigger " << c.value;
    }
    EXPECT_EQ(output(), (std::vector<std::int32_t>{4, 5}));
}

TEST_F(MultiplexerTest, BlockIsStoredAndPushedWithTwoNewTimestamps) {
    build(1);
    long clock = 100;
    // Each call gives the next whole second, so a timestamp tells which call made it.
    node->setTimestampDelegate([&clock] { return timespec{clock++, 0}; });
    runWith(1);
    fill({{3}});
    // Taken after the start and the writes, so that clock readings used up by them do not shift
    // the expected values.
    const long first = clock;
    clientWrite<std::int32_t>("Trigger", 1, {7, 7});
    timespec stored{};
    clientRead<std::vector<std::int32_t>>("DataOut_0", &stored);
    EXPECT_EQ(seconds(stored), std::make_pair(first, 0L));
    // The clock is asked twice per block, for the store first and then for the push: if first is
    // 100, they carry 100 and 101. The trigger's own time {7, 7} appears on neither.
    EXPECT_EQ(seconds(binding->lastPublished(fullName("DataOut_0")).timestamp), std::make_pair(first + 1, 0L));
    EXPECT_EQ(binding->lastPublished(fullName("DataOut_0")).status, orv::statusOk);
}

TEST_F(MultiplexerTest, SettingIsTakenInOnOnlyWithItsTimestamp) {
    build(1);
    node->setState(orv::ON);
    clientWrite<std::int32_t>("SamplesPerChannel", 4, {3, 9});
    timespec stamp{};
    EXPECT_EQ(clientRead<std::int32_t>("SamplesPerChannel_RBV", &stamp), 4);
    EXPECT_EQ(seconds(stamp), std::make_pair(3L, 9L));
    EXPECT_EQ(binding->lastValue<std::int32_t>(fullName("SamplesPerChannel_RBV")), 4);
    EXPECT_EQ(seconds(binding->lastPublished(fullName("SamplesPerChannel_RBV")).timestamp), std::make_pair(3L, 9L));
    EXPECT_EQ(errorLog(), "");

    fill({{1, 2, 3, 4}});
    const std::size_t pushes = published("SamplesPerChannel_RBV");
    // Tries both ways in, PV and method. Neither throws; each logs one settingLine, so the two
    // calls of this lambda make the four lines expected below.
    auto expectRefused = [&] {
        clientWrite<std::int32_t>("SamplesPerChannel", 9);
        node->setSamplesPerChannel({5, 0}, 9);
        EXPECT_EQ(node->getSamplesPerChannel(), 4) << "refused in " << node->getState();
        EXPECT_EQ(published("SamplesPerChannel_RBV"), pushes);
    };
    node->setState(orv::RUNNING);
    expectRefused();
    node->setState(orv::ON);
    node->setState(orv::OFF);
    expectRefused();
    EXPECT_EQ(errorLog(), std::string(settingLine) + settingLine + settingLine + settingLine);

    node->setLogLevel(orv::logLevel_t::none);
    // Refused as before, only without a line: the block at the end still has 4 samples.
    node->setSamplesPerChannel({5, 0}, 9);
    EXPECT_EQ(errorLog(), std::string(settingLine) + settingLine + settingLine + settingLine)
        << "nothing at level none";

    // The setting survives switching off and on, and stop and start.
    node->setState(orv::ON);
    node->setState(orv::RUNNING);
    trigger();
    EXPECT_EQ(output(), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

// A client subscribes the setting to its own readback: every value taken
// comes back as a new setting. The feedback guard of the readback stops it
// and the write that started it gets the guard's error; a second write
// finds nothing left over from the first.
TEST_F(MultiplexerTest, SettingSubscribedToItsReadbackIsStoppedByTheFeedbackGuard) {
    build(1);
    node->setState(orv::ON);
    // Closes the loop: a setting updates the readback, and its push writes the setting again on
    // the same thread.
    factory.subscribe(fullName("SamplesPerChannel_RBV"), fullName("SamplesPerChannel"));
    const std::string guard = "A value handed out by " + fullName("SamplesPerChannel_RBV") +
                              " came back to it 8 times on one thread: the feedback loop through its receivers or "
                              "replicas is stopped";
    orvtest::finishWithin(std::chrono::seconds(10), [&] {
        for (std::int32_t value : {4, 5}) {
            try {
                clientWrite<std::int32_t>("SamplesPerChannel", value);
                ADD_FAILURE() << value << " taken without an error";
            } catch (const orv::OrvError& error) {
                EXPECT_EQ(std::string(error.what()), guard);
            }
            // The error does not undo the setting: the value was stored before the loop was cut.
            EXPECT_EQ(node->getSamplesPerChannel(), value);
            EXPECT_EQ(clientRead<std::int32_t>("SamplesPerChannel_RBV"), value);
        }
    });
}

TEST_F(MultiplexerTest, StartIsRefusedBelowOneSamplePerChannel) {
    build(1);
    node->setState(orv::ON);
    for (std::int32_t value : {0, -3, 0}) {
        // The first 0 is the untouched initial value: nothing has been published, so no setting is
        // made. The last 0 comes after -3 and is written explicitly.
        if (value != 0 || published("SamplesPerChannel_RBV") != 0) node->setSamplesPerChannel({2, 0}, value);
        EXPECT_EQ(node->getSamplesPerChannel(), value) << "stored without a test";
        ::testing::internal::CaptureStdout();
        // A denied start throws and leaves the node in ON, unlike a start that fails in its step,
        // which ends in FAULT.
        EXPECT_THROW(node->setState(orv::RUNNING), orv::StateMachineTransitionDenied);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), refusalLine);
        EXPECT_EQ(node->getState(), orv::ON);
    }
    node->setSamplesPerChannel({2, 0}, 1);
    ::testing::internal::CaptureStdout();
    node->setState(orv::RUNNING);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(node->getState(), orv::RUNNING);
}

TEST_F(MultiplexerTest, EveryOtherTransitionIsAllowedWhateverTheSetting) {
    build(1);
    node->setState(orv::ON);
    node->setState(orv::OFF);
    node->setState(orv::ON);
    node->setSamplesPerChannel({1, 0}, 1);
    node->setState(orv::RUNNING);
    node->setState(orv::ON);
    node->setSamplesPerChannel({1, 0}, 0);
    node->setState(orv::OFF);
    EXPECT_EQ(node->getState(), orv::OFF);

    // A start whose step fails sends the node to FAULT, from which it recovers.
    node->setState(orv::ON);
    node->setSamplesPerChannel({1, 0}, 1);
    // The start takes its timestamp from this delegate, so the throw makes the step itself fail.
    // setState() returns all the same, and the failure is read from the state.
    node->setStartTimestampDelegate([]() -> timespec { throw std::runtime_error("no clock"); });
    node->setState(orv::RUNNING);
    ASSERT_EQ(node->getState(), orv::FAULT);
    node->setState(orv::OFF);
    EXPECT_EQ(node->getState(), orv::OFF);
}

TEST(UninitializedMultiplexer, RefusedSettingGoesToStandardErrorWithoutAFailure) {
    // Never added to a tree and still in OFF, so the setting is refused; with no tree to log
    // through, the line goes to standard error.
    orv::DataMultiplexingImpl<std::vector<double>> node("N", 2);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(node.setSamplesPerChannel({1, 0}, 3));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), settingLine);
    EXPECT_EQ(node.getSamplesPerChannel(), 0);

    node.setLogLevel(orv::logLevel_t::none);
    ::testing::internal::CaptureStderr();
    node.setSamplesPerChannel({1, 0}, 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(BlockSize, IsRefusedBeyondTheLargestBlock) {
    typedef orv::DataMultiplexingImpl<std::vector<std::int64_t>> node_t;
    struct Case {
        std::size_t samplesPerChannel;
        std::uint64_t channels;
        std::size_t maxSamples;
        std::size_t expected;  // 0 with refused
        bool refused;
    };
    const std::size_t largest = std::vector<std::int64_t>().max_size();
    const std::uint64_t mostChannels = std::numeric_limits<std::int32_t>::max();
    // 25 x 4 fills the limit of 100 exactly and passes, 26 x 4 = 104 does not. Zero channels give
    // 0 even with N = 1000 and must not cause a division by zero. 2147483647 squared is about
    // 4.6e18: it fits in 64 bits, but is more 8-byte samples than a vector can hold.
    const Case cases[] = {
        {3, 4, 100, 12, false},
        {25, 4, 100, 100, false},
        {26, 4, 100, 0, true},
        {1000, 0, 100, 0, false},
        {std::numeric_limits<std::int32_t>::max(), mostChannels, largest, 0, true},
        {1, mostChannels, largest, mostChannels, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samplesPerChannel) + " x " + std::to_string(c.channels));
        if (c.refused) {
            EXPECT_THROW(node_t::blockSize(c.samplesPerChannel, c.channels, c.maxSamples), std::length_error);
        } else {
            EXPECT_EQ(node_t::blockSize(c.samplesPerChannel, c.channels, c.maxSamples), c.expected);
        }
    }
    try {
        node_t::blockSize(26, 4, 100);
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(),
                     "DataMultiplexing: 26 samples from each of 4 channels exceed the largest block of 100 samples");
    }
}

}  // namespace
}  // namespace schedtest

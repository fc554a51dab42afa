// What a driver does with an acquisition channel once its tree is
// initialized: the start step (start timestamp, decimation, then the driver's
// start) and how it fails, pushing data, and the readback setters and getters.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "acquisitionDriver.h"
#include "acquisitionTree.h"
#include "orv/exceptions.h"
#include "orv/pvVariableInImpl.h"

namespace daqtest {
namespace {

// ---------------------------------------------------------------- decimation

struct DecimationCase {
    const char* label;
    // Factor given to "Data" by its "decimation" command before the start; 0: none.
    int commandFactor;
    // Only 0 makes the start take over the decimation value. The rows with 1 and 7 both leave the
    // factor as it was.
    std::int32_t decimationType;
    // Ignored unless the type is 0. With type 0, neither 0 nor -1 stops the channel from reaching
    // RUNNING, but none of the 10 pushes gets through.
    std::int32_t decimation;
    // Blocks pushed after the start. The list that follows holds the 1-based positions of those
    // that reach the binding: 15 pushes at factor 5 give 5, 10 and 15.
    int pushes;
    std::vector<int> forwarded;
};

// Lets a failing case print its label instead of a byte dump. It has to stay in the namespace of
// the struct, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const DecimationCase& c) { return out << c.label; }

// The parameter interface is mixed in separately because the fixture already brings its own test
// base class.
class StartDecimationTest : public AcquisitionTree<std::vector<std::int16_t>>,
                            public ::testing::WithParamInterface<DecimationCase> {};

// Watches the same pushes at three places: the binding of "Data", a subscriber inside the device
// and a replicating PV. Decimation thins out the first only.
TEST_P(StartDecimationTest, ForwardsToTheBindingByTheFactorWhileLinkedPVsGetEveryPush) {
    auto sink = addSink<std::vector<std::int16_t>>("Sink");
    root->addChild(std::make_shared<orv::PVVariableInImpl<std::vector<std::int16_t>>>("Copy", orv::genericInput));
    buildAndInitialize(driver.args());
    subscribe("Data", "Sink");
    // "Copy" publishes under its own name and with its own factor, so its count at the binding
    // shows that it is fed before the decimation of "Data" applies.
    factory.replicate(fullName("Data"), "Dev-Copy");
    // Without the command the channel starts from its fresh factor, which lets every push through.
    if (GetParam().commandFactor != 0) {
        // Has to precede the start, which then either keeps this factor or replaces it: after a
        // command of 3, type 1 forwards 3, 6, 9, while type 0 with 4 forwards 4, 8, 12.
        binding->runCommand(fullName("Data"), "decimation", {std::to_string(GetParam().commandFactor)});
    }

    startWith(GetParam().decimationType, GetParam().decimation);
    // Stops the case here, since the counts below mean nothing if the start did not succeed.
    ASSERT_EQ(channel->getState(), orv::RUNNING);

    // This call does the pushing, so it must come before the two counts that follow.
    EXPECT_EQ(forwardedOf(GetParam().pushes), GetParam().forwarded);
    EXPECT_EQ(sink->writes, GetParam().pushes);
    EXPECT_EQ(binding->publishCount("Dev-Copy"), static_cast<std::size_t>(GetParam().pushes));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartDecimationTest,
    ::testing::Values(DecimationCase{"block of 5", 0, 0, 5, 15, {5, 10, 15}},
                      DecimationCase{"block of 1", 0, 0, 1, 3, {1, 2, 3}},
                      DecimationCase{"block of 0 forwards nothing", 0, 0, 0, 10, {}},
                      DecimationCase{"block of -1 is the largest factor", 0, 0, -1, 10, {}},
                      DecimationCase{"sample keeps the fresh factor", 0, 1, 5, 3, {1, 2, 3}},
                      DecimationCase{"type outside the labels keeps it", 0, 7, 5, 3, {1, 2, 3}},
                      DecimationCase{"sample keeps the command's factor", 3, 1, 5, 9, {3, 6, 9}},
                      DecimationCase{"block replaces the command's factor", 3, 0, 4, 12, {4, 8, 12}}));

class StartTest : public AcquisitionTree<double> {};

// Six pushes are a multiple of both 2 and 3, so each batch ends on a forwarded push and the next
// one counts from a clean position.
TEST_F(StartTest, FactorChangesOnlyAtABlockStart) {
    buildAndInitialize(driver.args());
    startWith(0, 2);
    // Changes the setting but not the factor in force: at 3 the pushes would come out as 3 and 6.
    clientWrite<std::int32_t>("Decimation", 3);
    EXPECT_EQ(forwardedOf(6), (std::vector<int>{2, 4, 6})) << "a write while running waits for the next start";

    startWith(0, 3);
    EXPECT_EQ(forwardedOf(6), (std::vector<int>{3, 6}));

    startWith(1, 5);
    EXPECT_EQ(forwardedOf(6), (std::vector<int>{3, 6})) << "a sample start keeps the last block factor";
}

// The order of the start step matters to a driver: by the time its own start runs, it can already
// read the new timestamp and push with the new factor.
TEST_F(StartTest, DriverStartSeesTheNewTimestampAndFactor) {
    buildAndInitialize(driver.args());
    int delegateCalls = 0;
    channel->setStartTimestampDelegate([&] {
        ++delegateCalls;
        return timespec{12, 500};
    });
    // The initial values of these three differ from the expected ones, so a hook that never ran
    // would fail the checks.
    std::pair<long, long> seenTimestamp;
    orv::state_t seenState = orv::UNKNOWN;
    std::vector<int> seenForwarded;
    driver.setStartHook([&] {
        seenTimestamp = seconds(channel->getStartTimestamp());
        seenState = channel->getState();
        // Pushes from inside the driver's start, while the channel is still STARTING; at factor 2,
        // pushes 2 and 4 of 4 get through.
        seenForwarded = forwardedOf(4);
    });

    startWith(0, 2);
    EXPECT_EQ(seenTimestamp, std::make_pair(12L, 500L));
    EXPECT_EQ(seenState, orv::STARTING);
    EXPECT_EQ(seenForwarded, (std::vector<int>{2, 4}));
    EXPECT_EQ(delegateCalls, 1);

    // A new delegate takes effect at the next start only.
    channel->setStartTimestampDelegate([] { return timespec{13, 0}; });
    // The getter returns the time stored by the last start and does not ask the delegate.
    EXPECT_EQ(seconds(channel->getStartTimestamp()), std::make_pair(12L, 500L));
    channel->setState(orv::ON);
    EXPECT_EQ(seconds(channel->getStartTimestamp()), std::make_pair(12L, 500L)) << "kept through stopping";
    channel->setState(orv::RUNNING);
    EXPECT_EQ(seconds(channel->getStartTimestamp()), std::make_pair(13L, 0L));
    // Still 1, because the second start called the replacement, not the counting delegate.
    EXPECT_EQ(delegateCalls, 1);
}

TEST_F(StartTest, DefaultStartTimestampIsTheNodesTimestamp) {
    // Set on the root, not on the channel: with no start delegate of its own, the channel takes
    // its start time from the timestamp delegate it gets through the tree.
    root->setTimestampDelegate([] { return timespec{77, 1}; });
    buildAndInitialize(driver.args());
    EXPECT_EQ(seconds(channel->getStartTimestamp()), std::make_pair(0L, 0L)) << "before the first start";
    startWith(1, 1);
    EXPECT_EQ(seconds(channel->getStartTimestamp()), std::make_pair(77L, 1L));
}

TEST_F(StartTest, RefusedRequestsRunNoStartStep) {
    buildAndInitialize(driver.args());
    int delegateCalls = 0;
    // Returns a nonzero time, so an unwanted call would show in the stored timestamp as well as in
    // the counter.
    channel->setStartTimestampDelegate([&] {
        ++delegateCalls;
        return timespec{1, 1};
    });
    // The channel is still OFF, and RUNNING cannot be reached from there directly.
    EXPECT_THROW(channel->setState(orv::RUNNING), orv::StateMachineNoSuchTransition);
    channel->setState(orv::OFF);  // the current state: nothing happens
    channel->setState(orv::ON);
    driver.setAllow(false);
    // The driver's veto is asked before the start step, so the exception reaches the caller and
    // the state stays ON. A start that fails later behaves differently: its request returns
    // normally.
    EXPECT_THROW(channel->setState(orv::RUNNING), orv::StateMachineTransitionDenied);

    EXPECT_EQ(channel->getState(), orv::ON);
    EXPECT_EQ(delegateCalls, 0);
    EXPECT_EQ(driver.count("start"), 0u);
    EXPECT_EQ(seconds(channel->getStartTimestamp()), std::make_pair(0L, 0L));
}

// ---------------------------------------------------------------- failing starts

struct StartFailure {
    const char* label;
    std::function<timespec()> delegate;  // empty: no delegate
    // False passes a null start function in the arguments, which ends in FAULT only after
    // timestamp and decimation are done.
    bool withDriverStart;
    std::function<void()> driverStart;  // runs inside the driver's start
    // State after the request has returned: ON for a rollback, FAULT for the other failures.
    orv::state_t state;
    // True expects the 12 s 500 ns of startTime, false the untouched 0/0.
    bool timestampTaken;
    // True expects factor 3, so only the third of three pushes is forwarded; false expects all
    // three.
    bool decimationApplied;
    // True as soon as the driver's start was entered, even if it then threw.
    bool driverStartRan;
};

std::ostream& operator<<(std::ostream& out, const StartFailure& c) { return out << c.label; }

const auto startTime = [] { return timespec{12, 500}; };

class StartFailureTest : public AcquisitionTree<float>, public ::testing::WithParamInterface<StartFailure> {};

// The steps run as timestamp, decimation, driver start. A failure skips the later steps but does
// not undo the earlier ones, even when the driver asks for a rollback.
TEST_P(StartFailureTest, StepsDoneStayDoneAndTheRequestReturns) {
    const StartFailure& c = GetParam();
    orv::DataAcquisitionArgs_t args = driver.args();
    if (!c.withDriverStart) args.start = nullptr;
    buildAndInitialize(args);
    // An empty delegate replaces the default one and does not fall back to the node's timestamp,
    // so the start faults at its first step.
    channel->setStartTimestampDelegate(c.delegate);
    driver.setStartHook(c.driverStart);

    // Whatever is thrown inside the start step, even an int, is turned into a state and does not
    // reach the requester.
    EXPECT_NO_THROW(startWith(0, 3));
    EXPECT_EQ(channel->getState(), c.state);
    EXPECT_EQ(seconds(channel->getStartTimestamp()), c.timestampTaken ? std::make_pair(12L, 500L)
                                                                      : std::make_pair(0L, 0L));
    const std::vector<int> expected = c.decimationApplied ? std::vector<int>{3} : std::vector<int>{1, 2, 3};
    // Pushing works in ON and FAULT too, which is what makes the factor observable after a failed
    // start.
    EXPECT_EQ(forwardedOf(3), expected);
    EXPECT_EQ(driver.count("start"), c.driverStartRan ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartFailureTest,
    ::testing::Values(
        StartFailure{"succeeds", startTime, true, nullptr, orv::RUNNING, true, true, true},
        StartFailure{"driver rolls back", startTime, true,
                     [] { throw orv::StateMachineRollBack("not now", orv::statusError); }, orv::ON, true, true,
                     true},
        StartFailure{"driver fails", startTime, true, [] { throw std::runtime_error("hardware gone"); },
                     orv::FAULT, true, true, true},
        StartFailure{"driver throws no exception class", startTime, true, [] { throw 42; }, orv::FAULT, true, true,
                     true},
        StartFailure{"no driver start", startTime, false, nullptr, orv::FAULT, true, true, false},
        StartFailure{"delegate fails", [] () -> timespec { throw std::runtime_error("no clock"); }, true, nullptr,
                     orv::FAULT, false, false, false},
        StartFailure{"no delegate", nullptr, true, nullptr, orv::FAULT, false, false, false}));

// ---------------------------------------------------------------- push

class PushTest : public AcquisitionTree<std::vector<std::int32_t>> {};

TEST_F(PushTest, HandsTheCallersBlockOnUnchangedAndStoresNothing) {
    auto sink = addSink<std::vector<std::int32_t>>("Sink");
    // The 4 is the maximum number of elements; push does not enforce it, and all ten elements are
    // published below.
    buildAndInitialize(driver.args(), 4);
    subscribe("Data", "Sink");

    // A named object, because its address is compared with the one the receiver saw.
    const std::vector<std::int32_t> block{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // longer than the maximum
    channel->push({3, 4}, block);

    EXPECT_EQ(sink->address, &block) << "the receiver gets the caller's object, not a copy";
    EXPECT_EQ(binding->lastValue<std::vector<std::int32_t>>(fullName("Data")), block);
    orvtest::PublishedValue published = binding->lastPublished(fullName("Data"));
    EXPECT_EQ(seconds(published.timestamp), std::make_pair(3L, 4L));
    EXPECT_EQ(published.status, orv::statusOk);

    // Preset to a nonzero time, so 0/0 afterwards proves that the read filled it in and that the
    // push left the node's timestamp alone.
    timespec stored{9, 9};
    EXPECT_TRUE(clientRead<std::vector<std::int32_t>>("Data", &stored).empty());
    EXPECT_EQ(seconds(stored), std::make_pair(0L, 0L));
    EXPECT_EQ(channel->getNumberOfPushedDataBlocks(), 0) << "the node counts nothing";
}

TEST_F(PushTest, FailuresOfLinkedPVsReachTheDriver) {
    auto sink = addSink<std::vector<std::int32_t>>("Sink");
    auto gainSink = addSink<double>("GainSink");
    buildAndInitialize(driver.args());
    subscribe("Data", "Sink");
    subscribe("Gain_RBV", "GainSink");
    // Switched on only after initialization and linking, so the exceptions can come only from the
    // calls under test.
    sink->fail = true;
    gainSink->fail = true;

    // Unlike an exception in the start step, one from a subscriber passes through push to its
    // caller.
    EXPECT_THROW(channel->push({1, 0}, {1}), std::runtime_error);
    // A setter whose store fails has stored its value but not published it.
    EXPECT_THROW(channel->setGain({1, 0}, 2.5), std::runtime_error);
    EXPECT_EQ(channel->getGain(), 2.5);
    EXPECT_EQ(published("Gain_RBV"), 0u);
}

// ---------------------------------------------------------------- readbacks

typedef orv::DataAcquisitionImpl<double> channel_t;

// One row per readback PV, with member pointers to its setter and getter. Exactly one pair is
// filled, double or int; the test tells them apart by whether setInt is null.
struct Readback {
    const char* pv;
    void (channel_t::*setDouble)(const timespec&, const double&);
    double (channel_t::*getDouble)() const;
    void (channel_t::*setInt)(const timespec&, const std::int32_t&);
    std::int32_t (channel_t::*getInt)() const;
};

const std::vector<Readback> readbacks = {
    {"Gain_RBV", &channel_t::setGain, &channel_t::getGain, nullptr, nullptr},
    {"Offset_RBV", &channel_t::setOffset, &channel_t::getOffset, nullptr, nullptr},
    {"BandWidth_RBV", &channel_t::setBandwidth, &channel_t::getBandwidth, nullptr, nullptr},
    {"Resolution_RBV", &channel_t::setResolution, &channel_t::getResolution, nullptr, nullptr},
    {"Impedance_RBV", &channel_t::setImpedance, &channel_t::getImpedance, nullptr, nullptr},
    {"SamplingRate_RBV", &channel_t::setSamplingRate, &channel_t::getSamplingRate, nullptr, nullptr},
    {"Coupling_RBV", nullptr, nullptr, &channel_t::setCoupling, &channel_t::getCoupling},
    {"SignalRefType_RBV", nullptr, nullptr, &channel_t::setSignalRefType, &channel_t::getSignalRefType},
    {"Ground_RBV", nullptr, nullptr, &channel_t::setGround, &channel_t::getGround},
    {"NumberOfPushedDataBlocks", nullptr, nullptr, &channel_t::setNumberOfPushedDataBlocks,
     &channel_t::getNumberOfPushedDataBlocks},
    {"DMABufferSize", nullptr, nullptr, &channel_t::setDMABufferSize, &channel_t::getDMABufferSize},
    {"DMAEnable_RBV", nullptr, nullptr, &channel_t::setDMAEnable, &channel_t::getDMAEnable},
    {"DMANumChannels", nullptr, nullptr, &channel_t::setDMANumChannels, &channel_t::getDMANumChannels},
    {"DMAFrameType", nullptr, nullptr, &channel_t::setDMAFrameType, &channel_t::getDMAFrameType},
    {"DMASampleSize", nullptr, nullptr, &channel_t::setDMASampleSize, &channel_t::getDMASampleSize},
};

class ReadbackTest : public AcquisitionTree<double> {};

// All rows share one tree and two receivers, so each row links its PV, checks it and unlinks it
// again.
TEST_F(ReadbackTest, SettersStoreAndPublishGettersReadBack) {
    auto doubleSink = addSink<double>("DoubleSink");
    auto intSink = addSink<std::int32_t>("IntSink");
    buildAndInitialize(driver.args());
    const timespec when{3, 4};

    for (const Readback& row : readbacks) {
        SCOPED_TRACE(row.pv);
        const bool isInt = row.setInt != nullptr;
        const double value = isInt ? 5 : 2.5;  // 5 lies outside every label list: nothing is checked
        subscribe(row.pv, isInt ? "IntSink" : "DoubleSink");
        // The receivers keep counting across rows, and only the difference from here on belongs to
        // this row's setter.
        const int writesBefore = isInt ? intSink->writes.load() : doubleSink->writes.load();

        // Widens the int getters to double, which holds every 32-bit integer exactly, so both
        // kinds share the comparisons.
        auto get = [&] { return isInt ? double((*channel.*row.getInt)()) : (*channel.*row.getDouble)(); };
        EXPECT_EQ(get(), 0.0);
        if (isInt) {
            (*channel.*row.setInt)(when, 5);
        } else {
            (*channel.*row.setDouble)(when, 2.5);
        }

        EXPECT_EQ(get(), value);
        // Reads the PV as a client would, to show that getter and PV share one value and that the
        // setter's time was stored with it.
        timespec stored{};
        const double read = isInt ? clientRead<std::int32_t>(row.pv, &stored) : clientRead<double>(row.pv, &stored);
        EXPECT_EQ(read, value);
        EXPECT_EQ(seconds(stored), std::make_pair(3L, 4L));

        // Neither initialization nor the subscription has published this PV, so the one
        // publication is the setter's.
        EXPECT_EQ(published(row.pv), 1u);
        // Declared after the call above because this local hides the fixture's function of the
        // same name for the rest of the loop body.
        orvtest::PublishedValue published = binding->lastPublished(fullName(row.pv));
        EXPECT_EQ(seconds(published.timestamp), std::make_pair(3L, 4L));
        EXPECT_EQ(published.status, orv::statusOk);
        if (isInt) {
            EXPECT_EQ(binding->lastValue<std::int32_t>(fullName(row.pv)), 5);
            EXPECT_EQ(intSink->writes - writesBefore, 2) << "once by the store, once by the push";
        } else {
            EXPECT_EQ(binding->lastValue<double>(fullName(row.pv)), 2.5);
            EXPECT_EQ(doubleSink->writes - writesBefore, 2) << "once by the store, once by the push";
        }
        // Frees the receiver for the next row, which subscribes it to another PV.
        factory.unsubscribe(isInt ? "Dev-IntSink" : "Dev-DoubleSink");
    }
    EXPECT_TRUE(driver.log().empty()) << "no setting and no write delegate is touched";
}

}  // namespace
}  // namespace daqtest

// The public acquisition handle as a driver uses it through liborv.so: every
// sample type, the sharing rules of copies and assignment, and a handle
// without a node.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "acquisitionDriver.h"
#include "orv/dataAcquisition.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvBaseImpl.h"
#include "publicTree.h"
#include "sampleTypeLists.h"
#include "support/recordingBinding.h"

namespace daqtest {
namespace {

// A port "Dev" on a recording binding; the tree is released at the end.
class HandleTest : public nodetest::PublicTree<RecordingDriver> {
protected:
    // Looks the PV up by its full name, such as "Dev-A-Decimation", and reads it through the PV
    // interface. The value starts at -1, which no caller expects, so a read that stores nothing
    // fails the comparison instead of passing by chance.
    std::int32_t readInt32(const std::string& fullName) const {
        timespec timestamp;
        std::int32_t value = -1;
        published(fullName)->read(&timestamp, &value);
        return value;
    }
};

// Everything stays in the non-template base. The test body still needs `this->` (and `template`
// before explicit template arguments), because in a typed test the fixture is a dependent base
// class.
template <typename T>
class EverySampleTypeTest : public HandleTest {};

typedef orvtest::SampleTypes SampleTypes;
TYPED_TEST_SUITE(EverySampleTypeTest, SampleTypes);

// Builds one channel from a record and one from the callback list, under one port, so that
// differing results show which constructor was at work and that the two nodes keep separate state.
TYPED_TEST(EverySampleTypeTest, DriverBuildsStartsAndPushesThroughTheHandle) {
    orv::DataAcquisitionArgs_t args = this->driver.args();
    // Only the record can carry an initial decimation. The list constructor has no parameter for
    // it, so "B" is expected to keep the default factor 1 and type 0.
    args.initialDecimation = 2;
    orv::DataAcquisition<TypeParam> fromRecord("A", 64, args);
    auto fromList = this->driver.template buildFromList<orv::DataAcquisition<TypeParam>>(std::string("B"), 32);
    this->root.addChild(fromRecord);
    this->root.addChild(fromList);
    this->initialize();

    EXPECT_EQ(fromRecord.getMaxElements(), 64u);
    EXPECT_EQ(fromList.getMaxElements(), 32u);
    EXPECT_EQ(this->readInt32("Dev-A-Decimation"), 2);
    EXPECT_EQ(this->readInt32("Dev-B-Decimation"), 1);
    EXPECT_EQ(this->readInt32("Dev-B-DecimationType"), 0);

    // The start is what puts the stored factor 2 into force, and RUNNING is reached by way of ON.
    // Without these two calls all four pushes below would be published.
    fromRecord.setState(orv::ON);
    fromRecord.setState(orv::RUNNING);
    EXPECT_EQ(fromRecord.getState(), orv::RUNNING);
    EXPECT_EQ(this->driver.count("start"), 1u);
    // With factor 2 in block mode, pushes 2 and 4 of the four get through: the publish count is 2
    // and the last value published is sample 4.
    for (int n = 1; n <= 4; ++n) fromRecord.push({n, 0}, Sample<TypeParam>::make(n));
    EXPECT_EQ(this->binding->publishCount("Dev-A-Data"), 2u) << "block decimation of 2";
    EXPECT_EQ(this->binding->template lastValue<TypeParam>("Dev-A-Data"), Sample<TypeParam>::make(4));

    // This channel was never started, yet its parameters can be set and read back. Offset and
    // coupling are not set here and must still read zero, which shows that a setter touches its
    // own value only.
    fromList.setGain({2, 0}, 1.5);
    fromList.setDMASampleSize({2, 0}, 16);
    EXPECT_EQ(fromList.getGain(), 1.5);
    EXPECT_EQ(fromList.getDMASampleSize(), 16);
    EXPECT_EQ(fromList.getOffset(), 0.0);
    EXPECT_EQ(fromList.getCoupling(), 0);
}

class SharingTest : public HandleTest {};

// The first handle lives in a unique_ptr so that it can be destroyed in the middle of the test
// while the copy goes on being used.
TEST_F(SharingTest, CopiesShareOneNodeThatOutlivesTheFirstHandle) {
    auto first = std::make_unique<orv::DataAcquisition<double>>("Ch", 1, driver.args());
    orv::DataAcquisition<double> copy(*first);
    root.addChild(*first);
    initialize();

    first->push({1, 0}, 1.0);
    copy.push({2, 0}, 2.0);
    // The channel has not been started, so no decimation applies and each push counts: one through
    // either handle makes 2, and the push after the reset makes 3.
    EXPECT_EQ(binding->publishCount("Dev-Ch-Data"), 2u);
    first.reset();
    copy.push({3, 0}, 3.0);
    copy.setGain({3, 0}, 0.5);
    EXPECT_EQ(binding->publishCount("Dev-Ch-Data"), 3u);
    EXPECT_EQ(copy.getGain(), 0.5);
}

// The inner block destroys the only handle before the tree is initialized. From then on the share
// taken by addChild is what keeps the node alive.
TEST_F(SharingTest, NodeInATreeSurvivesItsHandles) {
    {
        orv::DataAcquisition<std::vector<std::uint8_t>> channel("Ch", 8, driver.args());
        root.addChild(channel);
    }
    initialize();
    // Writes as a client of the binding would, past any handle. The timestamp {4, 0} appears as
    // "@4.0", and comparing the whole log also shows that neither construction nor initialization
    // ran a driver callback.
    published("Dev-Ch-Gain")->write({4, 0}, 0.25);
    EXPECT_EQ(driver.log(), std::vector<std::string>{"writeGain 0.25 @4.0"});
}

// Watches a node's lifetime from outside: the token is captured by a callback that the node
// copies, so the weak pointer expires when the last holder of that callback is gone.
TEST_F(SharingTest, AssignmentDropsTheShareOfThePreviousNode) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    orv::DataAcquisitionArgs_t args = driver.args();
    args.stop = [token] {};
    orv::DataAcquisition<std::int64_t> handle("Old", 1, args);
    // Overwriting the record drops its copy of the callback, and the reset below drops the test's
    // own share. Were either left, the token would outlive the old node and the check after the
    // assignment would fail.
    args = driver.args();
    token.reset();
    ASSERT_FALSE(watch.expired()) << "the node holds its copy of the callback";

    orv::DataAcquisition<std::int64_t> other("New", 5, args);
    handle = other;
    EXPECT_TRUE(watch.expired()) << "the last share of the old node went with the assignment";
    EXPECT_EQ(handle.getMaxElements(), 5u) << "the handle now reaches the new node";
}

// Runs each operation in the table on a handle that has no node, and requires the same error from
// all of them. An operation added to the handle needs a row here to be covered.
TEST(EmptyHandle, EveryOperationIsRefused) {
    typedef orv::DataAcquisition<std::vector<float>> handle_t;
    const timespec t{1, 0};
    // Each row pairs a name, used in failure messages, with a call on whichever handle it is
    // given, so one loop can serve both empty handles. Rows that capture by reference use `t`,
    // which is declared first and outlives the table.
    const std::vector<std::pair<const char*, std::function<void(handle_t&)>>> operations = {
        {"push", [&](handle_t& h) { h.push(t, {1.0f}); }},
        {"setStartTimestampDelegate", [](handle_t& h) { h.setStartTimestampDelegate([] { return timespec{}; }); }},
        {"getStartTimestamp", [](handle_t& h) { h.getStartTimestamp(); }},
        {"getMaxElements", [](handle_t& h) { h.getMaxElements(); }},
        {"getState", [](handle_t& h) { h.getState(); }},
        {"setState", [](handle_t& h) { h.setState(orv::ON); }},
        {"getGain", [](handle_t& h) { h.getGain(); }},
        {"getOffset", [](handle_t& h) { h.getOffset(); }},
        {"getBandwidth", [](handle_t& h) { h.getBandwidth(); }},
        {"getResolution", [](handle_t& h) { h.getResolution(); }},
        {"getImpedance", [](handle_t& h) { h.getImpedance(); }},
        {"getSamplingRate", [](handle_t& h) { h.getSamplingRate(); }},
        {"getCoupling", [](handle_t& h) { h.getCoupling(); }},
        {"getSignalRefType", [](handle_t& h) { h.getSignalRefType(); }},
        {"getGround", [](handle_t& h) { h.getGround(); }},
        {"getNumberOfPushedDataBlocks", [](handle_t& h) { h.getNumberOfPushedDataBlocks(); }},
        {"getDMABufferSize", [](handle_t& h) { h.getDMABufferSize(); }},
        {"getDMAEnable", [](handle_t& h) { h.getDMAEnable(); }},
        {"getDMANumChannels", [](handle_t& h) { h.getDMANumChannels(); }},
        {"getDMAFrameType", [](handle_t& h) { h.getDMAFrameType(); }},
        {"getDMASampleSize", [](handle_t& h) { h.getDMASampleSize(); }},
        {"setGain", [&](handle_t& h) { h.setGain(t, 1.0); }},
        {"setOffset", [&](handle_t& h) { h.setOffset(t, 1.0); }},
        {"setBandwidth", [&](handle_t& h) { h.setBandwidth(t, 1.0); }},
        {"setResolution", [&](handle_t& h) { h.setResolution(t, 1.0); }},
        {"setImpedance", [&](handle_t& h) { h.setImpedance(t, 1.0); }},
        {"setSamplingRate", [&](handle_t& h) { h.setSamplingRate(t, 1.0); }},
        {"setCoupling", [&](handle_t& h) { h.setCoupling(t, 1); }},
        {"setSignalRefType", [&](handle_t& h) { h.setSignalRefType(t, 1); }},
        {"setGround", [&](handle_t& h) { h.setGround(t, 1); }},
        {"setNumberOfPushedDataBlocks", [&](handle_t& h) { h.setNumberOfPushedDataBlocks(t, 1); }},
        {"setDMABufferSize", [&](handle_t& h) { h.setDMABufferSize(t, 1); }},
        {"setDMAEnable", [&](handle_t& h) { h.setDMAEnable(t, 1); }},
        {"setDMANumChannels", [&](handle_t& h) { h.setDMANumChannels(t, 1); }},
        {"setDMAFrameType", [&](handle_t& h) { h.setDMAFrameType(t, 1); }},
        {"setDMASampleSize", [&](handle_t& h) { h.setDMASampleSize(t, 1); }},
    };
    handle_t empty;
    // Copying an empty handle must itself succeed. This line stands outside the try block, so an
    // exception here would fail the test.
    handle_t copyOfEmpty(empty);
    for (const auto& operation : operations) {
        for (handle_t* handle : {&empty, &copyOfEmpty}) {
            try {
                operation.second(*handle);
                // Records the failure without leaving the loop, so one run reports every operation
                // that wrongly succeeds. An exception of an unrelated type is not caught below and
                // ends the test as a failure.
                ADD_FAILURE() << operation.first << " did not fail";
            } catch (const std::logic_error& error) {
                // The handler also accepts classes derived from logic_error, such as out_of_range,
                // so the text is compared to pin down the error.
                EXPECT_STREQ(error.what(), "The ORV object has not been allocated") << operation.first;
            }
        }
    }

    RecordingDriver driver;
    // The temporary handle is gone after this statement, so the node is then held by the share
    // that the assignment gave to `empty`.
    empty = handle_t("Ch", 3, driver.args());
    EXPECT_EQ(empty.getMaxElements(), 3u) << "an empty handle can be given a node";
}

}  // namespace
}  // namespace daqtest

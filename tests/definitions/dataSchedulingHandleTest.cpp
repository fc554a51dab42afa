// The scheduling and multiplexing handles as a driver uses them through
// liborv.so: every sample type, the one orv::Node under the virtual base, the
// sharing rules of copies and assignment, deletion through a base pointer,
// and the multiplexer's setting through its handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "orv/dataMultiplexing.h"
#include "orv/dataScheduling.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvBaseImpl.h"
#include "publicTree.h"
#include "sampleTypeLists.h"
#include "support/recordingBinding.h"

namespace schedtest {
namespace {

// Grants every transition, so a start of a node built with it cannot be denied.
bool allowAll(orv::state_t, orv::state_t, orv::state_t) { return true; }
void nothing() {}

// Gives a node with two inputs and one output whose driver callbacks do nothing. Its trigger
// handler counts through the pointer, so *triggers has to outlive every use of the node's trigger.
template <typename T>
orv::DataScheduling<T> scheduling(const std::string& name, int* triggers) {
    return orv::DataScheduling<T>(name, 2, 1, nothing, nothing, nothing, nothing, nothing, allowAll,
                                  [triggers](const timespec&, const std::int32_t&) { ++*triggers; });
}

// A port "Dev" on a recording binding; the tree is released at the end.
class HandleTest : public nodetest::PublicTree<> {};

template <typename T>
class EverySampleTypeTest : public HandleTest {};
typedef orvtest::SampleTypes SampleTypes;
TYPED_TEST_SUITE(EverySampleTypeTest, SampleTypes);

TYPED_TEST(EverySampleTypeTest, DriverBuildsTriggersAndStartsThroughTheHandle) {
    int triggers = 0;
    orv::DataScheduling<TypeParam> node = this->root.addChild(scheduling<TypeParam>("N", &triggers));
    this->initialize();
    // The node has not left OFF yet: a scheduling node passes its trigger to the driver's handler
    // in this state too, where a multiplexer makes no block.
    this->published("Dev-N-Trigger")->write(timespec{1, 0}, std::int32_t{1});
    EXPECT_EQ(triggers, 1);
    // Set before the start, which takes the start timestamp from it.
    node.setStartTimestampDelegate([] { return timespec{3, 4}; });
    node.setState(orv::ON);
    node.setState(orv::RUNNING);
    EXPECT_EQ(node.getState(), orv::RUNNING);
    EXPECT_EQ(node.getStartTimestamp().tv_sec, 3);
    EXPECT_EQ(this->published("Dev-N-DataIn_1")->getDataType(), this->published("Dev-N-DataOut_0")->getDataType());
}

TEST_F(HandleTest, CopiesAndAssignedHandlesShareOneNode) {
    int triggers = 0;
    orv::DataScheduling<float> original = scheduling<float>("N", &triggers);
    orv::DataScheduling<float> copy(original);
    orv::DataScheduling<float> assigned;
    assigned = original;
    // Self-assignment must keep the share in the node; the calls through assigned below would fail
    // on an empty handle.
    assigned = assigned;
    root.addChild(original);
    initialize();

    // The delegate goes in through one copy and the start through another; the time 8 seen through
    // all three handles shows that they reach one node.
    copy.setStartTimestampDelegate([] { return timespec{8, 0}; });
    assigned.setState(orv::ON);
    assigned.setState(orv::RUNNING);
    for (const orv::DataScheduling<float>* handle : {&original, &copy, &assigned}) {
        EXPECT_EQ(handle->getStartTimestamp().tv_sec, 8);
        EXPECT_EQ(handle->getComponentName(), "N");
    }
}

TEST_F(HandleTest, MultiplexerIsASchedulingHandleOverOneNode) {
    orv::DataMultiplexing<std::vector<std::int16_t>> mux("N", 2);
    // Both this copy and the assignment below keep only the scheduling part of the handle, yet
    // share the multiplexer's node: a start through mux shows in them.
    orv::DataScheduling<std::vector<std::int16_t>> asScheduling(mux);
    orv::DataScheduling<std::vector<std::int16_t>> assigned;
    assigned = mux;
    root.addChild(mux);
    initialize();

    asScheduling.setStartTimestampDelegate([] { return timespec{9, 1}; });
    mux.setState(orv::ON);
    // Needed for the start, which a multiplexer denies while N is below 1.
    mux.setSamplesPerChannel({1, 0}, 8);
    mux.setState(orv::RUNNING);
    EXPECT_EQ(assigned.getStartTimestamp().tv_sec, 9);
    EXPECT_EQ(mux.getStartTimestamp().tv_sec, 9);
    EXPECT_EQ(asScheduling.getState(), orv::RUNNING);
}

TEST_F(HandleTest, DeletingThroughABasePointerReleasesTheShareOnce) {
    std::weak_ptr<orv::BaseImpl> node;
    {
        int triggers = 0;
        orv::Node* scheduled = new orv::DataScheduling<double>(scheduling<double>("S", &triggers));
        orv::Base* mux = new orv::DataMultiplexing<std::vector<double>>("M", 1);
        // The cast has to be dynamic: Base is a virtual base, and static_cast cannot go down from
        // one. keeper takes its share before mux is deleted.
        orv::DataMultiplexing<std::vector<double>> keeper(*dynamic_cast<orv::DataMultiplexing<std::vector<double>>*>(mux));
        // Deleted as Node and as Base, so both need virtual destructors for the handle's share to
        // be released.
        delete scheduled;
        delete mux;
        EXPECT_EQ(keeper.getSamplesPerChannel(), 0) << "the copy still holds the node";
    }
    SUCCEED() << "the sanitizer builds check that nothing leaks or is freed twice";
}

TEST_F(HandleTest, MultiplexerSettingThroughCopiesAndAfterTheLastHandleGoes) {
    {
        orv::DataMultiplexing<std::vector<std::uint8_t>> mux("N", 1);
        orv::DataMultiplexing<std::vector<std::uint8_t>> copy = mux;
        root.addChild(mux);
        initialize();
        EXPECT_EQ(copy.getSamplesPerChannel(), 0);
        mux.setState(orv::ON);
        copy.setSamplesPerChannel({2, 0}, 8);
        EXPECT_EQ(mux.getSamplesPerChannel(), 8);
        mux.setState(orv::RUNNING);
        // Ignored without an exception, so N stays 8 for the block made below.
        mux.setSamplesPerChannel({2, 0}, 3);
        EXPECT_EQ(copy.getSamplesPerChannel(), 8) << "refused while RUNNING";
    }
    // The parent holds the node on: it still multiplexes.
    published("Dev-N-DataIn_0")->write(timespec{1, 0}, std::vector<std::uint8_t>(10, 7));
    // Both handles are gone by now. DataIn_0 holds ten samples of 7 and N is 8, so the block has
    // eight.
    published("Dev-N-Trigger")->write(timespec{1, 0}, std::int32_t{1});
    EXPECT_EQ(binding->lastValue<std::vector<std::uint8_t>>("Dev-N-DataOut_0"), std::vector<std::uint8_t>(8, 7));
}

TEST(EmptyMultiplexer, RefusesItsOperations) {
    orv::DataMultiplexing<std::vector<double>> empty;
    // Covers the multiplexer's own two calls and two inherited ones; each has to throw logic_error
    // on the empty handle.
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { empty.setSamplesPerChannel({1, 0}, 1); }, [&] { empty.getSamplesPerChannel(); },
             [&] { empty.getStartTimestamp(); }, [&] { empty.setState(orv::ON); }}) {
        try {
            operation();
            ADD_FAILURE() << "ran on a handle without a node";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "The ORV object has not been allocated");
        }
    }
}

}  // namespace
}  // namespace schedtest

// What scheduling and multiplexing nodes are made of: their PVs with classes,
// value types, descriptions, scan types, element counts and initial values,
// their state machine, the order in which their PVs are published, and the
// refusal of counts the PV numbering cannot hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "definitions/dataMultiplexingImpl.h"
#include "definitions/dataSchedulingImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "sampleTypeLists.h"
#include "schedulingTree.h"
#include "statemachine/stateMachineImpl.h"

namespace schedtest {
namespace {

using orv::interrupt;
using orv::passive;

// Decides what a read gives: the two stored kinds hand out their value and timestamp, a delegate
// output writes nothing to the caller. storedInput is the one kind with data direction input.
enum class pvClass_t { delegateOutput, storedOutput, storedInput };
// sample stands for the node's own type T, so one table of rows serves for each sample type.
enum class value_t { sample, int32 };

// The expected properties of one PV. A row stands for exactly one child of the node; the
// StateMachine child has no row and is added by the check itself.
struct Row {
    const char* name;
    pvClass_t pvClass;
    value_t value;
    const char* description;
    orv::scanType_t scanType;
    double period;
};

// A scheduling node with three inputs and two outputs.
const std::vector<Row> schedulingRows = {
    {"Trigger", pvClass_t::delegateOutput, value_t::int32, "Trigger the node", passive, 1.0},
    {"DataIn_0", pvClass_t::storedOutput, value_t::sample, "Data Input 0", interrupt, 0.0},
    {"DataIn_1", pvClass_t::storedOutput, value_t::sample, "Data Input 1", interrupt, 0.0},
    {"DataIn_2", pvClass_t::storedOutput, value_t::sample, "Data Input 2", interrupt, 0.0},
    {"DataOut_0", pvClass_t::storedInput, value_t::sample, "Data Output 0", interrupt, 0.0},
    {"DataOut_1", pvClass_t::storedInput, value_t::sample, "Data Output 1", interrupt, 0.0},
};

// A multiplexer with three channels.
const std::vector<Row> multiplexingRows = {
    {"Trigger", pvClass_t::delegateOutput, value_t::int32, "Trigger the node", passive, 1.0},
    {"DataIn_0", pvClass_t::storedOutput, value_t::sample, "Data Input 0", interrupt, 0.0},
    {"DataIn_1", pvClass_t::storedOutput, value_t::sample, "Data Input 1", interrupt, 0.0},
    {"DataIn_2", pvClass_t::storedOutput, value_t::sample, "Data Input 2", interrupt, 0.0},
    {"DataOut_0", pvClass_t::storedInput, value_t::sample, "Data Output 0", interrupt, 0.0},
    {"SamplesPerChannel", pvClass_t::delegateOutput, value_t::int32, "Samples per channel", passive, 1.0},
    {"SamplesPerChannel_RBV", pvClass_t::storedInput, value_t::int32, "Current Samples per channel", interrupt, 0.0},
};

// The type code the binding sees for the data PVs of each sample type.
template <typename T>
struct Code;
// The codes are written out instead of taken from getDataTypeForCPPType(), so a changed code fails
// the test. The general template has no definition: a sample type without a line here does not
// compile.
template <> struct Code<std::int32_t> { static constexpr int value = 1; };
template <> struct Code<std::int64_t> { static constexpr int value = 17; };
template <> struct Code<float> { static constexpr int value = 2; };
template <> struct Code<double> { static constexpr int value = 3; };
template <> struct Code<std::vector<std::int8_t>> { static constexpr int value = 8; };
template <> struct Code<std::vector<std::uint8_t>> { static constexpr int value = 5; };
template <> struct Code<std::vector<std::int16_t>> { static constexpr int value = 9; };
template <> struct Code<std::vector<std::int32_t>> { static constexpr int value = 10; };
template <> struct Code<std::vector<std::int64_t>> { static constexpr int value = 18; };
template <> struct Code<std::vector<float>> { static constexpr int value = 11; };
template <> struct Code<std::vector<double>> { static constexpr int value = 12; };

template <typename V>
void expectClassAndInitialValue(const orv::PVBaseImpl& pv, pvClass_t pvClass) {
    switch (pvClass) {
        case pvClass_t::delegateOutput:
            EXPECT_NE(dynamic_cast<const orv::PVDelegateOutImpl<V>*>(&pv), nullptr);
            break;
        case pvClass_t::storedOutput:
            EXPECT_NE(dynamic_cast<const orv::PVVariableOutImpl<V>*>(&pv), nullptr);
            break;
        case pvClass_t::storedInput:
            EXPECT_NE(dynamic_cast<const orv::PVVariableInImpl<V>*>(&pv), nullptr);
            break;
    }
    EXPECT_EQ(pv.getDataDirection(), pvClass == pvClass_t::storedInput ? orv::input : orv::output);
    // A start value other than zero tells the two outcomes apart: a stored PV overwrites it with
    // {0, 0}, a delegate PV leaves {5, 5}.
    timespec timestamp{5, 5};
    V value{};
    pv.read(&timestamp, &value);
    // For a stored PV this is its initial value, for vectors an empty one; for a delegate PV it
    // shows that value was left alone.
    EXPECT_EQ(value, V{});
    // A delegate PV leaves the caller's objects as they are.
    EXPECT_EQ(seconds(timestamp), pvClass == pvClass_t::delegateOutput ? std::make_pair(5L, 5L)
                                                                        : std::make_pair(0L, 0L));
}

// Compares the children with the rows as sets of names first, so a PV too many shows up as well as
// a missing one; then goes through the properties row by row. T has to be the node's sample type.
template <typename T>
void expectPVSet(const orv::NodeImpl& node, const std::vector<Row>& rows) {
    std::set<std::string> expectedNames{"StateMachine"};
    for (const Row& row : rows) expectedNames.insert(row.name);
    std::set<std::string> names;
    for (const auto& child : node.getChildren()) names.insert(child.first);
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(node.getNodeType(), orv::sourceNode);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // at() throws for a name that is not there, which ends the test; the name comparison above
        // then tells which one is missing.
        auto pv = std::dynamic_pointer_cast<orv::PVBaseImpl>(node.getChildren().at(row.name));
        // Has to be an ASSERT, because pv is dereferenced next. It leaves this helper only, not
        // the test that called it.
        ASSERT_NE(pv, nullptr);
        EXPECT_EQ(pv->getDescription(), row.description);
        EXPECT_EQ(pv->getScanType(), row.scanType);
        EXPECT_EQ(pv->getScanPeriodSeconds(), row.period);
        EXPECT_EQ(pv->getEnumerations(), std::list<std::string>{});
        EXPECT_EQ(pv->getUnits(), "");
        EXPECT_EQ(pv->getMaxElements(), 1u) << "vector data PVs keep one element too";
        EXPECT_FALSE(pv->getProcessAtInit());
        if (row.value == value_t::sample) {
            EXPECT_EQ(static_cast<int>(pv->getDataType()), Code<T>::value);
            expectClassAndInitialValue<T>(*pv, row.pvClass);
        } else {
            EXPECT_EQ(pv->getDataType(), orv::PVBaseImpl::getDataTypeForCPPType<std::int32_t>());
            expectClassAndInitialValue<std::int32_t>(*pv, row.pvClass);
        }
    }

    auto machine = std::dynamic_pointer_cast<orv::StateMachineImpl>(node.getChildren().at("StateMachine"));
    ASSERT_NE(machine, nullptr);
    // The node's machine and its StateMachine child have to be one object, or state changes
    // through the PVs and through the node would part ways.
    EXPECT_EQ(node.getStateMachine(), machine);
    EXPECT_EQ(machine->getAutoEnable(), 1) << "follows its parent into OFF only";
    EXPECT_EQ(machine->getLocalState(), orv::OFF);
}

template <typename T>
class SchedulingSetTest : public ::testing::Test {};
typedef orvtest::SampleTypes SampleTypes;
TYPED_TEST_SUITE(SchedulingSetTest, SampleTypes);

TYPED_TEST(SchedulingSetTest, NodeHasTriggerNumberedDataPVsAndAMachine) {
    int callbacks = 0;
    // One counter serves for all the callbacks: the five actions, the transition test and the
    // trigger handler. It has to be 0 after construction.
    auto count = [&callbacks] { ++callbacks; };
    // Three inputs and two outputs, to match schedulingRows.
    orv::DataSchedulingImpl<TypeParam> node(
        "N", 3, 2, count, count, count, count, count,
        [&callbacks](orv::state_t, orv::state_t, orv::state_t) { return ++callbacks > 0; },
        [&callbacks](const timespec&, const std::int32_t&) { ++callbacks; });
    expectPVSet<TypeParam>(node, schedulingRows);
    EXPECT_EQ(seconds(node.getStartTimestamp()), std::make_pair(0L, 0L));
    EXPECT_EQ(callbacks, 0) << "construction runs no driver code";
}

TEST(SchedulingSet, NoInputsAndNoOutputsLeaveTheMachineAndTheTrigger) {
    // Empty functions will do here, as construction does not call them.
    orv::DataSchedulingImpl<double> node("N", 0, 0, {}, {}, {}, {}, {}, {}, {});
    std::set<std::string> names;
    for (const auto& child : node.getChildren()) names.insert(child.first);
    EXPECT_EQ(names, (std::set<std::string>{"StateMachine", "Trigger"}));
}

template <typename T>
class MultiplexingSetTest : public ::testing::Test {};
typedef orvtest::VectorSampleTypes VectorTypes;
TYPED_TEST_SUITE(MultiplexingSetTest, VectorTypes);

TYPED_TEST(MultiplexingSetTest, NodeAddsTheSettingAndItsReadbackToOneOutput) {
    // Three channels, to match multiplexingRows. The single output and the setting with its
    // readback come from the class, not from an argument.
    orv::DataMultiplexingImpl<TypeParam> node("N", 3);
    expectPVSet<TypeParam>(node, multiplexingRows);
    EXPECT_EQ(node.getSamplesPerChannel(), 0);
}

// Children are published in byte order of their names, whatever order they
// were made in.
class PublicationOrderTest : public SchedulingTree<orv::DataMultiplexingImpl<std::vector<float>>> {};

TEST_F(PublicationOrderTest, FollowsTheByteOrderOfTheNames) {
    // Twelve channels bring in two-digit numbers, where byte order and numeric order differ:
    // DataIn_10 and DataIn_11 come before DataIn_2, because '1' sorts before '2'.
    add(std::make_shared<orv::DataMultiplexingImpl<std::vector<float>>>("N", 12));
    initialize();
    std::vector<std::string> published = binding->interfaceFor("Dev")->publishedPVs();
    std::vector<std::string> expected;
    // The state machine is one child under its own name, so its three PVs stand together between
    // SamplesPerChannel_RBV and Trigger. SamplesPerChannel comes before SamplesPerChannel_RBV,
    // being its prefix.
    for (const char* name : {"DataIn_0", "DataIn_1", "DataIn_10", "DataIn_11", "DataIn_2", "DataIn_3", "DataIn_4",
                             "DataIn_5", "DataIn_6", "DataIn_7", "DataIn_8", "DataIn_9", "DataOut_0",
                             "SamplesPerChannel", "SamplesPerChannel_RBV", "StateMachine-getGlobalState",
                             "StateMachine-getState", "StateMachine-setState", "Trigger"})
        expected.push_back(fullName(name));
    EXPECT_EQ(published, expected);
    // The number in the description has to follow the number in the name, not the place in the
    // order: DataIn_10 is published third.
    EXPECT_EQ(pv("DataIn_10")->getDescription(), "Data Input 10");
    EXPECT_EQ(pv("DataIn_11")->getDescription(), "Data Input 11");
}

TEST(Counts, BeyondTheNumberingAreRefusedBeforeAnyPVIsMade) {
    // 2^31 = 2147483648, one more than the largest std::int32_t, 2147483647, which is the highest
    // count allowed.
    const std::uint64_t tooMany = std::uint64_t{1} << 31;
    struct Case {
        std::uint64_t inputs;
        std::uint64_t outputs;
        const char* message;
    };
    // The last case would get past a test of the sum: 18446744073709551615 + 1 wraps to 0 in 64
    // bits. The counts have to be tested one by one.
    const Case cases[] = {
        {tooMany, 0, "DataScheduling: the number of data inputs (2147483648) exceeds 2147483647"},
        {0, tooMany, "DataScheduling: the number of data outputs (2147483648) exceeds 2147483647"},
        {std::numeric_limits<std::uint64_t>::max(), 1,
         "DataScheduling: the number of data inputs (18446744073709551615) exceeds 2147483647"},
    };
    for (const Case& c : cases) {
        try {
            orv::DataSchedulingImpl<std::int32_t> node("N", c.inputs, c.outputs, {}, {}, {}, {}, {}, {}, {});
            ADD_FAILURE() << "built with " << c.inputs << " inputs and " << c.outputs << " outputs";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // For a multiplexer the channels are the data inputs, so the same limit holds for them.
    EXPECT_THROW(orv::DataMultiplexingImpl<std::vector<double>>("N", tooMany), std::invalid_argument);
}

}  // namespace
}  // namespace schedtest

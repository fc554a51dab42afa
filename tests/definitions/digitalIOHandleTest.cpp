// The public digital I/O handle as a driver uses it through liborv.so: every
// value type, both constructor forms, and the sharing rules of copies and
// assignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orv/digitalIO.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvBaseImpl.h"
#include "publicTree.h"
#include "publishedPVs.h"
#include "sampleTypeLists.h"
#include "support/recordingBinding.h"

namespace diohandletest {
namespace {

typedef std::vector<bool> bits_t;

// Builds a record whose transition callbacks do nothing and whose write callbacks append to
// `writes`. Bit values are recorded by their length and doubles by their text. The callbacks keep
// the raw pointer, so the vector must be alive whenever one of them can run.
template <typename T>
orv::DigitalIOArgs_t<T> quietRecord(std::vector<std::string>* writes) {
    auto nothing = [] {};
    auto writeBits = [writes](const timespec&, const bits_t& value) { writes->push_back(std::to_string(value.size())); };
    auto writeDouble = [writes](const timespec&, const double& value) { writes->push_back(std::to_string(value)); };
    return orv::DigitalIOArgs_t<T>(nothing, nothing, nothing, nothing, nothing,
                                   [](orv::state_t, orv::state_t, orv::state_t) { return true; }, writeBits,
                                   writeDouble, writeDouble, writeBits, 0);
}

// Unpacks a record into the long constructor, argument by argument. Read delegates and initial
// values have no place in that list, so both forms can be compared only while the record leaves
// those at their defaults, as quietRecord does.
template <typename T>
orv::DigitalIO<T> fromList(const std::string& name, std::uint64_t maxElements, const orv::DigitalIOArgs_t<T>& a) {
    return orv::DigitalIO<T>(name, maxElements, a.switchOn, a.switchOff, a.start, a.stop, a.recover,
                             a.allowStateChange, a.writeDataOutMask, a.writeVoltLevelHigh, a.writeVoltLevelLow,
                             a.writeChannelDir, a.autoEnable);
}

template <typename T>
class DigitalHandleTest : public nodetest::PublicTree<> {
protected:
    // Stays empty unless a write callback runs, which makes it the check that handle calls do not
    // reach the driver.
    std::vector<std::string> writes;
};

typedef orvtest::DigitalIOTypes DigitalTypes;
TYPED_TEST_SUITE(DigitalHandleTest, DigitalTypes);

TYPED_TEST(DigitalHandleTest, BothFormsPublishTheSameSetAndForwardToOneNode) {
    const orv::DigitalIOArgs_t<TypeParam> args = quietRecord<TypeParam>(&this->writes);
    orv::DigitalIO<TypeParam> listed = fromList<TypeParam>("Listed", 24, args);
    orv::DigitalIO<TypeParam> recorded("Recorded", 24, args);
    // Both handles join the tree before the single initialize call, so both nodes publish to the
    // same binding.
    this->root.addChild(listed);
    this->root.addChild(recorded);
    this->root.initialize(nullptr, this->factory);
    EXPECT_EQ(listed.getMaxElements(), 24u);
    EXPECT_EQ(recorded.getMaxElements(), 24u);

    // Same names and settings under both nodes.
    const auto listedPVs = nodetypetest::publishedUnder(*this->binding, "Dev", "Dev-Listed-");
    EXPECT_EQ(listedPVs.size(), 15u) << "twelve PVs and the machine's three";
    nodetypetest::expectSameSettings(listedPVs, nodetypetest::publishedUnder(*this->binding, "Dev", "Dev-Recorded-"));

    // A copy and an assigned handle act on the node they were given.
    orv::DigitalIO<TypeParam> copy(listed);
    // The default-constructed handle gets its node from the assignment, which has to come before
    // its first use.
    orv::DigitalIO<TypeParam> assigned;
    assigned = recorded;
    // Each handle changes a different setting, so a call that reached the wrong node would fill a
    // getter that is expected to stay empty.
    copy.setChannelDir({2, 0}, {true, false});
    assigned.setDataOutMask({3, 0}, {false, true, true});
    EXPECT_EQ(listed.getChannelDir(), (bits_t{true, false}));
    EXPECT_TRUE(recorded.getChannelDir().empty());
    EXPECT_EQ(recorded.getDataOutMask(), (bits_t{false, true, true}));
    EXPECT_TRUE(listed.getDataOutMask().empty());

    copy.setVoltLevelHigh({4, 0}, 3.3);
    copy.setVoltLevelLow({4, 0}, 0.2);
    copy.setNumberOfPushedDataBlocks({4, 0}, 9);
    // Exact comparison of doubles works here because the value is stored and returned without
    // arithmetic.
    EXPECT_EQ(listed.getVoltLevelHigh(), 3.3);
    EXPECT_EQ(listed.getVoltLevelLow(), 0.2);
    // The block count is checked at the binding, not through a getter. The word template is
    // required because the type of `this` depends on TypeParam.
    EXPECT_EQ(this->binding->template lastValue<std::int32_t>("Dev-Listed-NumberOfPushedDataBlocks"), 9);

    // push publishes through "DataIn" and changes no getter.
    copy.push({5, 0}, TypeParam{true, false, true});
    EXPECT_EQ(this->binding->publishCount("Dev-Listed-DataIn"), 1u);
    // For the integer types the braces hold 1, 0, 1. The extra parentheses keep the commas from
    // splitting the macro's arguments.
    EXPECT_EQ(this->binding->template lastValue<TypeParam>("Dev-Listed-DataIn"), (TypeParam{true, false, true}));
    EXPECT_EQ(listed.getChannelDir(), (bits_t{true, false}));

    assigned.setState(orv::ON);
    // State is shared like the settings: the change made through `assigned` shows in `recorded`,
    // while the other node stays OFF.
    EXPECT_EQ(recorded.getState(), orv::ON);
    EXPECT_EQ(listed.getState(), orv::OFF);
    // Setters and push report values from the driver, so none of them may call a write callback.
    EXPECT_TRUE(this->writes.empty());
}

}  // namespace
}  // namespace diohandletest

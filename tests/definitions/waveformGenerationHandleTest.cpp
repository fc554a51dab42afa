// The public waveform-generation handle as a driver uses it through
// liborv.so: every sample type, the delegate order of the callback list, and
// the sharing rules of copies and assignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generatorDriver.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvBaseImpl.h"
#include "publicTree.h"
#include "orv/waveformGeneration.h"
#include "sampleTypeLists.h"
#include "support/recordingBinding.h"

namespace wgtest {
namespace {

// A port "Dev" on a recording binding; the tree is released at the end.
class HandleTest : public nodetest::PublicTree<GeneratorDriver> {
protected:
    // The driver calls the generic lambda with its callbacks as separate arguments and the pack
    // goes on to the handle's constructor in the same order, so the order in that list alone
    // decides which delegate serves which setting.
    template <typename T>
    orv::WaveformGeneration<T> fromList(const std::string& name, std::uint64_t maxElements) {
        return driver.buildFromList<T>([&](auto... callbacks) {
            return orv::WaveformGeneration<T>(name, maxElements, callbacks...);
        });
    }
};

template <typename T>
class EverySampleTypeTest : public HandleTest {};

typedef orvtest::SampleTypes SampleTypes;
TYPED_TEST_SUITE(EverySampleTypeTest, SampleTypes);

TYPED_TEST(EverySampleTypeTest, DriverBuildsStartsAndPushesThroughTheHandle) {
    // The keyword "template" is needed because the type of "this" depends on TypeParam; without it
    // the "<" would be parsed as a comparison.
    orv::WaveformGenerationArgs_t<TypeParam> args = this->driver.template args<TypeParam>();
    args.initialDecimation = 2;
    args.initialDataAWG = Sample<TypeParam>::make(4);
    orv::WaveformGeneration<TypeParam> fromRecord("A", 64, args);
    orv::WaveformGeneration<TypeParam> fromList = this->template fromList<TypeParam>("B", 32);
    this->root.addChild(fromRecord);
    this->root.addChild(fromList);
    this->initialize();

    EXPECT_EQ(fromRecord.getMaxElements(), 64u);
    EXPECT_EQ(fromList.getMaxElements(), 32u);
    EXPECT_EQ(fromRecord.getDataAWG(), Sample<TypeParam>::make(4));
    EXPECT_EQ(fromList.getDataAWG(), TypeParam{});

    // RUNNING is reached by way of ON, since the machine has no direct transition from OFF. The
    // start also hands the decimation to "Data", so it must come before the pushes counted below.
    fromRecord.setState(orv::ON);
    fromRecord.setState(orv::RUNNING);
    EXPECT_EQ(fromRecord.getState(), orv::RUNNING);
    EXPECT_EQ(this->driver.count("start"), 1u);
    // With a decimation of 2, four pushes lead to 4 / 2 = 2 publications.
    for (int n = 1; n <= 4; ++n) fromRecord.push({n, 0}, fromRecord.getDataAWG());
    EXPECT_EQ(this->binding->publishCount("Dev-A-Data"), 2u) << "decimation of 2 from the record";
    EXPECT_EQ(this->binding->template lastValue<TypeParam>("Dev-A-Data"), Sample<TypeParam>::make(4));

    // This generator was never switched on: the readback setters store and publish in OFF as well.
    fromList.setSignalRef({1, 0}, 1);
    fromList.setNumberOfPushedDataBlocks({1, 0}, 4);
    EXPECT_EQ(fromList.getSignalRef(), 1);
    EXPECT_EQ(this->binding->template lastValue<std::int32_t>("Dev-B-NumberOfPushedDataBlocks"), 4);
}

// The callbacks are passed by position and many share one type, so two swapped ones would still
// compile; only writes through the published PVs show the mix-up. In the log, "@1.0" is the
// timestamp {1, 0} that came with the write.
TEST_F(HandleTest, CallbackListHandsEachWriteDelegateToItsSetting) {
    orv::WaveformGeneration<double> generator = fromList<double>("G", 1);
    root.addChild(generator);
    initialize();
    published("Dev-G-Phase")->write({1, 0}, 0.5);
    published("Dev-G-SignalType")->write({1, 0}, std::int32_t{3});
    published("Dev-G-Frequency")->write({1, 0}, 50.0);
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"writePhase 0.5 @1.0", "writeSignalType 3 @1.0",
                                                      "writeFrequency 50 @1.0"}));
}

TEST_F(HandleTest, CopiesAndAssignmentShareTheNode) {
    orv::WaveformGeneration<std::vector<double>> a = fromList<std::vector<double>>("A", 8);
    orv::WaveformGeneration<std::vector<double>> b = fromList<std::vector<double>>("B", 16);
    root.addChild(a);
    root.addChild(b);
    initialize();

    orv::WaveformGeneration<std::vector<double>> copy(a);
    // The gain is set through one handle and read through the other, which works only if both
    // refer to the same node.
    copy.setGain({1, 0}, 2.5);
    EXPECT_EQ(a.getGain(), 2.5);
    EXPECT_EQ(copy.getMaxElements(), a.getMaxElements());

    // Assignment points "a" at the node of "b", hence 16, and copies nothing into the old node.
    // "copy" still refers to the first node, with its 8 elements and its gain of 2.5.
    a = b;
    EXPECT_EQ(a.getMaxElements(), 16u);
    a = a;
    EXPECT_EQ(a.getMaxElements(), 16u) << "self-assignment keeps the node";
    // The former node of `a` lives on in the tree through `copy` and the port.
    EXPECT_EQ(copy.getGain(), 2.5);
    // The moved-from handle is used again on the next line, so a move must leave its source bound
    // to the node.
    orv::WaveformGeneration<std::vector<double>> moved(std::move(copy));
    EXPECT_EQ(copy.getMaxElements(), 8u) << "moving copies the handle";
}

// The only handle goes out of scope before the tree is initialized, so from then on the tree's own
// reference keeps the node and its delegates alive.
TEST_F(HandleTest, NodeInATreeOutlivesItsHandles) {
    {
        orv::WaveformGeneration<float> generator = fromList<float>("G", 1);
        root.addChild(generator);
    }
    initialize();
    published("Dev-G-Amplitude")->write({2, 0}, 1.5);
    EXPECT_EQ(driver.log(), std::vector<std::string>{"writeAmplitude 1.5 @2.0"});
}

TEST(Handle, LastHandleOfANodeOutsideATreeDestroysIt) {
    auto tracker = std::make_shared<int>(0);
    std::weak_ptr<int> alive = tracker;
    {
        // The six null pointers are the state machine callbacks, the lambda is the first of the
        // fifteen write delegates, and the final 0 is the auto-enable level. The lambda's copy of
        // "tracker" makes the lifetime of the delegate visible from outside.
        orv::WaveformGenerationArgs_t<std::int32_t> args(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                         [tracker](const timespec&, const double&) {}, {}, {}, {},
                                                         {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 0);
        // Dropping the test's own reference leaves the delegates as the only owners, so "alive"
        // now tells whether a copy of the lambda still exists.
        tracker.reset();
        orv::WaveformGeneration<std::int32_t> generator("G", 1, args);
        orv::WaveformGeneration<std::int32_t> second(generator);
        EXPECT_FALSE(alive.expired());
    }
    EXPECT_TRUE(alive.expired()) << "the record and the node released the delegate";
}

}  // namespace
}  // namespace wgtest

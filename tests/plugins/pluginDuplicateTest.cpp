// A folder searched twice ("." and "LD_LIBRARY_PATH=.") loads its plug-ins
// twice: the binding allocated second replaces the first under their common
// name, and the driver is registered again with equal entries.
#include <gtest/gtest.h>

#include <string>

#include "orv/factory.h"
#include "runOutput.h"

namespace {

TEST(PluginDuplicate, TheSecondLoadOfABindingReplacesTheFirst) {
    ::testing::internal::CaptureStderr();
    orv::Factory factory("twice");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "loaded twice without a message";
    EXPECT_EQ(orvtest::runOutput(factory), "twice #2 runs with 1 arguments\n");

    auto* device = static_cast<std::string*>(factory.createDevice("twice", "d", {}));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(*device, "twice:d");
    factory.destroyDevice("d");
}

}  // namespace

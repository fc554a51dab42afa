// A folder searched twice ("." and "LD_LIBRARY_PATH=.") finds its plug-ins
// twice: each is one library, taken once and without a message.
#include <gtest/gtest.h>

#include <string>

#include "orv/factory.h"
#include "runOutput.h"

namespace {

TEST(PluginDuplicate, AFileFoundTwiceIsTakenOnce) {
    orv::Factory factory("twice");
    EXPECT_EQ(orvtest::runOutput(factory), "twice #1 runs with 1 arguments\n");

    auto* device = static_cast<std::string*>(factory.createDevice("twice", "d", {}));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(*device, "twice:d");
    factory.destroyDevice("d");
}

}  // namespace

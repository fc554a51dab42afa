// A binding whose entry throws (here: its name) is skipped with a message
// naming its file and what it threw; the registry is built without it.
#include <gtest/gtest.h>

#include <string>

#include "orv/exceptions.h"
#include "orv/factory.h"

namespace {

TEST(PluginRetry, ABindingWhoseNameThrowsIsSkippedAndTheRegistryBuilt) {
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(orv::Factory(""), orv::ControlSystemNotFound);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Skipped library " CS_DIR "/libFlakyOrvControlSystem.so because its binding could not be "
                       "made: the name is not ready yet\n"),
              std::string::npos)
        << err;
    // Built once: the next use neither searches nor reports again.
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(orv::Factory("flaky"), orv::ControlSystemNotFound);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace

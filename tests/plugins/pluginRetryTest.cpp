// A registry whose construction throws (here: a binding's name) does not
// exist afterwards; the next use builds it again from the beginning.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "orv/exceptions.h"
#include "orv/factory.h"
#include "runOutput.h"

namespace {

TEST(PluginRetry, AFailedRegistryConstructionIsRetriedByTheNextUse) {
    try {
        orv::Factory first("");
        FAIL() << "the first construction succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the name is not ready yet");
    }

    // The second search allocates the binding again, and its name answers.
    orv::Factory second("flaky");
    EXPECT_EQ(orvtest::runOutput(second), "flaky #2 runs with 1 arguments\n");
}

}  // namespace

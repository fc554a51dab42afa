// PVs that are destroyed after the process-wide registry at exit (a tree held
// in a static, on a binding the registry never knew) must not reach into the
// destroyed registry, whether they were deregistered before or not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/orvFactoryImpl.h"
#include "core/portImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "support/recordingBinding.h"

namespace {

struct StaticTrees {
    std::shared_ptr<orvtest::RecordingBinding> binding;
    std::shared_ptr<orv::PortImpl> deinitialized;
    std::shared_ptr<orv::PortImpl> live;
};

std::shared_ptr<orv::PortImpl> tree(const std::string& name) {
    auto root = std::make_shared<orv::PortImpl>(name, orv::genericNode);
    root->addChild(std::make_shared<orv::PVVariableInImpl<std::int32_t>>("In", orv::genericInput));
    root->addChild(std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Copy", orv::genericInput));
    root->addChild(std::make_shared<orv::PVVariableOutImpl<std::int32_t>>("Out", orv::genericOutput));
    return root;
}

void buildTreesThatOutliveTheRegistryThenExit() {
    // Constructed before the registry, so destroyed after it.
    static StaticTrees trees;
    trees.binding = std::make_shared<orvtest::RecordingBinding>();
    trees.deinitialized = tree("Gone");
    trees.live = tree("Live");
    trees.deinitialized->initializeRootNode(nullptr, *trees.binding);
    trees.live->initializeRootNode(nullptr, *trees.binding);

    orv::OrvFactoryImpl& registry = orv::OrvFactoryImpl::getInstance();
    registry.subscribe("Gone-In", "Gone-Out");
    registry.replicate("Gone-In", "Gone-Copy");
    registry.subscribe("Live-In", "Live-Out");
    registry.replicate("Live-In", "Live-Copy");
    trees.deinitialized->deinitializeRootNode();
    std::fprintf(stderr, "exiting\n");
    std::exit(0);
}

TEST(RegistryExitOrder, PVsDestroyedAfterTheRegistryLeaveItAlone) {
    // A fresh process, so that the registry is made after the static trees.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(buildTreesThatOutliveTheRegistryThenExit(), ::testing::ExitedWithCode(0), "exiting\n");
}

}  // namespace

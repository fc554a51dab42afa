// A root initialization that fails withdraws what it had published: commands,
// PV publications and registry entries. The names can be used again at once
// and nothing is left pointing at the tree the driver then drops.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/internalExceptions.h"
#include "core/nodeImpl.h"
#include "core/orvFactoryImpl.h"
#include "core/portImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "support/recordingBinding.h"

namespace {

using orvtest::RecordingBinding;

std::shared_ptr<orv::PVVariableInImpl<std::int32_t>> input(const std::string& name) {
    return std::make_shared<orv::PVVariableInImpl<std::int32_t>>(name, orv::genericInput);
}

std::shared_ptr<orv::PVVariableOutImpl<std::int32_t>> output(const std::string& name) {
    return std::make_shared<orv::PVVariableOutImpl<std::int32_t>>(name, orv::genericOutput);
}

class InitializationRollbackTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_live) m_live->deinitializeRootNode();
    }

    // Initializes a tree that stays up for the test.
    void keep(std::shared_ptr<orv::PortImpl> root) {
        m_live = std::move(root);
        m_live->initializeRootNode(nullptr, *m_binding);
    }

    std::shared_ptr<RecordingBinding> m_binding = std::make_shared<RecordingBinding>();
    std::shared_ptr<orv::PortImpl> m_live;
};

TEST_F(InitializationRollbackTest, ClashWithAnotherTreeIsRefusedBeforeAnythingIsPublished) {
    auto first = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    first->addChild(input("A"));
    first->addChild(output("X"));
    keep(first);

    auto failing = std::make_shared<RecordingBinding>("second");
    {
        // The output PV "Dev-A" would collide with the first tree's input PV
        // of that name (and the root with the first root): refused before
        // "Dev-0" or anything else reaches the binding.
        auto root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
        root->addChild(input("0"));
        root->addChild(output("A"));
        EXPECT_THROW(root->initializeRootNode(nullptr, *failing), orv::PVAlreadyDeclared);

        EXPECT_EQ(failing->count("createPortInterface"), 0u);
        EXPECT_EQ(failing->count("publishPV"), 0u);
        EXPECT_EQ(failing->count("publishCommand"), 0u);
        EXPECT_EQ(failing->count("withdrawCommands"), 0u);
    }

    // The first tree is untouched and its names are filed once; "Dev-0" is free.
    orv::OrvFactoryImpl& registry = orv::OrvFactoryImpl::getInstance();
    EXPECT_NO_THROW(registry.subscribe("Dev-A", "Dev-X"));
    EXPECT_NO_THROW(registry.unsubscribe("Dev-X"));
    EXPECT_THROW(registry.replicate("Dev-0", "Dev-A"), orv::MissingInputPV);
    EXPECT_FALSE(m_binding->commandsOf("Dev-A").empty());
}

TEST_F(InitializationRollbackTest, NamesOfAFailedTreeCanBeUsedAgain) {
    auto binding = std::make_shared<RecordingBinding>();
    {
        // Component names may hold "-": X / Y-Z and X-Y / Z share the full
        // name Dev-X-Y-Z, which the second registration refuses.
        auto root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
        auto x = std::make_shared<orv::NodeImpl>("X", orv::genericNode);
        auto xy = std::make_shared<orv::NodeImpl>("X-Y", orv::genericNode);
        x->addChild(input("Y-Z"));
        xy->addChild(input("Z"));
        root->addChild(x);
        root->addChild(xy);
        EXPECT_THROW(root->initializeRootNode(nullptr, *binding), orv::PVAlreadyDeclared);
        EXPECT_TRUE(binding->commands().empty());
    }

    auto root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    auto x = std::make_shared<orv::NodeImpl>("X", orv::genericNode);
    x->addChild(input("Y-Z"));
    x->addChild(output("Out"));
    root->addChild(x);
    keep(root);
    EXPECT_NO_THROW(orv::OrvFactoryImpl::getInstance().subscribe("Dev-X-Y-Z", "Dev-X-Out"));
}

}  // namespace
